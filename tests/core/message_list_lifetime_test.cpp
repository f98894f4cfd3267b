// Pins, workers and pruning at Exit.
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <latch>
#include <sys/stat.h>
#include <thread>

#include "app/core/message_list.h"
#include "tests/core/list_fixture.h"

namespace fs = std::filesystem;

namespace {

using LifetimeTest = ListTest;

TEST_F(LifetimeTest, PinnedEntryStaysReadableAfterRemove) {
    auto list = NewList();
    list->Add()->SetFrom("before");
    // The pin keeps the entry's memory alive; its place in the list and its message file are not
    // protected.
    EntryPin pin = list->AddPinned();
    pin->SetFrom("printing");
    pin->SetFilePath(MessagePath(5).c_str());
    WriteFileBytes(MessagePath(5), "message");
    list->Add()->SetFrom("after");

    list->Remove(pin.get());
    EXPECT_FALSE(fs::exists(MessagePath(5)));  // the file goes at once
    EXPECT_EQ(FromsForward(*list), (std::vector<std::string>{"before", "after"}));
    EXPECT_STREQ(pin->GetFrom(), "printing");
    EXPECT_STREQ(pin->GetFilePath(), MessagePath(5).c_str());
    // The links are cleared on removal, so a holder of the pin cannot walk from it into a list
    // that has moved on.
    EXPECT_EQ(pin->GetNext(), nullptr);
    EXPECT_EQ(pin->GetPrev(), nullptr);
    pin->SetPrinted(1);  // the worker may still write its flags

    list->Remove(pin.get());  // no longer in the list: nothing happens
    EXPECT_EQ(FromsForward(*list), (std::vector<std::string>{"before", "after"}));
    pin.reset();
    list->SkipPruning();
}

TEST_F(LifetimeTest, PinOutlivesTheList) {
    EntryPin pin;
    {
        auto list = NewList();
        FaxListEntry* e = list->Add();
        e->SetSubject("kept");
        pin = list->Pin(e);
        // This second pin goes first, at the end of the block, and the entry must survive on the
        // other one after the list itself is gone.
        EntryPin second = list->Pin(e);
        list->SkipPruning();
    }
    EXPECT_STREQ(pin->GetSubject(), "kept");
    EXPECT_EQ(pin->GetNext(), nullptr);
}

TEST_F(LifetimeTest, DestructionWaitsForARunningWorker) {
    MessageList* list = NewList().release();
    auto worker = std::make_unique<MessageList::WorkerGuard>(*list);
    std::latch waiting(1);
    // Set before the closing thread starts. The observer signals that the destructor has come to
    // its wait, so the check below runs at a known moment instead of after a guessed delay.
    list->SetWaitObserver([&] { waiting.count_down(); });
    std::atomic<bool> destroyed{false};
    std::thread closer([&] {
        delete list;
        destroyed = true;
    });

    waiting.wait();
    EXPECT_FALSE(destroyed.load());
    // The cycle finishes its work on a list that is still whole.
    list->Add()->SetFrom("late message");
    EXPECT_EQ(list->Save(), 1);
    // Ending the guard lets the destructor go on; join then makes sure it has finished before the
    // flag is read.
    worker.reset();
    closer.join();
    EXPECT_TRUE(destroyed.load());

    // The late entry is unprinted, so the pruning at destruction leaves it in the file.
    auto again = NewList();
    again->Load();
    EXPECT_EQ(FromsForward(*again), std::vector<std::string>{"late message"});
    again->SkipPruning();
}

TEST_F(LifetimeTest, DestructionWithoutPruningAlsoWaitsForWorkers) {
    MessageList* list = NewList().release();
    // Skipping the pruning must not skip the wait: the guard still refers to the list.
    list->SkipPruning();
    auto worker = std::make_unique<MessageList::WorkerGuard>(*list);
    std::latch waiting(1);
    list->SetWaitObserver([&] { waiting.count_down(); });
    std::atomic<bool> destroyed{false};
    std::thread closer([&] {
        delete list;
        destroyed = true;
    });
    waiting.wait();
    EXPECT_FALSE(destroyed.load());
    worker.reset();
    closer.join();
    EXPECT_TRUE(destroyed.load());
}

// Builds the list file: printed entries with the marked ones archived or
// unprinted; every entry has a message file of its own.
void BuildList(const std::string& listPath, int entries, const std::vector<int>& archived,
               const std::vector<int>& unprinted, const std::function<std::string(int)>& messagePath) {
    std::string file;
    // The index sets the place in the list and is handed to messagePath, so low numbers are the
    // oldest entries.
    for (int i = 0; i < entries; ++i) {
        RecordSpec r;
        r.from = "m" + std::to_string(i);
        r.filePath = messagePath(i);
        // The two lookups run opposite ways: an entry is printed unless listed, and archived only
        // if listed.
        r.printed = std::find(unprinted.begin(), unprinted.end(), i) == unprinted.end() ? 1 : 0;
        r.archived = std::find(archived.begin(), archived.end(), i) != archived.end() ? 1 : 0;
        file += MakeRecord(r);
        WriteFileBytes(messagePath(i), "message " + std::to_string(i));
    }
    WriteFileBytes(listPath, file);
}

TEST_F(LifetimeTest, ExitRemovesTheOldestPrintedBeyondTheSaveCount) {
    // Entries 1 (archived) and 2 (unprinted) sit between the two oldest
    // printed ones, 0 and 3; 352 printed and unarchived in all.
    auto path = [this](int i) { return MessagePath(i); };
    BuildList(ListPath(), 354, {1}, {2}, path);
    {
        // No SkipPruning here: the end of the block prunes, deletes the message files and saves
        // the shorter list. 352 entries count against 350, so two go.
        auto list = NewList(350);
        list->Load();
    }
    EXPECT_FALSE(fs::exists(MessagePath(0)));
    EXPECT_FALSE(fs::exists(MessagePath(3)));
    for (int i : {1, 2, 4, 5, 353})
        EXPECT_TRUE(fs::exists(MessagePath(i))) << i;

    auto list = NewList(350);
    list->Load();
    std::vector<std::string> froms = FromsForward(*list);
    ASSERT_EQ(froms.size(), 352u);
    EXPECT_EQ(froms[0], "m1");
    EXPECT_EQ(froms[1], "m2");
    EXPECT_EQ(froms[2], "m4");
    EXPECT_EQ(froms.back(), "m353");
    EXPECT_EQ(ReadFileBytes(ListPath()).size(), 352u * 516u);
    list->SkipPruning();
}

TEST_F(LifetimeTest, PruneRemovesExactlyTheExcess) {
    const struct {
        int printed;
        int removed;
    } cases[] = {{349, 0}, {350, 0}, {351, 1}, {352, 2}, {360, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        // Five unprinted entries first: they are never pruned.
        auto path = [this](int i) { return MessagePath(i); };
        // Built anew each round, which also brings back the message files deleted by the round
        // before.
        BuildList(ListPath(), c.printed + 5, {}, {0, 1, 2, 3, 4}, path);
        auto list = NewList(350);
        list->Load();
        EXPECT_EQ(list->Prune(), c.removed);
        EXPECT_EQ(FromsForward(*list).size(), static_cast<std::size_t>(c.printed + 5 - c.removed));
        // Checks one file past the removed ones: with 352 printed, files 5 and 6 are gone while 0
        // to 4 and 7 stay.
        for (int i = 0; i < 5 + c.removed + 1; ++i)
            EXPECT_EQ(fs::exists(MessagePath(i)), i < 5 || i >= 5 + c.removed) << i;
        list->SkipPruning();
    }
}

TEST_F(LifetimeTest, ExitWithNothingToPruneDoesNotRewriteTheFile) {
    auto path = [this](int i) { return MessagePath(i); };
    // 353 less one archived and two unprinted leaves 350, exactly the limit, so nothing is due.
    BuildList(ListPath(), 353, {7}, {8, 9}, path);  // 350 printed, unarchived
    const std::string before = ReadFileBytes(ListPath());
    struct stat st1;
    ASSERT_EQ(stat(ListPath().c_str(), &st1), 0);
    {
        auto list = NewList(350);
        list->Load();
    }
    struct stat st2;
    ASSERT_EQ(stat(ListPath().c_str(), &st2), 0);
    // Equal bytes alone would not show a needless save; the inode and the time do.
    EXPECT_TRUE(SameFile(st1, st2));
    EXPECT_EQ(ReadFileBytes(ListPath()), before);
    for (int i = 0; i < 353; ++i)
        ASSERT_TRUE(fs::exists(MessagePath(i))) << i;
}

TEST_F(LifetimeTest, PruneSparesPinnedEntriesMemoryButNotTheirFiles) {
    auto path = [this](int i) { return MessagePath(i); };
    BuildList(ListPath(), 3, {}, {}, path);
    // Three printed entries against a limit of 2 make the head, m0, the one to go.
    auto list = NewList(2);
    list->Load();
    EntryPin oldest = list->Pin(list->Head());
    EXPECT_EQ(list->Prune(), 1);
    EXPECT_FALSE(fs::exists(MessagePath(0)));
    EXPECT_STREQ(oldest->GetFrom(), "m0");
    EXPECT_EQ(FromsForward(*list), (std::vector<std::string>{"m1", "m2"}));
    list->SkipPruning();
}

}  // namespace

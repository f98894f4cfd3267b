// The list's links, Remove and the entry's fields.
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "app/core/message_list.h"
#include "tests/core/list_fixture.h"

namespace fs = std::filesystem;

namespace {

using MessageListTest = ListTest;

// The steps go from the empty list through one entry to two, since head and tail are the same
// entry until the second Add.
TEST_F(MessageListTest, AddAppendsClearedEntriesAtTheTail) {
    auto list = NewList();
    EXPECT_EQ(list->Head(), nullptr);
    EXPECT_EQ(list->Tail(), nullptr);
    FaxListEntry* a = list->Add();
    EXPECT_EQ(list->Head(), a);
    EXPECT_EQ(list->Tail(), a);
    // A new entry reads as empty text and zeros before any setter has run.
    EXPECT_STREQ(a->GetFrom(), "");
    EXPECT_EQ(a->GetPrinted(), 0);
    EXPECT_EQ(a->GetDateSent().wYear, 0);
    FaxListEntry* b = list->Add();
    EXPECT_EQ(list->Head(), a);
    EXPECT_EQ(list->Tail(), b);
    EXPECT_EQ(list->Next(a), b);
    EXPECT_EQ(list->Prev(b), a);
    EXPECT_EQ(list->Prev(a), nullptr);
    EXPECT_EQ(list->Next(b), nullptr);
    // Asking for the entry after null gives null instead of failing.
    EXPECT_EQ(list->Next(nullptr), nullptr);
    // The list prunes when it is destroyed unless told to skip it, so the tests here call this
    // before their lists go.
    list->SkipPruning();
}

TEST_F(MessageListTest, RemoveRelinksNeighboursAndDeletesOnlyThatFile) {
    // Each row gives the list's length, the index to remove and the From texts that stay in order:
    // the sole entry, the head, the tail, then two middle positions.
    const struct {
        int count;
        int removed;
        std::vector<std::string> left;
    } cases[] = {
        {1, 0, {}},
        {3, 0, {"1", "2"}},
        {3, 2, {"0", "1"}},
        {3, 1, {"0", "2"}},
        {4, 2, {"0", "1", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + " removing " + std::to_string(c.removed));
        auto list = NewList();
        std::vector<FaxListEntry*> entries;
        // The index serves as From text and picks the message file, so both the surviving entries
        // and the surviving files can be told apart.
        for (int i = 0; i < c.count; ++i) {
            FaxListEntry* e = list->Add();
            e->SetFrom(std::to_string(i).c_str());
            e->SetFilePath(MessagePath(i).c_str());
            WriteFileBytes(MessagePath(i), "message");
            entries.push_back(e);
        }
        list->Remove(entries[static_cast<std::size_t>(c.removed)]);
        // Both directions are walked because each uses its own links. For count 4 removing 2, a
        // stale back link in entry 3 would leave the forward walk right and spoil only the
        // backward one.
        EXPECT_EQ(FromsForward(*list), c.left);
        EXPECT_EQ(FromsBackward(*list), c.left);
        if (c.left.empty()) {
            EXPECT_EQ(list->Head(), nullptr);
            EXPECT_EQ(list->Tail(), nullptr);
        } else {
            // The new ends must not still point at the removed entry, which matters when the head
            // or the tail was taken out.
            EXPECT_EQ(list->Prev(list->Head()), nullptr);
            EXPECT_EQ(list->Next(list->Tail()), nullptr);
        }
        // With count 4 and removed 2, files 0, 1 and 3 must exist and file 2 must be gone.
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(fs::exists(MessagePath(i)), i != c.removed) << i;
        list->SkipPruning();
    }
}

TEST_F(MessageListTest, RemoveLeavesAnEntryOfAnotherListAlone) {
    auto list = NewList();
    list->Add()->SetFrom("a");
    list->Add()->SetFrom("b");
    list->Add()->SetFrom("c");
    auto other = NewList();
    FaxListEntry* stranger = other->Add();
    // The second entry gives the stranger a real neighbour, so a Remove that trusted the entry's
    // own links would have something to damage.
    other->Add();
    stranger->SetFrom("stranger");
    stranger->SetFilePath(MessagePath(7).c_str());
    WriteFileBytes(MessagePath(7), "keep");

    list->Remove(stranger);
    // Null is accepted and changes nothing.
    list->Remove(nullptr);
    EXPECT_EQ(FromsForward(*list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(fs::exists(MessagePath(7)));
    EXPECT_STREQ(stranger->GetFrom(), "stranger");
    EXPECT_EQ(other->Head(), stranger);

    // A list without a head must turn the stranger away as well, and leave its file in place.
    auto empty = NewList();
    empty->Remove(stranger);
    EXPECT_TRUE(fs::exists(MessagePath(7)));
    list->SkipPruning();
    other->SkipPruning();
    empty->SkipPruning();
}

TEST_F(MessageListTest, RemoveWithoutAMessageFileIsFine) {
    auto list = NewList();
    FaxListEntry* a = list->Add();
    a->SetFilePath(MessagePath(1).c_str());  // never written
    list->Add()->SetFrom("b");
    // A missing message file does not keep the entry from being unlinked.
    list->Remove(a);
    EXPECT_EQ(FromsForward(*list), (std::vector<std::string>{"b"}));
    list->SkipPruning();
}

TEST_F(MessageListTest, DestructionWithoutPruningKeepsEveryFile) {
    {
        auto list = NewList(0);  // with pruning, all of these would go
        for (int i = 0; i < 3; ++i) {
            FaxListEntry* e = list->Add();
            e->SetFilePath(MessagePath(i).c_str());
            e->SetPrinted(1);
            WriteFileBytes(MessagePath(i), "m");
        }
        list->SkipPruning();
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fs::exists(MessagePath(i)));
    // Nothing called Save, and destruction without pruning does not write the list file by itself.
    EXPECT_FALSE(fs::exists(ListPath()));
}

// The widths count the closing NUL, so 100 holds 99 bytes of text and 260 holds 259. A character
// that would cross the limit is dropped whole: 98 letters and a two-byte character make 100 bytes,
// so From keeps 98, while 95 letters and a four-byte character make exactly 99 and stay.
TEST(FaxListEntryText, SettersCutAtTheWidthNeverInsideUtf8) {
    const struct {
        std::string text;
        std::string from;      // width 100
        std::string filePath;  // width 260
    } cases[] = {
        {std::string(150, 'x'), std::string(99, 'x'), std::string(150, 'x')},
        {std::string(300, 'p'), std::string(99, 'p'), std::string(259, 'p')},
        {std::string(98, 'a') + "\xC3\xA9", std::string(98, 'a'), std::string(98, 'a') + "\xC3\xA9"},
        {std::string(97, 'a') + "\xE2\x82\xAC" + "z", std::string(97, 'a'), std::string(97, 'a') + "\xE2\x82\xAC" + "z"},
        {std::string(95, 'a') + "\xF0\x9F\x93\xA0", std::string(95, 'a') + "\xF0\x9F\x93\xA0",
         std::string(95, 'a') + "\xF0\x9F\x93\xA0"},
        {std::string(96, 'a') + "\xF0\x9F\x93\xA0", std::string(96, 'a'), std::string(96, 'a') + "\xF0\x9F\x93\xA0"},
        {std::string(258, 'q') + "\xC3\xA9", std::string(99, 'q'), std::string(258, 'q')},
    };
    for (const auto& c : cases) {
        FaxListEntry e;
        e.SetFrom(c.text.c_str());
        // The subject is passed as a std::string and the other two as C strings; Subject is cut at
        // the same width as From.
        e.SetSubject(c.text);
        e.SetFilePath(c.text.c_str());
        EXPECT_EQ(std::string(e.GetFrom()), c.from);
        EXPECT_EQ(std::string(e.GetSubject()), c.from);
        EXPECT_EQ(std::string(e.GetFilePath()), c.filePath);
    }
}

TEST(FaxListEntryText, NullOrEmptyClears) {
    FaxListEntry e;
    e.SetFrom("someone");
    e.SetSubject("hello");
    e.SetFilePath("/p/000.txt");
    // The fields are filled first, so that clearing them can be seen.
    SYSTEMTIME d{1999, 4, 2, 13, 0, 0, 0, 0};
    e.SetDateSent(&d);
    // The cast names the C string overload. Null, an empty string and a default string_view, whose
    // data pointer is null, all clear the field.
    e.SetFrom(static_cast<const char*>(nullptr));
    e.SetSubject("");
    e.SetFilePath(std::string_view());
    e.SetDateSent(nullptr);
    EXPECT_STREQ(e.GetFrom(), "");
    EXPECT_STREQ(e.GetSubject(), "");
    EXPECT_STREQ(e.GetFilePath(), "");
    EXPECT_EQ(e.GetDateSent().wYear, 0);
    EXPECT_EQ(e.GetDateSent().wMonth, 0);
}

TEST_F(MessageListTest, LongFromSurvivesTheFileAs99Characters) {
    {
        auto list = NewList();
        list->Add()->SetFrom(std::string(150, 'F').c_str());
        list->Save();
        list->SkipPruning();
    }
    auto list = NewList();
    list->Load();
    ASSERT_NE(list->Head(), nullptr);
    EXPECT_EQ(std::string(list->Head()->GetFrom()), std::string(99, 'F'));
    // From takes the first 100 bytes of the record, so index 99 is its closing NUL, after 99
    // letters at 0 to 98.
    EXPECT_EQ(ReadFileBytes(ListPath())[99], '\0');
    list->SkipPruning();
}

TEST_F(MessageListTest, ThreadsAddingWhileAnotherWalksKeepTheLinksWhole) {
    auto list = NewList();
    constexpr int kThreads = 3;
    constexpr int kEach = 2000;
    std::atomic<bool> done{false};
    // The walker's counts are thrown away because they change as entries arrive; the point is that
    // walking during Add stays possible and comes to an end.
    std::thread walker([&] {
        while (!done.load()) {
            int n = 0;
            for (FaxListEntry* e = list->Head(); e; e = list->Next(e))
                ++n;
            (void)n;
        }
    });
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t)
        adders.emplace_back([&] {
            // Each adder holds the guard for its whole run, not for single entries.
            MessageList::WorkerGuard guard(*list);
            for (int i = 0; i < kEach; ++i)
                list->Add()->SetAttachmentCount(1);
        });
    for (auto& a : adders)
        a.join();
    // The flag is set after the adders are joined, so the walker runs until the last Add. It is
    // joined too before the final counts.
    done = true;
    walker.join();
    int forward = 0, backward = 0;
    for (FaxListEntry* e = list->Head(); e; e = list->Next(e))
        ++forward;
    for (FaxListEntry* e = list->Tail(); e; e = list->Prev(e))
        ++backward;
    // Three threads with 2000 entries each give 6000 both ways; an entry lost between two threads
    // would lower a count.
    EXPECT_EQ(forward, kThreads * kEach);
    EXPECT_EQ(backward, kThreads * kEach);
    list->SkipPruning();
}

}  // namespace

#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "app/core/fax_list_entry.h"

// The one re-entrant lock of the program: Add, Remove, Load and Save hold it
// for their whole run (Load takes it again through Add).
std::recursive_mutex& MessageListLock();

// Keeps an entry's memory and fields valid while a worker uses it, even when
// the entry is removed from the list meanwhile. Holds no reference to the
// list, so it may outlive it.
class EntryPin {
public:
    EntryPin() = default;
    explicit EntryPin(FaxListEntry* entry);
    ~EntryPin();
    EntryPin(EntryPin&& other) noexcept;
    EntryPin& operator=(EntryPin&& other) noexcept;
    EntryPin(const EntryPin&) = delete;
    EntryPin& operator=(const EntryPin&) = delete;

    FaxListEntry* get() const { return entry_; }
    FaxListEntry* operator->() const { return entry_; }
    explicit operator bool() const { return entry_ != nullptr; }
    void reset();

private:
    FaxListEntry* entry_ = nullptr;
};

// The process-wide list of messages taken in, oldest at the head, saved in
// "<message folder>/MessageList.fl" as 516-byte little-endian records.
//
// Lifetime: entries are reference counted and never move in memory. The list
// holds one reference to each linked entry; Remove unlinks the entry and
// deletes its message file at once, but a pinned entry (Pin, AddPinned) stays
// readable until its last EntryPin goes. A thread that works with the list
// (the check cycle) holds a WorkerGuard; destruction, and so pruning at Exit,
// waits until no WorkerGuard is held, so the list never goes away under a
// running cycle. Walks by Head/Tail/Next/Prev take no lock; a thread that may
// race a Remove on another thread pins the entries it keeps.
class MessageList {
public:
    static constexpr std::size_t kRecordSize = 516;
    static constexpr const char* kFileName = "MessageList.fl";

    // Reads the message folder (FaxList) and SaveCount from a fresh Settings
    // at each use.
    MessageList();
    // folder gives the message folder at each Load and Save; saveCount is the
    // number of printed, unarchived entries kept at Exit.
    MessageList(std::function<std::string()> folder, std::function<int32_t()> saveCount);
    MessageList(std::function<std::string()> folder, int32_t saveCount);
    // Waits for every WorkerGuard, prunes (unless SkipPruning was called),
    // saves when it pruned anything, and drops every entry without touching
    // its file.
    ~MessageList();
    MessageList(const MessageList&) = delete;
    MessageList& operator=(const MessageList&) = delete;

    FaxListEntry* Head() const { return head_.load(std::memory_order_acquire); }
    FaxListEntry* Tail() const { return tail_.load(std::memory_order_acquire); }
    FaxListEntry* Next(const FaxListEntry* entry) const { return entry ? entry->GetNext() : nullptr; }
    FaxListEntry* Prev(const FaxListEntry* entry) const { return entry ? entry->GetPrev() : nullptr; }

    // Appends a cleared entry at the tail and gives it; the caller fills it.
    FaxListEntry* Add();
    // The same, pinned before any other thread can remove it.
    EntryPin AddPinned();
    // Unlinks the entry and deletes its message file (a missing file is no
    // error). An entry not in the list is left alone. Does not save.
    void Remove(FaxListEntry* entry);
    // Appends the records of MessageList.fl; gives the head. A missing file,
    // or one whose size is 0 or not a multiple of 516, adds nothing.
    FaxListEntry* Load();
    // Replaces MessageList.fl with the whole list in one step (temporary
    // file, flushed, renamed over it); when that fails the old file stays as
    // it was. An empty list removes the file. 1 on success, else 0.
    int Save();

    // Keeps an entry alive for as long as the pin is held. The entry must be
    // in the list (or pinned already) when this is called.
    EntryPin Pin(FaxListEntry* entry);

    // Marks a thread's use of the list; destruction waits for all of them.
    class WorkerGuard {
    public:
        explicit WorkerGuard(MessageList& list);
        ~WorkerGuard();
        WorkerGuard(const WorkerGuard&) = delete;
        WorkerGuard& operator=(const WorkerGuard&) = delete;

    private:
        MessageList& list_;
    };

    // Removes the oldest printed, unarchived entries (and their files) beyond
    // the save count, then saves; nothing is written when none is beyond.
    // Waits for every WorkerGuard first, so never call it while holding one.
    // The number of entries removed.
    int Prune();
    // Destruction then neither prunes nor saves (the quit-message path).
    void SkipPruning() { prune_ = false; }

    // Called once when destruction or Prune starts to wait for workers.
    void SetWaitObserver(std::function<void()> observer) { waitObserver_ = std::move(observer); }

private:
    std::string FilePath() const;
    void WaitForWorkers();
    void Unlink(FaxListEntry* entry);

    std::function<std::string()> folder_;
    std::function<int32_t()> saveCount_;
    std::atomic<FaxListEntry*> head_{nullptr};
    std::atomic<FaxListEntry*> tail_{nullptr};
    bool prune_ = true;

    std::mutex workersMutex_;
    std::condition_variable workersIdle_;
    int workers_ = 0;
    std::function<void()> waitObserver_;
};

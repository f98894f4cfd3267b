/*
 * Keeps the messages as a doubly linked list of reference-counted entries and carries it to and
 * from its file. Changes to the links run under MessageListLock, while head and tail are atomics
 * that walkers read without it. Load appends decoded records through Add, Save encodes the whole
 * chain into one block, and Prune combines Remove and Save. A separate mutex and counter track the
 * workers; destruction and Prune wait for that counter to reach zero before they take the list
 * lock.
 */
#include "app/core/message_list.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "app/core/file_util.h"
#include "app/core/list_record.h"

// Built at the first call, so it is ready even for code that runs during static initialization. It
// must be re-entrant: AddPinned calls Add, and Prune calls Remove and Save, with the lock already
// held.
std::recursive_mutex& MessageListLock() {
    static std::recursive_mutex lock;
    return lock;
}

// ---- EntryPin ----

EntryPin::EntryPin(FaxListEntry* entry) : entry_(entry) {
    // Relaxed order is enough for the increment, because the caller must already have the entry
    // kept alive by another reference.
    if (entry_)
        entry_->references_.fetch_add(1, std::memory_order_relaxed);
}

EntryPin::~EntryPin() { reset(); }

EntryPin::EntryPin(EntryPin&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}

EntryPin& EntryPin::operator=(EntryPin&& other) noexcept {
    // Without this test a self-move would release the reference and leave the pin empty.
    if (this != &other) {
        reset();
        entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
}

void EntryPin::reset() {
    // The member is cleared first, so one pin gives its reference back once. An empty or
    // moved-from pin hands null to Release.
    FaxListEntry::Release(std::exchange(entry_, nullptr));
}

// ---- MessageList ----

MessageList::MessageList(std::function<std::string()> folder, std::function<int32_t()> saveCount)
    : folder_(std::move(folder)), saveCount_(std::move(saveCount)) {}

MessageList::MessageList(std::function<std::string()> folder, int32_t saveCount)
    : MessageList(std::move(folder), [saveCount] { return saveCount; }) {}

MessageList::~MessageList() {
    // Both branches wait before the list lock is taken: a worker may need that lock to finish, and
    // waiting with it held would deadlock.
    if (prune_)
        Prune();
    else
        WaitForWorkers();
    std::lock_guard<std::recursive_mutex> lock(MessageListLock());
    FaxListEntry* entry = Head();
    head_.store(nullptr, std::memory_order_release);
    tail_.store(nullptr, std::memory_order_release);
    while (entry) {
        // Read before Release, which may free the entry. The links are cleared so that an entry
        // still pinned does not point at freed neighbours.
        FaxListEntry* next = entry->GetNext();
        entry->SetNext(nullptr);
        entry->SetPrev(nullptr);
        FaxListEntry::Release(entry);
        entry = next;
    }
}

// Asks for the folder at each call. "/a" and "/a/" both give "/a/MessageList.fl"; an empty folder
// gives an empty path, on which Load adds nothing and Save returns 0.
std::string MessageList::FilePath() const {
    std::string folder = folder_ ? folder_() : std::string();
    if (folder.empty())
        return std::string();
    if (folder.back() != '/')
        folder += '/';
    return folder + kFileName;
}

FaxListEntry* MessageList::Add() {
    std::lock_guard<std::recursive_mutex> lock(MessageListLock());
    FaxListEntry* entry = new FaxListEntry();
    // This first reference belongs to the list; Unlink or the destructor gives it back.
    entry->references_.store(1, std::memory_order_relaxed);
    FaxListEntry* tail = Tail();
    entry->SetPrev(tail);
    // The entry is complete before a lock-free walker can reach it.
    if (tail)
        tail->SetNext(entry);
    else
        head_.store(entry, std::memory_order_release);
    tail_.store(entry, std::memory_order_release);
    return entry;
}

EntryPin MessageList::AddPinned() {
    // Held across both steps, so no Remove on another thread can free the entry between Add and
    // the pin.
    std::lock_guard<std::recursive_mutex> lock(MessageListLock());
    return EntryPin(Add());
}

EntryPin MessageList::Pin(FaxListEntry* entry) {
    return EntryPin(entry);
}

// Expects the neighbours to be joined already. The message file is deleted before Release, because
// its path is stored in the entry that Release may free.
void MessageList::Unlink(FaxListEntry* entry) {
    entry->SetNext(nullptr);
    entry->SetPrev(nullptr);
    if (entry->GetFilePath()[0] != '\0')
        ::unlink(entry->GetFilePath());
    FaxListEntry::Release(entry);
}

void MessageList::Remove(FaxListEntry* entry) {
    std::lock_guard<std::recursive_mutex> lock(MessageListLock());
    FaxListEntry* head = Head();
    if (head == nullptr || entry == nullptr)
        return;
    // The head is tested first because a sole entry is also the tail; this branch then empties
    // both ends. For A, B, C, removing B links A to C both ways, and removing C makes B the tail.
    if (entry == head) {
        FaxListEntry* next = entry->GetNext();
        head_.store(next, std::memory_order_release);
        if (next)
            next->SetPrev(nullptr);
        else
            tail_.store(nullptr, std::memory_order_release);
    } else if (entry != Tail()) {
        // Found by walking, so a pointer that is not in the list is never
        // followed.
        FaxListEntry* before = head;
        while (before && before->GetNext() != entry)
            before = before->GetNext();
        if (before == nullptr)
            return;
        FaxListEntry* next = entry->GetNext();
        before->SetNext(next);
        if (next)
            next->SetPrev(before);
    } else {
        FaxListEntry* prev = entry->GetPrev();
        tail_.store(prev, std::memory_order_release);
        if (prev)
            prev->SetNext(nullptr);
    }
    Unlink(entry);
}

// Appends without clearing, so a second call adds the same records again. Every failure still
// returns the current head.
FaxListEntry* MessageList::Load() {
    std::lock_guard<std::recursive_mutex> lock(MessageListLock());
    std::string path = FilePath();
    if (path.empty())
        return Head();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Head();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
        st.st_size % static_cast<off_t>(kRecordSize) != 0) {
        ::close(fd);
        return Head();
    }
    // Sequential reads of whole blocks of records; memory stays bounded
    // whatever the file's size.
    constexpr std::size_t kBlockRecords = 128;
    unsigned char block[kBlockRecords * kRecordSize];
    std::size_t filled = 0;
    for (;;) {
        // Short reads pile up in the block until it is full or the file ends. With 130 records,
        // 128 are decoded from the full block and the last 2 when read returns 0.
        ssize_t n = ::read(fd, block + filled, sizeof block - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            filled += static_cast<std::size_t>(n);
        std::size_t whole = filled / kRecordSize;
        if (n <= 0 || filled == sizeof block) {
            try {
                for (std::size_t i = 0; i < whole; ++i)
                    list_record::Decode(block + i * kRecordSize, *Add());
            } catch (...) {
                // Leaves the outer read loop, so the file is still closed and the entries added so
                // far stay in the list.
                break;
            }
            // A record that cannot be read whole ends the load.
            if (n <= 0)
                break;
            filled = 0;
        }
    }
    ::close(fd);
    return Head();
}

int MessageList::Save() {
    std::lock_guard<std::recursive_mutex> lock(MessageListLock());
    std::string path = FilePath();
    if (path.empty())
        return 0;
    std::size_t count = 0;
    for (FaxListEntry* e = Head(); e; e = e->GetNext())
        ++count;
    // An empty list needs its own path, since WriteWholeFile writes nothing for an empty block and
    // the old records would remain. A file already missing counts as success.
    if (count == 0)
        return (::unlink(path.c_str()) == 0 || errno == ENOENT) ? 1 : 0;
    std::string bytes;
    try {
        bytes.resize(count * kRecordSize);
    } catch (...) {
        return 0;
    }
    unsigned char* out = reinterpret_cast<unsigned char*>(bytes.data());
    for (FaxListEntry* e = Head(); e; e = e->GetNext(), out += kRecordSize)
        list_record::Encode(*e, out);
    return FileUtil::WriteWholeFile(path, bytes);
}

void MessageList::WaitForWorkers() {
    std::unique_lock<std::mutex> lock(workersMutex_);
    // The observer runs as a copy with the mutex released, so it may itself let a worker finish.
    // The wait below checks the count again, so a worker that ended meanwhile is not missed.
    if (workers_ > 0 && waitObserver_) {
        std::function<void()> observer = waitObserver_;
        lock.unlock();
        observer();
        lock.lock();
    }
    workersIdle_.wait(lock, [this] { return workers_ == 0; });
}

int MessageList::Prune() {
    WaitForWorkers();
    std::lock_guard<std::recursive_mutex> lock(MessageListLock());
    int64_t count = 0;
    for (FaxListEntry* e = Head(); e; e = e->GetNext())
        if (e->GetPrinted() && !e->GetArchived())
            ++count;
    // With 5 printed, unarchived entries and a save count of 3 the excess is 2, and the walk from
    // the head removes the two oldest. Without a count source nothing is kept back.
    int64_t excess = count - (saveCount_ ? saveCount_() : 0);
    if (excess <= 0)
        return 0;
    int removed = 0;
    for (FaxListEntry* e = Head(); e && excess > 0;) {
        // Taken before Remove, which clears the entry's links and may free it.
        FaxListEntry* next = e->GetNext();
        if (e->GetPrinted() && !e->GetArchived()) {
            Remove(e);
            --excess;
            ++removed;
        }
        e = next;
    }
    Save();
    return removed;
}

MessageList::WorkerGuard::WorkerGuard(MessageList& list) : list_(list) {
    std::lock_guard<std::mutex> lock(list_.workersMutex_);
    ++list_.workers_;
}

MessageList::WorkerGuard::~WorkerGuard() {
    // Notified under the mutex: the waiting destructor cannot finish (and
    // free the condition variable) before this call is done.
    std::lock_guard<std::mutex> lock(list_.workersMutex_);
    if (--list_.workers_ == 0)
        list_.workersIdle_.notify_all();
}

#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

#include "app/core/systemtime.h"

class MessageList;
class EntryPin;

// One message taken in. The fields keep the widths of the list file's
// record: texts are at most 99, 99 and 259 bytes, cut so that a UTF-8
// sequence is never split, and always end in a NUL within their width, so a
// reader on another thread never runs past a field. Fields are read and
// written without the list lock; the flags are atomic.
class FaxListEntry {
public:
    static constexpr std::size_t kFromSize = 100;
    static constexpr std::size_t kSubjectSize = 100;
    static constexpr std::size_t kFilePathSize = 260;

    FaxListEntry();
    ~FaxListEntry();
    FaxListEntry(const FaxListEntry&) = delete;
    FaxListEntry& operator=(const FaxListEntry&) = delete;

    const char* GetFrom() const { return From; }
    const char* GetSubject() const { return Subject; }
    const char* GetFilePath() const { return FilePath; }
    uint32_t GetAttachmentCount() const { return AttachmentCount.load(std::memory_order_relaxed); }
    const SYSTEMTIME& GetDateSent() const { return DateSent; }
    const SYSTEMTIME& GetDateReceived() const { return DateReceived; }
    int32_t GetArchived() const { return Archived.load(std::memory_order_relaxed); }
    int32_t GetPrinted() const { return Printed.load(std::memory_order_relaxed); }
    int32_t GetReplied() const { return Replied.load(std::memory_order_relaxed); }
    FaxListEntry* GetNext() const { return Next.load(std::memory_order_acquire); }
    FaxListEntry* GetPrev() const { return Prev.load(std::memory_order_acquire); }

    // Null or empty clears the field; longer texts are cut to the width less one.
    void SetFrom(const char* text);
    void SetFrom(std::string_view text);
    void SetSubject(const char* text);
    void SetSubject(std::string_view text);
    void SetFilePath(const char* text);
    void SetFilePath(std::string_view text);
    void SetAttachmentCount(uint32_t count) { AttachmentCount.store(count, std::memory_order_relaxed); }
    // Null clears the date.
    void SetDateSent(const SYSTEMTIME* date);
    void SetDateSent(const SYSTEMTIME& date) { SetDateSent(&date); }
    void SetDateReceived(const SYSTEMTIME* date);
    void SetDateReceived(const SYSTEMTIME& date) { SetDateReceived(&date); }
    void SetArchived(int32_t flag) { Archived.store(flag, std::memory_order_relaxed); }
    void SetPrinted(int32_t flag) { Printed.store(flag, std::memory_order_relaxed); }
    void SetReplied(int32_t flag) { Replied.store(flag, std::memory_order_relaxed); }
    // Sets Replied; true for the one caller that found it clear. Two prints
    // of one message at once (the user's and the check's) send one receipt.
    bool TakeReplied() { return Replied.exchange(1, std::memory_order_acq_rel) == 0; }

private:
    friend class MessageList;
    friend class EntryPin;

    // The links belong to the list: only it may change them.
    void SetNext(FaxListEntry* entry) { Next.store(entry, std::memory_order_release); }
    void SetPrev(FaxListEntry* entry) { Prev.store(entry, std::memory_order_release); }
    // Drops one reference; the last one frees the entry.
    static void Release(FaxListEntry* entry);

    char From[kFromSize];
    char Subject[kSubjectSize];
    char FilePath[kFilePathSize];
    std::atomic<uint32_t> AttachmentCount;
    SYSTEMTIME DateSent;
    SYSTEMTIME DateReceived;
    std::atomic<int32_t> Archived;
    std::atomic<int32_t> Printed;
    std::atomic<int32_t> Replied;
    std::atomic<FaxListEntry*> Next;
    std::atomic<FaxListEntry*> Prev;
    // One for the list while the entry is linked, one for every EntryPin.
    std::atomic<int> references_;
};

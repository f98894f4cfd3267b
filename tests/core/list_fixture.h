/*
 * Builds 516-byte list records from plain field values and gives tests a message folder of their
 * own. Tests join such records into a list file, load it through a list from NewList, and walk the
 * links both ways to read the order back. SameFile helps to tell whether a save touched a file.
 */
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/core/message_list.h"
#include "tests/support/temp_home.h"

// One MessageList.fl record built by hand, byte by byte, independent of the
// code that writes the file.
struct RecordSpec {
    std::string from{};
    std::string subject{};
    std::string filePath{};
    uint32_t attachments = 0;
    SYSTEMTIME sent{};
    SYSTEMTIME received{};
    uint32_t archived = 0;
    uint32_t printed = 0;
    uint32_t replied = 0;
};

// Overwrites in place, lowest byte first whatever the machine's own order: 0x01020304 in 4 bytes
// becomes 04 03 02 01.
inline void PutLE(std::string& r, std::size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        r[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string MakeRecord(const RecordSpec& s, char filler = '\0') {
    std::string r(516, filler);
    // A text that fills its field gets no NUL, and bytes after a NUL keep the filler. A text
    // longer than its field would run into the next one.
    auto text = [&](std::size_t at, std::size_t width, const std::string& t) {
        r.replace(at, t.size(), t);
        if (t.size() < width)
            r[at + t.size()] = '\0';
    };
    text(0, 100, s.from);
    text(100, 100, s.subject);
    text(200, 260, s.filePath);
    PutLE(r, 460, s.attachments, 4);
    const SYSTEMTIME* dates[2] = {&s.sent, &s.received};
    for (int d = 0; d < 2; ++d) {
        const uint16_t f[8] = {dates[d]->wYear, dates[d]->wMonth, dates[d]->wDayOfWeek, dates[d]->wDay,
                               dates[d]->wHour, dates[d]->wMinute, dates[d]->wSecond, dates[d]->wMilliseconds};
        for (int i = 0; i < 8; ++i)
            PutLE(r, 464 + 16 * d + 2 * i, f[i], 2);
    }
    PutLE(r, 496, s.archived, 4);
    PutLE(r, 500, s.printed, 4);
    PutLE(r, 504, s.replied, 4);
    return r;
}

// A message folder in a private home, and lists that use it.
class ListTest : public ::testing::Test {
protected:
    ListTest() : folder_((home_.Root() / "mail").string()) { std::filesystem::create_directories(folder_); }

    // The folder is copied into the callback, so a test that changes folder_ must do so before
    // calling this.
    std::unique_ptr<MessageList> NewList(int32_t saveCount = 350) {
        std::string folder = folder_;
        return std::make_unique<MessageList>([folder] { return folder; }, saveCount);
    }
    std::string ListPath() const { return folder_ + "/MessageList.fl"; }
    std::string MessagePath(int n) const { return folder_ + "/" + std::to_string(n) + ".txt"; }

    static std::vector<std::string> FromsForward(const MessageList& list) {
        std::vector<std::string> out;
        for (FaxListEntry* e = list.Head(); e; e = list.Next(e))
            out.push_back(e->GetFrom());
        return out;
    }
    // Inserting at the front gives head-to-tail order, so matching links make this equal to
    // FromsForward.
    static std::vector<std::string> FromsBackward(const MessageList& list) {
        std::vector<std::string> out;
        for (FaxListEntry* e = list.Tail(); e; e = list.Prev(e))
            out.insert(out.begin(), e->GetFrom());
        return out;
    }

    TempHome home_;
    std::string folder_;
};

// A rewrite with equal bytes still shows, through a new inode or a later time.
inline bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_size == b.st_size;
}

/*
 * Turns a list entry into one fixed-size record and back. Encode and Decode share one table of
 * offsets, so a field is read from where it was written, and the Put and Get helpers settle byte
 * order and text padding. Nothing is kept between calls. The caller supplies a buffer of at least
 * kSize bytes, since no length is passed.
 */
#include "app/core/list_record.h"

#include <cstring>
#include <string_view>

#include "app/core/fax_list_entry.h"

namespace list_record {
namespace {

// Each offset leaves room for the field before it: FilePath at 200 with 260 bytes ends at 460, a
// 16-byte date at 464 ends at 480. Changing one makes existing list files read wrongly.
constexpr std::size_t kFrom = 0;
constexpr std::size_t kSubject = 100;
constexpr std::size_t kFilePath = 200;
constexpr std::size_t kAttachmentCount = 460;
constexpr std::size_t kDateSent = 464;
constexpr std::size_t kDateReceived = 480;
constexpr std::size_t kArchived = 496;
constexpr std::size_t kPrinted = 500;
constexpr std::size_t kReplied = 504;

void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Lowest byte first: 516 (0x204) is stored as 04 02 00 00.
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint16_t Get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const unsigned char* p) {
    // Each byte is widened before its shift; 128 or more shifted by 24 would not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutText(unsigned char* p, const char* text, std::size_t width) {
    // The entry keeps a NUL within the width; the rest is written as zeros.
    std::size_t n = strnlen(text, width - 1);
    std::memcpy(p, text, n);
    std::memset(p + n, 0, width - n);
}

// The view points into the record, so it is valid only as long as that buffer. Without a NUL it
// spans the full width.
std::string_view GetText(const unsigned char* p, std::size_t width) {
    const char* text = reinterpret_cast<const char*>(p);
    return std::string_view(text, strnlen(text, width));
}

// The array order is the order on disk, two bytes each; GetDate must read the same sequence.
void PutDate(unsigned char* p, const SYSTEMTIME& d) {
    const uint16_t fields[8] = {d.wYear, d.wMonth, d.wDayOfWeek, d.wDay,
                                d.wHour, d.wMinute, d.wSecond, d.wMilliseconds};
    for (int i = 0; i < 8; ++i)
        Put16(p + 2 * i, fields[i]);
}

SYSTEMTIME GetDate(const unsigned char* p) {
    SYSTEMTIME d;
    d.wYear = Get16(p);
    d.wMonth = Get16(p + 2);
    d.wDayOfWeek = Get16(p + 4);
    d.wDay = Get16(p + 6);
    d.wHour = Get16(p + 8);
    d.wMinute = Get16(p + 10);
    d.wSecond = Get16(p + 12);
    d.wMilliseconds = Get16(p + 14);
    return d;
}

}  // namespace

void Encode(const FaxListEntry& entry, unsigned char* record) {
    PutText(record + kFrom, entry.GetFrom(), FaxListEntry::kFromSize);
    PutText(record + kSubject, entry.GetSubject(), FaxListEntry::kSubjectSize);
    PutText(record + kFilePath, entry.GetFilePath(), FaxListEntry::kFilePathSize);
    Put32(record + kAttachmentCount, entry.GetAttachmentCount());
    PutDate(record + kDateSent, entry.GetDateSent());
    PutDate(record + kDateReceived, entry.GetDateReceived());
    Put32(record + kArchived, static_cast<uint32_t>(entry.GetArchived()));
    Put32(record + kPrinted, static_cast<uint32_t>(entry.GetPrinted()));
    Put32(record + kReplied, static_cast<uint32_t>(entry.GetReplied()));
    // Clears bytes 508 to 515, so a reused buffer leaves no old content in the record.
    std::memset(record + kReplied + 4, 0, kSize - (kReplied + 4));
}

void Decode(const unsigned char* record, FaxListEntry& entry) {
    entry.SetFrom(GetText(record + kFrom, FaxListEntry::kFromSize));
    entry.SetSubject(GetText(record + kSubject, FaxListEntry::kSubjectSize));
    entry.SetFilePath(GetText(record + kFilePath, FaxListEntry::kFilePathSize));
    entry.SetAttachmentCount(Get32(record + kAttachmentCount));
    SYSTEMTIME sent = GetDate(record + kDateSent);
    SYSTEMTIME received = GetDate(record + kDateReceived);
    entry.SetDateSent(&sent);
    entry.SetDateReceived(&received);
    entry.SetArchived(static_cast<int32_t>(Get32(record + kArchived)));
    entry.SetPrinted(static_cast<int32_t>(Get32(record + kPrinted)));
    entry.SetReplied(static_cast<int32_t>(Get32(record + kReplied)));
}

}  // namespace list_record

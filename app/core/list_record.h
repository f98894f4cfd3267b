#pragma once
#include <cstddef>

class FaxListEntry;

// One 516-byte record of MessageList.fl, little-endian whatever the machine:
// From 0/100, Subject 100/100, FilePath 200/260, AttachmentCount 460,
// DateSent 464, DateReceived 480, Archived 496, Printed 500, Replied 504,
// two reserved zero words 508..515.
namespace list_record {

inline constexpr std::size_t kSize = 516;

// Writes every byte of the record.
void Encode(const FaxListEntry& entry, unsigned char* record);
// Fills the entry through its setters; a text without a NUL in its field is
// taken up to the field's width less one byte (never splitting UTF-8).
void Decode(const unsigned char* record, FaxListEntry& entry);

}  // namespace list_record

/*
 * Fills the fixed-width texts and the dates of a message entry and frees the entry when its last
 * reference is dropped. The text setters all go through StoreText, which keeps the fields
 * terminated.
 */
#include "app/core/fax_list_entry.h"

#include <cstring>

#include "platform/text/text.h"

namespace {

// width must be at least 1, as one byte is kept for the NUL.
void StoreText(char* field, std::size_t width, const char* text, std::size_t length) {
    std::size_t used = 0;
    if (text != nullptr && length > 0) {
        std::string cut = CutText(std::string_view(text, length), width - 1);
        // A NUL inside the text ends it, as in any C text.
        used = strnlen(cut.data(), cut.size());
        std::memcpy(field, cut.data(), used);
    }
    // Clears the whole rest of the field, so nothing of a longer earlier text remains: "Al" in 100
    // bytes is followed by 98 zeros.
    std::memset(field + used, 0, width - used);
}

}  // namespace

// An entry starts unlinked with no references. One must be taken before Release is called, or the
// count goes from 0 to -1 and the entry is not freed.
FaxListEntry::FaxListEntry()
    : AttachmentCount(0),
      DateSent{},
      DateReceived{},
      Archived(0),
      Printed(0),
      Replied(0),
      Next(nullptr),
      Prev(nullptr),
      references_(0) {
    std::memset(From, 0, sizeof From);
    std::memset(Subject, 0, sizeof Subject);
    std::memset(FilePath, 0, sizeof FilePath);
}

FaxListEntry::~FaxListEntry() {
    std::memset(From, 0, sizeof From);
    std::memset(Subject, 0, sizeof Subject);
    std::memset(FilePath, 0, sizeof FilePath);
}

void FaxListEntry::SetFrom(const char* text) {
    StoreText(From, sizeof From, text, text ? std::strlen(text) : 0);
}
void FaxListEntry::SetFrom(std::string_view text) {
    StoreText(From, sizeof From, text.data(), text.size());
}
void FaxListEntry::SetSubject(const char* text) {
    StoreText(Subject, sizeof Subject, text, text ? std::strlen(text) : 0);
}
void FaxListEntry::SetSubject(std::string_view text) {
    StoreText(Subject, sizeof Subject, text.data(), text.size());
}
void FaxListEntry::SetFilePath(const char* text) {
    StoreText(FilePath, sizeof FilePath, text, text ? std::strlen(text) : 0);
}
void FaxListEntry::SetFilePath(std::string_view text) {
    StoreText(FilePath, sizeof FilePath, text.data(), text.size());
}

void FaxListEntry::SetDateSent(const SYSTEMTIME* date) {
    DateSent = date ? *date : SYSTEMTIME{};
}
void FaxListEntry::SetDateReceived(const SYSTEMTIME* date) {
    DateReceived = date ? *date : SYSTEMTIME{};
}

void FaxListEntry::Release(FaxListEntry* entry) {
    // fetch_sub returns the count before the drop, so 1 marks the last holder. The acquire and
    // release ordering makes the other holders' writes visible before the delete.
    if (entry && entry->references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete entry;
}

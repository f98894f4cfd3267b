#pragma once
// The stored messages of the tray benchmarks: message i of a list, sent on
// spread days and hours, some with attachments.
#include <cstdint>
#include <string>

#include "app/core/fax_list_entry.h"

inline void FillBenchMessage(FaxListEntry& e, int i) {
    e.SetSubject("Message number " + std::to_string(i) + " about the quarterly figures");
    e.SetFrom("sender" + std::to_string(i % 97) + "@example.org");
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(2020 + i / 4000);
    t.wMonth = static_cast<uint16_t>(1 + (i / 300) % 12);
    t.wDay = static_cast<uint16_t>(1 + (i / 10) % 28);
    t.wHour = static_cast<uint16_t>(i % 24);
    e.SetDateSent(t);
    e.SetAttachmentCount(static_cast<uint32_t>(i % 3));
}

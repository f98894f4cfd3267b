#pragma once
#include <clocale>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "app/core/message_list.h"
#include "tests/support/recording_tray_host.h"
#include "app/tray/tray_menu.h"

inline SYSTEMTIME When(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(s);
    return t;
}

struct EntryFields {
    std::string subject;
    std::string from = "someone@example.com";
    SYSTEMTIME sent = When(1999, 4, 13, 14, 23, 5);
    uint32_t attachments = 0;
    int32_t archived = 0;
};

// A list that is never saved (no message folder), a tray on a recording
// host, and the C locale for dates ("04/13/99", "14:23:05").
class MenuTest : public ::testing::Test {
protected:
    MenuTest() : list_([] { return std::string(); }, 350), tray_(host_, nullptr) {
        const char* old = std::setlocale(LC_TIME, nullptr);
        savedLocale_ = old ? old : "C";
        std::setlocale(LC_TIME, "C");
    }
    ~MenuTest() override { std::setlocale(LC_TIME, savedLocale_.c_str()); }

    // Appends as the newest message.
    FaxListEntry* Add(const EntryFields& fields) {
        FaxListEntry* e = list_.Add();
        e->SetSubject(fields.subject);
        e->SetFrom(fields.from);
        e->SetDateSent(fields.sent);
        e->SetAttachmentCount(fields.attachments);
        e->SetArchived(fields.archived);
        return e;
    }
    // n messages "m0" (oldest) to "m<n-1>" (newest), each sent on a later
    // day than the one before, at noon.
    std::vector<FaxListEntry*> AddNumbered(int n) {
        std::vector<FaxListEntry*> out;
        for (int i = 0; i < n; ++i)
            out.push_back(Add({"m" + std::to_string(i), "x@example.com", DayOf(i)}));
        return out;
    }
    static SYSTEMTIME DayOf(int i) { return When(2001 + i / 336, 1 + (i / 28) % 12, 1 + i % 28, 12, 0, 0); }

    const MenuModel& Build(int screenHeight = 600) {
        tray_.BuildMenu(list_, screenHeight);
        return *tray_.Menu();
    }

    // Page entries of the main menu: the items that open a submenu.
    static std::vector<const MenuItem*> Pages(const MenuModel& menu) {
        std::vector<const MenuItem*> out;
        for (const MenuItem& item : menu.items)
            if (item.Has(menu_flag::kPopup))
                out.push_back(&item);
        return out;
    }
    // The item sending a command, searched through every submenu.
    static const MenuItem* FindCommand(const MenuModel& menu, uint32_t command) {
        for (const MenuItem& item : menu.items) {
            if (!item.IsSeparator() && item.command == command)
                return &item;
            if (item.submenu)
                if (const MenuItem* found = FindCommand(item.Submenu(), command))
                    return found;
        }
        return nullptr;
    }

    std::string savedLocale_;
    RecordingTrayHost host_;
    MessageList list_;
    TrayMenu tray_;
};

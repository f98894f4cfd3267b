// Building the popup menu's model from the message list.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/dates.h"
#include "app/tray/tray_menu.h"
#include "platform/text/text.h"

namespace {

// A field of an entry, read up to its width even if another thread is
// writing it.
std::string Field(const char* text, std::size_t width) { return std::string(text, strnlen(text, width)); }

// At most 20 bytes of a subject or sender, "..." when there was more.
std::string ShortText(const std::string& text) {
    // A text of exactly 20 bytes stays whole; one of 21 is cut to at most 20 and grows to at most
    // 23 with the dots.
    if (text.size() <= TrayMenu::kShortTextLimit)
        return text;
    return CutText(text, TrayMenu::kShortTextLimit) + "...";
}

MenuItem Item(std::string text, uint32_t command, std::vector<uint32_t> icons, bool iconFirst, uint32_t flags,
              int32_t textColour = kSystemColour, int32_t backgroundColour = kSystemColour, int position = -1) {
    MenuItem item;
    // Only ASCII a to z is raised, so a first letter of several UTF-8 bytes stays as it is.
    // Subjects used as page entries pass here too: "hello" shows as "Hello" there, but as "Subj:
    // hello" in its submenu.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    item.text = std::move(text);
    item.command = command;
    item.icons = std::move(icons);
    item.iconFirst = iconFirst;
    item.flags = flags | menu_flag::kOwnerDraw;
    item.textColour = textColour;
    item.backgroundColour = backgroundColour;
    item.position = position;
    return item;
}

MenuItem Separator() {
    MenuItem item;
    item.flags = menu_flag::kSeparator;
    return item;
}

// The command is 0, the value ShowMenu treats as nothing chosen, so opening a submenu never counts
// as a command.
MenuItem Popup(std::string text, std::vector<uint32_t> icons, std::unique_ptr<MenuModel> submenu, int position) {
    MenuItem item = Item(std::move(text), 0, std::move(icons), true, menu_flag::kPopup, kSystemColour,
                         kSystemColour, position);
    item.submenu = std::move(submenu);
    return item;
}

}  // namespace

// A height of 1080 gives 54 messages a page; heights below 20, zero and negative ones give 1.
// BuildMenu steps by this size, so a zero would keep its page loop from ending.
int TrayMenu::PageSize(int screenHeight) {
    // A tiny or unknown screen still gets pages of one message.
    int size = screenHeight / 20;
    return size < 1 ? 1 : size;
}

// Compares the formatted texts, not the times themselves: two messages whose dates and times
// format alike get the short label with a single time.
std::string TrayMenu::PageLabel(const SYSTEMTIME& last, const SYSTEMTIME& first) {
    std::string dateLast = FormatDate(last);
    std::string dateFirst = FormatDate(first);
    if (!EqualsNoCase(dateLast, dateFirst))
        return dateLast + " - " + dateFirst;
    std::string timeLast = FormatTime(last);
    std::string timeFirst = FormatTime(first);
    if (timeLast != timeFirst)
        return dateLast + "   " + timeLast + " to " + timeFirst;
    return dateLast + "   " + timeLast;
}

namespace {

// What the menu shows of one message, copied when the menu is built so that
// it shows the list as it was then, whatever happens to the list meanwhile.
// Fixed arrays: ten thousand messages cost no allocation each.
struct MessageCopy {
    // 20 bytes of text, 3 dots and the closing null make 24, which is the longest result of
    // ShortText.
    char subject[TrayMenu::kShortTextLimit + 4];  // as shown: 20 bytes and "..."
    char from[TrayMenu::kShortTextLimit + 4];
    SYSTEMTIME sent;
    bool attachments;
    bool archived;
};

void CopyShort(char (&to)[TrayMenu::kShortTextLimit + 4], const char* field, std::size_t width) {
    const std::string text = ShortText(Field(field, width));
    // The extra byte is the closing null. Field stops at the first null, so the text holds none
    // inside and c_str() covers all of it.
    std::memcpy(to, text.c_str(), text.size() + 1);
}

using Copies = std::shared_ptr<const std::vector<MessageCopy>>;

// Fills the submenu of message k, where k counts across all pages and not within one.
// CommandMessage later divides the command id by 10 to get back to the same k.
void FillMessage(MenuModel& sub, const MessageCopy& copy, int k) {
    using namespace menu_id;
    const uint32_t base = MessageCommand(static_cast<uint32_t>(k), kDetail);
    // Four detail lines, a separator and six commands.
    sub.items.reserve(11);
    auto detail = [&](std::string text, uint32_t command, std::vector<uint32_t> icons) {
        sub.items.push_back(
            Item(std::move(text), command, std::move(icons), false, menu_flag::kDisabled, kBlack, kWhite, k));
    };
    detail(std::string("Subj: ") + copy.subject, base, {});
    detail(std::string("From: ") + copy.from, base, {});
    detail("Sent: " + FormatDate(copy.sent) + " @ " + FormatTime(copy.sent), base, {});
    // The placeholder holds the first place when there is no attachment, so the archive mark comes
    // second either way.
    std::vector<uint32_t> marks{copy.attachments ? icon_id::kAttachment : icon_id::kNone};
    if (copy.archived)
        marks.push_back(icon_id::kArchive);
    detail("Stat: ", base + kStatus, std::move(marks));
    sub.items.push_back(Separator());

    auto command = [&](const char* text, uint32_t icon, uint32_t action) {
        sub.items.push_back(Item(text, base + action, {icon}, true, 0, kSystemColour, kSystemColour, k));
    };
    command("View", icon_id::kView, kView);
    command("Print", icon_id::kPrint, kPrint);
    command(copy.archived ? "Unarchive" : "Archive", icon_id::kArchive, kArchive);
    command("Delete", icon_id::kDelete, kDelete);
    command("Reply", icon_id::kReply, kReply);
    command("Forward", icon_id::kForward, kForward);
}

// A page's entries, one per message, each opening the message's submenu.
void FillPage(MenuModel& page, const Copies& copies, std::size_t begin, std::size_t end) {
    page.items.reserve(end - begin);
    for (std::size_t k = begin; k < end; ++k) {
        const MessageCopy& copy = (*copies)[k];
        std::vector<uint32_t> icons;
        if (copy.attachments)
            icons.push_back(icon_id::kAttachment);
        // The submenu starts empty, and its items are made only when fill runs, so a long list
        // costs one entry a message here and not eleven more.
        MenuItem item = Popup(copy.subject, std::move(icons), std::make_unique<MenuModel>(), static_cast<int>(k));
        // The function holds its own share of the copies, so they live as long as any item that
        // may still need them.
        item.fill = [copies, k](MenuModel& sub) { FillMessage(sub, (*copies)[k], static_cast<int>(k)); };
        page.items.push_back(std::move(item));
    }
}

}  // namespace

// Clears the old menu first, which also drops its pins and resets list_; that is why list_ is set
// only afterwards. The entries are then pinned, their texts copied, and the pages given functions
// that work from the copies alone.
void TrayMenu::BuildMenu(MessageList& list, int screenHeight) {
    ClearMenu();
    menu_ = std::make_unique<MenuModel>();
    list_ = &list;

    // Built by hand and not through Item, so it carries the bitmap flag without the owner-draw
    // flag.
    MenuItem banner;
    banner.command = menu_id::kBanner;
    banner.flags = menu_flag::kBitmap;
    banner.bitmap = icon_id::kBannerBitmap;
    menu_->items.push_back(std::move(banner));
    menu_->items.push_back(Separator());

    {
        // Under the lock no removal can free an entry between reaching and
        // pinning it; the fields are read afterwards without it.
        std::lock_guard<std::recursive_mutex> lock(MessageListLock());
        // Walking from the tail towards the head puts the newest message at index 0, the order
        // that the command ids and page labels count on.
        for (FaxListEntry* e = list.Tail(); e; e = list.Prev(e))
            messages_.push_back(list.Pin(e));
    }

    if (!messages_.empty()) {
        // Index k means the same message here and in messages_, so the text the user sees and the
        // entry CommandMessage returns belong together.
        auto copies = std::make_shared<std::vector<MessageCopy>>(messages_.size());
        for (std::size_t k = 0; k < messages_.size(); ++k) {
            const FaxListEntry& e = *messages_[k].get();
            MessageCopy& copy = (*copies)[k];
            CopyShort(copy.subject, e.GetSubject(), FaxListEntry::kSubjectSize);
            CopyShort(copy.from, e.GetFrom(), FaxListEntry::kFromSize);
            copy.sent = e.GetDateSent();
            copy.attachments = e.GetAttachmentCount() != 0;
            copy.archived = e.GetArchived() != 0;
        }
        // Pages are made when they open; their labels now.
        const std::size_t pageSize = static_cast<std::size_t>(PageSize(screenHeight));
        // With 120 messages and 54 a page, the ranges are 0 to 54, 54 to 108 and 108 to 120; end
        // is one past the last message.
        for (std::size_t begin = 0; begin < copies->size(); begin += pageSize) {
            const std::size_t end = std::min(begin + pageSize, copies->size());
            // The order is newest first, so end - 1 is the page's oldest message and begin its
            // newest.
            MenuItem page = Popup(PageLabel((*copies)[end - 1].sent, (*copies)[begin].sent), {icon_id::kPage},
                                  std::make_unique<MenuModel>(), -1);
            Copies shared = copies;
            page.fill = [shared, begin, end](MenuModel& sub) { FillPage(sub, shared, begin, end); };
            menu_->items.push_back(std::move(page));
        }
        // Added only after pages; with an empty list the separator under the banner is enough.
        menu_->items.push_back(Separator());
    }

    // These fixed ids all lie below kMessageBase, so CommandMessage answers null for them and they
    // cannot be taken for a message's command.
    menu_->items.push_back(Item("Check for new messages", menu_id::kCheck, {icon_id::kCheck}, true, 0));
    menu_->items.push_back(Item("Send message...", menu_id::kSend, {icon_id::kSend}, true, 0));
    menu_->items.push_back(Item("Options...", menu_id::kOptions, {icon_id::kOptions}, true, 0));
    menu_->items.push_back(Item("Exit", menu_id::kExit, {icon_id::kExit}, true, 0));
}

/*
 * Keeps the in-memory settings record within its fixed widths. The text setters pass through
 * CopyText, which turns null into empty text and cuts the rest, while the security words must pass
 * KnownSecurityWord first. Filter texts are split into parts by FilterEntry::FromText and kept in
 * one of two lists picked by a selector. The setters change memory alone; Save is what writes the
 * record to the store.
 */
#include "app/settings/settings.h"

#include "platform/text/text.h"

namespace {

constexpr std::size_t kTextMax = 259;
constexpr std::size_t kFieldMax = 19;
constexpr std::size_t kConditionMax = 19;
constexpr std::size_t kValueMax = 49;

std::string CopyText(const char* text) { return text ? CutText(text, kTextMax) : std::string(); }

}  // namespace

// Splits at the first two tabs only, so later tabs stay in Value: "a\tb\tc\td" gives Field "a",
// Condition "b" and Value "c\td".
FilterEntry FilterEntry::FromText(const std::string& text) {
    FilterEntry entry;
    entry.Text = CutText(text, kTextMax);
    // A view into entry.Text, which must not change while the parts are cut from it. Splitting the
    // cut text also means a tab beyond its width is not seen.
    std::string_view rest = entry.Text;
    std::size_t tab = rest.find('\t');
    entry.Field = CutText(rest.substr(0, tab), kFieldMax);
    if (tab == std::string_view::npos)
        return entry;
    rest.remove_prefix(tab + 1);
    tab = rest.find('\t');
    entry.Condition = CutText(rest.substr(0, tab), kConditionMax);
    if (tab == std::string_view::npos)
        return entry;
    entry.Value = CutText(rest.substr(tab + 1), kValueMax);
    return entry;
}

Settings::Settings() {
    Load();
    // Set after Load so that stored numbers for these five never take effect: a stored
    // CheckIntervalOffline of 10 becomes 5 here, and the next Save writes 5 back.
    GoOnline = 1;
    GoOffline = 1;
    CheckIntervalOnline = 1;
    CheckIntervalOffline = 5;
    SaveCount = 350;
}

void Settings::SetFaxList(const char* text) { FaxList = CopyText(text); }
void Settings::SetRealName(const char* text) { RealName = CopyText(text); }
void Settings::SetRealEmailAddress(const char* text) { RealEmailAddress = CopyText(text); }
void Settings::SetPOPUserName(const char* text) { POPUserName = CopyText(text); }
void Settings::SetPOPPassword(const char* text) { POPPassword = CopyText(text); }
void Settings::SetSMTPUserName(const char* text) { SMTPUserName = CopyText(text); }
void Settings::SetSMTPPassword(const char* text) { SMTPPassword = CopyText(text); }

// An empty result and no result differ: null or "" gives an empty word, meaning never chosen,
// "StartTLS" gives "starttls", and "ssl" gives nullopt.
std::optional<std::string> KnownSecurityWord(const char* word) {
    const std::string lowered = AsciiLowered(word ? word : "");
    if (lowered.empty())
        return lowered;
    for (const char* known : {"none", "starttls", "tls"})
        if (lowered == known)
            return lowered;
    return std::nullopt;
}

bool Settings::SetPOPSecurity(const char* word) {
    std::optional<std::string> stored = KnownSecurityWord(word);
    // A refused word leaves the earlier choice in place.
    if (!stored)
        return false;
    POPSecurity = std::move(*stored);
    return true;
}

bool Settings::SetSMTPSecurity(const char* word) {
    std::optional<std::string> stored = KnownSecurityWord(word);
    if (!stored)
        return false;
    SMTPSecurity = std::move(*stored);
    return true;
}

void Settings::SetPOPCertificate(const char* text) { POPCertificate = CopyText(text); }
void Settings::SetSMTPCertificate(const char* text) { SMTPCertificate = CopyText(text); }

bool Settings::SetPOPServer(const char* text) {
    // The field is replaced in either case, so false means the server name is now empty, not that
    // the old one was kept.
    POPServer = CopyText(text);
    return !POPServer.empty();
}

bool Settings::SetSMTPServer(const char* text) {
    SMTPServer = CopyText(text);
    return !SMTPServer.empty();
}

void Settings::SetDIALUPPhonebookEntry(const char* text) {
    if (text && *text)
        DIALUPPhonebookEntry = CopyText(text);
}

void Settings::SetDIALUPUserName(const char* text) { DIALUPUserName = CopyText(text); }
void Settings::SetDIALUPPassword(const char* text) { DIALUPPassword = CopyText(text); }
void Settings::SetPrinter(const char* text) { Printer = CopyText(text); }
void Settings::SetCurrentPrinter(const char* text) { CurrentPrinter = CopyText(text); }

// Any non-zero selector picks PrintFilters, not just 1.
std::vector<FilterEntry>& Settings::List(int list) { return list ? PrintFilters : DontPrintFilters; }

const std::vector<FilterEntry>& Settings::List(int list) const { return list ? PrintFilters : DontPrintFilters; }

int Settings::GetFilterCount(int list) const { return static_cast<int>(List(list).size()); }

const FilterEntry* Settings::GetFilter(int list, int index) const {
    const std::vector<FilterEntry>& entries = List(list);
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
        return nullptr;
    // Points into the list itself, so a SetFilter that grows the list, or ClearFilters, leaves the
    // pointer dangling.
    return &entries[static_cast<std::size_t>(index)];
}

void Settings::SetFilter(int list, int index, const char* text) {
    // Checked before the resize, so a stray index cannot make the list huge; 9999 is the highest
    // taken.
    if (index < 0 || index >= kMaxFilters)
        return;
    std::vector<FilterEntry>& entries = List(list);
    // Growing fills any gap with empty entries: index 3 on an empty list gives a count of 4, with
    // 0 to 2 empty.
    if (static_cast<std::size_t>(index) >= entries.size())
        entries.resize(static_cast<std::size_t>(index) + 1);
    entries[static_cast<std::size_t>(index)] = FilterEntry::FromText(text ? text : "");
}

void Settings::ClearFilters(int list) { List(list).clear(); }

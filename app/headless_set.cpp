// vellumo --set NAME=VALUE ...: the settings store written from a command
// line, for servers without the setup wizard and for tests.
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/core/file_util.h"
#include "app/headless.h"
#include "app/settings/autostart.h"
#include "app/settings/settings.h"
#include "platform/registry/registry.h"

namespace {

// In bytes. ReadLine takes in slightly more than this, so that Parse can tell a value that is too
// long from one that just fits.
constexpr std::size_t kTextMax = 259;

// Decides how Parse checks a value and how RunSet applies it. Filter names carry a list and an
// index, and RequestAddress bypasses Settings, so neither has accessors in Name.
enum class Kind { Text, Number, Filter, RequestAddress };

// How one value name reaches the record.
struct Name {
    const char* name;
    Kind kind;
    // Makes RunSet warn when a non-empty value was given on the command line itself.
    bool password = false;
    // Text entries fill the first pair of pointers and Number entries the second; the rest stay
    // null, so test kind before calling one.
    void (*setText)(Settings&, const char*) = nullptr;
    std::string (*getText)(const Settings&) = nullptr;
    void (*setNumber)(Settings&, int32_t) = nullptr;
    int32_t (*getNumber)(const Settings&) = nullptr;
    int32_t low = 0;
    int32_t high = 0;
};

// Setter and getter are template arguments, so the lambdas capture nothing and convert to the
// plain function pointers that Name holds.
template <auto Set, auto Get>
Name Text(const char* name, bool password = false) {
    return Name{name,
                Kind::Text,
                password,
                [](Settings& s, const char* v) { (s.*Set)(v); },
                [](const Settings& s) { return (s.*Get)(); }};
}

template <auto Set, auto Get>
Name Number(const char* name, int32_t low, int32_t high) {
    return Name{name,
                Kind::Number,
                false,
                nullptr,
                nullptr,
                [](Settings& s, int32_t v) { (s.*Set)(v); },
                [](const Settings& s) { return (s.*Get)(); },
                low,
                high};
}

// Built on the first call and kept until the program ends, since Pair::name points at its
// elements.
const std::vector<Name>& Names() {
    using S = Settings;
    static const std::vector<Name> names = {
        Text<&S::SetFaxList, &S::GetFaxList>("FaxList"),
        Text<&S::SetRealName, &S::GetRealName>("RealName"),
        Text<&S::SetRealEmailAddress, &S::GetRealEmailAddress>("RealEMailAddress"),
        // The store knows both spellings.
        Text<&S::SetRealEmailAddress, &S::GetRealEmailAddress>("RealEmailAddress"),
        Text<&S::SetPOPServer, &S::GetPOPServer>("POPServer"),
        Number<&S::SetPOPPort, &S::GetPOPPort>("POPPort", 1, 65535),
        Text<&S::SetPOPUserName, &S::GetPOPUserName>("POPUserName"),
        Text<&S::SetPOPPassword, &S::GetPOPPassword>("POPPassword", true),
        Text<&S::SetSMTPServer, &S::GetSMTPServer>("SMTPServer"),
        Number<&S::SetSMTPPort, &S::GetSMTPPort>("SMTPPort", 1, 65535),
        Text<&S::SetSMTPUserName, &S::GetSMTPUserName>("SMTPUserName"),
        Text<&S::SetSMTPPassword, &S::GetSMTPPassword>("SMTPPassword", true),
        Text<&S::SetPOPSecurity, &S::GetPOPSecurity>("POPSecurity"),
        Text<&S::SetSMTPSecurity, &S::GetSMTPSecurity>("SMTPSecurity"),
        Text<&S::SetPOPCertificate, &S::GetPOPCertificate>("POPCertificate"),
        Text<&S::SetSMTPCertificate, &S::GetSMTPCertificate>("SMTPCertificate"),
        Number<&S::SetLoadAtStartup, &S::GetLoadAtStartup>("LoadAtStartup", 0, 1),
        Number<&S::SetDIALUPDirectConnection, &S::GetDIALUPDirectConnection>("DIALUPDirectConnection", 0, 1),
        Text<&S::SetDIALUPPhonebookEntry, &S::GetDIALUPPhonebookEntry>("DIALUPPhonebookEntry"),
        Text<&S::SetDIALUPUserName, &S::GetDIALUPUserName>("DIALUPUserName"),
        Text<&S::SetDIALUPPassword, &S::GetDIALUPPassword>("DIALUPPassword", true),
        Number<&S::SetDefaultFilterPrint, &S::GetDefaultFilterPrint>("DefaultFilterPrint", 0, 1),
        Number<&S::SetUseDefaultPrinter, &S::GetUseDefaultPrinter>("UseDefaultPrinter", 0, 1),
        Text<&S::SetPrinter, &S::GetPrinter>("Printer"),
        Number<&S::SetDeleteOffServer, &S::GetDeleteOffServer>("DeleteOffServer", 0, 2),
        Name{"ProgramRequestAddress", Kind::RequestAddress},
    };
    return names;
}

// Values the program fixes whatever the store holds.
constexpr const char* kFixedNames[] = {"GoOnline", "GoOffline", "CheckIntervalOnline", "CheckIntervalOffline",
                                       "SaveCount"};

// Folds ASCII letters by hand, so the result does not depend on the locale; other bytes must match
// exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// 32 bytes in hexadecimal, each pair optionally followed by a colon.
bool IsFingerprint(std::string_view text) {
    // Colons are not counted, but each must follow a whole pair and have a digit after it: "AB:CD"
    // passes the loop, "A:BCD" fails at the colon with one digit seen. The 64 digits asked for at
    // the end are two for each of 32 bytes.
    std::size_t digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            ++digits;
        } else if (c != ':' || i == 0 || text[i - 1] == ':' || digits % 2 != 0 || i + 1 == text.size()) {
            return false;
        }
    }
    return digits == 64;
}

// One NAME=VALUE, checked, ready to apply.
struct Pair {
    // Points into Names() or at the static filter entry in Parse, and is set in any pair Parse
    // accepted, so later steps use it without a null test.
    const Name* name = nullptr;
    std::string given;  // the name as written
    std::string value;
    int32_t number = 0;
    int list = PrintList;  // for filters
    int index = 0;         // for filters
    bool fromInput = false;
};

// "FilterPrint<n>" or "FilterDontPrint<n>", n decimal without leading zeros.
bool ReadFilterName(std::string_view name, int& list, int& index) {
    // "filterprint0" gives PrintList and 0, while "FilterPrint" alone, "FilterPrint00" and
    // "FilterPrintX" are refused. list and index are written only on success.
    for (const auto& [prefix, which] : {std::pair<std::string_view, int>{"FilterPrint", PrintList},
                                        std::pair<std::string_view, int>{"FilterDontPrint", DontPrintList}}) {
        if (name.size() <= prefix.size() || !SameName(name.substr(0, prefix.size()), prefix))
            continue;
        const std::string_view digits = name.substr(prefix.size());
        // Five digits keep n at 99999 or less, so the sum cannot overflow before it is held
        // against kMaxFilters.
        if (digits.size() > 5 || (digits.size() > 1 && digits[0] == '0'))
            return false;
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            n = n * 10 + (c - '0');
        }
        if (n >= Settings::kMaxFilters)
            return false;
        list = which;
        index = n;
        return true;
    }
    return false;
}

bool ReadNumber(const std::string& text, int32_t low, int32_t high, int32_t& number) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Ten digits reach every int32_t, and the largest such number, 9999999999, still fits long
    // long, so the range test below sees the true value: "70000" against 1 to 65535 is refused,
    // not wrapped.
    if (i == text.size() || text.size() - i > 10)
        return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    value = negative ? -value : value;
    if (value < low || value > high)
        return false;
    number = static_cast<int32_t>(value);
    return true;
}

// One line of the input, without its line end; nothing at its end. A line
// longer than any value is cut here and refused later.
std::optional<std::string> ReadLine(std::FILE* in) {
    std::string line;
    int c = 0;
    // Tells an empty line, which is an empty value, from the end of the input, which gives
    // nothing.
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        // The limit leaves room for a carriage return: 259 bytes plus \r make 260 and fit once it
        // is dropped, while 260 plus \r make 261 and come out as 260, which Parse refuses. The
        // rest of a cut line stays unread, and the refusal ends RunSet before another pair could
        // take it for its value.
        if (c == '\n' || line.size() > kTextMax + 1)
            break;
        line += static_cast<char>(c);
    }
    if (!any)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Checks a pair; an error text when it cannot be stored.
std::string Parse(const char* arg, std::FILE* in, Pair& pair) {
    // The first equals sign splits, so a value may hold more of them: "RealName=a=b" stores "a=b".
    const char* equals = std::strchr(arg, '=');
    if (equals == nullptr || equals == arg)
        return std::string("\"") + arg + "\" is not NAME=VALUE";
    pair.given.assign(arg, equals);
    pair.value = equals + 1;

    // Runs on past a match, so the last one wins; the two spellings of the e-mail name are equal
    // to SameName and share their accessors, so either serves.
    for (const Name& name : Names())
        if (SameName(pair.given, name.name))
            pair.name = &name;
    // Static because the pair keeps this address after Parse returns.
    static const Name filter{"Filter", Kind::Filter};
    if (!pair.name && ReadFilterName(pair.given, pair.list, pair.index))
        pair.name = &filter;
    for (const char* fixed : kFixedNames)
        if (SameName(pair.given, fixed))
            return pair.given + " is fixed by the program and cannot be set";
    if (!pair.name)
        return "unknown setting \"" + pair.given + "\" (see --help)";

    // Pairs are parsed in argument order, so the first "-" takes the first input line, the second
    // the next. A line that is itself "-" is kept as that text, not read again.
    if (pair.value == "-") {
        std::optional<std::string> line = ReadLine(in);
        if (!line)
            return pair.given + ": no line on standard input for its value";
        pair.value = *line;
        pair.fromInput = true;
    }
    if (pair.value.size() > kTextMax)
        return pair.given + ": longer than " + std::to_string(kTextMax) + " bytes";
    // Bytes from 0x80 up pass, so UTF-8 text is accepted; of the ASCII control characters only the
    // tab is.
    for (char c : pair.value) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t') || b == 0x7F)
            return pair.given + ": holds a control character";
    }
    if (SameName(pair.given, "FaxList") && !pair.value.empty() && !FileUtil::MessagePathsFit(pair.value))
        return pair.given + ": longer than " +
               std::to_string(FileUtil::kMaxPath - 1 - FileUtil::kMaxMessageFileName) +
               " bytes, so the message files in it would not fit " + std::to_string(FileUtil::kMaxPath) + " bytes";
    if ((SameName(pair.given, "POPSecurity") || SameName(pair.given, "SMTPSecurity")) &&
        !KnownSecurityWord(pair.value.c_str()))
        return pair.given + ": \"" + pair.value + "\" is none of none, starttls and tls";
    if ((SameName(pair.given, "POPCertificate") || SameName(pair.given, "SMTPCertificate")) && !pair.value.empty() &&
        !IsFingerprint(pair.value))
        return pair.given + ": \"" + pair.value +
               "\" is not a SHA-256 fingerprint (64 hexadecimal digits, colons between pairs allowed)";
    if (pair.name->kind == Kind::Number &&
        !ReadNumber(pair.value, pair.name->low, pair.name->high, pair.number))
        return pair.given + ": \"" + pair.value + "\" is not a whole number from " + std::to_string(pair.name->low) +
               " to " + std::to_string(pair.name->high);
    return std::string();
}

// Puts a filter in place: replaces entry index, or appends it when index is
// the count. An empty text ends the list at index.
std::string ApplyFilter(Settings& settings, const Pair& pair) {
    // Counts what earlier pairs of the same command have already put in, so "FilterPrint0=a
    // FilterPrint1=b" fills an empty list, while the reverse order is refused at index 1. Numbers
    // start at 0, hence the next free one equals the count.
    const int count = settings.GetFilterCount(pair.list);
    if (pair.index > count)
        return pair.given + ": the list has " + std::to_string(count) + " entries; the next one is number " +
               std::to_string(count);
    if (!pair.value.empty()) {
        settings.SetFilter(pair.list, pair.index, pair.value.c_str());
        return std::string();
    }
    // The entries before index are copied out, since clearing drops the whole list, and then put
    // back from 0: with a, b, c, d in the list, "FilterPrint2=" leaves a and b.
    std::vector<std::string> kept;
    for (int i = 0; i < pair.index; ++i)
        kept.push_back(settings.GetFilter(pair.list, i)->Text);
    settings.ClearFilters(pair.list);
    for (std::size_t i = 0; i < kept.size(); ++i)
        settings.SetFilter(pair.list, static_cast<int>(i), kept[i].c_str());
    return std::string();
}

bool SameFilters(const Settings& a, const Settings& b, int list) {
    if (a.GetFilterCount(list) != b.GetFilterCount(list))
        return false;
    for (int i = 0; i < a.GetFilterCount(list); ++i)
        if (a.GetFilter(list, i)->Text != b.GetFilter(list, i)->Text)
            return false;
    return true;
}

// True when a fresh record loads what was meant to be stored.
bool Stored(const Settings& meant, const std::vector<Pair>& pairs) {
    // Both records are asked through the same getter instead of comparing with the given text, so
    // a name given twice is checked against its last value. RequestAddress is passed over, as Save
    // does not write it.
    const Settings loaded;
    for (const Pair& pair : pairs) {
        const Name& name = *pair.name;
        if (name.kind == Kind::Text && name.getText(loaded) != name.getText(meant))
            return false;
        if (name.kind == Kind::Number && name.getNumber(loaded) != name.getNumber(meant))
            return false;
        if (name.kind == Kind::Filter && !SameFilters(loaded, meant, pair.list))
            return false;
    }
    return true;
}

}  // namespace

// Works in stages: parse every pair, apply all to a record in memory, save, read back, then touch
// the login entry. A return of 2 comes before the first save, so the store is unchanged; 1 means
// that storing or the login entry failed, and part may already be stored.
int RunSet(int count, const char* const* args, std::FILE* in, std::FILE* err) {
    if (count <= 0) {
        std::fputs("vellumo: --set needs at least one NAME=VALUE (see --help)\n", err);
        return 2;
    }
    std::vector<Pair> pairs(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string error = Parse(args[i], in, pairs[static_cast<std::size_t>(i)]);
        if (!error.empty()) {
            std::fprintf(err, "vellumo: --set: %s; nothing was stored\n", error.c_str());
            return 2;
        }
    }

    Settings settings;
    bool printListSet = false;
    bool dontPrintListSet = false;
    // Keeps "not given", which leaves the address alone, apart from "given empty", which deletes
    // it.
    std::optional<std::string> requestAddress;
    for (const Pair& pair : pairs) {
        const Name& name = *pair.name;
        switch (name.kind) {
        case Kind::Text:
            name.setText(settings, pair.value.c_str());
            break;
        case Kind::Number:
            name.setNumber(settings, pair.number);
            break;
        case Kind::Filter: {
            // Can fail here although Parse passed, because the length of the list is known only
            // once the earlier pairs are applied.
            const std::string error = ApplyFilter(settings, pair);
            if (!error.empty()) {
                std::fprintf(err, "vellumo: --set: %s; nothing was stored\n", error.c_str());
                return 2;
            }
            (pair.list == PrintList ? printListSet : dontPrintListSet) = true;
            break;
        }
        case Kind::RequestAddress:
            requestAddress = pair.value;
            break;
        }
    }

    for (const Pair& pair : pairs)
        if (pair.name->password && !pair.fromInput && !pair.value.empty())
            std::fprintf(err,
                         "vellumo: --set: %s stood on the command line, where other users can read it; "
                         "%s=- reads it from standard input\n",
                         pair.given.c_str(), pair.given.c_str());

    // Save writes only the filter list in force; the other one is written by
    // a save made with the other choice first.
    const int32_t mode = settings.GetDefaultFilterPrint();
    // With mode 1 the print list is in force, so a changed don't-print list needs a save under
    // mode 0. The real mode is put back before the closing Save, which therefore also writes the
    // right DefaultFilterPrint and the list in force.
    if (mode != 0 ? dontPrintListSet : printListSet) {
        settings.SetDefaultFilterPrint(mode != 0 ? 0 : 1);
        settings.Save();
        settings.SetDefaultFilterPrint(mode);
    }
    settings.Save();

    // Not a field that Save writes: the installation's own value.
    bool ok = Stored(settings, pairs);
    // Written only after the read-back succeeded, so a failed save leaves the address as it was.
    if (ok && requestAddress) {
        // Where a cancelled setup, which deletes the settings key, cannot
        // reach it; the value of earlier versions goes.
        platform::RegistryDeleteValue(platform::HKEY_LOCAL_MACHINE, kSettingsKey, "ProgramRequestAddress");
        if (requestAddress->empty())
            platform::RegistryDeleteValue(platform::HKEY_LOCAL_MACHINE, kInstallationKey, "ProgramRequestAddress");
        else
            ok = platform::RegistrySetString(platform::HKEY_LOCAL_MACHINE, kInstallationKey, "ProgramRequestAddress",
                                             *requestAddress);
    }
    if (!ok) {
        const std::string problem = platform::RegistryProblem(platform::HKEY_LOCAL_MACHINE);
        if (!problem.empty())
            std::fprintf(err, "vellumo: --set: the settings could not be written: the %s; it was left as it is\n",
                         problem.c_str());
        else
            std::fprintf(err, "vellumo: --set: the settings store %s could not be written\n",
                         platform::RegistryStorePath(platform::HKEY_LOCAL_MACHINE).c_str());
        return 1;
    }
    // The login entry follows the stored value only once it is stored.
    for (const Pair& pair : pairs) {
        if (!SameName(pair.name->name, "LoadAtStartup"))
            continue;
        const std::string problem = ApplyLoadAtStartup(settings.GetLoadAtStartup());
        if (!problem.empty()) {
            std::fprintf(err,
                         "vellumo: --set: the settings were stored, but whether Vellumo starts at login could not "
                         "be changed: %s\n",
                         problem.c_str());
            return 1;
        }
        // One call is enough for repeated pairs, since settings already holds the last value.
        break;
    }
    return 0;
}

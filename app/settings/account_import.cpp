/*
 * Finds one account field at a time, a POP3 server, a POP3 user name or an SMTP server, where
 * other mail programs keep it. Each getter at the end hands Lookup a registry value name and a
 * pointer to the matching PopAccount member; Lookup tries two registry keys, then the files of
 * Thunderbird and Evolution. Those files are read whole within a size limit, parsed into maps of
 * plain strings and reduced to PopAccount records. An empty string stands for a missing value all
 * the way through, and the first non-empty one ends the search. Nothing is kept between calls, so
 * each getter reads its sources afresh.
 */
#include "app/settings/account_import.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

// Values from the registry and from files are both cut to this length.
constexpr std::size_t kMaxValueBytes = 259;
// An account subkey with a longer name is passed over, not cut.
constexpr std::size_t kMaxKeyNameLength = 259;
constexpr const char* kOutlookAccounts = "Software\\Microsoft\\Office\\8.0\\Outlook\\OMI Account Manager\\Accounts";
constexpr const char* kInternetAccounts = "Software\\Microsoft\\Internet Account Manager\\Accounts";

// Bounds on what another program's files (or a damaged home) can make us
// read; real ones are far smaller.
constexpr std::size_t kMaxPrefsBytes = 4u << 20;
constexpr std::size_t kMaxIniBytes = 256u << 10;
constexpr std::size_t kMaxSourceBytes = 256u << 10;
// Counts every entry of the sources folder, also those without the .source extension.
constexpr std::size_t kMaxSourceFiles = 4096;

// One POP3 account as another program keeps it.
struct PopAccount {
    // An empty field does not discard the record; the lookup of that field just moves on to the
    // next account.
    std::string server;
    std::string user;
    std::string smtp;
};
using AccountField = std::string PopAccount::*;

// ---- Files ------------------------------------------------------------

// The whole file, or nothing when it is missing, not a regular file,
// unreadable or larger than limit.
std::optional<std::string> ReadSmallFile(const fs::path& path, std::size_t limit) {
    // Non-blocking, so that a FIFO in a file's place cannot stall the page.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    // Stays without a value for a refused file, whereas an empty regular file gives an empty
    // string.
    std::optional<std::string> text;
    struct stat st;
    // This size is only a first check: the file may still grow while it is read, so the loop below
    // counts the bytes again.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= limit) {
        text.emplace();
        char buf[16 * 1024];
        while (true) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // The test for a negative n must come first, since -1 cast to size_t would be a huge
            // number. A file that outgrows the limit is dropped whole, because a text cut short
            // could end in half a setting. Exactly limit bytes still pass.
            if (n < 0 || text->size() + static_cast<std::size_t>(n) > limit) {
                text.reset();
                break;
            }
            if (n == 0)
                break;
            text->append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return text;
}

// A relative or missing HOME falls back to the user database. The result can be empty, and callers
// must test for that before they append to it.
fs::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? fs::path(pw->pw_dir) : fs::path();
}

fs::path ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const fs::path home = HomeFolder();
    // An empty home is returned as it is: appending to it would give the relative path ".config",
    // which depends on the current folder.
    return home.empty() ? home : home / ".config";
}

// ---- Text -------------------------------------------------------------

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, which must outlive it. The carriage return counts
// as a blank, so files with CRLF line ends parse like those with LF alone.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Visits views without their line feed. "a\nb" and "a\nb\n" both give two visits, "a" and "b"; an
// empty line in between is visited as an empty view.
template <typename F>
void ForEachLine(std::string_view text, F&& visit) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        visit(text.substr(0, end));
        // Needed for a last line without a line feed: npos + 1 wraps to 0, so nothing would be
        // removed and the loop would never end.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// The items of a comma-separated list, trimmed, empty ones dropped.
std::vector<std::string> SplitList(std::string_view list) {
    std::vector<std::string> items;
    while (true) {
        // Without a further comma this is npos, and substr then takes all the rest as the last
        // item.
        const std::size_t comma = list.find(',');
        const std::string_view item = Trimmed(list.substr(0, comma));
        if (!item.empty())
            items.emplace_back(item);
        if (comma == std::string_view::npos)
            return items;
        list.remove_prefix(comma + 1);
    }
}

// Expects a code point up to 0x10FFFF that is no surrogate; nothing is checked here, as TakeString
// has already refused the others.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    }
    // The number of continuation bytes, each carrying six bits; it also picks the lead byte's
    // marker. For 0xE9 tail is 1: the lead is 0xC0 | 3 = 0xC3, the one byte after it 0x80 | 0x29 =
    // 0xA9.
    const int tail = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
    static constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(kLead[tail] | (cp >> (6 * tail)));
    for (int i = tail - 1; i >= 0; --i)
        out += static_cast<char>(0x80 | ((cp >> (6 * i)) & 0x3F));
}

// ---- INI files (profiles.ini, Evolution's key files) ------------------

struct IniSection {
    // The text between the brackets, not trimmed and compared with letter case.
    std::string name;
    std::map<std::string, std::string> keys;
};
using IniFile = std::vector<IniSection>;

// GLib key files escape \s \n \t \r and \\ in values.
std::string KeyFileUnescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and stays as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char e = value[++i];
        switch (e) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // An unknown escape keeps its backslash, so no character of the value is lost.
        default:
            out += '\\';
            out += e;
        }
    }
    return out;
}

// Sections in file order; a repeated section adds to the first, a repeated
// key replaces the earlier value. Lines outside a section, comments and
// lines without "=" are skipped.
IniFile ParseIni(std::string_view text, bool keyFileEscapes) {
    IniFile ini;
    // Maps a name to a position in ini, not to a pointer, because push_back may move the sections.
    std::map<std::string, std::size_t, std::less<>> index;
    // Points into ini as well, but sections are added only in the header branch, which sets it
    // anew straight afterwards.
    IniSection* current = nullptr;
    ForEachLine(text, [&](std::string_view raw) {
        const std::string_view line = Trimmed(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            return;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos) {
                // After a header without "]" the keys up to the next good header are dropped;
                // otherwise they would land in the section before it.
                current = nullptr;
                return;
            }
            const std::string_view name = line.substr(1, close - 1);
            // emplace leaves an existing entry alone. With [A], [B], [A] the third header finds
            // position 0 and adds nothing, so its keys join the first [A].
            auto [at, added] = index.emplace(std::string(name), ini.size());
            if (added)
                ini.push_back(IniSection{std::string(name), {}});
            current = &ini[at->second];
            return;
        }
        // Only the first "=" divides the line, so a value may contain more of them.
        const std::size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos)
            return;
        // Trimmed before the escapes are decoded, so that a blank written as \s at either end of
        // the value survives.
        const std::string_view value = Trimmed(line.substr(eq + 1));
        current->keys[std::string(Trimmed(line.substr(0, eq)))] =
            keyFileEscapes ? KeyFileUnescaped(value) : std::string(value);
    });
    return ini;
}

// The pointer leads into ini and holds only as long as ini is neither changed nor destroyed.
const IniSection* FindSection(const IniFile& ini, std::string_view name) {
    for (const IniSection& s : ini)
        if (s.name == name)
            return &s;
    return nullptr;
}

// A missing section, a missing key and an empty value all read as empty, which lets callers chain
// lookups without checks in between.
std::string IniValue(const IniSection* section, const std::string& key) {
    if (!section)
        return {};
    const auto it = section->keys.find(key);
    return it == section->keys.end() ? std::string() : it->second;
}

std::string IniValue(const IniFile& ini, std::string_view section, const std::string& key) {
    return IniValue(FindSection(ini, section), key);
}

// ---- Thunderbird prefs.js ---------------------------------------------

void SkipSpace(std::string_view& s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
}

// Matches a prefix, not a whole word: "user_prefs(" passes for "user_pref" and fails only at the
// "(" asked for next. Leading blanks are consumed even when the word does not match.
bool Take(std::string_view& s, std::string_view word) {
    SkipSpace(s);
    if (s.substr(0, word.size()) != word)
        return false;
    s.remove_prefix(word.size());
    return true;
}

// Needs exactly this many digits right at the front, without blanks. On failure s is left
// unchanged.
std::optional<uint32_t> TakeHex(std::string_view& s, int digits) {
    if (s.size() < static_cast<std::size_t>(digits))
        return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = s[static_cast<std::size_t>(i)];
        const int d = c >= '0' && c <= '9' ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0)
            return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    s.remove_prefix(static_cast<std::size_t>(digits));
    return v;
}

// A JavaScript string literal in single or double quotes, its escapes
// decoded to UTF-8. False for an unterminated literal, an unknown escape, a
// lone surrogate or a NUL: the line is then not used.
bool TakeString(std::string_view& s, std::string& out) {
    SkipSpace(s);
    if (s.empty() || (s[0] != '"' && s[0] != '\''))
        return false;
    // Only the same kind of quote ends the literal, so "it's" keeps its apostrophe.
    const char quote = s[0];
    s.remove_prefix(1);
    out.clear();
    while (!s.empty()) {
        const char c = s[0];
        s.remove_prefix(1);
        if (c == quote)
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (s.empty())
            return false;
        const char e = s[0];
        s.remove_prefix(1);
        std::optional<uint32_t> cp;
        switch (e) {
        // In these cases continue goes on with the outer loop, as the character is already
        // appended. The cases that break instead leave a code point for the check and the encoding
        // below the switch.
        case '"': case '\'': case '\\': out += e; continue;
        case 'n': out += '\n'; continue;
        case 'r': out += '\r'; continue;
        case 't': out += '\t'; continue;
        case 'x': cp = TakeHex(s, 2); break;
        case 'u':
            cp = TakeHex(s, 4);
            if (cp && *cp >= 0xD800 && *cp <= 0xDBFF) {
                std::optional<uint32_t> low;
                if (s.substr(0, 2) == "\\u") {
                    s.remove_prefix(2);
                    low = TakeHex(s, 4);
                }
                if (!low || *low < 0xDC00 || *low > 0xDFFF)
                    return false;
                cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
            } else if (cp && *cp >= 0xDC00 && *cp <= 0xDFFF) {
                return false;
            }
            break;
        default:
            return false;
        }
        if (!cp || *cp == 0)
            return false;
        AppendUtf8(out, *cp);
    }
    // The line ended before the closing quote. A literal cannot go on in the next line, because
    // the text arrives here line by line.
    return false;
}

// A bare value: true, false or an integer, kept as written.
bool TakeBareValue(std::string_view& s, std::string& out) {
    SkipSpace(s);
    std::size_t n = 0;
    // The closing bracket ends the word too, since "true);" has no blank before it.
    while (n < s.size() && !IsSpace(s[n]) && s[n] != ')')
        ++n;
    const std::string_view word = s.substr(0, n);
    bool number = !word.empty();
    // A minus sign counts only in front and with something after it: "-5" is a number, "-" and
    // "5-3" are not.
    for (std::size_t i = 0; i < word.size(); ++i)
        if (!(word[i] >= '0' && word[i] <= '9') && !(i == 0 && word[i] == '-' && word.size() > 1))
            number = false;
    if (!number && word != "true" && word != "false")
        return false;
    out = std::string(word);
    s.remove_prefix(n);
    return true;
}

// user_pref("name", value); with anything after the semicolon ignored.
bool ParsePrefLine(std::string_view line, std::string& name, std::string& value) {
    // The line is this function's own view, so consuming it does not touch the caller's.
    if (!Take(line, "user_pref") || !Take(line, "(") || !TakeString(line, name) || !Take(line, ","))
        return false;
    // The blanks have to go first, because the next line looks at the very first character to
    // choose the parser.
    SkipSpace(line);
    const bool quoted = !line.empty() && (line[0] == '"' || line[0] == '\'');
    if (!(quoted ? TakeString(line, value) : TakeBareValue(line, value)))
        return false;
    // On false, name and value may already be filled, so they count only when the result is true.
    return Take(line, ")") && Take(line, ";");
}

// Every user_pref of a prefs.js; a later one replaces an earlier one, as
// when Thunderbird reads the file. Nothing is evaluated.
std::map<std::string, std::string> ParsePrefs(std::string_view text) {
    std::map<std::string, std::string> prefs;
    bool inComment = false;
    ForEachLine(text, [&](std::string_view raw) {
        const std::string_view line = Trimmed(raw);
        if (inComment) {
            inComment = line.find("*/") == std::string_view::npos;
            return;
        }
        if (line.substr(0, 2) == "/*") {
            inComment = line.find("*/", 2) == std::string_view::npos;
            return;
        }
        std::string name, value;
        // Lines starting with "//" need no case of their own: they fail at "user_pref" like other
        // foreign text.
        if (ParsePrefLine(line, name, value))
            prefs[std::move(name)] = std::move(value);
    });
    return prefs;
}

// Read access to the parsed preferences, in which an unset name and an empty value look the same.
class Prefs {
public:
    explicit Prefs(std::map<std::string, std::string> prefs) : prefs_(std::move(prefs)) {}
    std::string Get(const std::string& name) const {
        const auto it = prefs_.find(name);
        return it == prefs_.end() ? std::string() : it->second;
    }
    // The second name is used also when the first is set but empty.
    std::string GetEither(const std::string& first, const std::string& second) const {
        std::string v = Get(first);
        return v.empty() ? Get(second) : v;
    }

private:
    std::map<std::string, std::string> prefs_;
};

// The host of an outgoing server; older releases keep it under
// mail.smtpserver, newer ones may use mail.outgoingserver. Servers of another
// kind than SMTP (Exchange) have no host to propose.
std::string OutgoingHost(const Prefs& prefs, const std::string& id) {
    const std::string smtp = "mail.smtpserver." + id + ".";
    const std::string outgoing = "mail.outgoingserver." + id + ".";
    const std::string type = prefs.GetEither(smtp + "type", outgoing + "type");
    // A server without a type under either name counts as SMTP.
    if (!type.empty() && !EqualsNoCase(type, "smtp"))
        return {};
    return prefs.GetEither(smtp + "hostname", outgoing + "hostname");
}

std::vector<PopAccount> ThunderbirdAccountsIn(const Prefs& prefs) {
    std::vector<PopAccount> found;
    for (const std::string& id : SplitList(prefs.Get("mail.accountmanager.accounts"))) {
        const std::string server = prefs.Get("mail.account." + id + ".server");
        const std::string pre = "mail.server." + server + ".";
        if (server.empty() || !EqualsNoCase(prefs.Get(pre + "type"), "pop3"))
            continue;
        PopAccount a;
        // The real* names hold what the user changed the server to later.
        a.server = prefs.GetEither(pre + "realhostname", pre + "hostname");
        a.user = prefs.GetEither(pre + "realuserName", pre + "userName");
        const std::vector<std::string> identities = SplitList(prefs.Get("mail.account." + id + ".identities"));
        // Only the first identity of an account is asked. If it names no server, the default
        // server is tried, then the first of the list of servers.
        std::string smtpId = identities.empty() ? std::string() : prefs.Get("mail.identity." + identities[0] + ".smtpServer");
        if (smtpId.empty())
            smtpId = prefs.Get("mail.smtp.defaultserver");
        if (smtpId.empty()) {
            const std::vector<std::string> servers = SplitList(prefs.Get("mail.smtpservers"));
            if (!servers.empty())
                smtpId = servers[0];
        }
        if (!smtpId.empty())
            a.smtp = OutgoingHost(prefs, smtpId);
        // Added even with empty fields, since another field of the same account may still be of
        // use.
        found.push_back(std::move(a));
    }
    return found;
}

// An empty result means that the path cannot be used: it is missing, or it is declared absolute
// without starting with "/". ThunderbirdAccounts passes over such a folder.
fs::path ProfileFolder(const std::string& path, bool relative, const fs::path& iniFolder) {
    if (path.empty())
        return {};
    if (relative)
        return iniFolder / path;
    return path[0] == '/' ? fs::path(path) : fs::path();
}

// [Profile0], [Profile1] ...
bool IsProfileSection(std::string_view name) {
    // The bare word "Profile" is refused here, because the digit loop below would find nothing
    // wrong with it.
    if (name.substr(0, 7) != "Profile" || name.size() == 7)
        return false;
    for (char c : name.substr(7))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The profile folders of one profiles.ini, most wanted first: the one an
// install section names, the one marked Default=1, the first.
std::vector<fs::path> ProfileCandidates(const IniFile& ini, const fs::path& iniFolder) {
    // Pointers into ini, which stays unchanged for the whole function.
    std::vector<const IniSection*> profiles;
    for (const IniSection& s : ini)
        if (IsProfileSection(s.name))
            profiles.push_back(&s);
    auto folderOf = [&](const IniSection* p) {
        return ProfileFolder(IniValue(p, "Path"), IniValue(p, "IsRelative") == "1", iniFolder);
    };
    std::vector<fs::path> candidates;
    for (const IniSection& s : ini) {
        if (s.name.rfind("Install", 0) != 0)
            continue;
        // Default= of an install section is the profile's Path as written.
        const std::string wanted = IniValue(&s, "Default");
        if (wanted.empty())
            continue;
        // A first guess from the look of the path. A profile section with the same Path replaces
        // it, as its IsRelative entry says for certain how the path is meant.
        fs::path folder = ProfileFolder(wanted, wanted[0] != '/', iniFolder);
        for (const IniSection* p : profiles)
            if (IniValue(p, "Path") == wanted)
                folder = folderOf(p);
        candidates.push_back(folder);
    }
    for (const IniSection* p : profiles)
        if (IniValue(p, "Default") == "1")
            candidates.push_back(folderOf(p));
    // The same folder may now stand in the list more than once; that does no harm, as the caller
    // stops at the first prefs.js it can read.
    if (!profiles.empty())
        candidates.push_back(folderOf(profiles.front()));
    return candidates;
}

std::vector<PopAccount> ThunderbirdAccounts() {
    const fs::path home = HomeFolder();
    if (home.empty())
        return {};
    // Thunderbird, the older Debian package, the snap and the flatpak.
    const fs::path places[] = {
        home / ".thunderbird",
        home / ".mozilla-thunderbird",
        home / "snap/thunderbird/common/.thunderbird",
        home / ".var/app/org.mozilla.Thunderbird/.thunderbird",
    };
    // The order matters: a later place is tried only when no earlier one led to a readable
    // prefs.js.
    for (const fs::path& place : places) {
        const std::optional<std::string> ini = ReadSmallFile(place / "profiles.ini", kMaxIniBytes);
        if (!ini)
            continue;
        for (const fs::path& folder : ProfileCandidates(ParseIni(*ini, false), place)) {
            // Never a folder relative to wherever we were started.
            if (!folder.is_absolute())
                continue;
            // The first readable prefs.js decides, even when it holds no POP3 account; other
            // profiles and places are then not looked at.
            if (const std::optional<std::string> text = ReadSmallFile(folder / "prefs.js", kMaxPrefsBytes))
                return ThunderbirdAccountsIn(Prefs(ParsePrefs(*text)));
        }
    }
    return {};
}

// ---- Evolution sources ------------------------------------------------

bool SourceEnabled(const IniFile& source) {
    // A source without this key reads as empty and so counts as enabled.
    const std::string enabled = IniValue(source, "Data Source", "Enabled");
    return enabled != "false" && enabled != "0";
}

std::vector<PopAccount> EvolutionAccounts() {
    const fs::path config = ConfigFolder();
    if (config.empty())
        return {};
    // Every source by its UID (the file name), in file-name order.
    std::map<std::string, IniFile> sources;
    // With an error code the iterator reports a missing or unreadable folder here instead of
    // throwing, and the loop below then does not run.
    std::error_code ec;
    fs::directory_iterator it(config / "evolution" / "sources", ec);
    std::size_t seen = 0;
    // An error in the middle of the listing ends the loop but keeps the sources read so far.
    for (; !ec && it != fs::directory_iterator() && seen < kMaxSourceFiles; it.increment(ec), ++seen) {
        // A reference into the iterator's current entry, good only until the next increment.
        const fs::path& path = it->path();
        if (path.extension() != ".source")
            continue;
        if (const std::optional<std::string> text = ReadSmallFile(path, kMaxSourceBytes))
            sources[path.stem().string()] = ParseIni(*text, true);
    }
    // The pointers it returns stay valid because sources is not changed from here on. A UID that
    // is empty or has no file gives null.
    auto find = [&](const std::string& uid) -> const IniFile* {
        const auto found = sources.find(uid);
        return uid.empty() || found == sources.end() ? nullptr : &found->second;
    };

    std::vector<PopAccount> found;
    for (const auto& [uid, source] : sources) {
        // Sources of every kind share the folder; this picks the enabled POP accounts, and
        // identities and transports are reached only through them.
        if (!EqualsNoCase(IniValue(source, "Mail Account", "BackendName"), "pop") || !SourceEnabled(source))
            continue;
        PopAccount a;
        a.server = IniValue(source, "Authentication", "Host");
        a.user = IniValue(source, "Authentication", "User");
        // Account -> identity -> transport.
        if (const IniFile* identity = find(IniValue(source, "Mail Account", "IdentityUid"))) {
            const IniFile* transport = find(IniValue(*identity, "Mail Submission", "TransportUid"));
            // With a missing or other kind of transport smtp stays empty, while the account still
            // offers its server and user.
            if (transport && EqualsNoCase(IniValue(*transport, "Mail Transport", "BackendName"), "smtp"))
                a.smtp = IniValue(*transport, "Authentication", "Host");
        }
        found.push_back(std::move(a));
    }
    return found;
}

// ---- The lookups ------------------------------------------------------

bool FirstFromOtherPrograms(AccountField field, std::string& result) {
    // The functions are called one by one, so Evolution's files are read only when no Thunderbird
    // account has the field.
    for (auto accounts : {ThunderbirdAccounts, EvolutionAccounts}) {
        for (const PopAccount& a : accounts()) {
            if (!(a.*field).empty()) {
                // field selects the member at run time: with &PopAccount::user this is a.user.
                result = CutText(a.*field, kMaxValueBytes);
                return true;
            }
        }
    }
    result.clear();
    return false;
}

// The registry goes first. FindAccountValue empties result at its start, so a failed try leaves
// nothing behind for the next one.
bool Lookup(const char* valueName, AccountField field, std::string& result) {
    if (AccountImport::FindAccountValue(platform::RegistryRoot::CurrentUser, kOutlookAccounts, valueName, result))
        return true;
    if (AccountImport::FindAccountValue(platform::RegistryRoot::CurrentUser, kInternetAccounts, valueName, result))
        return true;
    return FirstFromOtherPrograms(field, result);
}

}  // namespace

bool AccountImport::FindAccountValue(platform::RegistryRoot root, const char* keyPath, const char* valueName,
                                     std::string& result) {
    // Comes before the argument check, so that every false return goes with an empty result.
    result.clear();
    if (!keyPath || !valueName)
        return false;
    // One snapshot of the store for the key and all its accounts.
    const platform::RegistryTree tree = platform::ReadRegistry(root);
    if (!tree.KeyExists(keyPath))
        return false;
    for (const std::string& account : tree.Subkeys(keyPath)) {
        if (account.size() > kMaxKeyNameLength)
            continue;
        const platform::RegistryValue* value = tree.FindValue(std::string(keyPath) + "\\" + account, valueName);
        // Values of another type are skipped. There is no need to clear result in each round,
        // because the loop ends as soon as something is in it.
        if (value && value->type == platform::RegistryType::String)
            result = CutText(value->data, kMaxValueBytes);
        // An account whose value is empty does not end the search; the next one is asked.
        if (!result.empty())
            break;
    }
    return !result.empty();
}

// As in the two getters below, the name is the value's name under both registry keys, and the
// member is the same field in the records made from files.
bool AccountImport::GetPOP3Server(std::string& result) {
    return Lookup("POP3 Server", &PopAccount::server, result);
}

bool AccountImport::GetPOP3UserName(std::string& result) {
    return Lookup("POP3 User Name", &PopAccount::user, result);
}

bool AccountImport::GetSMTPServer(std::string& result) {
    return Lookup("SMTP Server", &PopAccount::smtp, result);
}

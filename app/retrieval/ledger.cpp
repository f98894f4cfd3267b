/*
 * Remembers a decision for each message key, plus pending deletions and failure counts, backed by
 * one profile file. Lookups and changes go through Load, which reads the file at most once; Parse
 * splits it into lines and ParseLine files each under the section in force. Changes touch memory
 * only and set dirty_; Flush, also run by the destructor, then rewrites the whole file from
 * memory. Keys are compared through their lowered form, while the spelling first stored is the one
 * written back. The functions in namespace ledger build a Ledger for a single call.
 */
#include "app/retrieval/ledger.h"

#include <openssl/evp.h>

#include <unistd.h>

#include <algorithm>

#include "app/core/file_util.h"
#include "app/settings/settings.h"
#include "platform/text/text.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool HasControlByte(std::string_view text) {
    for (char c : text) {
        // Where char is signed, a byte above 0x7F would be negative without the cast and pass for
        // a control byte.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

// Writes one part of a key so that the profile reader gives it back
// unchanged: "%XX" stands for a byte that a key line cannot hold (=, [, ],
// control bytes, bytes above ASCII, a ';' that would start a comment, blanks
// that the reader trims) and for a '%' that would read as such an escape.
// Any other '%' stays, so that ids of earlier ledgers keep their keys.
void AppendEscaped(std::string& key, std::string_view part, bool startsKey, bool endsKey, bool escapeAt) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        const auto b = static_cast<unsigned char>(c);
        bool escape = b < 0x20 || b >= 0x7F || c == '=' || c == '[' || c == ']';
        escape = escape || (c == '@' && escapeAt);
        // Only a '%' before two hex digits is ambiguous: "50%41" is stored as "50%2541", while
        // "100%x" stays. Looking no further than this part is enough, since the '@' that follows
        // the local part is no hex digit.
        escape = escape || (c == '%' && i + 2 < part.size() && IsHexDigit(part[i + 1]) && IsHexDigit(part[i + 2]));
        escape = escape || (i == 0 && startsKey && (c == ';' || c == ' '));
        escape = escape || (i + 1 == part.size() && endsKey && c == ' ');
        if (escape) {
            key += '%';
            // High half first, then low half: '=' is 0x3D and becomes "%3D".
            key += kHex[b >> 4];
            key += kHex[b & 15];
        } else {
            key += c;
        }
    }
}

// Header fields that a mailbox server may add or change after a message has
// been read; they must not make a message without Message-ID look new.
bool IsMailboxStateField(std::string_view line) {
    static constexpr std::string_view kNames[] = {"Status",        "X-Status",         "X-UIDL",
                                                  "X-Keywords",    "X-Mozilla-Status", "X-Mozilla-Status2"};
    // The line may be a whole folded field; the first colon ends its name, and without one it
    // counts as ordinary content.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view name = TrimBlanks(line.substr(0, colon));
    for (std::string_view known : kNames)
        if (EqualsNoCase(name, known))
            return true;
    return false;
}

}  // namespace

Ledger::Ledger() : Ledger(PathFor(Settings().GetFaxList())) {}

Ledger::Ledger(std::string path) : path_(std::move(path)) {}

Ledger::~Ledger() { Flush(); }

std::string Ledger::PathFor(const std::string& folder) {
    std::string_view base = folder;
    // Stops at one character so that the root folder survives: "/" gives "/MessageID.ini", and
    // "/fax//" gives "/fax/MessageID.ini".
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    if (base.empty())
        return std::string();
    std::string path(base);
    if (path.back() != '/')
        path += '/';
    return path + kFileName;
}

std::string Ledger::Key(std::string_view local, std::string_view domain) {
    std::string key;
    key.reserve(local.size() + domain.size() + 1);
    // Each part is told which end of the key it forms, because blanks are trimmed and a ';' opens
    // a comment only at the key's edges. With '@' kept in the local part, "a@b" + "c" gives
    // "a@b@c", but "a" + "b@c" gives "a@b%40c".
    AppendEscaped(key, local, true, false, false);
    key += '@';
    // An '@' inside the domain is escaped so that "a@b" + "c" and "a" +
    // "b@c" stay two keys; domains never hold one in practice.
    AppendEscaped(key, domain, false, true, true);
    return key;
}

std::string Ledger::KeyForHeaders(std::string_view headerBlock) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx)
        return std::string();
    bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    // Field by field (a field runs on over lines that begin with a blank),
    // leaving out the fields of mailbox state.
    std::size_t pos = 0;
    while (ok && pos < headerBlock.size()) {
        std::size_t end = pos;
        // Takes the first line unconditionally, then further ones while they begin with a blank.
        // In "Subject: a\r\n b\r\nTo: c\r\n" the first field runs from 0 to 16, and "To" starts
        // the next round. Without a last line feed the field ends with the block.
        do {
            const std::size_t lf = headerBlock.find('\n', end);
            end = lf == std::string_view::npos ? headerBlock.size() : lf + 1;
        } while (end < headerBlock.size() && IsBlank(headerBlock[end]));
        const std::string_view field = headerBlock.substr(pos, end - pos);
        // A skipped field is left out with its continuation lines. The others are hashed byte for
        // byte and in order, so a change in spacing or field order gives another key.
        if (!IsMailboxStateField(field))
            ok = EVP_DigestUpdate(ctx, field.data(), field.size()) == 1;
        pos = end;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
    // Reached on success and failure alike, so the context is freed before either return.
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return std::string();
    std::string key = "nomsgid-";
    for (unsigned int i = 0; i < length; ++i) {
        key += AsciiLower(kHex[digest[i] >> 4]);
        key += AsciiLower(kHex[digest[i] & 15]);
    }
    return key + "@vellumo.invalid";
}

long long Ledger::ReadValue(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r')))
        ++i;
    bool negative = false;
    // The sign is consumed whichever it is; only '-' changes the result.
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        negative = value[i++] == '-';
    long long number = 0;
    // Digits past the limit are passed over without being added, so number stays below ten times
    // the limit. "1abc" reads as 1, "abc" as 0.
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        if (number < 1'000'000'000'000LL)  // large enough for any answer; no overflow
            number = number * 10 + (value[i] - '0');
    return negative ? -number : number;
}

void Ledger::Load() {
    if (loaded_)
        return;
    // Set before reading, so that the file is tried only once whatever comes of it.
    loaded_ = true;
    if (path_.empty())
        return;
    std::string data;
    bool cut = false;
    if (FileUtil::FileSize(path_) > kMaxFileBytes) {
        // Only a full read of the allowed size counts as cut; anything shorter is dropped below
        // rather than parsed as if it were the file.
        cut = FileUtil::ReadAt(path_, 0, kMaxFileBytes, data) == kMaxFileBytes;
        if (!cut)
            data.clear();
    } else {
        data = FileUtil::ReadWholeFile(path_);
    }
    Parse(data, cut);
}

void Ledger::Parse(std::string_view data, bool cut) {
    Section section = Section::kOther;
    std::size_t pos = 0;
    while (pos < data.size()) {
        // Either byte ends a line, so CRLF yields an extra empty line that ParseLine skips:
        // "a=1\r\nb=1" gives "a=1", "" and "b=1".
        std::size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            if (cut)
                break;  // the last line was not read whole
            end = data.size();
        }
        ParseLine(data.substr(pos, end - pos), section);
        pos = end + 1;
    }
}

// section belongs to the caller and carries over from line to line; a header line changes it for
// the lines after it. Comments and lines of unknown sections are not kept, so a later Flush writes
// the file without them.
void Ledger::ParseLine(std::string_view line, Section& section) {
    while (!line.empty() && IsBlank(line.front()))
        line.remove_prefix(1);
    if (line.empty() || line.front() == ';')
        return;
    if (line.front() == '[') {
        line.remove_prefix(1);
        // Without a closing bracket find gives npos and the rest of the line is the name.
        const std::string_view name = TrimBlanks(line.substr(0, line.find(']')));
        section = EqualsNoCase(name, kSection)           ? Section::kSeen
                  : EqualsNoCase(name, kDeletionSection) ? Section::kDeletion
                  : EqualsNoCase(name, kFailureSection)  ? Section::kFailure
                                                         : Section::kOther;
        return;
    }
    // The first '=' separates key and value; Key escapes any '=' inside a key, so it cannot be
    // mistaken for this one.
    const std::size_t equals = line.find('=');
    if (section == Section::kOther || equals == std::string_view::npos)
        return;
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    // We never write control bytes into a key: such a line is damage.
    if (key.empty() || HasControlByte(key))
        return;
    std::string_view value = TrimBlanks(line.substr(equals + 1));
    value = value.substr(0, kMaxValueChars);
    // The value ends before its first control byte; what came before it is kept.
    for (std::size_t i = 0; i < value.size(); ++i)
        if (static_cast<unsigned char>(value[i]) < 0x20) {
            value = value.substr(0, i);
            break;
        }
    // The first of two equal keys counts, as in any profile reader.
    if (section != Section::kSeen) {
        SideSection& side = section == Section::kDeletion ? deletions_ : failures_;
        side.emplace(AsciiLowered(key), std::make_pair(std::string(key), std::string(value)));
        return;
    }
    // The index is the place the entry is about to take, so the entry must be appended exactly
    // when the emplace succeeded. Entries are never removed singly, which keeps the stored
    // positions valid.
    if (index_.emplace(AsciiLowered(key), entries_.size()).second)
        entries_.push_back(Entry{std::string(key), std::string(value)});
}

// The pointer leads into entries_ and may dangle once another entry is appended. Callers must have
// run Load first.
const Ledger::Entry* Ledger::Find(std::string_view key) const {
    const auto it = index_.find(AsciiLowered(key));
    return it == index_.end() ? nullptr : &entries_[it->second];
}

std::string Ledger::ValueOf(std::string_view key) {
    Load();
    const Entry* entry = Find(key);
    return entry ? entry->value : std::string("-1");
}

std::size_t Ledger::Size() {
    Load();
    return entries_.size();
}

// An empty key, as KeyForHeaders returns on failure, is never seen.
int Ledger::IsSeenKey(std::string_view key) {
    if (key.empty())
        return 0;
    Load();
    const Entry* entry = Find(key);
    return entry && ReadValue(entry->value) == 1 ? 1 : 0;
}

int Ledger::IsSeen(std::string_view local, std::string_view domain) { return IsSeenKey(Key(local, domain)); }

// An empty key or path records nothing, not even in memory. Recording the value already held
// leaves dirty_ alone, which spares a rewrite of the file.
void Ledger::RecordKey(std::string_view key, int decision) {
    if (key.empty() || path_.empty())
        return;
    Load();
    std::string value = std::to_string(decision);
    const auto [it, added] = index_.emplace(AsciiLowered(key), entries_.size());
    if (added) {
        entries_.push_back(Entry{std::string(key), std::move(value)});
        dirty_ = true;
    } else if (entries_[it->second].value != value) {
        entries_[it->second].value = std::move(value);
        dirty_ = true;
    }
}

void Ledger::Record(std::string_view local, std::string_view domain, int decision) {
    RecordKey(Key(local, domain), decision);
}

int Ledger::Flush() {
    if (!dirty_)
        return 1;
    std::string text;
    // Only a reservation: 32 covers the first header, and 3 per entry covers '=' and the line end.
    // The side sections are not counted, and the string grows for them if needed.
    std::size_t size = 32;
    for (const Entry& entry : entries_)
        size += entry.key.size() + entry.value.size() + 3;
    text.reserve(size);
    text += '[';
    text += kSection;
    text += "]\r\n";
    for (const Entry& entry : entries_) {
        text += entry.key;
        text += '=';
        text += entry.value;
        text += "\r\n";
    }
    AppendSection(text, kDeletionSection, deletions_);
    AppendSection(text, kFailureSection, failures_);
    // On failure dirty_ stays set, so the next Flush, at the latest the destructor's, tries again.
    if (FileUtil::WriteWholeFile(path_, text) != 1)
        return 0;
    dirty_ = false;
    return 1;
}

void Ledger::AppendSection(std::string& text, const char* name, const SideSection& section) {
    if (section.empty())
        return;
    text += '[';
    text += name;
    text += "]\r\n";
    for (const auto& [folded, entry] : section) {
        text += entry.first;
        text += '=';
        text += entry.second;
        text += "\r\n";
    }
}

void Ledger::MarkForDeletion(std::string_view key) {
    if (key.empty() || path_.empty())
        return;
    Load();
    // Being present is what marks a key; the "1" is never read back. Marking a key twice changes
    // nothing and causes no write.
    if (deletions_.emplace(AsciiLowered(key), std::make_pair(std::string(key), std::string("1"))).second)
        dirty_ = true;
}

bool Ledger::IsMarkedForDeletion(std::string_view key) {
    if (key.empty())
        return false;
    Load();
    return deletions_.count(AsciiLowered(key)) != 0;
}

void Ledger::ClearDeletion(std::string_view key) {
    Load();
    if (deletions_.erase(AsciiLowered(key)) != 0)
        dirty_ = true;
}

std::vector<std::string> Ledger::DeletionKeys() {
    Load();
    std::vector<std::string> keys;
    keys.reserve(deletions_.size());
    for (const auto& [folded, entry] : deletions_)
        keys.push_back(entry.first);
    return keys;
}

int Ledger::Failures(std::string_view key) {
    if (key.empty())
        return 0;
    Load();
    const auto it = failures_.find(AsciiLowered(key));
    // Clamped before narrowing to int, since the file may hold anything: -3 gives 0 and 5000 gives
    // 1000.
    return it == failures_.end() ? 0 : static_cast<int>(std::max(0LL, std::min(ReadValue(it->second.second), 1000LL)));
}

void Ledger::NoteFailure(std::string_view key) {
    if (key.empty() || path_.empty())
        return;
    // Failures also loads the file, which must happen before the insertion below; otherwise the
    // new entry would win over the stored one.
    const int count = Failures(key) + 1;
    // The key keeps the spelling it was first written with.
    auto [it, added] = failures_.try_emplace(AsciiLowered(key), std::string(key), std::string());
    it->second.second = std::to_string(count);
    dirty_ = true;
}

void Ledger::ClearFailures(std::string_view key) {
    Load();
    if (failures_.erase(AsciiLowered(key)) != 0)
        dirty_ = true;
}

std::size_t Ledger::ClearAllFailures() {
    Load();
    const std::size_t count = failures_.size();
    if (count != 0)
        dirty_ = true;
    failures_.clear();
    return count;
}

void Ledger::Reset() {
    entries_.clear();
    index_.clear();
    deletions_.clear();
    failures_.clear();
    // Counts as loaded, so later calls start from the empty ledger instead of reading the file.
    // With dirty_ cleared, the destructor does not write the file anew.
    loaded_ = true;
    dirty_ = false;
    if (!path_.empty())
        ::unlink(path_.c_str());
}

namespace ledger {

int IsSeen(std::string_view local, std::string_view domain) { return Ledger().IsSeen(local, domain); }

int Record(std::string_view local, std::string_view domain, int decision) {
    Ledger ledger;
    ledger.Record(local, domain, decision);
    // Flush is called here for its result, which the destructor would discard. An empty path needs
    // its own answer: nothing was recorded, so Flush would report 1.
    return ledger.Path().empty() ? 0 : ledger.Flush();
}

void Reset() { Ledger().Reset(); }

}  // namespace ledger

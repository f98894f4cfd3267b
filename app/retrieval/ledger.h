#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The seen-message ledger: the file MessageID.ini in the message folder, in
// the profile format ("[MessageID.ini]" then "key=value" lines, CRLF ends,
// section and keys matched without letter case). A key is a message's
// Message-ID as local part "@" domain; its value is 1 when the filters chose
// the message, 0 when they declined it. A message is seen when its value
// reads as 1.
//
// One Ledger reads the file once, on first use, and answers from memory;
// Flush writes it back whole (temp file + rename) when something changed.
// Hold one for a whole check cycle. Not shared between threads.
class Ledger {
public:
    static constexpr const char* kFileName = "MessageID.ini";
    static constexpr const char* kSection = "MessageID.ini";
    // A larger file is read only this far.
    static constexpr std::size_t kMaxFileBytes = 64u << 20;
    // Values are read at most this far, as the profile reader does.
    static constexpr std::size_t kMaxValueChars = 259;

    // The ledger of the message folder of a fresh Settings.
    Ledger();
    // The ledger file at this path; an empty path is a ledger that holds
    // nothing and never writes.
    explicit Ledger(std::string path);
    // Writes what is left unwritten.
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    const std::string& Path() const { return path_; }

    // 1 when the message's value reads as 1, else 0 (also when the file or
    // the key is missing).
    int IsSeen(std::string_view local, std::string_view domain);
    int IsSeenKey(std::string_view key);
    // Sets the decision as the message's value, in memory; Flush writes it.
    void Record(std::string_view local, std::string_view domain, int decision);
    void RecordKey(std::string_view key, int decision);
    // Writes the ledger when it changed since it was read or written.
    // 1 when the file holds the ledger afterwards, 0 when it could not be
    // written (the change stays pending for the next Flush).
    int Flush();
    // Deletes the file (a missing one is no error) and forgets every key.
    void Reset();

    // The value text of a key as read; "-1" when it is missing.
    std::string ValueOf(std::string_view key);
    // Number of keys held.
    std::size_t Size();

    // "<folder>/MessageID.ini"; empty when the folder is empty.
    static std::string PathFor(const std::string& folder);
    // The key stored for a Message-ID. Bytes the profile format cannot hold
    // are written as "%XX" (see ledger.cpp); plain ids are kept as they are.
    static std::string Key(std::string_view local, std::string_view domain);
    // The key of a message without Message-ID:
    // "nomsgid-<SHA-256 of the header block, 64 hex digits>@vellumo.invalid".
    // Empty only when the digest could not be made.
    static std::string KeyForHeaders(std::string_view headerBlock);
    // A value text read as a decimal integer: leading blanks and a sign
    // allowed, reading stops at the first other character; 0 when no digit.
    static long long ReadValue(std::string_view value);

private:
    struct Entry {
        std::string key;    // as stored in the file
        std::string value;  // as stored in the file
    };

    void Load();
    void Parse(std::string_view data, bool cut);
    void ParseLine(std::string_view line, bool& inSection);
    const Entry* Find(std::string_view key) const;

    std::string path_;
    bool loaded_ = false;
    bool dirty_ = false;
    std::vector<Entry> entries_;                          // file order
    std::unordered_map<std::string, std::size_t> index_;  // key with A-Z folded -> entry
};

// The ledger operations on their own, each on the message folder of a fresh
// Settings, reading and (for Record) writing the file at once.
namespace ledger {
int IsSeen(std::string_view local, std::string_view domain);
// 1 when the file holds the decision afterwards, else 0.
int Record(std::string_view local, std::string_view domain, int decision);
void Reset();
}  // namespace ledger

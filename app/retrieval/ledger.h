#pragma once
#include <cstddef>
#include <map>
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
    static constexpr const char* kDeletionSection = "PendingDeletion";
    static constexpr const char* kFailureSection = "FailedRetrieval";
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

    // Messages to be deleted from the server once they are seen there again:
    // a server applies DELE only at a good QUIT, so a deletion made in a
    // broken session is repeated in later ones. Kept in the section
    // "[PendingDeletion]" of the same file.
    void MarkForDeletion(std::string_view key);
    bool IsMarkedForDeletion(std::string_view key);
    void ClearDeletion(std::string_view key);
    std::vector<std::string> DeletionKeys();

    // Cycles in a row whose retrieval of a message failed, in the section
    // "[FailedRetrieval]"; a message that failed often enough is left on the
    // server until the user asks for another try.
    int Failures(std::string_view key);
    void NoteFailure(std::string_view key);
    void ClearFailures(std::string_view key);
    // Forgets every failure; the number of messages that had one.
    std::size_t ClearAllFailures();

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

    enum class Section { kOther, kSeen, kDeletion, kFailure };
    // A side section: key with A-Z folded -> key as stored, value.
    using SideSection = std::map<std::string, std::pair<std::string, std::string>>;

    void Load();
    void Parse(std::string_view data, bool cut);
    void ParseLine(std::string_view line, Section& section);
    static void AppendSection(std::string& text, const char* name, const SideSection& section);
    const Entry* Find(std::string_view key) const;

    std::string path_;
    bool loaded_ = false;
    bool dirty_ = false;
    std::vector<Entry> entries_;                          // file order
    std::unordered_map<std::string, std::size_t> index_;  // key with A-Z folded -> entry
    SideSection deletions_;
    SideSection failures_;
};

// The ledger operations on their own, each on the message folder of a fresh
// Settings, reading and (for Record) writing the file at once.
namespace ledger {
int IsSeen(std::string_view local, std::string_view domain);
// 1 when the file holds the decision afterwards, else 0.
int Record(std::string_view local, std::string_view domain, int decision);
void Reset();
}  // namespace ledger

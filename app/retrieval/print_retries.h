#pragma once
#include <string>
#include <vector>

// Messages whose printing failed (the printer, the print server or a
// conversion let a piece down), to be printed again by the next checks from
// their stored copy: the file PrintRetry.ini in the message folder,
// "[PrintRetry]" then one line "NNN.txt=FAILURES KEY" per message (the
// message file's name, the checks that failed in a row, its ledger key),
// CRLF ends. Read once, written whole and atomically by Save. Not shared
// between threads.
class PrintRetries {
public:
    static constexpr const char* kFileName = "PrintRetry.ini";
    static constexpr const char* kSection = "PrintRetry";
    // Checks in a row that may fail before the message is given up.
    static constexpr int kMaxTries = 3;
    // More lines than this are not read: a message folder holds at most
    // this many messages worth trying again.
    static constexpr std::size_t kMaxItems = 10000;

    struct Item {
        std::string file;  // the message file's name in the folder
        int failures = 0;
        std::string key;   // its ledger key; may be empty
    };

    explicit PrintRetries(std::string folder);

    // Reads the file; a missing one holds nothing. False with error set
    // when it exists but cannot be read.
    bool Load(std::string& error);
    const std::vector<Item>& Items() const { return items_; }
    // One more failed check for the message file path; the failures now.
    int NoteFailure(const std::string& path, const std::string& key);
    // The message printed, was given up or is gone.
    void Forget(const std::string& path);
    // Writes the file when something changed (removes it when nothing is
    // left). False with error set when it could not be written.
    bool Save(std::string& error);

private:
    std::string folder_;
    std::vector<Item> items_;
    bool dirty_ = false;
};

#pragma once
// What the message viewer shows of one stored message, without any window:
// a block of header lines and the message's text parts as one UTF-8 text,
// and its attachments decoded into files of a private folder of their own.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class DecodeScope;

class ViewerContent {
public:
    ViewerContent();
    ~ViewerContent();
    ViewerContent(const ViewerContent&) = delete;
    ViewerContent& operator=(const ViewerContent&) = delete;

    // Reads the message file and decodes it (what an earlier Load left is
    // released first). A missing or unreadable file is an empty message:
    // six header lines with empty values and no text.
    void Load(const std::string& messageFile);

    // "Date: ...\n", "From: ...\n", "To: ...\n", "Cc: ...\n", "Bcc: ...\n",
    // "Subject: ...\n", then "\n\n", then the text parts in order.
    const std::string& Text() const { return text_; }
    // Every decoded attachment file of the message, in order.
    const std::vector<std::string>& Files() const { return files_; }
    // The folder the files are in; empty when none could be had.
    std::string Folder() const;

    // Deletes every decoded file and their folder.
    void Release();

    // A header line holds at most this many bytes, its line break included.
    static constexpr std::size_t kMaxLine = 259;
    // "Label: value\n" with the value cut to fit kMaxLine, never inside a
    // UTF-8 sequence.
    static std::string HeaderLine(const std::string& label, const std::string& value);

private:
    std::string text_;
    std::vector<std::string> files_;
    std::unique_ptr<DecodeScope> scope_;
};

// Whether opening the file would run a program: its name carries ".exe"
// anywhere (any letter case) or ends in .desktop, .AppImage, .sh or .jar
// (any letter case); or it is executable (an exec bit); or its content is
// an ELF program or a "#!" script, whatever its name.
bool IsRunnableAttachment(const std::string& path);

/*
 * Keeps the list of failed messages in memory between Load and Save. Load replaces items_ with
 * what the ini file holds, NoteFailure and Forget change it by bare file name and set dirty_, and
 * Save touches the disk only while dirty_ is set. Changes not followed by a successful Save are
 * lost with the object.
 */
#include "app/retrieval/print_retries.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "app/core/file_util.h"
#include "platform/text/text.h"

namespace {

// 4 MiB, 4194304 bytes; Load refuses a larger file instead of reading part of it.
constexpr std::size_t kMaxFileBytes = 4u << 20;

// The result is a view into the caller's text, valid no longer than that text. Stripping '\r' at
// the end takes care of CRLF lines, which Load splits at '\n'.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

PrintRetries::PrintRetries(std::string folder) : folder_(std::move(folder)) {
    // A folder of "/" alone keeps its slash, since emptying it would turn it into a relative path.
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
}

bool PrintRetries::Load(std::string& error) {
    items_.clear();
    dirty_ = false;
    const std::string path = folder_ + "/" + kFileName;
    if (!FileUtil::Exists(path))
        return true;
    if (FileUtil::FileSize(path) > kMaxFileBytes) {
        error = "The list of messages to print again " + path + " is too large to read";
        return false;
    }
    // Empty text can mean an empty file or a failed read; errno, cleared beforehand, tells the two
    // apart.
    errno = 0;
    const std::string text = FileUtil::ReadWholeFile(path);
    if (text.empty() && errno != 0) {
        error = "Cannot read the list of messages to print again " + path + ": " + std::strerror(errno);
        return false;
    }
    bool inSection = false;
    std::string_view rest = text;
    // The limit counts the items kept, so blank lines, section lines and rejected names do not use
    // it up.
    while (!rest.empty() && items_.size() < kMaxItems) {
        const std::size_t end = rest.find('\n');
        std::string_view line = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            inSection = EqualsNoCase(line, std::string("[") + kSection + "]");
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos)
            continue;
        Item item;
        item.file = std::string(Trim(line.substr(0, eq)));
        // "007.txt=2 abc" gives file "007.txt", failures 2 and key "abc". Without a blank after
        // the count, the key stays empty.
        std::string_view value = Trim(line.substr(eq + 1));
        const std::size_t blank = value.find(' ');
        const std::string count(value.substr(0, blank));
        // A count that does not start with a number reads as 0, so the next failure makes it 1.
        item.failures = std::atoi(count.c_str());
        if (blank != std::string_view::npos)
            item.key = std::string(Trim(value.substr(blank + 1)));
        // Only a plain file name of the folder: never a path elsewhere.
        if (item.file.empty() || item.file.find('/') != std::string::npos || item.file[0] == '.')
            continue;
        items_.push_back(std::move(item));
    }
    return true;
}

int PrintRetries::NoteFailure(const std::string& path, const std::string& key) {
    const std::string name = FileUtil::NameOf(path);
    dirty_ = true;
    for (Item& item : items_)
        if (item.file == name) {
            ++item.failures;
            // An empty key leaves the known one in place, so a caller without the key does not
            // wipe it.
            if (!key.empty())
                item.key = key;
            return item.failures;
        }
    items_.push_back(Item{name, 1, key});
    return 1;
}

void PrintRetries::Forget(const std::string& path) {
    const std::string name = FileUtil::NameOf(path);
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->file == name) {
            // Erasing invalidates the iterator, so the loop must be left at once.
            items_.erase(it);
            dirty_ = true;
            return;
        }
}

bool PrintRetries::Save(std::string& error) {
    if (!dirty_)
        return true;
    const std::string path = folder_ + "/" + kFileName;
    if (items_.empty()) {
        // A file that is already gone counts as removed. On other errors dirty_ stays set, so a
        // later Save tries again.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = "Cannot remove " + path + ": " + std::strerror(errno);
            return false;
        }
        FileUtil::SyncFolderOf(path);
        dirty_ = false;
        return true;
    }
    std::string text = std::string("[") + kSection + "]\r\n";
    for (const Item& item : items_) {
        text += item.file + "=" + std::to_string(item.failures);
        if (!item.key.empty())
            text += " " + item.key;
        text += "\r\n";
    }
    if (FileUtil::WriteWholeFile(path, text) != 1) {
        error = "Cannot write the list of messages to print again " + path + ": " + std::strerror(errno);
        return false;
    }
    dirty_ = false;
    return true;
}

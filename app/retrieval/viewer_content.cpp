#include "app/retrieval/viewer_content.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/file_util.h"
#include "app/retrieval/body_decoding.h"
#include "app/retrieval/temp_folder.h"
#include "libs/internet/charset.h"
#include "libs/internet/message.h"
#include "libs/internet/mime_init.h"
#include "libs/internet/multipart_message.h"
#include "platform/text/text.h"

namespace {

// Decoded text as the text box takes it: UTF-8, and without NUL bytes,
// which would end the shown text early.
std::string ShownText(const DecodedPart& decoded) {
    std::string text = CharsetToUtf8(decoded.text, decoded.charset);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

bool EndsWithNoCase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && EqualsNoCase(text.substr(text.size() - ending.size()), ending);
}

// The first bytes of a file; fewer when it is shorter or unreadable.
std::string FirstBytes(const std::string& path, std::size_t count) {
    std::string bytes(count, '\0');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::string();
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd, bytes.data() + got, count - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace

ViewerContent::ViewerContent() = default;

ViewerContent::~ViewerContent() { Release(); }

std::string ViewerContent::HeaderLine(const std::string& label, const std::string& value) {
    const std::size_t room = kMaxLine - std::min(kMaxLine, label.size() + 1);
    return label + CutText(value, room) + "\n";
}

void ViewerContent::Load(const std::string& messageFile) {
    Release();
    mimeInitialize();
    std::unique_ptr<CMessage> parsed(CMessage::NewMessage(FileUtil::ReadWholeFile(messageFile)));
    parsed->Parse();
    auto message = std::make_unique<MultipartMessage>(std::move(parsed));

    text_ = HeaderLine("Date: ", message->DateStr()) + HeaderLine("From: ", message->From()) +
            HeaderLine("To: ", message->To()) + HeaderLine("Cc: ", message->Cc()) +
            HeaderLine("Bcc: ", message->Bcc()) + HeaderLine("Subject: ", message->Subject()) + "\n\n";

    const int parts = message->NumberOfParts();
    if (parts == 0) {
        text_ += ShownText(DecodeSingleBody(*message));
        return;
    }
    scope_ = std::make_unique<DecodeScope>();
    for (int i = 0; i < parts; ++i) {
        MultipartBodyPart part;
        if (!message->BodyPart(i, part))
            continue;
        const DecodedPart decoded = DecodeBodyPart(part, scope_->Path());
        if (!decoded.files.empty()) {
            // An empty attachment, or one that could not be written, names
            // no file.
            for (const std::string& file : decoded.files)
                if (FileUtil::Exists(file))
                    files_.push_back(file);
        } else if (decoded.unpacked == 0) {
            // A part's text ends before the line break of the boundary after
            // it; the next part starts on a line of its own.
            if (text_.back() != '\n')
                text_ += '\n';
            text_ += ShownText(decoded);
        }
        // A container that held nothing shows nothing.
    }
}

std::string ViewerContent::Folder() const { return scope_ ? scope_->Path() : std::string(); }

void ViewerContent::Release() {
    for (const std::string& file : files_)
        unlink(file.c_str());
    files_.clear();
    // Whatever else decoding left goes with the folder.
    scope_.reset();
    text_.clear();
}

bool IsRunnableAttachment(const std::string& path) {
    if (path.empty())
        return false;
    if (FindNoCase(path, ".exe"))
        return true;
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    for (const char* ending : {".desktop", ".appimage", ".sh", ".jar"})
        if (EndsWithNoCase(name, ending))
            return true;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return true;
    const std::string start = FirstBytes(path, 4);
    return start == std::string_view("\x7f" "ELF", 4) || start.rfind("#!", 0) == 0;
}

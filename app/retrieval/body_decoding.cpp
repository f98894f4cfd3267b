#include "app/retrieval/body_decoding.h"

#include "app/core/file_util.h"
#include "app/retrieval/temp_folder.h"
#include "app/retrieval/tnef_reader.h"
#include "app/retrieval/uudecode.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kContainerName = "winmail.dat";
constexpr const char* kUnnamedEntryExt = "dat";
constexpr std::size_t kMaxKeptExtension = 16;

const char* ExtensionForSubtype(int subtype) {
    switch (subtype) {
    case kSubtypeHtml: return "htm";
    case kSubtypeJpeg: return "jpg";
    case kSubtypeGif: return "gif";
    case kSubtypeMpeg: return "mpg";
    default: return "txt";
    }
}

std::string Decode(const std::function<std::string(const std::string&)>& decoder, const std::string& body) {
    return decoder ? decoder(body) : body;
}

// The Content-Type name, else the Content-Disposition filename, made safe.
std::string OwnName(const BodyPartView& part) {
    std::string name = SafeAttachmentName(part.typeName);
    return name.empty() ? SafeAttachmentName(part.dispositionFileName) : name;
}

std::string ExtensionOf(const std::string& name, const char* fallback) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return fallback;
    std::string ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > kMaxKeptExtension)
        return fallback;
    for (char c : ext) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-';
        if (!plain)
            return fallback;
    }
    return ext;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Takes the name for this writer alone; false when something is there already.
// The file being there also keeps WriteWholeFile from taking a name without
// a dot for a folder to create.
bool ClaimNew(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool HoldsBytes(const std::string& path, const std::string& bytes) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) != bytes.size())
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string chunk(64 * 1024, '\0');
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t want = std::min(chunk.size(), bytes.size() - at);
        if (!in.read(chunk.data(), static_cast<std::streamsize>(want)) ||
            chunk.compare(0, want, bytes, at, want) != 0)
            return false;
        at += want;
    }
    return true;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    FileUtil::WriteWholeFile(path, bytes);
}

std::string UniqueFileName(const std::string& folder, const std::string& ext) {
    return FileUtil::UniqueName(folder, ext);
}

// Writes one decoded file under its safe name in the folder and gives its
// path. A file of that name that holds other bytes (an earlier attachment of
// the same name, or a file still being printed) is never replaced: these
// bytes then go to a unique name with the same extension. Nameless data gets
// a unique name with the fallback extension. An empty block writes nothing.
std::string PlaceFile(const std::string& folder, const std::string& safeName, const char* fallbackExt,
                      const std::string& bytes) {
    if (safeName.empty()) {
        std::string path = UniqueFileName(folder, fallbackExt);
        WriteFile(path, bytes);
        return path;
    }
    std::string path = folder + "/" + safeName;
    if (bytes.empty())
        return Exists(path) ? UniqueFileName(folder, ExtensionOf(safeName, fallbackExt)) : path;
    if (ClaimNew(path)) {
        WriteFile(path, bytes);
        return path;
    }
    if (HoldsBytes(path, bytes))
        return path;
    path = UniqueFileName(folder, ExtensionOf(safeName, fallbackExt));
    WriteFile(path, bytes);
    return path;
}

// Writes the container under a name of its own, unpacks it and deletes it,
// whether it was valid or not.
void Unpack(const std::string& folder, DecodedPart& out) {
    std::string container = UniqueFileName(folder, kUnnamedEntryExt);
    WriteFile(container, out.text);
    TnefReader reader(container);
    reader.ParseFile();
    int count = reader.GetCount();
    out.files.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TnefAttachment attachment;
        if (!reader.GetAttachment(i, attachment))
            break;
        out.files.push_back(PlaceFile(folder, SafeAttachmentName(attachment.name), kUnnamedEntryExt,
                                      attachment.data));
    }
    unlink(container.c_str());
    out.count = static_cast<int>(out.files.size());
    out.unpacked = 1;
}

}  // namespace

DecodedPart DecodeBodyPart(const BodyPartView& part, const TransferDecoders& decoders) {
    DecodedPart out;
    out.charset = part.charset;
    std::string name;
    bool namelessIsFile = true;
    switch (part.transferEncoding) {
    case kCteUnrecognised:
    case kCteBinary: {
        UudecodedBlock block = DecodeUuencodedBlock(part.body);
        out.text = std::move(block.bytes);
        name = SafeAttachmentName(block.name);
        if (name.empty())
            name = OwnName(part);
        break;
    }
    case kCteQuotedPrintable:
        out.text = Decode(decoders.quotedPrintable, part.body);
        name = OwnName(part);
        break;
    case kCteBase64:
        out.text = Decode(decoders.base64, part.body);
        name = OwnName(part);
        break;
    default:
        out.text = part.body;
        name = OwnName(part);
        namelessIsFile = false;
        break;
    }
    if (name.empty() && !namelessIsFile)
        return out;

    std::string folder = TempFolder();
    if (folder.empty()) {
        out.text.clear();
        out.noTempFolder = true;
        return out;
    }
    if (!name.empty() && FindNoCase(name, kContainerName)) {
        Unpack(folder, out);
        return out;
    }
    out.files.push_back(PlaceFile(folder, name, ExtensionForSubtype(part.subtype), out.text));
    out.count = 1;
    return out;
}

DecodedPart DecodeSingleBody(const BodyPartView& message, const TransferDecoders& decoders) {
    DecodedPart out;
    out.charset = message.charset;
    if (message.transferEncoding == kCteBase64)
        out.text = Decode(decoders.base64, message.body);
    else if (message.transferEncoding == kCteQuotedPrintable)
        out.text = Decode(decoders.quotedPrintable, message.body);
    else
        out.text = message.body;
    return out;
}

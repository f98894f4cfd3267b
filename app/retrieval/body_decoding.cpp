#include "app/retrieval/body_decoding.h"

#include "app/core/file_util.h"
#include "app/retrieval/temp_folder.h"
#include "app/retrieval/tnef_reader.h"
#include "app/retrieval/uudecode.h"
#include "libs/print/print_support.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kContainerName = "winmail.dat";
constexpr const char* kUnnamedEntryExt = "dat";
constexpr std::size_t kMaxKeptExtension = 16;

// The extension of a nameless file: of its MIME type when known.
std::string NamelessExtension(const BodyPartView& part);

const char* ExtensionForSubtype(int subtype) {
    switch (subtype) {
    case kSubtypeHtml: return "htm";
    case kSubtypeJpeg: return "jpg";
    case kSubtypeGif: return "gif";
    case kSubtypeMpeg: return "mpg";
    default: return "txt";
    }
}

std::string NamelessExtension(const BodyPartView& part) {
    if (part.mimeType.empty())
        return ExtensionForSubtype(part.subtype);
    return ExtensionForMimeType(part.mimeType);
}

// Gives a part's decoded bytes to a sink, in order; false when the sink
// gave up.
using DecodedBytes = std::function<bool(const DecodedBytesSink&)>;

DecodedBytes Bytes(std::string_view bytes) {
    return [bytes](const DecodedBytesSink& sink) { return bytes.empty() || sink(bytes); };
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

bool ReadFull(int fd, char* into, std::size_t size) {
    while (size > 0) {
        ssize_t n = read(fd, into, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Decoded bytes on their way into the folder: a file of their own there,
// flushed to disk and then renamed to their name, so no name ever shows half
// a file. Gone again unless moved.
class StagedFile {
public:
    explicit StagedFile(const std::string& folder) : path_(folder + "/.decoding-XXXXXX") {
        fd_ = mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            path_.clear();
        }
    }
    ~StagedFile() {
        if (fd_ >= 0)
            close(fd_);
        if (!path_.empty())
            unlink(path_.c_str());
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Takes all the bytes the part decodes to; false when they are not all
    // on disk.
    // The files live only as long as their use, in a folder of its own that
    // a crash leaves to the sweep, so they are not synced to disk.
    bool Fill(const DecodedBytes& bytes) {
        if (fd_ < 0)
            return false;
        bool ok = bytes([this](std::string_view piece) { return Write(piece); });
        if (close(fd_) != 0 && ok) {
            error_ = errno;
            ok = false;
        }
        fd_ = -1;
        return ok;
    }
    // The errno of the failure that kept the bytes from being written.
    int Error() const { return error_; }
    const std::string& Path() const { return path_; }
    std::size_t Size() const { return size_; }
    bool MoveTo(const std::string& path) {
        if (rename(path_.c_str(), path.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

private:
    bool Write(std::string_view piece) {
        while (!piece.empty()) {
            ssize_t n = write(fd_, piece.data(), piece.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : ENOSPC;
                return false;
            }
            piece.remove_prefix(static_cast<std::size_t>(n));
            size_ += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::string path_;
    int fd_ = -1;
    std::size_t size_ = 0;
    int error_ = 0;
};

// Whether the file at path is a plain file holding just the staged bytes.
bool HoldsBytes(const std::string& path, const StagedFile& staged) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) != staged.Size())
        return false;
    int a = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int b = open(staged.Path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool same = a >= 0 && b >= 0;
    std::string left(64 * 1024, '\0');
    std::string right(left.size(), '\0');
    for (std::size_t at = 0; same && at < staged.Size(); at += left.size()) {
        std::size_t want = std::min(left.size(), staged.Size() - at);
        same = ReadFull(a, left.data(), want) && ReadFull(b, right.data(), want) &&
               left.compare(0, want, right, 0, want) == 0;
    }
    if (a >= 0)
        close(a);
    if (b >= 0)
        close(b);
    return same;
}

std::string UniqueFileName(const std::string& folder, const std::string& ext) {
    return FileUtil::UniqueName(folder, ext);
}

// Writes one decoded file under its safe name in the folder and gives its
// path. A file of that name that holds other bytes (an earlier attachment of
// the same name, or a file still being printed) is never replaced: these
// bytes then go to a unique name with the same extension. Nameless data gets
// a unique name with the fallback extension. An empty block writes nothing,
// and neither does one that could not be written whole.
std::string PlaceFile(const std::string& folder, const std::string& safeName, const char* fallbackExt,
                      const DecodedBytes& bytes, DecodedPart& out) {
    StagedFile staged(folder);
    const bool filled = staged.Fill(bytes);
    const bool written = filled && staged.Size() > 0;
    if (!filled) {
        const std::string shown = safeName.empty() ? std::string("an unnamed part") : safeName;
        out.unwritten.push_back({shown, std::strerror(staged.Error() ? staged.Error() : EIO)});
    }
    if (safeName.empty()) {
        std::string path = UniqueFileName(folder, fallbackExt);
        if (written)
            staged.MoveTo(path);
        return path;
    }
    std::string path = folder + "/" + safeName;
    if (!written)
        return Exists(path) ? UniqueFileName(folder, ExtensionOf(safeName, fallbackExt)) : path;
    // The claim keeps the name for this writer alone; the rename then
    // replaces the empty file it made.
    if (ClaimNew(path)) {
        staged.MoveTo(path);
        return path;
    }
    if (HoldsBytes(path, staged))
        return path;
    path = UniqueFileName(folder, ExtensionOf(safeName, fallbackExt));
    staged.MoveTo(path);
    return path;
}

// Writes the container to a file of its own, unpacks it and deletes it,
// whether it was valid or not.
void Unpack(const std::string& folder, const DecodedBytes& bytes, DecodedPart& out) {
    StagedFile container(folder);
    const bool filled = container.Fill(bytes);
    if (!filled)
        out.unwritten.push_back(
            {std::string(kContainerName), std::strerror(container.Error() ? container.Error() : EIO)});
    TnefReader reader(filled ? container.Path() : std::string());
    reader.ParseFile();
    int count = reader.GetCount();
    out.files.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TnefAttachment attachment;
        if (!reader.GetAttachment(i, attachment))
            break;
        out.files.push_back(PlaceFile(folder, SafeAttachmentName(attachment.name), kUnnamedEntryExt,
                                      Bytes(attachment.data), out));
    }
    out.count = static_cast<int>(out.files.size());
    out.unpacked = 1;
}

std::string Decode(const std::function<std::string(const std::string&)>& decoder, const std::string& body) {
    return decoder ? decoder(body) : body;
}

// Hands a body to a decoder, or on as it is when there is none.
DecodedBytes Through(const BodyStreamDecoder& decoder, std::string_view body) {
    if (!decoder)
        return Bytes(body);
    return [&decoder, body](const DecodedBytesSink& sink) { return decoder(body, sink); };
}

}  // namespace

DecodedPart DecodeBodyPart(const BodyPartView& part, std::string_view body, const StreamingDecoders& decoders,
                           const std::string& folder) {
    DecodedPart out;
    out.charset = part.charset;
    std::string name;
    UudecodedBlock block;
    DecodedBytes bytes;
    // "binary" is no encoding at all (RFC 2045): without a uuencoded block
    // in it the body is the content, as for 8bit.
    int encoding = part.transferEncoding;
    if (encoding == kCteUnrecognised || encoding == kCteBinary) {
        block = DecodeUuencodedBlock(body);
        if (encoding == kCteBinary && !block.found)
            encoding = kCte8bit;
    }
    switch (encoding) {
    case kCteUnrecognised:
    case kCteBinary:
        bytes = Bytes(block.bytes);
        name = SafeAttachmentName(block.name);
        if (name.empty())
            name = OwnName(part);
        break;
    case kCteQuotedPrintable:
        bytes = Through(decoders.quotedPrintable, body);
        name = OwnName(part);
        break;
    case kCteBase64:
        bytes = Through(decoders.base64, body);
        name = OwnName(part);
        break;
    default:
        // Without a name of its own such a part is text.
        name = OwnName(part);
        if (name.empty()) {
            out.text = std::string(body);
            return out;
        }
        bytes = Bytes(body);
        break;
    }

    if (folder.empty()) {
        out.noTempFolder = true;
        return out;
    }
    if (!name.empty() && FindNoCase(name, kContainerName)) {
        Unpack(folder, bytes, out);
        return out;
    }
    const std::string nameless = NamelessExtension(part);
    out.files.push_back(PlaceFile(folder, name, nameless.c_str(), bytes, out));
    out.count = 1;
    return out;
}

DecodedPart DecodeBodyPart(const BodyPartView& part, const TransferDecoders& decoders, const std::string& folder) {
    // Whole-body decoders give their bytes to the sink in one piece.
    auto whole = [&part](const std::function<std::string(const std::string&)>& decoder) -> BodyStreamDecoder {
        if (!decoder)
            return nullptr;
        return [&part, &decoder](std::string_view, const DecodedBytesSink& sink) {
            std::string bytes = decoder(part.body);
            return bytes.empty() || sink(bytes);
        };
    };
    return DecodeBodyPart(part, part.body, StreamingDecoders{whole(decoders.base64), whole(decoders.quotedPrintable)},
                          folder);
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

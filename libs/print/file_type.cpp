/*
 * Decides how a file can be printed, from its libmagic type first and its name second.
 * ClassifyFile runs a fixed chain of tests whose order matters, since some types fit more than one
 * of them. ClassifyAttachment builds on it and also asks the outside viewer, while
 * ShellPrintsMimeType answers from a type alone, using the same lists. ExtensionForMimeType goes
 * the other way, from a type to a file extension. The libmagic handles are kept per thread and
 * reused between calls.
 */
#include "libs/print/file_type.h"
#include "libs/print/office_print.h"

#include <fcntl.h>
#include <magic.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <string_view>

#include "libs/print/picture_page.h"
#include "libs/print/print.h"
#include "libs/print/print_support.h"
#include "libs/print/program_starter.h"
#include "libs/print/text_decode.h"
#include "platform/text/text.h"

namespace print_internal {
namespace {

// Enough of the start of a file to judge whether it reads as text, without loading a large one.
constexpr std::size_t kSniffBytes = 65536;

// HTML and RTF are here although their types begin with "text/", so code using this list has to
// settle their route before it asks IsTextType.
constexpr std::string_view kOfficeTypes[] = {
    "application/msword",
    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
    "application/vnd.ms-word",
    "application/vnd.ms-office",
    "application/rtf",
    "text/rtf",
    "text/html",
    // Older office files are compound documents that libmagic names only so.
    "application/CDFV2",
    "application/x-ole-storage",
};

constexpr std::string_view kOfficePrefixes[] = {
    "application/vnd.openxmlformats-officedocument.",
    "application/vnd.oasis.opendocument.",
};

// Pictures Qt reads (the image format plugins for TIFF and WebP).
constexpr std::string_view kPictureTypes[] = {
    "image/jpeg", "image/png", "image/gif", "image/bmp", "image/x-ms-bmp", "image/tiff", "image/webp",
};

// Types libmagic gives text that are not text/*.
constexpr std::string_view kTextApplicationTypes[] = {
    "application/json",     "application/ld+json",   "application/xml",          "application/csv",
    "application/x-ndjson", "application/javascript", "application/x-javascript", "application/x-subrip",
    "application/mbox",     "application/x-sh",       "application/x-shellscript", "application/x-wine-extension-ini",
};

// Names of text files whose content libmagic may not recognise (a charset
// it does not know, a short file).
constexpr std::string_view kTextExtensions[] = {
    "txt",  "text", "csv",  "tsv",  "log",  "md",    "markdown", "rst",  "ics",  "vcf",  "json", "xml",
    "diff", "patch", "eml", "ini",  "cfg",  "conf",  "yaml",     "yml",  "toml", "srt",  "tex",  "c",
    "h",    "cc",   "cpp",  "cxx",  "hpp",  "hh",    "py",       "js",   "ts",   "java", "kt",   "cs",
    "go",   "rs",   "rb",   "pl",   "pm",   "php",   "sh",       "bash", "sql",  "css",  "lua",  "swift",
    "m",    "scala", "r",   "bat",  "ps1",  "properties",
};

// Signatures and encrypted parts: their text is no document.
constexpr std::string_view kCryptoExtensions[] = {"asc", "sig", "gpg", "pgp", "p7s", "p7m", "p7c", "p7b"};

bool Listed(std::string_view value, const std::string_view* begin, const std::string_view* end) {
    return std::any_of(begin, end, [&](std::string_view t) { return EqualsNoCase(t, value); });
}

// Gives the lowercase part after the last dot of the file name: "/tmp/a.b/Report.TXT" gives "txt"
// and "x.tar.gz" gives "gz". A dot in a directory name does not count, and a leading dot marks a
// hidden file, so ".profile" has no extension.
std::string Extension(const char* path) {
    std::string_view p(path ? path : "");
    std::size_t slash = p.find_last_of('/');
    std::string_view leaf = slash == std::string_view::npos ? p : p.substr(slash + 1);
    std::size_t dot = leaf.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string();
    return AsciiLowered(leaf.substr(dot + 1));
}

// One libmagic cookie per thread and flag set: they are not thread-safe,
// and loading the database for each question costs milliseconds.
class MagicCookie {
public:
    // MAGIC_ERROR makes libmagic return null for a file it cannot open, where it would otherwise
    // return the error text as if it were the type.
    explicit MagicCookie(int flags) : cookie_(magic_open(flags | MAGIC_ERROR)) {
        // A handle without its database is of no use, so it is closed and left null; users of
        // get() test for that.
        if (cookie_ && magic_load(cookie_, nullptr) != 0) {
            magic_close(cookie_);
            cookie_ = nullptr;
        }
    }
    ~MagicCookie() {
        if (cookie_)
            magic_close(cookie_);
    }
    // A copy would close the same handle a second time.
    MagicCookie(const MagicCookie&) = delete;
    MagicCookie& operator=(const MagicCookie&) = delete;
    magic_t get() const { return cookie_; }

private:
    magic_t cookie_;
};

std::string ReadStart(const char* path, std::size_t limit) {
    std::string bytes;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return bytes;
    // The string is sized to the limit to serve as the read buffer, then cut to what arrived. A
    // read error ends the loop and keeps the bytes read so far; a file that cannot be opened gives
    // an empty string.
    bytes.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
        ssize_t n = read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return bytes;
}

// Substrings cover the whole families, such as "application/pgp-encrypted" and
// "application/x-pkcs7-signature".
bool IsCryptoType(const std::string& mime) {
    std::string m = AsciiLowered(mime);
    return m.find("pgp") != std::string::npos || m.find("pkcs7") != std::string::npos;
}

bool IsTextType(const std::string& mime) {
    return StartsWithNoCase(mime, "text/") || StartsWithNoCase(mime, "message/") ||
           Listed(mime, std::begin(kTextApplicationTypes), std::end(kTextApplicationTypes));
}

}  // namespace

std::string FileMimeType(const char* path) {
    if (!path || !*path)
        return std::string();
    thread_local MagicCookie cookie(MAGIC_MIME_TYPE);
    if (!cookie.get())
        return std::string();
    // The text belongs to the handle and is overwritten by its next question, so it is returned as
    // a copy.
    const char* found = magic_file(cookie.get(), path);
    return found ? found : std::string();
}

std::string BufferEncoding(std::string_view bytes) {
    thread_local MagicCookie cookie(MAGIC_MIME_ENCODING);
    if (!cookie.get() || bytes.empty())
        return std::string();
    const char* found = magic_buffer(cookie.get(), bytes.data(), bytes.size());
    return found ? found : std::string();
}

bool IsOfficeType(const std::string& mime) {
    if (Listed(mime, std::begin(kOfficeTypes), std::end(kOfficeTypes)))
        return true;
    // The type must be longer than the prefix: the bare prefix names no document format.
    return std::any_of(std::begin(kOfficePrefixes), std::end(kOfficePrefixes), [&](std::string_view p) {
        return mime.size() > p.size() && mime.compare(0, p.size(), p) == 0;
    });
}

bool HasTxtExtension(const char* path) {
    return path && Extension(path) == "txt";
}

FileKind ClassifyFile(const char* path, bool officeInstalled, bool decodePictures) {
    FileKind kind;
    struct stat st;
    // A missing file, a directory or a device counts as empty, just like a file of zero bytes, and
    // leaves type and size unset. stat follows symbolic links, so a link is judged by its target.
    if (!path || !*path || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        kind.render = Render::Empty;
        return kind;
    }
    kind.size = static_cast<uint64_t>(st.st_size);
    kind.mime = FileMimeType(path);
    const std::string ext = Extension(path);
    // Fills in the shared result and returns a copy, so a refused file still reports its type and
    // size.
    auto none = [&](const char* reason) {
        kind.render = Render::None;
        kind.reason = reason;
        return kind;
    };
    if (kind.mime.empty())
        return none("the file cannot be read");
    // This comes before the text tests because an armored signature is plain text by content:
    // "mail.asc" seen as text/plain is caught by its extension.
    if (IsCryptoType(kind.mime) || Listed(ext, std::begin(kCryptoExtensions), std::end(kCryptoExtensions)))
        return none(kNoProgram);
    // A PDF cut short (a mail program that lost its end) prints nothing or
    // garbage on the printer: it is named instead.
    if (EqualsNoCase(kind.mime, "application/pdf") && !print_office::IsCompletePdf(path))
        return none("the PDF is incomplete: its end is missing");
    if (EqualsNoCase(kind.mime, "application/pdf") || EqualsNoCase(kind.mime, "application/postscript")) {
        kind.render = Render::AsIs;
        return kind;
    }
    // Tested ahead of the general image branch, which would refuse SVG because kPictureTypes does
    // not list it.
    if (EqualsNoCase(kind.mime, "image/svg+xml")) {
        if (!print_drawing::PictureReadable(path, true, false))
            return none(kPictureUnreadable);
        kind.render = Render::Svg;
        return kind;
    }
    if (StartsWithNoCase(kind.mime, "image/")) {
        if (!Listed(kind.mime, std::begin(kPictureTypes), std::end(kPictureTypes)))
            return none(kNoProgram);
        // The caller chooses through decodePictures how the picture is tested; SVG passes false
        // for it.
        if (!print_drawing::PictureReadable(path, false, decodePictures))
            return none(kPictureUnreadable);
        kind.render = Render::Picture;
        return kind;
    }
    // The name can turn text into HTML but nothing else: "page.htm" seen as text/plain goes here,
    // while "page.htm" seen as image/png was settled above.
    if (EqualsNoCase(kind.mime, "text/html") || (IsTextType(kind.mime) && (ext == "htm" || ext == "html"))) {
        kind.render = Render::Html;
        return kind;
    }
    // Placed before the text test so that text/rtf goes to LibreOffice and its markup is not
    // printed as text. HTML, also in the office list, has already left by the branch above.
    if (IsOfficeType(kind.mime)) {
        if (!officeInstalled)
            return none("no program prints this kind of file (LibreOffice is not installed)");
        kind.render = Render::Office;
        return kind;
    }
    if (IsTextType(kind.mime)) {
        kind.render = Render::Text;
        return kind;
    }
    // A text file by its name whose content libmagic did not see as text
    // (a charset it does not know, a type of its own) but reads as text.
    if (Listed(ext, std::begin(kTextExtensions), std::end(kTextExtensions)) &&
        print_text::LooksLikeText(ReadStart(path, kSniffBytes))) {
        kind.render = Render::Text;
        return kind;
    }
    // Reached by types no list knows, such as archives, and by files with a text extension whose
    // start does not read as text.
    return none(kNoProgram);
}

}  // namespace print_internal

namespace {

// The preferred extension of common types; /etc/mime.types for the rest.
const std::map<std::string, std::string, std::less<>>& KnownExtensions() {
    // Keys are lowercase, as ExtensionForMimeType lowers the type before it looks here. Several
    // types may share an extension, but a type has one entry.
    static const std::map<std::string, std::string, std::less<>> known = {
        {"application/msword", "doc"},
        {"application/octet-stream", "bin"},
        {"application/pdf", "pdf"},
        {"application/postscript", "ps"},
        {"application/rtf", "rtf"},
        {"application/json", "json"},
        {"application/xml", "xml"},
        {"application/zip", "zip"},
        {"application/gzip", "gz"},
        {"application/vnd.ms-excel", "xls"},
        {"application/vnd.ms-powerpoint", "ppt"},
        {"application/vnd.oasis.opendocument.text", "odt"},
        {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
        {"application/vnd.oasis.opendocument.presentation", "odp"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
        {"image/bmp", "bmp"},
        {"image/x-ms-bmp", "bmp"},
        {"image/gif", "gif"},
        {"image/jpeg", "jpg"},
        {"image/pjpeg", "jpg"},
        {"image/png", "png"},
        {"image/svg+xml", "svg"},
        {"image/tiff", "tif"},
        {"image/webp", "webp"},
        {"message/rfc822", "eml"},
        {"text/calendar", "ics"},
        {"text/csv", "csv"},
        {"text/html", "htm"},
        {"text/markdown", "md"},
        {"text/plain", "txt"},
        {"text/rtf", "rtf"},
        {"text/vcard", "vcf"},
        {"text/x-vcard", "vcf"},
        {"text/xml", "xml"},
    };
    return known;
}

// Accepts 1 to 16 characters from a narrow set without dots, slashes or capitals, so a word from
// the system's file cannot bring a path into a file name. The caller lowers it first.
bool PlainExtension(const std::string& ext) {
    return !ext.empty() && ext.size() <= 16 && std::all_of(ext.begin(), ext.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '_';
    });
}

// Returns the first usable extension listed for the type. For "text/x-demo  dem demo  # note" the
// comment is cut off and "dem" is returned. Lines that name a type without extensions are passed
// over, and a missing file simply yields no lines.
std::string FromMimeTypes(const std::string& type) {
    std::ifstream in("/etc/mime.types");
    std::string line;
    // A bound on what a broken file can cost.
    for (int n = 0; n < 10000 && std::getline(in, line); ++n) {
        std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        std::size_t end = line.find_first_of(" \t", start);
        if (end == std::string::npos || !EqualsNoCase(line.substr(start, end - start), type))
            continue;
        std::size_t ext = line.find_first_not_of(" \t", end);
        if (ext == std::string::npos)
            continue;
        // If no blank follows, find_first_of gives npos; the length is then larger than the rest
        // of the line, and substr stops at the end.
        std::string first = AsciiLowered(line.substr(ext, line.find_first_of(" \t\r", ext) - ext));
        if (PlainExtension(first))
            return first;
    }
    return std::string();
}

}  // namespace

std::string ExtensionForMimeType(const std::string& mimeType) {
    // Parameters and case are dropped: "Text/HTML; charset=utf-8" becomes "text/html" and gives
    // "htm". Without a semicolon find returns npos and the whole string is kept.
    std::string type = AsciiLowered(mimeType.substr(0, mimeType.find(';')));
    type.erase(std::remove_if(type.begin(), type.end(), [](char c) { return c == ' ' || c == '\t'; }), type.end());
    if (type.empty() || type.find('/') == std::string::npos)
        return "bin";
    // The table is asked before the system's file, so these common types get the same extension on
    // every machine.
    auto known = KnownExtensions().find(type);
    if (known != KnownExtensions().end())
        return known->second;
    std::string listed = FromMimeTypes(type);
    return listed.empty() ? "bin" : listed;
}

// Judges by type alone, so a yes is no promise for a particular file: ClassifyFile can still
// refuse a PDF that is cut short or a picture that cannot be read.
bool ShellPrintsMimeType(const char* mime, bool officeInstalled) {
    if (mime == nullptr || *mime == '\0')
        return false;
    const std::string type(mime);
    if (print_internal::IsCryptoType(type))
        return false;
    // text/html has to be accepted here, since the office test below would make it depend on
    // LibreOffice.
    if (EqualsNoCase(type, "application/pdf") || EqualsNoCase(type, "application/postscript") ||
        EqualsNoCase(type, "image/svg+xml") || EqualsNoCase(type, "text/html") ||
        print_internal::Listed(type, std::begin(print_internal::kPictureTypes), std::end(print_internal::kPictureTypes)))
        return true;
    // Returns either way, so text/rtf without LibreOffice gives false and does not pass as text.
    if (print_internal::IsOfficeType(type))
        return officeInstalled;
    return print_internal::IsTextType(type);
}

bool OfficeInstalled() {
    return print_starter::FoundOnPath("soffice");
}

AttachmentKind ClassifyAttachment(const char* path) {
    AttachmentKind result;
    // Passes true for decodePictures, so pictures get the stricter choice offered by ClassifyFile,
    // where the parameter is otherwise up to the caller.
    print_internal::FileKind kind = print_internal::ClassifyFile(path, OfficeInstalled(), true);
    result.mimeType = kind.mime;
    result.size = kind.size;
    // The result keeps the kind it was created with. A null path also ends here, so the calls
    // below get a real one.
    if (kind.render == print_internal::Render::Empty)
        return result;
    // A TNEF container is never printed, whoever would take it.
    if (FindNoCase(path, "WINMAIL.DAT")) {
        result.kind = AttachmentKind::kNotPrintable;
        result.reason = print_internal::kNoProgram;
        return result;
    }
    // Asked before the refusal below, so a file that ClassifyFile has no route for is still
    // printable when the viewer supports it.
    if (PrintQVP().IsFileTypeSupported(path)) {
        result.kind = AttachmentKind::kPrintable;
        return result;
    }
    if (kind.render == print_internal::Render::None) {
        result.kind = AttachmentKind::kNotPrintable;
        result.reason = kind.reason;
        return result;
    }
    result.kind = AttachmentKind::kPrintable;
    return result;
}

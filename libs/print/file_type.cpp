#include "libs/print/file_type.h"

#include <magic.h>
#include <strings.h>

#include <algorithm>
#include <string_view>

#include "libs/print/print.h"
#include "libs/print/program_starter.h"
#include "libs/print/print_support.h"

namespace print_internal {
namespace {

constexpr std::string_view kServerTypes[] = {
    "application/pdf", "application/postscript", "image/jpeg", "image/png",
    "image/gif",       "image/tiff",             "image/svg+xml",
};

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

bool Listed(const std::string& mime, const std::string_view* begin, const std::string_view* end) {
    return std::any_of(begin, end,
                       [&](std::string_view t) { return strcasecmp(std::string(t).c_str(), mime.c_str()) == 0; });
}

}  // namespace

std::string FileMimeType(const char* path) {
    if (!path || !*path)
        return std::string();
    // A cookie of its own per call: libmagic cookies are not thread-safe.
    magic_t cookie = magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR);
    if (!cookie)
        return std::string();
    std::string type;
    if (magic_load(cookie, nullptr) == 0) {
        const char* found = magic_file(cookie, path);
        if (found)
            type = found;
    }
    magic_close(cookie);
    return type;
}

bool IsServerPrintableType(const std::string& mime) {
    return Listed(mime, std::begin(kServerTypes), std::end(kServerTypes));
}

bool IsOfficeType(const std::string& mime) {
    if (Listed(mime, std::begin(kOfficeTypes), std::end(kOfficeTypes)))
        return true;
    return std::any_of(std::begin(kOfficePrefixes), std::end(kOfficePrefixes), [&](std::string_view p) {
        return mime.size() > p.size() && mime.compare(0, p.size(), p) == 0;
    });
}


bool QueueTakes(const std::string& mime, const std::vector<std::string>& formats, bool rawQueue) {
    if (mime.empty())
        return false;
    if (rawQueue)
        return mime == "application/pdf" || mime == "application/postscript";
    return std::any_of(formats.begin(), formats.end(),
                       [&](const std::string& f) { return strcasecmp(f.c_str(), mime.c_str()) == 0; });
}

bool IsRawQueue(const std::string& makeAndModel) {
    return strcasecmp(makeAndModel.c_str(), "Local Raw Printer") == 0;
}

bool HasTxtExtension(const char* path) {
    if (!path)
        return false;
    std::string_view p(path);
    std::size_t slash = p.find_last_of('/');
    std::string_view leaf = slash == std::string_view::npos ? p : p.substr(slash + 1);
    std::size_t dot = leaf.find_last_of('.');
    if (dot == std::string_view::npos)
        return false;
    std::string ext(leaf.substr(dot));
    return strcasecmp(ext.c_str(), ".txt") == 0;
}

}  // namespace print_internal

bool ShellPrintsMimeType(const char* mime, bool officeInstalled) {
    if (mime == nullptr || *mime == '\0')
        return false;
    const std::string type(mime);
    return print_internal::IsServerPrintableType(type) || (officeInstalled && print_internal::IsOfficeType(type));
}

bool OfficeInstalled() {
    return print_starter::FoundOnPath("soffice");
}

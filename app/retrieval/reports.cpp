#include "app/retrieval/reports.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "app/retrieval/print_dispatch.h"
#include "app/settings/settings.h"
#include "libs/print/print_qvp.h"
#include "libs/print/print_util.h"

namespace {

// The types the shell printer hands to the print server as they are.
constexpr std::string_view kServerTypes[] = {
    "application/pdf", "application/postscript", "image/jpeg", "image/png",
    "image/gif",       "image/tiff",             "image/svg+xml",
};

// The types it hands to LibreOffice.
constexpr std::string_view kOfficeTypes[] = {
    "application/msword",
    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
    "application/rtf",
    "text/rtf",
    "text/html",
};
constexpr std::string_view kOfficePrefixes[] = {
    "application/vnd.openxmlformats-officedocument.",
    "application/vnd.oasis.opendocument.",
};

// A mime.types file is small; a bigger one is not read past this.
constexpr std::size_t kMaxLines = 20000;
constexpr std::size_t kMaxExtension = 32;

bool Listed(std::string_view type, std::string_view list) {
    return type.size() == list.size() && strncasecmp(type.data(), list.data(), type.size()) == 0;
}

bool Printable(std::string_view type, bool officeInstalled) {
    for (std::string_view t : kServerTypes)
        if (Listed(type, t))
            return true;
    if (!officeInstalled)
        return false;
    for (std::string_view t : kOfficeTypes)
        if (Listed(type, t))
            return true;
    for (std::string_view p : kOfficePrefixes)
        if (type.size() > p.size() && strncasecmp(type.data(), p.data(), p.size()) == 0)
            return true;
    return false;
}

bool PlainExtension(const std::string& ext) {
    if (ext.empty() || ext.size() > kMaxExtension)
        return false;
    return std::all_of(ext.begin(), ext.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '+' || c == '.';
    });
}

std::string Opening(const Settings& settings, const char* verb) {
    return "\n\n" + settings.GetRealName() + " at " + settings.GetRealEmailAddress() + " " + verb + ":\n\n";
}

}  // namespace

bool OfficeOnPath() {
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string_view rest(path);
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            std::string candidate = std::string(dir) + "/soffice";
            if (access(candidate.c_str(), X_OK) == 0)
                return true;
        }
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

std::vector<std::string> PrintableExtensions(const std::string& mimeTypesPath, bool officeInstalled) {
    std::vector<std::string> extensions;
    std::ifstream in(mimeTypesPath);
    std::string line;
    for (std::size_t n = 0; n < kMaxLines && std::getline(in, line); ++n) {
        std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string type;
        if (!(words >> type) || !Printable(type, officeInstalled))
            continue;
        std::string ext;
        while (words >> ext) {
            if (PlainExtension(ext))
                extensions.push_back(ext);
        }
    }
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    return extensions;
}

std::string DriverReport(Settings& settings) {
    return Opening(settings, "is using") + "Printer name: " + GetPrinterName(settings) + "\n";
}

std::string StatusReport(Settings& settings) {
    const std::string printer = GetPrinterName(settings);
    std::string state;
    PrintUtil util;
    PrinterHandle handle = nullptr;
    if (util.GetPrinterInfo(printer.c_str(), &handle, nullptr))
        util.GetPrinterState(handle, state);
    PrintUtil::ClosePrinter(handle);
    return Opening(settings, "reports") + "Printer status: " + state + "\n";
}

std::string FileTypeReport(const Settings& settings, const std::string& mimeTypesPath) {
    std::string report = Opening(settings, "supports");
    PrintQVP viewer;
    if (viewer.IsFileTypeSupported(nullptr) == 1)
        return report + "All file types can be printed!\n";
    for (const std::string& ext : PrintableExtensions(mimeTypesPath, OfficeOnPath()))
        report += "File type: ." + ext + "\n";
    return report;
}

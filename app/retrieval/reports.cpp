/*
 * Builds the report texts from the settings, the printer's state and a mime.types file. Each
 * report starts with Opening and adds its own lines. The driver and status reports choose the
 * printer through GetPrinterName, which also stores it in the settings, so those two need them
 * writable.
 */
#include "app/retrieval/reports.h"


#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

#include "app/retrieval/printer_name.h"
#include "app/settings/settings.h"
#include "libs/print/print.h"
#include "libs/print/print_qvp.h"
#include "libs/print/print_util.h"
#include "libs/print/print_support.h"

namespace {

// A mime.types file is small; a bigger one is not read past this.
constexpr std::size_t kMaxLines = 20000;
constexpr std::size_t kMaxExtension = 32;

// Accepts 1 to 32 ASCII letters, digits and "-_+.", so "c++" and "tar.gz" pass while "a/b" does
// not. The ranges are spelled out so that the locale has no say.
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

bool OfficeOnPath() { return OfficeInstalled(); }

std::vector<std::string> PrintableExtensions(const std::string& mimeTypesPath, bool officeInstalled) {
    std::vector<std::string> extensions;
    std::ifstream in(mimeTypesPath);
    std::string line;
    // Blank and comment lines count towards the limit too.
    for (std::size_t n = 0; n < kMaxLines && std::getline(in, line); ++n) {
        std::size_t hash = line.find('#');
        // A comment may follow data: "image/png png # note" still yields the type and its
        // extension.
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string type;
        // A line left blank gives no type and is skipped here.
        if (!(words >> type) || !ShellPrintsMimeType(type.c_str(), officeInstalled))
            continue;
        std::string ext;
        while (words >> ext) {
            if (PlainExtension(ext))
                extensions.push_back(ext);
        }
    }
    // unique drops only neighbouring duplicates, so the sort must come first. Letter case counts:
    // "PNG" and "png" both stay.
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
    // Starts as null because ClosePrinter below also runs when GetPrinterInfo fails.
    PrinterHandle handle = nullptr;
    if (util.GetPrinterInfo(printer.c_str(), &handle, nullptr))
        util.GetPrinterState(handle, state);
    PrintUtil::ClosePrinter(handle);
    return Opening(settings, "reports") + "Printer status: " + state + "\n";
}

std::string FileTypeReport(const Settings& settings, const std::string& mimeTypesPath) {
    std::string report = Opening(settings, "supports");
    PrintQVP viewer;
    // An answer of 1 without a file name is taken as support for every type, and the mime.types
    // file is then not read.
    if (viewer.IsFileTypeSupported(nullptr) == 1)
        return report + "All file types can be printed!\n";
    for (const std::string& ext : PrintableExtensions(mimeTypesPath, OfficeOnPath()))
        report += "File type: ." + ext + "\n";
    return report;
}

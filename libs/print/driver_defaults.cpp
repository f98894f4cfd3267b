// PrintUtil: the queue's defaults and what it declares (in place of the
// driver's default settings record).
#include <strings.h>

#include "libs/print/ipp_session.h"
#include "libs/print/print_util.h"

namespace {

// The handle's queue, else the name given.
print_ipp::Ipp ReadDefaults(PrinterHandle printer, const char* printerName) {
    // Asks the queue afresh on each call; nothing is cached. With neither a handle nor a name it
    // returns null without connecting, and the callers then fall back to their fixed answers.
    std::string name = printer ? printer->name : (printerName ? printerName : "");
    if (name.empty())
        return nullptr;
    print_ipp::Http http = print_ipp::Connect();
    return print_ipp::GetPrinterAttributes(
        http.get(), name,
        {"copies-supported", "orientation-requested-supported", "media-supported", "print-quality-supported",
         "orientation-requested-default", "print-quality-default"});
}

}  // namespace

int32_t PrintUtil::IsAttributeSupported(PrinterHandle printer, const char* printerName, const char* attribute) {
    if (!attribute)
        return 0;
    // Answered without asking the queue, so it holds even for a printer that cannot be reached.
    if (strcasecmp(attribute, "job-priority") == 0)
        return 1;
    print_ipp::Ipp defaults = ReadDefaults(printer, printerName);
    if (!defaults)
        return 0;
    const char* declared = nullptr;
    if (strcasecmp(attribute, "copies") == 0)
        declared = "copies-supported";
    else if (strcasecmp(attribute, "orientation") == 0)
        declared = "orientation-requested-supported";
    else if (strcasecmp(attribute, "media") == 0)
        declared = "media-supported";
    else if (strcasecmp(attribute, "print-quality") == 0)
        declared = "print-quality-supported";
    // An attribute outside the four names above leaves declared null and gives 0. For the others
    // it matters only that the queue lists the attribute, not which values it lists.
    return declared && print_ipp::HasAttr(defaults.get(), declared) ? 1 : 0;
}

int32_t PrintUtil::IsDefaultPortrait(PrinterHandle printer, const char* printerName) {
    print_ipp::Ipp defaults = ReadDefaults(printer, printerName);
    if (!defaults)
        return 1;
    // 3 is portrait in IPP and stands in when the queue gives no default, so an unknown printer
    // counts as portrait.
    int orientation = print_ipp::AttrInt(defaults.get(), "orientation-requested-default", 3);
    // 4 landscape, 5 reverse landscape.
    return (orientation == 4 || orientation == 5) ? 0 : 1;
}

uint16_t PrintUtil::GetDefaultPrintQuality(PrinterHandle printer, const char* printerName) {
    print_ipp::Ipp defaults = ReadDefaults(printer, printerName);
    if (!defaults)
        return 4;
    // IPP knows 3 for draft, 4 for normal and 5 for high. A missing or other value becomes normal,
    // so callers get one of these three.
    int quality = print_ipp::AttrInt(defaults.get(), "print-quality-default", 4);
    if (quality == 3 || quality == 5)
        return static_cast<uint16_t>(quality);
    return 4;
}

/*
 * Picks the default or the configured printer, stores it as the current one and returns what the
 * settings then hold.
 */
#include "app/retrieval/printer_name.h"

#include "app/settings/settings.h"
#include "libs/print/print_util.h"

std::string GetPrinterName(Settings& settings) {
    std::string name;
    if (settings.GetUseDefaultPrinter() != 0)
        PrintUtil().GetDefaultPrinter(name, nullptr);
    else
        name = settings.GetPrinter();
    settings.SetCurrentPrinter(name.c_str());
    return settings.GetCurrentPrinter();
}

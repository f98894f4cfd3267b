// PrintUtil: the default printer, the printer list and opening a printer.
#include "libs/print/print_util.h"

#include <strings.h>

#include <chrono>

#include "libs/print/default_printer_switch.h"
#include "libs/print/ipp_session.h"
#include "libs/print/printer_listing.h"
#include "platform/text/text.h"

namespace {

constexpr std::size_t kTextLimit = 259;

// Writes the user's lpoptions with the given default, "queue" or
// "queue/instance" (none: no user default).
bool WriteUserDefault(http_t* http, const std::string& name) {
    // The whole list is read, changed and written back, so the saved options of the other queues
    // stay. An empty list is a failure: nothing is written from it.
    print_internal::ServerDests dests;
    if (!dests.Read(http) || dests.count == 0)
        return false;
    // With no name only the default marks go; the queues and their options are still saved.
    if (name.empty()) {
        for (int i = 0; i < dests.count; ++i)
            dests.list[i].is_default = 0;
    } else {
        // "Office/duplex" gives the queue "Office" and the instance "duplex". For plain "Office"
        // find gives npos, so substr takes the whole name and inst stays null, which is how CUPS
        // marks the queue itself.
        std::size_t slash = name.find('/');
        std::string queue = name.substr(0, slash);
        std::string instance = slash == std::string::npos ? std::string() : name.substr(slash + 1);
        const char* inst = instance.empty() ? nullptr : instance.c_str();
        // cupsSetDefaultDest reports nothing for a name it does not find, so the lookup comes
        // first and an unknown name fails before lpoptions is touched.
        if (!cupsGetDest(queue.c_str(), inst, dests.count, dests.list))
            return false;
        cupsSetDefaultDest(queue.c_str(), inst, dests.count, dests.list);
    }
    return cupsSetDests2(http, dests.count, dests.list) == 0;
}

}  // namespace

int32_t PrintUtil::GetDefaultPrinter(std::string& name, std::string* driver) {
    name.clear();
    if (driver)
        driver->clear();
    print_ipp::Http http = print_ipp::Connect();
    if (!http)
        return 0;
    // Honours LPDEST/PRINTER and the lpoptions files, then the server default.
    cups_dest_t* dest = cupsGetNamedDest(http.get(), nullptr, nullptr);
    if (!dest)
        return 0;
    // Both texts are copied out before cupsFreeDests, because dest->name and model point into the
    // memory it frees. The instance is not passed on: a default of "Office/duplex" comes back as
    // "Office".
    std::string found = dest->name ? dest->name : "";
    const char* model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options);
    std::string make = model ? model : "";
    cupsFreeDests(1, dest);
    if (found.empty())
        return 0;
    name = CutText(found, kTextLimit);
    if (driver)
        *driver = CutText(make, kTextLimit);
    return 1;
}

int32_t PrintUtil::SetDefaultPrinter(const char* name) {
    if (!name || !*name)
        return 0;
    std::string current;
    if (GetDefaultPrinter(current, nullptr) && strcasecmp(current.c_str(), name) == 0)
        return 1;
    print_ipp::Http http = print_ipp::Connect();
    PrinterHandle printer = print_ipp::OpenPrinter(http.get(), name);
    if (!printer)
        return 0;
    // The name written is the one in the opened handle, not the caller's text. The pause follows
    // only a successful write, and the handle is closed either way.
    bool written = WriteUserDefault(http.get(), printer->name);
    if (written)
        system_.Sleep(std::chrono::milliseconds(100));
    ClosePrinter(printer);
    return written ? 1 : 0;
}

int32_t PrintUtil::GetPrinterNames(std::string& names) {
    names.clear();
    print_ipp::Http http = print_ipp::Connect();
    if (!http)
        return 0;
    print_internal::ServerDests dests;
    if (!dests.Read(http.get()))
        return 0;
    // ForEachQueue passes over entries without a name, so dest.name is never null here. Two queues
    // A and B give "A\nB\n".
    dests.ForEachQueue([&](const cups_dest_t& dest) {
        names += dest.name;
        names += '\n';
    });
    return 1;
}

// Both results are set to null before the checks, so a caller may release them after a failure
// too, as deleting null does nothing. The printer pointer is required; dc may be null when no
// drawing context is wanted.
int32_t PrintUtil::GetPrinterInfo(const char* printerName, PrinterHandle* printer, PrinterDC* dc) {
    if (printer)
        *printer = nullptr;
    if (dc)
        *dc = nullptr;
    if (!printer || !printerName || !*printerName)
        return 0;
    print_ipp::Http http = print_ipp::Connect();
    PrinterHandle opened = print_ipp::OpenPrinter(http.get(), printerName);
    if (!opened)
        return 0;
    *printer = opened;
    if (dc)
        *dc = new PrinterDCRecord{opened->name};
    return 1;
}

void PrintUtil::ClosePrinter(PrinterHandle printer) {
    delete printer;
}

void PrintUtil::DeleteDC(PrinterDC dc) {
    delete dc;
}

std::string PrintUtil::PrinterName(PrinterHandle printer) {
    return printer ? printer->name : std::string();
}

namespace print_internal {

bool RestoreUserDefault(const std::string& name, const PrintSystem& system) {
    // Written whatever the default in effect says: LPDEST or PRINTER may
    // name the same printer while lpoptions still holds the switched one.
    print_ipp::Http http = print_ipp::Connect();
    // An empty name is valid and leaves the user without a default of their own. Without a
    // connection nothing is written and there is no pause.
    bool written = http && WriteUserDefault(http.get(), name);
    if (written)
        system.Sleep(std::chrono::milliseconds(100));
    return written;
}

}  // namespace print_internal

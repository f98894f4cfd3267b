/*
 * Hands an attachment to Quick View Plus by starting its program, after the registry has shown
 * that it is installed. The viewer gets no printer name, so the job's printer is made the default
 * while it works.
 */
#include "libs/print/print_qvp.h"

#include <chrono>

#include "libs/print/default_printer_switch.h"
#include "libs/print/program_starter.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace {
constexpr const char* kQvpKey = "SOFTWARE\\Inso\\Quick View Plus\\CurrentVersion";
}

PrintQVP::~PrintQVP() = default;

int32_t PrintQVP::IsFileTypeSupported(const char* path) {
    platform::RegistryKey key;
    if (!key.Open(platform::HKEY_LOCAL_MACHINE, kQvpKey))
        return 0;
    uint32_t installed = 0;
    // A missing value counts as not installed, just like 0.
    if (!key.GetNumber("InstallStatus", installed) || installed == 0)
        return 0;
    if (!path)
        return 1;
    // PDF and HTML documents go to their own programs (".HTML" holds ".HTM").
    if (FindNoCase(path, ".PDF") || FindNoCase(path, ".HTM"))
        return 0;
    return 1;
}

uint32_t PrintQVP::Print(_tagJOBOPTIONS* options, PrinterHandle) {
    if (!options || !options->fileName || !*options->fileName)
        return 0xFFFFFFFF;
    // This object must live until the function returns, so the switch covers both the start and
    // the wait below.
    print_internal::DefaultPrinterSwitch defaultPrinter(options->printerName, system_);
    // The path is one argument of its own, spaces and all.
    std::vector<std::string> argv{"QVP32.EXE", print_starter::PathArgument(options->fileName), "-prn"};
    uint32_t result = system_.Start(argv) == 0 ? 1 : 0xFFFFFFFF;
    // The wait follows a failed start too, so each call that gets this far takes 20 seconds.
    system_.Sleep(std::chrono::milliseconds(20000));
    return result;
}

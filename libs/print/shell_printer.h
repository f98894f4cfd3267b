#pragma once
#include <cstdint>
#include <utility>

#include "libs/print/job_options.h"
#include "libs/print/print_system.h"
#include "libs/print/print_util.h"

// Prints a document the way the desktop would: office documents through
// LibreOffice ("soffice --headless --pt PRINTER FILE", waited for until it
// exits, with a limit), page descriptions and pictures submitted to the
// job's queue for the print server's own filters. Both name the job's
// printer, so the user's default printer is never touched and nothing waits
// a fixed time.
class ShellPrinter {
public:
    // LibreOffice is run through system.
    explicit ShellPrinter(PrintSystem system = {}) : system_(std::move(system)) {}

    // 1 when the file's content is of a type that can be printed this way.
    int32_t IsFileTypeSupported(const char* path);
    // 1 when the server took the job or LibreOffice printed the document
    // (exit status 0), else 0. The printer handle given is not used: the
    // job's printer is opened by name.
    uint32_t Print(_tagJOBOPTIONS* options, PrinterHandle printer);

private:
    PrintSystem system_;
};

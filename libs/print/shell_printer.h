#pragma once
#include <cstdint>

#include "libs/print/job_options.h"
#include "libs/print/print_util.h"

// Prints a document the way the desktop would: office documents through
// LibreOffice ("soffice --headless --pt PRINTER FILE"), page descriptions and
// pictures through the print server's own filters. The job's printer is the
// default for the 50 seconds the call waits.
class ShellPrinter {
public:
    // 1 when the file's content is of a type that can be printed this way.
    int32_t IsFileTypeSupported(const char* path);
    // 1 when the document was handed on, else 0. The printer handle given is
    // not used: the job's printer is opened by name.
    uint32_t Print(_tagJOBOPTIONS* options, PrinterHandle printer);
};

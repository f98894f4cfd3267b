#pragma once
#include <cstdint>

#include "libs/print/job_options.h"
#include "libs/print/print_util.h"

// Prints a ".txt" file by sending its bytes unchanged to the printer as one
// raw document.
class TextFilePrinter {
public:
    // 1 when the file name ends in ".txt" (any case), else 0.
    int32_t IsFileTypeSupported(const char* path);
    // 0 when the whole file went to the printer; 1 when the file could not be
    // opened, the printer refused the document, or sending broke off.
    uint32_t Print(_tagJOBOPTIONS* options, PrinterHandle printer);
};

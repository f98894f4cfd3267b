#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "libs/print/job_options.h"
#include "libs/print/job_outcome.h"
#include "libs/print/print_system.h"
#include "libs/print/print_util.h"

// Prints what a desktop would print by the file's type, every job as a PDF
// or PostScript on the job's queue: PDF and PostScript as they are,
// pictures and text drawn by Qt, office documents (and HTML, when
// LibreOffice is there) converted to PDF by LibreOffice. Takes every file
// of a printable kind except the text of a ".txt" file, which is
// TextFilePrinter's. Names the job's printer, so the user's default printer
// is never touched and nothing waits a fixed time.
class ShellPrinter {
public:
    // LibreOffice is run through system.
    explicit ShellPrinter(PrintSystem system = {}) : system_(std::move(system)) {}

    // 1 when the file is of a kind this strategy prints, else 0.
    int32_t IsFileTypeSupported(const char* path);
    // 1 when the print server took the job, else 0. The job goes over the
    // connection of the printer handle given, else to the job's printer
    // opened by name.
    uint32_t Print(_tagJOBOPTIONS* options, PrinterHandle printer);

    // The charset of a text file, when the mail says it.
    void SetTextCharset(std::string charset) { charset_ = std::move(charset); }
    // What the last Print came to.
    const print_internal::JobOutcome& LastOutcome() const { return last_; }

private:
    PrintSystem system_;
    std::string charset_;
    print_internal::JobOutcome last_;
};

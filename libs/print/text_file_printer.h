#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "libs/print/job_options.h"
#include "libs/print/job_outcome.h"
#include "libs/print/print_util.h"

// Prints a ".txt" file as text pages drawn like the message's own (decoded
// to UTF-8, lines wrapped, control characters shown harmlessly), never its
// bytes. A file that is not text is not printed.
class TextFilePrinter {
public:
    // 1 when the file name ends in ".txt" (any case), else 0.
    int32_t IsFileTypeSupported(const char* path);
    // 0 when the print server took the pages; 1 when the file could not be
    // read or is not text, the printer is missing or refused the job.
    uint32_t Print(_tagJOBOPTIONS* options, PrinterHandle printer);

    void SetTextCharset(std::string charset) { charset_ = std::move(charset); }
    const print_internal::JobOutcome& LastOutcome() const { return last_; }

private:
    std::string charset_;
    print_internal::JobOutcome last_;
};

/*
 * Decides from a file's classified kind whether this strategy takes it, and prints by handing the
 * job to PrintOnQueue, whose outcome stays in last_ until the next Print.
 */
#include "libs/print/shell_printer.h"

#include "libs/print/attachment_print.h"
#include "libs/print/file_type.h"
#include "libs/print/print_support.h"

int32_t ShellPrinter::IsFileTypeSupported(const char* path) {
    const print_internal::FileKind kind = print_internal::ClassifyFile(path, OfficeInstalled());
    if (kind.render == print_internal::Render::None || kind.render == print_internal::Render::Empty)
        return 0;
    return kind.render == print_internal::Render::Text && print_internal::HasTxtExtension(path) ? 0 : 1;
}

uint32_t ShellPrinter::Print(_tagJOBOPTIONS* options, PrinterHandle printer) {
    // Cleared before the checks, so a job refused here does not leave the previous job's outcome
    // in LastOutcome().
    last_ = {};
    // Without the job's printer the document would go to whichever printer
    // is the default: print nothing instead.
    if (!options || !options->printerName || !options->fileName || !*options->fileName)
        return 0;
    last_ = print_internal::PrintOnQueue(*options, printer, charset_, false, system_);
    return last_.sent ? 1 : 0;
}

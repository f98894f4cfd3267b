/*
 * Sends .txt files through PrintOnQueue with a default PrintSystem; the result of Print runs
 * opposite to ShellPrinter's, 0 for a job sent and 1 for any failure.
 */
#include "libs/print/text_file_printer.h"

#include "libs/print/attachment_print.h"
#include "libs/print/file_type.h"

int32_t TextFilePrinter::IsFileTypeSupported(const char* path) {
    return print_internal::HasTxtExtension(path) ? 1 : 0;
}

uint32_t TextFilePrinter::Print(_tagJOBOPTIONS* options, PrinterHandle printer) {
    last_ = {};
    if (!options || !options->fileName || !*options->fileName || !printer)
        return 1;
    // Text needs no outside program.
    last_ = print_internal::PrintOnQueue(*options, printer, charset_, true, PrintSystem{});
    return last_.sent ? 0 : 1;
}

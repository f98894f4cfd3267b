#include "libs/print/text_file_printer.h"

#include "libs/print/file_type.h"
#include "libs/print/ipp_session.h"
#include "libs/print/job_submit.h"

int32_t TextFilePrinter::IsFileTypeSupported(const char* path) {
    return print_internal::HasTxtExtension(path) ? 1 : 0;
}

uint32_t TextFilePrinter::Print(_tagJOBOPTIONS* options, PrinterHandle printer) {
    if (!options || !options->fileName || !*options->fileName || !printer)
        return 1;
    const char* title = (options->documentName && *options->documentName) ? options->documentName
                                                                           : options->fileName;
    print_internal::SubmitResult result =
        print_internal::SubmitFile(printer->name, options->fileName, title, CUPS_FORMAT_RAW);
    return result == print_internal::SubmitResult::Printed ? 0 : 1;
}

#include "libs/print/shell_printer.h"

#include "libs/print/file_type.h"
#include "libs/print/ipp_session.h"
#include "libs/print/job_submit.h"
#include "libs/print/office_print.h"
#include "libs/print/print.h"
#include "libs/print/print_support.h"

namespace {

uint32_t PrintVerb(const _tagJOBOPTIONS& options, PrinterHandle printer, const PrintSystem& system) {
    std::string mime = print_internal::FileMimeType(options.fileName);
    if (print_internal::IsOfficeType(mime) && OfficeInstalled())
        return print_office::PrintDocument(printer->name, options.fileName, system);
    print_ipp::Http http = print_ipp::Connect();
    print_ipp::Ipp queue = print_ipp::GetPrinterAttributes(
        http.get(), printer->name, {"document-format-supported", "printer-make-and-model"});
    if (!queue)
        return 0;
    bool raw = print_internal::IsRawQueue(print_ipp::AttrText(queue.get(), "printer-make-and-model"));
    if (!print_internal::QueueTakes(mime, print_ipp::AttrTexts(queue.get(), "document-format-supported"), raw))
        return 0;
    const char* title = (options.documentName && *options.documentName) ? options.documentName
                                                                         : options.fileName;
    return print_internal::SubmitFile(printer->name, options.fileName, title, mime.c_str()) ==
                   print_internal::SubmitResult::Printed
               ? 1
               : 0;
}

}  // namespace

int32_t ShellPrinter::IsFileTypeSupported(const char* path) {
    std::string mime = print_internal::FileMimeType(path);
    if (print_internal::IsServerPrintableType(mime))
        return 1;
    return print_internal::IsOfficeType(mime) && OfficeInstalled() ? 1 : 0;
}

uint32_t ShellPrinter::Print(_tagJOBOPTIONS* options, PrinterHandle) {
    if (!options || !options->printerName)
        return 0;
    PrintUtil util;
    PrinterHandle printer = nullptr;
    util.GetPrinterInfo(options->printerName, &printer, nullptr);
    // Without the job's printer the document would go to whichever printer
    // is the default: print nothing instead.
    uint32_t result = (printer && options->fileName && *options->fileName) ? PrintVerb(*options, printer, system_) : 0;
    PrintUtil::ClosePrinter(printer);
    return result;
}

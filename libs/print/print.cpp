#include "libs/print/print.h"

#include <cstring>

#include "libs/print/html_pages.h"
#include "libs/print/page_drawing.h"
#include "libs/print/page_layout.h"
#include "libs/print/shell_printer.h"
#include "libs/print/text_file_printer.h"
#include "platform/text/text.h"
#include "libs/print/print_support.h"

namespace {

std::unique_ptr<char[]> CopyText(std::string_view text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Absent and empty texts both stay none.
std::unique_ptr<char[]> CopyGiven(const char* text) {
    if (!text || !*text)
        return nullptr;
    return CopyText(text);
}

}  // namespace

Print::Print(void* hDlg_, const char* printerName_, FaxListEntry* fle_, const char* date_, const char* from_,
             const char* to_, const char* cc_, const char* bcc_, const char* subject_, const char* body_,
             const char* attachment_, int32_t partNumber_, const PrintSystem& system)
    : fle(fle_), hDlg(hDlg_), partNumber(partNumber_) {
    textPrinter = std::make_unique<TextFilePrinter>();
    qvpPrinter = std::make_unique<PrintQVP>(system);
    shellPrinter = std::make_unique<ShellPrinter>(system);

    date = CopyGiven(date_);
    from = CopyGiven(from_);
    to = CopyGiven(to_);
    cc = CopyGiven(cc_);
    bcc = CopyGiven(bcc_);
    subject = CopyGiven(subject_);
    body = CopyGiven(body_);
    attachment = CopyGiven(attachment_);
    printerName = CopyText(printerName_ ? printerName_ : "");

    PrintUtil util(system);
    if (!util.GetPrinterInfo(printerName.get(), &hPrinter, &hDC))
        return;

    jobOptions = std::make_unique<_tagJOBOPTIONS>();
    jobOptions->documentName = nullptr;
    jobOptions->printerName = printerName.get();
    jobOptions->fileName = attachment.get();
    jobOptions->reserved = 0;
    jobOptions->printQuality = util.GetDefaultPrintQuality(hPrinter, printerName.get());
    jobOptions->portrait = util.IsDefaultPortrait(hPrinter, printerName.get());
    jobOptions->copies = 1;

    coverSheet = BuildCoverSheet();
}

Print::~Print() {
    PrintUtil::DeleteDC(hDC);
    PrintUtil::ClosePrinter(hPrinter);
}

std::unique_ptr<char[]> Print::BuildCoverSheet() {
    print_layout::CoverHeaders headers;
    headers.date = date.get();
    headers.from = from.get();
    headers.to = to.get();
    headers.cc = cc.get();
    headers.bcc = bcc.get();
    headers.subject = subject.get();
    std::string_view text = body ? std::string_view(body.get()) : std::string_view();
    return CopyText(print_layout::BuildCoverSheetText(headers, text, fullMessageInCover));
}

int32_t Print::PrintCoverSheet() {
    if (!hDC || !coverSheet || !*coverSheet.get())
        return 0;
    std::string title = subject ? CutText(subject.get(), print_layout::kCoverTitleLimit) : std::string();
    print_drawing::PrintCoverPage(PrintUtil::PrinterName(hPrinter), title, coverSheet.get());
    return 0;
}

void Print::SetHtmlBody(std::string html, std::map<std::string, std::string> images) {
    htmlBody = std::move(html);
    inlineImages = std::move(images);
    // A picture is not on the cover sheet, so the pages must print even
    // when the text fits there.
    if (print_html::ResolvedImageCount(htmlBody, inlineImages) > 0)
        fullMessageInCover = 0;
}

int32_t Print::PrintTextBody() {
    if (!hDC)
        return 1;
    std::string title = subject ? std::string(subject.get()) : std::string();
    const std::string queue = PrintUtil::PrinterName(hPrinter);
    if (htmlBody.empty()) {
        if (body)
            print_drawing::PrintTextPages(queue, title, print_layout::PaginateBody(body.get()));
        return 1;
    }
    // HTML that Qt cannot lay out at a bounded cost prints as plain text.
    if (!print_html::FitsLayoutBudget(htmlBody)) {
        std::string plain = HtmlToPlainText(htmlBody);
        print_drawing::PrintTextPages(queue, title, print_layout::PaginateBody(plain));
        return 1;
    }
    print_html::PrintHtmlPages(queue, title, htmlBody, inlineImages);
    return 1;
}

uint32_t Print::PrintAttachment() {
    uint32_t result = 0xFFFFFFFF;
    // Nothing to print, or a printer that could not be opened.
    if (!attachment || !jobOptions)
        return result;
    const char* path = attachment.get();
    int32_t byQvp = qvpPrinter->IsFileTypeSupported(path);
    int32_t byShell = shellPrinter->IsFileTypeSupported(path);
    int32_t byText = textPrinter->IsFileTypeSupported(path);
    // A TNEF container is never printed.
    if (FindNoCase(path, "WINMAIL.DAT"))
        return result;
    // Each strategy says success in its own way.
    if (byQvp) {
        result = qvpPrinter->Print(jobOptions.get(), hPrinter);
        attachmentFailed = result != 1;
    } else if (byShell) {
        result = shellPrinter->Print(jobOptions.get(), hPrinter);
        attachmentFailed = result != 1;
    } else if (byText) {
        result = textPrinter->Print(jobOptions.get(), hPrinter);
        attachmentFailed = result != 0;
    }
    return result;
}

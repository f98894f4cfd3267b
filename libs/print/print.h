#pragma once
// The printing library: Print (one printable piece of one message), the
// attachment strategy PrintQVP, the printer and job queries PrintUtil and the
// job options record _tagJOBOPTIONS. Texts are UTF-8; "none" is a null
// pointer.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "libs/print/job_options.h"
#include "libs/print/print_qvp.h"
#include "libs/print/print_system.h"
#include "libs/print/print_util.h"

class FaxListEntry;
class TextFilePrinter;
class ShellPrinter;

// One printable piece of one message on one named printer: the message text
// (a cover sheet and text pages) or one attachment file. Made, printed and
// destroyed by one thread. The field order is part of the interface. The
// attachment strategies wait and start their programs through system.
class Print {
public:
    Print(void* hDlg, const char* printerName, FaxListEntry* fle, const char* date, const char* from,
          const char* to, const char* cc, const char* bcc, const char* subject, const char* body,
          const char* attachment, int32_t partNumber, const PrintSystem& system = {});
    ~Print();
    Print(const Print&) = delete;
    Print& operator=(const Print&) = delete;

    // The body as pages of 45 lines, one job named after the subject; after
    // SetHtmlBody the HTML laid out as pages instead. Returns 1.
    int32_t PrintTextBody();
    // The cover sheet as a one-page job named after 30 characters of the
    // subject. Returns 0.
    int32_t PrintCoverSheet();
    // The attachment through the first strategy that takes it: the
    // strategy's result, or 0xFFFFFFFF when none printed it.
    uint32_t PrintAttachment();
    // True when the last PrintAttachment handed the file to a strategy that
    // then failed: the program it started ended badly or not at all, or the
    // print server refused the job. A file no strategy takes is no failure.
    bool AttachmentFailed() const { return attachmentFailed; }

    // Makes PrintTextBody print html (UTF-8) laid out on the printer's paper
    // instead of the body's plain pages. inlineImages maps a Content-ID
    // (without angle brackets) to the path of a decoded image file; an
    // <img src="cid:..."> naming one of them shows it, scaled down to the
    // page. Nothing else an HTML text names is loaded. When an image
    // resolves, fullMessageInCover becomes 0 so that the text pages print.
    // HTML that HtmlToPlainText reads by a plain scan (more than 2 MiB, or
    // too costly to lay out) is not laid out: it prints as the plain pages
    // of its HtmlToPlainText, without pictures. An empty html leaves the
    // plain pages of the body.
    void SetHtmlBody(std::string html, std::map<std::string, std::string> inlineImages);

    const char* GetCoverSheet() const { return coverSheet.get(); }
    int32_t GetFullMessageInCover() const { return fullMessageInCover; }
    FaxListEntry* GetFaxListEntry() const { return fle; }
    FaxListEntry* GetFle() const { return fle; }
    const char* Subject() const { return subject.get(); }
    const char* Attachment() const { return attachment.get(); }
    void* GethDlg() const { return hDlg; }
    int32_t GetPartNumber() const { return partNumber; }

private:
    // The cover sheet text; also sets fullMessageInCover.
    std::unique_ptr<char[]> BuildCoverSheet();

    std::unique_ptr<TextFilePrinter> textPrinter;
    std::unique_ptr<PrintQVP> qvpPrinter;
    std::unique_ptr<ShellPrinter> shellPrinter;
    std::unique_ptr<_tagJOBOPTIONS> jobOptions;
    std::unique_ptr<char[]> printerName;
    FaxListEntry* fle;
    std::unique_ptr<char[]> date;
    std::unique_ptr<char[]> from;
    std::unique_ptr<char[]> to;
    std::unique_ptr<char[]> cc;
    std::unique_ptr<char[]> bcc;
    std::unique_ptr<char[]> subject;
    std::unique_ptr<char[]> body;
    std::unique_ptr<char[]> attachment;
    void* hDlg;
    PrinterDC hDC = nullptr;
    PrinterHandle hPrinter = nullptr;
    std::unique_ptr<char[]> coverSheet;
    int32_t fullMessageInCover = 0;
    int32_t partNumber;
    // Set by SetHtmlBody; not part of the shared record above.
    std::string htmlBody;
    std::map<std::string, std::string> inlineImages;
    bool attachmentFailed = false;
};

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
namespace print_internal {
class QueueSession;
}

// What the jobs of one Print piece came to (also Print::PieceReport).
struct PieceReport {
    int coverPages = 0;              // pages of the cover sheet job the server accepted
    int textPages = 0;               // pages of the text pages job(s) accepted
    bool attachmentPrinted = false;  // every job of the attachment was accepted
    int attachmentPages = 0;         // pages drawn or converted for it, when known, else 0
    std::string notPrinted;          // set when the attachment is of a kind nothing prints:
                                     // "no program prints this kind of file", or e.g.
                                     // "the picture cannot be read"
    std::string failure;             // set when a job of this piece could not go to the print
                                     // server: why, in words for the user; empty when none failed
};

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

    using PieceReport = ::PieceReport;

    // The body as pages of 45 drawn lines (long lines wrapped), one job
    // named after the subject; after SetHtmlBody the HTML laid out as pages
    // instead. Returns 1.
    int32_t PrintTextBody();
    // The cover sheet as a one-page job named after 30 characters of the
    // subject. Returns 0.
    int32_t PrintCoverSheet();
    // The attachment through the first strategy that takes it: the
    // strategy's result, or 0xFFFFFFFF when none printed it.
    uint32_t PrintAttachment();
    // True when the last PrintAttachment handed the file to a strategy that
    // then failed: the program it started ended badly or not at all, or the
    // print server refused the job (Report().failure says why). A file no
    // strategy prints is no failure (Report().notPrinted says why).
    bool AttachmentFailed() const { return attachmentFailed; }

    // A printer that cannot be opened is recorded by the constructor; a
    // queue that is stopped or takes no jobs by each print operation, before
    // anything is sent. The first failure of the piece is the one kept.
    const PieceReport& Report() const { return report; }
    // Appends one line to the cover sheet text (after the body pieces, a
    // blank line before the first note); fullMessageInCover is unchanged.
    // Nothing when there is no cover sheet (the printer could not be
    // opened).
    void AddCoverNote(const std::string& line);
    // The charset of a text attachment, when the mail names it; else the
    // library guesses.
    void SetAttachmentCharset(std::string charset);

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
    // Not part of the shared record above.
    void NoteFailure(const std::string& why);

    std::string htmlBody;
    std::map<std::string, std::string> inlineImages;
    bool attachmentFailed = false;
    std::unique_ptr<print_internal::QueueSession> session;
    PieceReport report;
    std::string attachmentCharset;
    bool coverNoted = false;
};

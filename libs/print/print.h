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
#include "libs/print/print_util.h"

class FaxListEntry;
class TextFilePrinter;
class ShellPrinter;

// Drawing needs a Qt GUI application object in the process. The program
// should make its QApplication on the main thread before it prints; when the
// process has none, the library makes a QGuiApplication itself on the first
// print (on the "offscreen" platform when there is no display) and keeps it
// for the life of the process. False when a Qt application object exists that
// cannot draw (a plain QCoreApplication): nothing is then drawn.
bool EnsurePrintGuiApplication();

// Whether the attachment printer prints a document of this MIME type through
// its shell strategy: page descriptions and pictures always, office
// documents only when LibreOffice is installed.
bool ShellPrintsMimeType(const char* mime, bool officeInstalled);
// True when LibreOffice's soffice is on PATH.
bool OfficeInstalled();

// The readable text of an HTML text (UTF-8), as the cover sheet and the
// print receipt show it: one line per paragraph or line break, entities
// decoded, no tags, nothing of scripts, style sheets or images, at most one
// empty line in a row, a line feed at the end; "" when nothing shows. Reads
// no file and no network. Safe on any thread (see
// EnsurePrintGuiApplication). HTML of more than 2 MiB, or whose layout by
// Qt would cost too much time (deeply nested tables and the like), is read
// by a plain scan instead of Qt's parser.
std::string HtmlToPlainText(const std::string& html);

// One printable piece of one message on one named printer: the message text
// (a cover sheet and text pages) or one attachment file. Made, printed and
// destroyed by one thread. The field order is part of the interface.
class Print {
public:
    Print(void* hDlg, const char* printerName, FaxListEntry* fle, const char* date, const char* from,
          const char* to, const char* cc, const char* bcc, const char* subject, const char* body,
          const char* attachment, int32_t partNumber);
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
};

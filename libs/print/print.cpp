/*
 * Prints one piece of a message through a single queue and gathers what came of it in a report.
 * The constructor copies its texts and opens the queue session; only when that succeeds does it
 * make the handles, job options and cover text that the print methods test for before they work.
 * SetHtmlBody, SetAttachmentCharset and AddCoverNote change what a later print call sends, so they
 * must come before it. Outcomes of the page drawing and the attachment strategies end in the
 * report, where the first failure is kept.
 */
#include "libs/print/print.h"

#include <cstring>

#include "libs/print/file_type.h"
#include "libs/print/html_pages.h"
#include "libs/print/ipp_session.h"
#include "libs/print/page_drawing.h"
#include "libs/print/page_layout.h"
#include "libs/print/print_support.h"
#include "libs/print/queue_session.h"
#include "libs/print/shell_printer.h"
#include "libs/print/text_file_printer.h"
#include "platform/text/text.h"

namespace {

// The length comes from the view, which need not end in a zero byte, so one byte more is allocated
// and the terminator is written by hand.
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

// The driver defaults as PrintUtil reads them, from the queue's attributes.
uint16_t QualityOf(int ippQuality) {
    // IPP counts 3 as draft, 4 as normal and 5 as high. An unset or unknown value becomes 4.
    return (ippQuality == 3 || ippQuality == 5) ? static_cast<uint16_t>(ippQuality) : 4;
}

int32_t PortraitOf(int ippOrientation) {
    // 4 landscape, 5 reverse landscape.
    return (ippOrientation == 4 || ippOrientation == 5) ? 0 : 1;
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

    // One connection and one request for the queue: its name, state and
    // defaults serve every job of the piece.
    session = std::make_unique<print_internal::QueueSession>();
    // On failure hPrinter, hDC, jobOptions and coverSheet stay null, which makes the later print
    // calls return without sending.
    if (!session->Open(printerName.get())) {
        NoteFailure(session->Failure());
        return;
    }
    // The handle only borrows the session, which this object goes on owning.
    hPrinter = new PrinterHandleRecord{session->Name(), session.get()};
    hDC = new PrinterDCRecord{session->Name()};

    jobOptions = std::make_unique<_tagJOBOPTIONS>();
    jobOptions->documentName = nullptr;
    // The options point into printerName and attachment without copying them, so neither buffer
    // may be replaced while jobOptions is in use.
    jobOptions->printerName = printerName.get();
    jobOptions->fileName = attachment.get();
    jobOptions->reserved = 0;
    jobOptions->printQuality = QualityOf(session->PrintQualityDefault());
    jobOptions->portrait = PortraitOf(session->OrientationDefault());
    jobOptions->copies = 1;

    // This needs the copied texts above. It also settles fullMessageInCover, which SetHtmlBody may
    // later set back to 0.
    coverSheet = BuildCoverSheet();
}

// The handles are released in the destructor's body, before the members are destroyed, so the
// session that hPrinter points to still exists.
Print::~Print() {
    PrintUtil::DeleteDC(hDC);
    PrintUtil::ClosePrinter(hPrinter);
}

void Print::NoteFailure(const std::string& why) {
    // An empty reason changes nothing, so callers can pass an outcome's failure without testing it
    // first.
    if (report.failure.empty())
        report.failure = why;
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
    // fullMessageInCover is handed over to be filled in along with the text. A missing body counts
    // as an empty text.
    return CopyText(print_layout::BuildCoverSheetText(headers, text, fullMessageInCover));
}

void Print::AddCoverNote(const std::string& line) {
    if (!coverSheet)
        return;
    std::string text = coverSheet.get();
    // One blank line between the body's pieces and the notes.
    if (!coverNoted) {
        // The text is brought to end in exactly the line feeds needed: "Hi" gains two, "Hi\n"
        // gains one and "Hi\n\n" gains none. coverNoted keeps later notes from adding another gap.
        if (text.empty() || text.back() != '\n')
            text += '\n';
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\n\n") != 0)
            text += '\n';
        coverNoted = true;
    }
    std::string note = line;
    // Line ends the caller left on the note are dropped, so that the one added below is the only
    // one.
    while (!note.empty() && (note.back() == '\n' || note.back() == '\r'))
        note.pop_back();
    text += note;
    text += '\n';
    coverSheet = CopyText(text);
}

void Print::SetAttachmentCharset(std::string charset) {
    attachmentCharset = std::move(charset);
}

int32_t Print::PrintCoverSheet() {
    if (!hDC || !coverSheet || !*coverSheet.get())
        return 0;
    std::string title = subject ? CutText(subject.get(), print_layout::kCoverTitleLimit) : std::string();
    print_internal::JobOutcome outcome = print_drawing::PrintCoverPage(*session, title, coverSheet.get());
    if (outcome.sent)
        report.coverPages = outcome.pages;
    NoteFailure(outcome.failure);
    return 0;
}

void Print::SetHtmlBody(std::string html, std::map<std::string, std::string> images) {
    // The HTML and its pictures are stored before the count below, which reads the stored copies.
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
    print_internal::JobOutcome outcome;
    // Stored HTML takes precedence over the body. With neither, outcome keeps its defaults and no
    // job is sent.
    if (htmlBody.empty()) {
        if (body)
            outcome = print_drawing::PrintTextPages(*session, title, body.get());
    } else if (!print_html::FitsLayoutBudget(htmlBody)) {
        // HTML that Qt cannot lay out at a bounded cost prints as plain text.
        outcome = print_drawing::PrintTextPages(*session, title, HtmlToPlainText(htmlBody));
    } else {
        outcome = print_html::PrintHtmlPages(*session, title, htmlBody, inlineImages);
    }
    // Text pages add up over repeated calls, whereas PrintCoverSheet overwrites its count.
    if (outcome.sent)
        report.textPages += outcome.pages;
    NoteFailure(outcome.failure);
    return 1;
}

uint32_t Print::PrintAttachment() {
    uint32_t result = 0xFFFFFFFF;
    // Nothing to print, or a printer that could not be opened.
    if (!attachment || !jobOptions)
        return result;
    const char* path = attachment.get();
    // All three strategies are asked first, but only one prints: Quick View Plus comes before the
    // shell printer, and that before the text printer. A file both of the first two accept goes to
    // Quick View Plus.
    int32_t byQvp = qvpPrinter->IsFileTypeSupported(path);
    int32_t byShell = shellPrinter->IsFileTypeSupported(path);
    int32_t byText = textPrinter->IsFileTypeSupported(path);
    // A TNEF container is never printed.
    if (FindNoCase(path, "WINMAIL.DAT")) {
        report.notPrinted = print_internal::kNoProgram;
        return result;
    }
    // Each strategy says success in its own way.
    print_internal::JobOutcome outcome;
    if (byQvp) {
        // Quick View Plus returns 1 for a start and 0xFFFFFFFF otherwise, so the outcome is built
        // from that number. Its page count stays unset.
        result = qvpPrinter->Print(jobOptions.get(), hPrinter);
        // The viewer prints on its own: its start is all that is known.
        outcome.sent = result == 1;
        if (!outcome.sent)
            outcome.failure = "Quick View Plus (QVP32.EXE) cannot be started";
    } else if (byShell) {
        // The charset must be set before Print, which takes no charset argument.
        shellPrinter->SetTextCharset(attachmentCharset);
        result = shellPrinter->Print(jobOptions.get(), hPrinter);
        outcome = shellPrinter->LastOutcome();
    } else if (byText) {
        textPrinter->SetTextCharset(attachmentCharset);
        result = textPrinter->Print(jobOptions.get(), hPrinter);
        outcome = textPrinter->LastOutcome();
    } else {
        // No strategy took the file, so it is classified just to explain why. A kind that gives no
        // reason of its own gets the general text.
        const print_internal::FileKind kind = print_internal::ClassifyFile(path, OfficeInstalled());
        outcome.notPrinted = kind.render == print_internal::Render::Empty ? "the file is empty" : kind.reason;
        if (outcome.notPrinted.empty())
            outcome.notPrinted = print_internal::kNoProgram;
    }
    report.attachmentPrinted = outcome.sent;
    report.attachmentPages = outcome.sent ? outcome.pages : 0;
    report.notPrinted = outcome.notPrinted;
    // This flag describes the latest attachment alone, while report.failure may still hold an
    // earlier job's reason.
    attachmentFailed = !outcome.failure.empty();
    NoteFailure(outcome.failure);
    return result;
}

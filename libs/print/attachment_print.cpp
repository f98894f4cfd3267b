/*
 * Prints an attachment on a CUPS queue by the route its content calls for. PrintOnQueue picks or
 * opens the session and fills in the job; PrintAttachmentFile then classifies the file and hands
 * it to one route. PDF and PostScript are submitted as they stand, office files are converted
 * first, and text and HTML are read up to a limit, decoded to UTF-8 and laid out as pages. The
 * result comes back as a JobOutcome, which keeps a failure apart from a file that was declined.
 */
#include "libs/print/attachment_print.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "libs/print/file_type.h"
#include "libs/print/html_pages.h"
#include "libs/print/ipp_session.h"
#include "libs/print/office_print.h"
#include "libs/print/page_drawing.h"
#include "libs/print/picture_page.h"
#include "libs/print/print_support.h"
#include "libs/print/queue_session.h"
#include "libs/print/text_decode.h"
#include "platform/text/text.h"

namespace print_internal {
namespace {

// Larger page descriptions are printed all the same, their pages not told.
constexpr std::size_t kMaxCountedBytes = 64 * 1024 * 1024;

// Up to limit bytes of the file; truncated says whether there was more.
bool ReadUpTo(const std::string& path, std::size_t limit, std::string& bytes, bool& truncated) {
    bytes.clear();
    truncated = false;
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // Never takes more than the room left. With a limit of 100000, a first read of 65536
        // leaves 34464; if the second read also brings 65536, 34464 are kept and truncated becomes
        // true.
        std::size_t take = std::min(static_cast<std::size_t>(got), limit - bytes.size());
        bytes.append(buffer, take);
        // When the limit is met exactly, one more byte is tried: a file of just that size has none
        // and is not called truncated.
        if (take < static_cast<std::size_t>(got) || bytes.size() == limit) {
            char probe;
            truncated = take < static_cast<std::size_t>(got) || read(fd, &probe, 1) > 0;
            break;
        }
    }
    close(fd);
    return ok;
}

// Tells where a PDF name goes on, so that "/Page" is not found inside "/Pages".
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

JobOutcome Send(QueueSession& queue, const AttachmentJob& job, const std::string& path, const char* format,
                int pages) {
    // The page count is reported only for a job the queue accepted; an empty string from Submit
    // means success.
    JobOutcome outcome;
    outcome.failure = queue.Submit(path, job.title, format);
    outcome.sent = outcome.failure.empty();
    if (outcome.sent)
        outcome.pages = pages;
    return outcome;
}

JobOutcome Converted(QueueSession& queue, const AttachmentJob& job, const PrintSystem& system) {
    JobOutcome outcome;
    // LibreOffice's minutes are not spent for a queue that would not print.
    outcome.failure = queue.NotReady();
    if (!outcome.failure.empty())
        return outcome;
    print_office::Conversion conversion;
    if (!conversion.Run(job.path, system)) {
        outcome.failure = conversion.Failure();
        return outcome;
    }
    return Send(queue, job, conversion.Pdf(), "application/pdf", CountPdfPages(conversion.Pdf()));
}

JobOutcome TextPages(QueueSession& queue, const AttachmentJob& job) {
    JobOutcome outcome;
    std::string bytes;
    bool truncated = false;
    if (!ReadUpTo(job.path, kMaxTextBytes, bytes, truncated)) {
        outcome.failure = "the file cannot be read";
        return outcome;
    }
    const std::string text = print_text::DecodeToUtf8(bytes, job.charset);
    return print_drawing::PrintTextPages(queue, job.title, text, truncated);
}

JobOutcome HtmlPages(QueueSession& queue, const AttachmentJob& job) {
    JobOutcome outcome;
    std::string bytes;
    bool truncated = false;
    if (!ReadUpTo(job.path, kMaxTextBytes, bytes, truncated)) {
        outcome.failure = "the file cannot be read";
        return outcome;
    }
    // The charset given by the mail wins over the one the HTML declares about itself.
    const std::string charset = job.charset.empty() ? print_text::HtmlDeclaredCharset(bytes) : job.charset;
    const std::string html = print_text::DecodeToUtf8(bytes, charset);
    // HTML that Qt cannot lay out at a bounded cost prints as its text.
    if (!print_html::FitsLayoutBudget(html))
        return print_drawing::PrintTextPages(queue, job.title, HtmlToPlainText(html), truncated);
    return print_html::PrintHtmlPages(queue, job.title, html, {});
}

}  // namespace

JobOutcome PrintAttachmentFile(QueueSession& queue, const AttachmentJob& job, const PrintSystem& system) {
    const bool office = OfficeInstalled();
    const FileKind kind = ClassifyFile(job.path.c_str(), office);
    JobOutcome outcome;
    // For a text-only job other kinds stop here. A file that nothing prints keeps its own reason;
    // one that another route would print gets the general kNoProgram. Empty files pass on to the
    // switch for their own message.
    if (job.textOnly && kind.render != Render::Text && kind.render != Render::Empty) {
        outcome.notPrinted = kind.render == Render::None ? kind.reason : std::string(kNoProgram);
        return outcome;
    }
    switch (kind.render) {
    case Render::Empty:
        outcome.notPrinted = "the file is empty";
        return outcome;
    case Render::None:
        outcome.notPrinted = kind.reason;
        return outcome;
    case Render::AsIs: {
        // ClassifyFile gives AsIs to these two types alone, so what is not PDF is PostScript.
        const bool pdf = EqualsNoCase(kind.mime, "application/pdf");
        return Send(queue, job, job.path, pdf ? "application/pdf" : "application/postscript",
                    pdf ? CountPdfPages(job.path) : CountPostScriptPages(job.path));
    }
    case Render::Picture:
    case Render::Svg:
        return print_drawing::PrintPicturePage(queue, job.title, job.path, kind.render == Render::Svg);
    case Render::Text:
        return TextPages(queue, job);
    case Render::Html:
        // Drawn by us, never handed to LibreOffice, which would load the
        // pictures and styles an HTML file from mail names on the network.
        return HtmlPages(queue, job);
    case Render::Office:
        return Converted(queue, job, system);
    }
    return outcome;
}

// The handle's session, else one of its own on the named queue.
JobOutcome PrintOnQueue(const _tagJOBOPTIONS& options, PrinterHandle printer, const std::string& charset,
                        bool textOnly, const PrintSystem& system) {
    JobOutcome outcome;
    // Owns a session opened here until the print has returned; a session from the handle is
    // borrowed and stays open.
    std::unique_ptr<QueueSession> own;
    QueueSession* queue = printer ? printer->session : nullptr;
    if (!queue) {
        own = std::make_unique<QueueSession>();
        // The printer named in the options comes first, then the handle's name. With neither, an
        // empty name goes to Open.
        const std::string name = (options.printerName && *options.printerName) ? options.printerName
                                 : printer                                    ? printer->name
                                                                              : std::string();
        if (!own->Open(name)) {
            outcome.failure = own->Failure();
            return outcome;
        }
        queue = own.get();
    }
    AttachmentJob job;
    job.path = options.fileName;
    job.title = (options.documentName && *options.documentName) ? options.documentName : options.fileName;
    job.charset = charset;
    job.textOnly = textOnly;
    return PrintAttachmentFile(*queue, job, system);
}

int CountPdfPages(const std::string& path) {
    std::string bytes;
    bool truncated = false;
    // A count over part of a file would be too low, so a truncated read gives 0, the same as an
    // unreadable file.
    if (!ReadUpTo(path, kMaxCountedBytes, bytes, truncated) || truncated)
        return 0;
    int pages = 0;
    const std::string_view text(bytes);
    // Counts page objects by scanning the raw bytes, without parsing. "/Type /Page/Parent" and
    // "/Type/Page>>" each add one; "/Type /Pages", the page tree node, adds none because "s"
    // continues the name. White space between the two names may be absent or of any length.
    for (std::size_t at = text.find("/Type"); at != std::string_view::npos; at = text.find("/Type", at + 5)) {
        std::size_t i = at + 5;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        // When "/Type" ends the file, i equals the size, which compare accepts as an empty rest,
        // so nothing matches and nothing throws.
        if (text.compare(i, 5, "/Page") == 0 && (i + 5 >= text.size() || !IsNameChar(text[i + 5])))
            ++pages;
    }
    return pages;
}

int CountPostScriptPages(const std::string& path) {
    std::string bytes;
    bool truncated = false;
    if (!ReadUpTo(path, kMaxCountedBytes, bytes, truncated) || truncated)
        return 0;
    int pages = 0;
    // The last count wins: "(atend)" in the header defers it to the trailer.
    for (std::size_t at = bytes.find("%%Pages:"); at != std::string::npos; at = bytes.find("%%Pages:", at + 8)) {
        // The comment counts only at the start of a line, after either kind of line end or at the
        // very start of the file.
        if (at > 0 && bytes[at - 1] != '\n' && bytes[at - 1] != '\r')
            continue;
        std::size_t i = at + 8;
        while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t'))
            ++i;
        // A value that is not a number, such as "(atend)", leaves the count found so far. In
        // "%%Pages: 12 1" atoi stops at the space and gives 12.
        if (i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i])))
            pages = std::atoi(bytes.c_str() + i);
    }
    return pages;
}

}  // namespace print_internal

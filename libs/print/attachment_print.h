#pragma once
// An attachment file printed the one way the library prints it: PDF and
// PostScript as they are, pictures and text drawn by Qt, office documents
// (and HTML, when LibreOffice is there) converted to PDF by LibreOffice.
// Nothing of the file reaches the printer raw. Internal to the library.
#include <string>

#include "libs/print/job_options.h"
#include "libs/print/job_outcome.h"
#include "libs/print/print_system.h"
#include "libs/print/print_util.h"

namespace print_internal {

class QueueSession;

// The largest part of a text file read: far more than the text pages hold.
inline constexpr std::size_t kMaxTextBytes = 16 * 1024 * 1024;

struct AttachmentJob {
    std::string path;
    std::string title;    // the job's name
    std::string charset;  // of a text file, when the mail says it
    bool textOnly = false;  // print it only when it is text
};

// Prints the file on the queue as one job; LibreOffice runs through system.
JobOutcome PrintAttachmentFile(QueueSession& queue, const AttachmentJob& job, const PrintSystem& system);

// The attachment strategies' print: options' file on the session of the
// printer handle, else on the options' printer opened by name.
JobOutcome PrintOnQueue(const _tagJOBOPTIONS& options, PrinterHandle printer, const std::string& charset,
                        bool textOnly, const PrintSystem& system);

// The pages of a PDF file as its page objects count them; 0 when that
// cannot be told (compressed object streams, an unreadable file).
int CountPdfPages(const std::string& path);
// The pages a PostScript file's "%%Pages:" comment gives; 0 when none.
int CountPostScriptPages(const std::string& path);

}  // namespace print_internal

#pragma once
// What the printing library offers beside Print itself: its Qt application,
// the document types its shell strategy prints, and the plain text of HTML.
#include <cstdint>
#include <string>

// Drawing needs a Qt GUI application object in the process. The program
// should make its QApplication on the main thread before it prints; when the
// process has none, the library makes a QGuiApplication itself on the first
// print (on the "offscreen" platform when there is no display) and keeps it
// for the life of the process. False when a Qt application object exists that
// cannot draw (a plain QCoreApplication): nothing is then drawn.
bool EnsurePrintGuiApplication();

// Whether the attachment printer prints a document of this MIME type: page
// descriptions, the pictures Qt reads, text and HTML always, office
// documents only when LibreOffice is installed; signatures and encrypted
// parts never.
bool ShellPrintsMimeType(const char* mime, bool officeInstalled);

struct AttachmentKind {
    enum Kind { kEmpty, kPrintable, kNotPrintable };
    Kind kind = kEmpty;
    std::string mimeType;   // libmagic's type of the content ("" when unreadable)
    std::uint64_t size = 0;
    std::string reason;     // for kNotPrintable, as in Print::PieceReport::notPrinted
};
// What the attachment printer makes of this file, without printing.
// kEmpty: missing or 0 bytes. Honours PrintQVP (installed: it takes what it
// takes). Reads the file's start, and a picture's header.
AttachmentKind ClassifyAttachment(const char* path);

// The extension for a MIME type of a part that has no file name ("png" for
// image/png, "pdf", "txt" for text/plain, "htm" for text/html, "jpg",
// "eml" for message/rfc822 ...), from a small table, else /etc/mime.types;
// "bin" when unknown. Parameters and letter case are ignored; the result is
// plain lower-case letters, digits, '-', '+' and '_'.
std::string ExtensionForMimeType(const std::string& mimeType);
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

#pragma once
// What the printing library offers beside Print itself: its Qt application,
// the document types its shell strategy prints, and the plain text of HTML.
#include <string>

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

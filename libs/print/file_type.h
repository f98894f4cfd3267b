#pragma once
// What kind of document a file is, by its content (libmagic), and who can
// print it: the print server's own filters, or LibreOffice.
#include <string>
#include <vector>

namespace print_internal {

// The MIME type of the file's content; empty when the file cannot be read.
std::string FileMimeType(const char* path);

// Page descriptions and pictures that the print server converts itself.
bool IsServerPrintableType(const std::string& mime);
// Office documents (text, spreadsheet, slides, RTF, HTML).
bool IsOfficeType(const std::string& mime);

// Whether a queue takes a document of this type as it is. A raw queue passes
// bytes to the printer unchanged and lists every type, so it takes only the
// page descriptions printers read themselves (PDF, PostScript); any other
// queue takes what its document-format-supported lists.
bool QueueTakes(const std::string& mime, const std::vector<std::string>& formats, bool rawQueue);

// True for a queue without a driver of its own ("Local Raw Printer").
bool IsRawQueue(const std::string& makeAndModel);

// The extension after the last dot of the last path component is "txt"
// without regard to case.
bool HasTxtExtension(const char* path);

}  // namespace print_internal

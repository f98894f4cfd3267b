#pragma once
// What kind of document a file is, by its content (libmagic) and, where the
// content does not tell, its name; and how the library prints each kind.
#include <cstdint>
#include <string>
#include <string_view>

namespace print_internal {

// The MIME type of the file's content; empty when the file cannot be read.
std::string FileMimeType(const char* path);
// The character encoding libmagic sees in bytes ("utf-8", "iso-8859-1",
// "utf-16le", "unknown-8bit", "binary" ...); empty when it cannot tell.
std::string BufferEncoding(std::string_view bytes);

// Office documents (text, spreadsheet, slides, RTF, HTML).
bool IsOfficeType(const std::string& mime);

// The extension after the last dot of the last path component is "txt"
// without regard to case.
bool HasTxtExtension(const char* path);

// How a file reaches the printer.
enum class Render {
    None,     // not printed: reason says why
    Empty,    // missing, not a plain file, or 0 bytes
    AsIs,     // PDF or PostScript, sent as it is
    Picture,  // a raster picture drawn on one page
    Svg,      // a vector picture drawn on one page
    Text,     // text pages
    Html,     // drawn as HTML pages (never LibreOffice: it would load what the HTML names)
    Office,   // converted to PDF by LibreOffice
};

struct FileKind {
    Render render = Render::None;
    std::string mime;  // libmagic's type ("" when unreadable)
    uint64_t size = 0;
    std::string reason;
};

inline constexpr const char* kNoProgram = "no program prints this kind of file";
inline constexpr const char* kPictureUnreadable = "the picture cannot be read";

// What the library makes of the file, the outside viewer aside; office
// documents only when officeInstalled. Reads at most the first 64 KiB and
// a picture's header; with decodePictures a raster picture is decoded (at
// a small size) to be sure that it reads, as printing it would find out.
FileKind ClassifyFile(const char* path, bool officeInstalled, bool decodePictures = false);

}  // namespace print_internal

#pragma once
// The text layout of the printed message, free of any printer: the cover
// sheet text, the cut of body lines for it, the text pages and the geometry
// of the cover sheet.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace print_layout {

inline constexpr std::size_t kCoverPieces = 15;
inline constexpr std::size_t kCoverWidth = 45;
inline constexpr std::size_t kHeaderLimit = 128;
inline constexpr std::size_t kLinesPerPage = 45;
inline constexpr std::size_t kCoverTitleLimit = 30;
// HTML text pages of one piece: more than any letter needs, and a bound on
// what a hostile layout (huge margins, endless empty blocks) can cost.
inline constexpr int kMaxHtmlPages = 500;

// One piece of a body line and where the next piece starts.
struct LinePiece {
    std::string_view text;
    std::size_t next = 0;
};

// The piece of at most width characters (UTF-8 sequences, never split) that
// starts at byte p: up to the first line feed in the window (the next piece
// starts after it); else, when the window is full, up to its last space (the
// next starts after the space); else the whole window.
LinePiece CutLine(std::string_view body, std::size_t p, std::size_t width = kCoverWidth);

// The header texts of a message; null for none.
struct CoverHeaders {
    const char* date = nullptr;
    const char* from = nullptr;
    const char* to = nullptr;
    const char* cc = nullptr;
    const char* bcc = nullptr;
    const char* subject = nullptr;
};

// The cover sheet text: the header lines (values cut to 128 bytes), a blank
// line pair, then up to 15 pieces of the body. fullMessageInCover becomes 1
// when the pieces hold the whole body, else 0.
std::string BuildCoverSheetText(const CoverHeaders& headers, std::string_view body, int32_t& fullMessageInCover);

// The body in pages of linesPerPage lines; a line ends after a line feed and
// a last line without one counts. No pages for an empty body. The pages are
// views into body.
std::vector<std::string_view> PaginateBody(std::string_view body, std::size_t linesPerPage = kLinesPerPage);

// Text as it is drawn: CR before LF (and a lone CR) dropped, tabs expanded
// to stops of 8 characters.
std::string DrawableText(std::string_view text);

struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The cover sheet's geometry for a printable area of width x height device
// units: the frame, the y of the rule, the title box and the text box.
struct CoverGeometry {
    Box frame;
    int ruleY = 0;
    Box title;
    Box text;
};
CoverGeometry ComputeCoverGeometry(int width, int height);

// The text pages' rectangle: 10 % to 90 % of the printable area.
Box TextPageBox(int width, int height);

}  // namespace print_layout

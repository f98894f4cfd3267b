/*
 * Turns a message into text and boxes ready for drawing, with no printer or Qt involved. The cover
 * text is built from the headers and from body pieces that CutLine takes one after another, each
 * starting where the last one said. PaginateBody and DrawableText walk a whole text on their own,
 * and the geometry functions take fractions of the printable area. CutLine and DrawableText share
 * SequenceLength, so both count UTF-8 characters rather than bytes.
 */
#include "libs/print/page_layout.h"

#include <cstring>

#include "platform/text/text.h"

namespace print_layout {
namespace {

// Bytes of the UTF-8 sequence at i; a byte that starts no valid sequence
// counts as one character of its own.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    // Lead bytes 0xC0, 0xC1 and 0xF5 upwards never occur in valid UTF-8, so they stay at length 1,
    // as do stray continuation bytes.
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4;
    // A sequence cut off by the end of the text counts byte by byte, which also keeps the loop
    // below inside the text.
    if (i + n > text.size())
        return 1;
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 1;
    }
    return n;
}

// Rounds towards zero: an eighth of 1001 is 125.
int Part(int whole, double fraction) {
    return static_cast<int>(static_cast<double>(whole) * fraction);
}

void AddHeader(std::string& text, const char* label, const char* value) {
    if (!value)
        return;
    text += label;
    text += CutText(value, kHeaderLimit);
    text += '\n';
}

}  // namespace

// With a width of at least 1 and p inside the body, next is always greater than p, which is what
// lets a caller loop until the end. A width of 0 would give p back unchanged.
LinePiece CutLine(std::string_view body, std::size_t p, std::size_t width) {
    if (p >= body.size())
        return {std::string_view(), body.size()};
    std::size_t i = p;
    std::size_t chars = 0;
    std::size_t lastSpace = std::string_view::npos;
    while (chars < width && i < body.size()) {
        char c = body[i];
        if (c == '\n')
            return {body.substr(p, i - p), i + 1};
        if (c == ' ')
            lastSpace = i;
        i += SequenceLength(body, i);
        ++chars;
    }
    // "hello world" at width 8 fills the window with "hello wo"; the last space is at 5, so the
    // piece is "hello" and the next one starts at 6, with "world".
    if (chars == width && lastSpace != std::string_view::npos)
        return {body.substr(p, lastSpace - p), lastSpace + 1};
    return {body.substr(p, i - p), i};
}

std::string BuildCoverSheetText(const CoverHeaders& headers, std::string_view body, int32_t& fullMessageInCover) {
    std::string text;
    // Room for six headers of 128 bytes plus 10 for the longest label and its line feed, the two
    // blank lines, and 15 pieces of 45 characters at up to 4 bytes each: 828 + 2 + 2715 = 3545
    // bytes.
    text.reserve(6 * (kHeaderLimit + 10) + 2 + kCoverPieces * (kCoverWidth * 4 + 1));
    AddHeader(text, "Date: ", headers.date);
    AddHeader(text, "From: ", headers.from);
    AddHeader(text, "To: ", headers.to);
    AddHeader(text, "Cc: ", headers.cc);
    AddHeader(text, "Bcc: ", headers.bcc);
    AddHeader(text, "Subject: ", headers.subject);
    text += "\n\n";

    std::size_t p = 0;
    for (std::size_t taken = 0; taken < kCoverPieces && p < body.size(); ++taken) {
        LinePiece piece = CutLine(body, p, kCoverWidth);
        // A line feed right at p gives an empty piece: nothing shows, but it
        // counts as one of the pieces.
        if (!piece.text.empty()) {
            text += piece.text;
            text += '\n';
        }
        p = piece.next;
    }
    // An empty body counts as wholly on the cover, since p and the size are both 0.
    fullMessageInCover = p >= body.size() ? 1 : 0;
    return text;
}

std::vector<std::string_view> PaginateBody(std::string_view body, std::size_t linesPerPage) {
    std::vector<std::string_view> pages;
    // Zero lines would never move pos forward, and the loop below would not end.
    if (linesPerPage == 0)
        linesPerPage = 1;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t pos = start;
        // 100 lines at 45 a page give pages of 45, 45 and 10 lines; joined together, the views are
        // the body again, line feeds included.
        for (std::size_t lines = 0; lines < linesPerPage && pos < body.size(); ++lines) {
            const void* feed = std::memchr(body.data() + pos, '\n', body.size() - pos);
            pos = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - body.data()) + 1 : body.size();
        }
        pages.push_back(body.substr(start, pos - start));
        start = pos;
    }
    return pages;
}

std::string DrawableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '\r') {
            // CR LF is one line end; a CR alone ends a line as well.
            if (i + 1 >= text.size() || text[i + 1] != '\n') {
                out += '\n';
                column = 0;
            }
            ++i;
            continue;
        }
        if (c == '\n') {
            out += '\n';
            column = 0;
            ++i;
            continue;
        }
        if (c == '\t') {
            // A tab reaches the next multiple of 8: after "ab" the column is 2 and 6 spaces
            // follow, while at column 8 it adds a full 8.
            std::size_t spaces = 8 - column % 8;
            out.append(spaces, ' ');
            column += spaces;
            ++i;
            continue;
        }
        std::size_t n = SequenceLength(text, i);
        out.append(text.substr(i, n));
        ++column;
        i += n;
    }
    return out;
}

// For 8000 x 10000 the frame is 1000, 1250 to 7000, 7500 with the rule at 2500. dx is then 600 and
// dy 125, so the title box is 1600, 1375 to 6400, 2375 and the text box 1600, 2975 to 6400, 6900.
CoverGeometry ComputeCoverGeometry(int width, int height) {
    CoverGeometry g;
    g.frame = {Part(width, 0.125), Part(height, 0.125), Part(width, 0.875), Part(height, 0.75)};
    g.ruleY = Part(height, 0.25);
    int dx = (g.frame.right - g.frame.left) / 10;
    int dy = (g.ruleY - g.frame.top) / 10;
    g.title = {g.frame.left + dx, g.frame.top + dy, g.frame.right - dx, g.ruleY - dy};
    g.text = {g.frame.left + dx, g.ruleY - dy + dx, g.frame.right - dx, g.frame.bottom - dx};
    return g;
}

Box TextPageBox(int width, int height) {
    return {Part(width, 0.1), Part(height, 0.1), Part(width, 0.9), Part(height, 0.9)};
}

}  // namespace print_layout

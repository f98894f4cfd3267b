#pragma once
// HTML read without Qt: its text by a plain scan, and whether Qt's HTML
// engine can be given it at a bounded cost. Internal to the library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace print_html {

// HTML above this size is never given to Qt: its parser keeps a large node
// per tag (about 1 KB), so a bloated mail (pictures inlined as data: URLs)
// would cost hundreds of megabytes.
inline constexpr std::size_t kMaxHtmlBytes = 2 * 1024 * 1024;

// What Qt's HTML import and layout may cost, in units of about one byte of
// plain paragraphs (2 MiB of them lay out in about a second).
inline constexpr uint64_t kLayoutBudget = 24u * 1024 * 1024;

// The estimated cost of laying html out with Qt, found in one linear scan.
// Qt's engine is not linear in everything: each level of nested tables
// doubles the work on what lies inside (thirty levels in one kilobyte never
// finish), a table's cost follows its grid (colspan x rows), and the import
// of images, list items and distinct font families grows with their square,
// the line breaking of one long word with its square too. Saturates instead
// of overflowing.
uint64_t LayoutCost(std::string_view html);

// Whether html is given to Qt at all: no larger than kMaxHtmlBytes and
// within kLayoutBudget. Other HTML is read by StripTags and prints as plain
// text pages.
bool FitsLayoutBudget(std::string_view html);

// The text of HTML by a plain scan, in one pass and in bounded memory:
// tags and comments dropped, script and style contents skipped, common and
// numeric entities decoded, runs of blanks as one space, block tags as line
// ends. Not cleaned up (see CleanPlainText).
std::string StripTags(std::string_view html);

// Plain text as it is printed: no object or frame markers, no blanks at
// line ends, at most one empty line in a row, none at the start or the end,
// and a line feed at the end unless empty.
std::string CleanPlainText(std::string_view text);

}  // namespace print_html

#pragma once
// Drawing the cover sheet, text pages and picture pages for a queue: drawn
// into a PDF with Qt and sent to the queue as one job. Internal to the
// library.
#include <string>
#include <string_view>

#include "libs/print/job_outcome.h"

class QPainter;
class QPdfWriter;
class QString;

namespace print_internal {
class QueueSession;
}

namespace print_drawing {

// Text pages of one piece: more than any letter needs, and a bound on what
// a huge attachment can cost in time and paper.
inline constexpr int kMaxTextPages = 500;
// The smallest size the cover text shrinks to so that it fits its box.
inline constexpr int kMinCoverPoints = 6;

// One page: the frame, the rule, the title "Vellumo" and the cover text
// (UTF-8), each line wrapped inside the text box, in a smaller font when
// the text would not fit it otherwise. One job named docName.
print_internal::JobOutcome PrintCoverPage(print_internal::QueueSession& queue, const std::string& docName,
                                          std::string_view coverText);

// text (UTF-8) as pages of 45 drawn lines inside 10 %..90 % of the
// printable area, one job named docName; see TextFlow for the lines. At
// most kMaxTextPages pages: the last one then says that the rest is not
// printed, as it does when truncated says that text is only the start of
// what there is. An empty text gives no job.
print_internal::JobOutcome PrintTextPages(print_internal::QueueSession& queue, const std::string& docName,
                                          std::string_view text, bool truncated = false);

// The drawing behind the two above, on a painter begun on writer: the
// cover page of text (made by DrawableText), and the text pages; each gives
// the pages drawn, -1 when a page could not be started.
int DrawCover(QPainter& painter, QPdfWriter& writer, const QString& text);
int DrawTextPages(QPainter& painter, QPdfWriter& writer, const QString& text, bool truncated);

}  // namespace print_drawing

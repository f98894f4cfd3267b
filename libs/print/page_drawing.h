#pragma once
// Drawing the cover sheet and the text pages for a named printer: drawn
// into a PDF with Qt and sent to the queue as one job.
#include <string>
#include <string_view>
#include <vector>

namespace print_drawing {

// One page: the frame, the rule, the title "Vellumo" and the cover text, as
// one job named docName. False when nothing could be printed (no such queue,
// no print server, no GUI application).
bool PrintCoverPage(const std::string& queue, const std::string& docName, const std::string& coverText);

// One job named docName with one page per entry. No pages: no job, true.
bool PrintTextPages(const std::string& queue, const std::string& docName,
                    const std::vector<std::string_view>& pages);

}  // namespace print_drawing

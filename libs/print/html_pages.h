#pragma once
// HTML text pages, free of Qt types. Internal to the library.
#include <map>
#include <string>

#include "libs/print/html_text.h"
#include "libs/print/job_outcome.h"

namespace print_internal {
class QueueSession;
}

namespace print_html {

// How many images of html resolve to one of images (Content-ID -> image
// file) and load. 0 for HTML that is not laid out (FitsLayoutBudget).
int ResolvedImageCount(const std::string& html, const std::map<std::string, std::string>& images);

// html laid out as pages on the queue's paper (the text area of the plain
// text pages), at most print_layout::kMaxHtmlPages of them, sent as one job
// named docName. No job when the HTML shows neither text nor an image, nor
// for HTML outside FitsLayoutBudget (then failure says so).
print_internal::JobOutcome PrintHtmlPages(print_internal::QueueSession& queue, const std::string& docName,
                                          const std::string& html, const std::map<std::string, std::string>& images);

}  // namespace print_html

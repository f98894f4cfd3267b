#pragma once
// Pages drawn with Qt for a queue: drawn into a private PDF set up like the
// queue's paper and sent to it as one job. Internal to the library.
#include <functional>
#include <string>

#include "libs/print/job_outcome.h"

class QPainter;
class QPdfWriter;

namespace print_internal {
class QueueSession;
}

namespace print_drawing {

// Lets draw fill the pages (painter is begun on writer; draw starts further
// pages with writer.newPage()) and sends them as one PDF job named docName.
// draw gives the number of pages it drew, 0 when there is nothing to print
// (then no job is sent), or -1 when drawing failed. Nothing is drawn for a
// queue that would not print now (stopped, or taking no jobs).
print_internal::JobOutcome DrawAndSend(print_internal::QueueSession& queue, const std::string& docName,
                                       const std::function<int(QPainter&, QPdfWriter&)>& draw);

}  // namespace print_drawing

#pragma once
// Pages drawn with Qt for a named queue: drawn into a private PDF set up like
// the queue's paper and sent to it as one job. Internal to the library.
#include <functional>
#include <string>

class QPainter;
class QPdfWriter;

namespace print_drawing {

// Opens the queue, lets draw fill the pages (painter is begun on writer; draw
// starts further pages with writer.newPage()) and sends them as one PDF job
// named docName. False when any step fails or draw gives false: then nothing
// is printed (no such queue, no print server, no GUI application).
bool DrawAndSend(const std::string& queue, const std::string& docName,
                 const std::function<bool(QPainter&, QPdfWriter&)>& draw);

}  // namespace print_drawing

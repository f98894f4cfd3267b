#pragma once
// A picture attachment drawn on one page. Internal to the library.
#include <string>

#include "libs/print/job_outcome.h"

namespace print_internal {
class QueueSession;
}

namespace print_drawing {

// The largest SVG file read: its parse and drawing stay bounded.
inline constexpr long long kMaxSvgBytes = 8 * 1024 * 1024;
// Pictures are decoded at no more pixels than this many per inch of paper.
inline constexpr int kPictureDpi = 300;

// Whether Qt can read the picture: an SVG's whole drawing; a raster
// picture's header, and with decode the picture itself (decoded small).
// Safe on any thread.
bool PictureReadable(const std::string& path, bool svg, bool decode);

// The picture scaled to fit the printable area, centred, its proportions
// kept, a JPEG turned as its EXIF orientation says; one job named docName.
// notPrinted is set when the picture cannot be read. An SVG draws as
// vectors and loads nothing it names (other files, the network).
print_internal::JobOutcome PrintPicturePage(print_internal::QueueSession& queue, const std::string& docName,
                                            const std::string& path, bool svg);

}  // namespace print_drawing

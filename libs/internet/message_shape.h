#pragma once
// How much MIME structure a message text carries, measured in one pass over
// its lines before any parser sees it: one message must cost neither
// unbounded memory nor unbounded time.
#include <cstddef>
#include <string_view>

namespace mail_limits {

inline constexpr std::size_t kMaxParts = 10000;         // body parts, counted by their boundary lines
inline constexpr std::size_t kMaxHeaderFields = 10000;  // fields of every header block together
inline constexpr std::size_t kMaxNesting = 64;          // multiparts inside multiparts

struct MessageShape {
    bool overLimits = false;
    // Where the top header block ends when it holds no more fields than the
    // limit; else where its kMaxHeaderFields-th field ends.
    std::size_t keptHeaderEnd = 0;
};

// Stops as soon as a limit is passed.
MessageShape MeasureShape(std::string_view text);

}  // namespace mail_limits

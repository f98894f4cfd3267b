/*
 * Counts header fields, parts and nested multiparts in one pass over the lines, without building a
 * tree, so that CMessage::Parse can hold back a costly text before GMime reads it. The scan
 * alternates between header blocks and bodies: a blank line ends a block, and a boundary line of
 * an open multipart starts the next. It stops at the first limit passed or once no multipart is
 * open.
 */
#include "libs/internet/message_shape.h"

#include <string>
#include <vector>

namespace mail_limits {
namespace {

// Only text is folded, so prefix must be given in lower case.
bool StartsNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::size_t FindNoCase(std::string_view text, std::string_view lower) {
    for (std::size_t i = 0; i + lower.size() <= text.size(); ++i)
        if (StartsNoCase(text.substr(i), lower))
            return i;
    return std::string_view::npos;
}

// The boundary parameter of a Content-Type field text, when it declares a
// multipart; empty otherwise.
std::string MultipartBoundary(std::string_view field) {
    if (FindNoCase(field, "multipart/") == std::string_view::npos)
        return {};
    const std::size_t at = FindNoCase(field, "boundary=");
    if (at == std::string_view::npos)
        return {};
    // 9 is the length of "boundary=". A quoted value runs to the next quote, or to the end when
    // there is none, so it may hold blanks; a bare one stops at a semicolon, blank or line break.
    std::string_view rest = field.substr(at + 9);
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        return std::string(rest.substr(0, rest.find('"')));
    }
    const std::size_t end = rest.find_first_of("; \t\r\n");
    return std::string(rest.substr(0, end));
}

}  // namespace

MessageShape MeasureShape(std::string_view text) {
    MessageShape shape;
    std::size_t fields = 0;
    std::size_t parts = 0;
    bool top = true;
    bool inHeaders = true;
    std::string contentType;      // the Content-Type field of the header block at hand
    bool inContentType = false;
    std::vector<std::string> open;  // boundaries of the multiparts we are in
    std::string declared;           // of the header block at hand

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(pos, next - pos);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);

        if (inHeaders) {
            if (line.empty()) {
                // Here Content-Type was the last field of the block; had another field followed,
                // declared would already be set.
                if (inContentType)
                    declared = MultipartBoundary(contentType);
                if (!declared.empty()) {
                    open.push_back(declared);
                    if (open.size() > kMaxNesting) {
                        shape.overLimits = true;
                        return shape;
                    }
                }
                // pos is the start of the blank line, so the kept header leaves it out.
                if (top)
                    shape.keptHeaderEnd = pos;
                top = false;
                inHeaders = false;
                inContentType = false;
                contentType.clear();
                declared.clear();
                // A message that is no multipart has nothing more to count.
                if (open.empty())
                    return shape;
            } else if (line.front() == ' ' || line.front() == '\t') {
                // The cap keeps endless folded lines from growing the string; the last one added
                // may still pass 4096.
                if (inContentType && contentType.size() < 4096)
                    contentType.append(line);
            } else {
                if (inContentType)
                    declared = MultipartBoundary(contentType);
                inContentType = StartsNoCase(line, "content-type:");
                contentType = inContentType ? std::string(line) : std::string();
                // fields runs on over the header blocks of all parts. In the top block the cut
                // falls before the field that is too many, so kMaxHeaderFields whole ones stay.
                if (++fields > kMaxHeaderFields) {
                    if (top)
                        shape.keptHeaderEnd = pos;
                    shape.overLimits = true;
                    return shape;
                }
            }
        } else if (line.size() >= 2 && line[0] == '-' && line[1] == '-') {
            const std::string_view mark = line.substr(2);
            // Going from the innermost outwards lets an outer boundary end inner multiparts that
            // were never closed. With a and b open, "--b--" leaves a, "--a" drops b and starts a
            // new part, and "--a--" leaves none.
            for (std::size_t i = open.size(); i-- > 0;) {
                const std::string& boundary = open[i];
                if (mark.size() < boundary.size() || mark.compare(0, boundary.size(), boundary) != 0)
                    continue;
                const bool closing = mark.substr(boundary.size()).rfind("--", 0) == 0;
                open.resize(closing ? i : i + 1);
                if (!closing) {
                    if (++parts > kMaxParts) {
                        shape.overLimits = true;
                        return shape;
                    }
                    inHeaders = true;
                }
                break;
            }
            if (open.empty())
                return shape;
        }
        pos = next;
    }
    // The text ended inside the top block without a blank line, so all of it is header.
    if (top)
        shape.keptHeaderEnd = text.size();
    return shape;
}

}  // namespace mail_limits

/*
 * Tells a message's HTML text from its attachments and collects the Content-IDs that such text
 * links to. ReferencedContentIds cuts each link at the first byte EndsLink accepts, decodes it and
 * only then strips brackets; the set folds repeated links into one id. No state is kept between
 * calls.
 */
#include "app/retrieval/html_parts.h"

#include "libs/internet/multipart_message.h"
#include "platform/text/text.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without two hex digits after it a '%' is copied as it stands. Decoding is a single pass:
        // "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool EndsLink(char c) {
    return c == '"' || c == '\'' || c == '>' || c == ')' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool IsHtmlText(const MultipartBodyPart& part) {
    return EqualsNoCase(part.TypeStr(), "text") && EqualsNoCase(part.SubtypeStr(), "html") &&
           part.TypeNameParam().empty() && part.ContentDispositionFileName().empty() &&
           !EqualsNoCase(part.ContentDisposition(), "attachment");
}

std::set<std::string> ReferencedContentIds(std::string_view html) {
    std::set<std::string> ids;
    std::size_t at = 0;
    while (true) {
        const std::optional<std::size_t> found = FindNoCase(html.substr(at), "cid:");
        if (!found)
            break;
        std::size_t start = at + *found + 4;
        std::size_t end = start;
        while (end < html.size() && !EndsLink(html[end]))
            ++end;
        std::string id = PercentDecoded(html.substr(start, end - start));
        if (!id.empty() && id.front() == '<')
            id.erase(0, 1);
        // A bare '>' would have ended the link, so one found here was written as "%3E".
        if (!id.empty() && id.back() == '>')
            id.pop_back();
        if (!id.empty())
            ids.insert(id);
        // end lies at least four bytes beyond the old position, so each round moves forward.
        at = end;
    }
    return ids;
}

#include "libs/internet/address.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Walks a text and calls visit(index, top_level) for every character that
// is outside quotes, comments and angle brackets (top_level true) or inside
// them (false). Backslash escapes inside quotes and comments are honoured.
template <class Visit>
void Scan(std::string_view text, Visit visit) {
    bool quoted = false;
    int comment = 0;
    bool angle = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((quoted || comment > 0) && c == '\\') {
            visit(i, false);
            if (i + 1 < text.size()) visit(++i, false);
            continue;
        }
        if (quoted) {
            if (c == '"') quoted = false;
            visit(i, false);
        } else if (comment > 0) {
            if (c == '(') ++comment;
            if (c == ')') --comment;
            visit(i, false);
        } else if (angle) {
            if (c == '>') angle = false;
            visit(i, false);
        } else if (c == '"') {
            quoted = true;
            visit(i, false);
        } else if (c == '(') {
            comment = 1;
            visit(i, false);
        } else if (c == '<') {
            angle = true;
            visit(i, false);
        } else {
            visit(i, true);
        }
    }
}

// The address inside one piece.
CString AddressOf(std::string_view piece) {
    // A group name before a top-level colon is not part of the address.
    std::size_t start = 0;
    Scan(piece, [&](std::size_t i, bool top) {
        if (top && piece[i] == ':') start = i + 1;
    });
    piece = Trim(piece.substr(start));

    std::size_t open = std::string_view::npos, close = std::string_view::npos;
    Scan(piece, [&](std::size_t i, bool) {
        if (piece[i] == '<' && open == std::string_view::npos) open = i;
        if (piece[i] == '>' && open != std::string_view::npos && close == std::string_view::npos) close = i;
    });
    if (open != std::string_view::npos) {
        std::string_view inner = piece.substr(open + 1, (close == std::string_view::npos ? piece.size() : close) - open - 1);
        // An old source route ("@relay:user@host") is dropped.
        std::size_t colon = inner.rfind(':');
        if (!inner.empty() && inner.front() == '@' && colon != std::string_view::npos) inner = inner.substr(colon + 1);
        return CString(Trim(inner));
    }

    // No angle brackets: leave out comments, take the word holding "@".
    CString plain;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        char c = piece[i];
        if (quoted) {
            plain += c;
            if (c == '\\' && i + 1 < piece.size()) plain += piece[++i];
            else if (c == '"') quoted = false;
        } else if (depth > 0) {
            if (c == '\\') ++i;
            else if (c == '(') ++depth;
            else if (c == ')') --depth;
        } else if (c == '(') {
            depth = 1;
        } else {
            if (c == '"') quoted = true;
            plain += c;
        }
    }
    std::vector<std::string_view> words;
    std::string_view rest = plain;
    std::size_t word_start = 0;
    bool in_quote = false;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] == '"') in_quote = !in_quote;
        if (i == rest.size() || (!in_quote && IsBlank(rest[i]))) {
            if (i > word_start) words.push_back(rest.substr(word_start, i - word_start));
            word_start = i + 1;
        }
    }
    for (std::string_view w : words)
        if (w.find('@') != std::string_view::npos) return CString(w);
    return CString(Trim(rest));
}

}  // namespace

std::vector<CString> SplitAddresses(std::string_view text) {
    // Each piece with the separator that ends it (none for the last).
    struct Span {
        std::size_t begin, end;
        char separator;
    };
    std::vector<Span> spans;
    std::size_t start = 0;
    Scan(text, [&](std::size_t i, bool top) {
        if (top && (text[i] == ',' || text[i] == ';')) {
            spans.push_back({start, i, text[i]});
            start = i + 1;
        }
    });
    spans.push_back({start, text.size(), '\0'});

    // "Doe, John <jd@example.org>": a piece with neither "@" nor angle
    // brackets before a comma is the start of the next one's display name,
    // not an address. A semicolon ends a group, never a name.
    std::vector<CString> pieces;
    std::size_t from = std::string_view::npos;
    for (const Span& span : spans) {
        if (from == std::string_view::npos) from = span.begin;
        const std::string_view own = text.substr(span.begin, span.end - span.begin);
        const bool address = own.find('@') != std::string_view::npos || own.find('<') != std::string_view::npos;
        if (!address && span.separator == ',' && !Trim(own).empty()) continue;
        std::string_view piece = Trim(text.substr(from, span.end - from));
        if (!piece.empty()) pieces.emplace_back(piece);
        from = std::string_view::npos;
    }
    return pieces;
}

std::vector<CString> MailboxAddresses(std::string_view text) {
    std::vector<CString> out;
    for (const CString& piece : SplitAddresses(text)) {
        CString address = AddressOf(piece);
        if (!address.empty()) out.push_back(std::move(address));
    }
    return out;
}

CString BareAddress(std::string_view text) {
    std::vector<CString> all = MailboxAddresses(text);
    return all.empty() ? CString() : all.front();
}

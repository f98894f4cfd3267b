/*
 * Scans HTML by hand, in single forward passes and without building a tree, to estimate what
 * laying it out would cost and to reduce it to plain text. The estimate and the tag stripper share
 * one markup reader, so both agree on where a tag, a comment or a script ends. The budget check
 * belongs before the HTML is given to a Qt document; text that fails it can still go through the
 * tag stripper, whose work stays simple. The final cleanup takes the stripper's output as well as
 * Qt's own plain text. Nothing is kept between calls.
 */
#include "libs/print/html_text.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "platform/text/text.h"

namespace print_html {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// ASCII letters and digits only, so "h1" is one name while a hyphen ends it: "<my-tag>" has the
// name "my" and the rest counts as attributes.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Tags that end a line of text.
bool BreaksLine(std::string_view tag) {
    // Compared exactly, so the caller passes a lower-case name, as ReadMarkup gives.
    static const char* const kTags[] = {"br",    "p",   "div", "tr",  "li",         "h1",      "h2",      "h3",
                                        "h4",    "h5",  "h6",  "ul",  "ol",         "dl",      "dt",      "dd",
                                        "table", "pre", "hr",  "title", "blockquote", "address", "section",
                                        "article", "header", "footer"};
    return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

void AppendUtf8(std::string& out, uint32_t code) {
    // Zero, surrogate halves and codes beyond Unicode have no valid UTF-8 form here; U+FFFD takes
    // their place, so the output stays well-formed.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The character of an entity's name (between & and ;); 0 when unknown.
uint32_t NamedEntity(std::string_view name) {
    struct Entity {
        const char* name;
        uint32_t code;
    };
    // Names are matched with their case, since "Auml" and "auml" are different letters. "nbsp"
    // gives an ordinary blank. No entry may have the code 0, which means unknown.
    static const Entity kEntities[] = {
        {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
        {"nbsp", ' '},      {"copy", 0xA9},     {"reg", 0xAE},      {"euro", 0x20AC},   {"pound", 0xA3},
        {"ndash", 0x2013},  {"mdash", 0x2014},  {"hellip", 0x2026}, {"lsquo", 0x2018},  {"rsquo", 0x2019},
        {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"laquo", 0xAB},    {"raquo", 0xBB},    {"bull", 0x2022},
        {"agrave", 0xE0},   {"aacute", 0xE1},   {"acirc", 0xE2},    {"auml", 0xE4},     {"ccedil", 0xE7},
        {"egrave", 0xE8},   {"eacute", 0xE9},   {"ecirc", 0xEA},    {"euml", 0xEB},     {"icirc", 0xEE},
        {"iuml", 0xEF},     {"ocirc", 0xF4},    {"ouml", 0xF6},     {"ugrave", 0xF9},   {"uacute", 0xFA},
        {"ucirc", 0xFB},    {"uuml", 0xFC},     {"szlig", 0xDF},    {"Auml", 0xC4},     {"Ouml", 0xD6},
        {"Uuml", 0xDC},     {"Eacute", 0xC9},   {"ntilde", 0xF1},   {"Ntilde", 0xD1},
    };
    for (const Entity& entity : kEntities) {
        if (name == entity.name)
            return entity.code;
    }
    return 0;
}

// Decodes the entity at html[i] ('&') into out; gives where the text goes
// on. An entity it does not know stays as written.
std::size_t DecodeEntity(std::string_view html, std::size_t i, std::string& out) {
    // Counted from the "&" to the ";", so a name has at most 11 characters. A stray "&" in running
    // text is thus not paired with a semicolon far behind it.
    constexpr std::size_t kLongest = 12;
    std::size_t semicolon = html.find(';', i + 1);
    if (semicolon == std::string_view::npos || semicolon - i > kLongest) {
        // Only the "&" is consumed; the characters after it are then read as ordinary text, so
        // nothing is lost.
        out += '&';
        return i + 1;
    }
    std::string_view name = html.substr(i + 1, semicolon - i - 1);
    uint32_t code = 0;
    if (name.size() > 1 && name[0] == '#') {
        bool hex = name[1] == 'x' || name[1] == 'X';
        std::string_view digits = name.substr(hex ? 2 : 1);
        for (char c : digits) {
            int value = -1;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            // Testing before the multiplication keeps code small enough for 32 bits: at most
            // 0x10FFFF * 16 + 15. The marker 0xFFFFFFFF can therefore never be a number that was
            // really read.
            if (value < 0 || code > 0x10FFFF) {
                code = 0xFFFFFFFF;
                break;
            }
            code = code * (hex ? 16 : 10) + static_cast<uint32_t>(value);
        }
        if (digits.empty() || code == 0xFFFFFFFF) {
            out += '&';
            return i + 1;
        }
        // A number that was read but names no character, such as "&#0;", comes out as U+FFFD
        // rather than as written.
        AppendUtf8(out, code);
        return semicolon + 1;
    }
    code = NamedEntity(name);
    if (code == 0) {
        out += '&';
        return i + 1;
    }
    AppendUtf8(out, code);
    return semicolon + 1;
}

// One piece of markup: a tag or a comment.
struct Markup {
    std::string name;  // lower case; "!" for comments and declarations
    bool closing = false;
    // A view into the scanned HTML, valid only as long as that text lives.
    std::string_view attributes;
    std::size_t end = 0;  // where the text goes on
};

// Reads the markup at html[i] ('<'). Nothing when the "<" opens none: then
// it is text. Quoted attribute values may hold ">"; markup that never closes
// runs to the end of the text.
std::optional<Markup> ReadMarkup(std::string_view html, std::size_t i) {
    Markup markup;
    // Comments are handled first because they may hold ">" and quotes; only "-->" ends them.
    if (html.compare(i, 4, "<!--") == 0) {
        std::size_t close = html.find("-->", i + 4);
        markup.name = "!";
        markup.end = close == std::string_view::npos ? html.size() : close + 3;
        return markup;
    }
    std::size_t j = i + 1;
    markup.closing = j < html.size() && html[j] == '/';
    if (markup.closing)
        ++j;
    std::size_t nameStart = j;
    while (j < html.size() && IsNameChar(html[j]))
        ++j;
    markup.name = AsciiLowered(html.substr(nameStart, j - nameStart));
    // A "<" before a blank or a digitless sign, as in "a < b", is text, and so is "</>".
    // Declarations such as "<!DOCTYPE html>" and "<?xml ...>" go on under the name "!".
    if (markup.name.empty()) {
        if (j >= html.size() || (html[j] != '!' && html[j] != '?'))
            return std::nullopt;
        markup.name = "!";
    }
    std::size_t attributesStart = j;
    // A quote opens a value only when the last non-blank character was "=". In title="x > y" the
    // ">" is therefore skipped, while the apostrophe in title=it's does not swallow the text
    // behind the tag.
    char quote = 0;
    char previous = 0;
    for (; j < html.size(); ++j) {
        char c = html[j];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if ((c == '"' || c == '\'') && previous == '=') {
            quote = c;
        } else if (c == '>') {
            break;
        }
        if (!IsBlank(c))
            previous = c;
    }
    markup.attributes = html.substr(attributesStart, j - attributesStart);
    markup.end = j < html.size() ? j + 1 : html.size();
    return markup;
}

// Script and style contents are not markup: they run to their closing tag.
bool HoldsRawText(const Markup& markup) {
    // A stray closing tag must not count, or the text after it would be skipped as if it were
    // script.
    return !markup.closing && (markup.name == "script" || markup.name == "style");
}

// Gives the place of the closing tag itself, not the place behind it, so the caller's loop reads
// that tag next as ordinary markup. FindNoCase counts from markup.end, which is why that is added
// back.
std::size_t RawTextEnd(std::string_view html, const Markup& markup) {
    std::optional<std::size_t> close = FindNoCase(html.substr(markup.end), "</" + markup.name);
    return close ? markup.end + *close : html.size();
}

// The value of an attribute (name=value, quoted or not); empty when absent.
std::string_view AttributeValue(std::string_view attributes, std::string_view name) {
    std::size_t from = 0;
    while (std::optional<std::size_t> at = FindNoCase(attributes.substr(from), name)) {
        std::size_t p = from + *at;
        from = p + name.size();
        // The name must follow a blank and be followed by "=", so looking for "style" passes over
        // "data-style=". Since from has already moved past the match, each further search starts
        // later and the loop ends.
        if (p > 0 && !IsBlank(attributes[p - 1]))
            continue;
        std::size_t q = from;
        while (q < attributes.size() && IsBlank(attributes[q]))
            ++q;
        if (q >= attributes.size() || attributes[q] != '=')
            continue;
        ++q;
        while (q < attributes.size() && IsBlank(attributes[q]))
            ++q;
        if (q < attributes.size() && (attributes[q] == '"' || attributes[q] == '\'')) {
            std::size_t close = attributes.find(attributes[q], q + 1);
            if (close == std::string_view::npos)
                close = attributes.size();
            return attributes.substr(q + 1, close - q - 1);
        }
        std::size_t stop = q;
        while (stop < attributes.size() && !IsBlank(attributes[stop]))
            ++stop;
        return attributes.substr(q, stop - q);
    }
    return std::string_view();
}

// Reads leading digits only: "3px" gives 3, while "", "0" and "-2" give fallback. Capping at max
// after every digit keeps a long row of digits from overflowing, provided max is well below a
// tenth of the uint64_t range.
uint64_t NumberIn(std::string_view text, uint64_t fallback, uint64_t max) {
    uint64_t value = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), max);
        ++digits;
    }
    return digits == 0 || value == 0 ? fallback : value;
}

// Costs add up and multiply without overflowing: they stop at the top.
uint64_t Times(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

uint64_t Plus(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The cost factor of work inside depth nested tables.
uint64_t Nesting(std::size_t depth) {
    // Each level doubles the cost: depth 0 gives 1, depth 3 gives 8. Deep nesting goes straight to
    // the top value, because shifting by 64 or more is undefined.
    return depth >= 63 ? UINT64_MAX : uint64_t{1} << depth;
}

// A table being read: its rows so far and its widest row.
struct TableGrid {
    uint64_t rows = 0;
    uint64_t extent = 0;  // rows reached by rowspan
    uint64_t columns = 0;
    uint64_t rowColumns = 0;

    // Runs at each new row and once more from Cells, so rows without a closing tag are counted
    // too.
    void EndRow() {
        columns = std::max(columns, rowColumns);
        rowColumns = 0;
    }
    uint64_t Cells() {
        EndRow();
        // An empty table still counts as one cell. With a first row of 3 cells and a second row
        // holding a cell of rowspan 4, rows is 2, extent 5 and columns 3, which makes 15 cells.
        return Times(std::max({rows, extent, uint64_t{1}}), std::max(columns, uint64_t{1}));
    }
};

// Every font family named in text (font-family declarations of a style
// attribute or a style sheet) goes into families.
void CollectFontFamilies(std::string_view text, std::set<std::string>& families) {
    std::size_t from = 0;
    while (std::optional<std::size_t> at = FindNoCase(text.substr(from), "font-family")) {
        std::size_t p = from + *at + 11;
        std::size_t stop = text.find_first_of(";}<", p);
        if (stop == std::string_view::npos)
            stop = text.size();
        // Keeps all that follows the property name, colon included, so a list such as ": arial,
        // sans-serif" is one entry. The set counts different declarations, not single faces.
        families.insert(AsciiLowered(text.substr(p, stop - p)));
        from = stop;
    }
}

}  // namespace

// Adds up bytes, tags and table cells, each weighted by table depth, then terms that grow with the
// square of a count. For "<table><tr><td>x</td></tr></table>" the opening table tag costs 64, the
// five tags inside 128 each, the letter 2 and the one cell 32 * 2, in all 770.
uint64_t LayoutCost(std::string_view html) {
    // Weights measured on Qt 6: a grid cell costs about as much as 32 bytes
    // of text, a tag (a parser node) as much as 64.
    constexpr uint64_t kCellWeight = 32;
    constexpr uint64_t kTagWeight = 64;
    uint64_t cost = 0;
    std::vector<TableGrid> tables;
    uint64_t images = 0;
    uint64_t listItems = 0;
    std::set<std::string> families;
    // Bytes since the last blank. Tags do not reset it, so "ab<b>cd</b>" counts as one word of
    // four.
    uint64_t word = 0;
    uint64_t longestWord = 0;
    std::size_t i = 0;
    while (i < html.size() && cost < UINT64_MAX) {
        // Taken before the tag takes effect: an opening table tag is charged at the outer depth,
        // its closing tag and its cells at the inner one.
        const uint64_t nesting = Nesting(tables.size());
        std::optional<Markup> markup;
        if (html[i] == '<')
            markup = ReadMarkup(html, i);
        if (!markup) {
            cost = Plus(cost, nesting);
            if (IsBlank(html[i]))
                word = 0;
            else
                longestWord = std::max(longestWord, ++word);
            ++i;
            continue;
        }
        // Moves on before any of the branches below can continue the loop.
        i = markup->end;
        cost = Plus(cost, Times(kTagWeight, nesting));
        const std::string& name = markup->name;
        if (HoldsRawText(*markup)) {
            std::size_t end = RawTextEnd(html, *markup);
            // Script and style contents add no byte cost, but the fonts a style sheet names still
            // count.
            if (name == "style")
                CollectFontFamilies(html.substr(i, end - i), families);
            i = end;
            continue;
        }
        if (markup->closing) {
            if (name == "table" && !tables.empty()) {
                cost = Plus(cost, Times(Times(tables.back().Cells(), kCellWeight), nesting));
                tables.pop_back();
            }
            continue;
        }
        CollectFontFamilies(AttributeValue(markup->attributes, "style"), families);
        std::string_view face = AttributeValue(markup->attributes, "face");
        if (!face.empty())
            families.insert(AsciiLowered(face));
        if (name == "table") {
            tables.emplace_back();
        } else if (name == "img") {
            ++images;
        } else if (name == "li") {
            ++listItems;
        } else if (!tables.empty() && name == "tr") {
            tables.back().EndRow();
            ++tables.back().rows;
        } else if (!tables.empty() && (name == "td" || name == "th")) {
            TableGrid& table = tables.back();
            constexpr uint64_t kMaxSpan = 1u << 20;
            // A cell without a row before it belongs to a first row; this also keeps rows - 1
            // below from wrapping around.
            table.rows = std::max<uint64_t>(table.rows, 1);
            uint64_t colspan = NumberIn(AttributeValue(markup->attributes, "colspan"), 1, kMaxSpan);
            uint64_t rowspan = NumberIn(AttributeValue(markup->attributes, "rowspan"), 1, kMaxSpan);
            table.rowColumns = Plus(table.rowColumns, colspan);
            // The last row this cell reaches: in row 3 with rowspan 4 that is 3 - 1 + 4 = 6.
            table.extent = std::max(table.extent, table.rows - 1 + rowspan);
        }
    }
    // Tables left open end with the text.
    while (!tables.empty()) {
        cost = Plus(cost, Times(Times(tables.back().Cells(), kCellWeight), Nesting(tables.size())));
        tables.pop_back();
    }
    const uint64_t fonts = families.size();
    // The squares let a few items pass almost unnoticed and many weigh heavily: 10 images add 50,
    // 1000 add 500000.
    cost = Plus(cost, Times(images, images) / 2);
    cost = Plus(cost, Times(listItems, listItems) / 2);
    cost = Plus(cost, Times(fonts, fonts) / 2);
    cost = Plus(cost, Times(longestWord, longestWord) / 512);
    return cost;
}

bool FitsLayoutBudget(std::string_view html) {
    // The size is tested first, so an oversized text is never scanned. Both limits are inclusive.
    return html.size() <= kMaxHtmlBytes && LayoutCost(html) <= kLayoutBudget;
}

// Blanks are only remembered and written as one space before the next character, so runs shrink to
// one and none starts a line. "<p>a</p><p>b</p>" gives "a\nb\n", and "a<br><br>b" keeps both line
// ends.
std::string StripTags(std::string_view html) {
    std::string out;
    out.reserve(html.size() / 2);
    bool blank = false;  // blanks seen since the last character
    std::size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        std::optional<Markup> markup;
        if (c == '<')
            markup = ReadMarkup(html, i);
        if (markup) {
            i = markup->end;
            if (HoldsRawText(*markup)) {
                i = RawTextEnd(html, *markup);
            } else if (BreaksLine(markup->name)) {
                // A block's end and the next one's start make one line end;
                // every <br> counts.
                if (markup->name == "br" || (!out.empty() && out.back() != '\n'))
                    out += '\n';
                blank = false;
            } else if (markup->name == "td" || markup->name == "th") {
                // Keeps neighbouring cells apart: "<td>a</td><td>b</td>" gives "a b".
                blank = true;
            }
            continue;
        }
        if (IsBlank(c)) {
            blank = true;
            ++i;
            continue;
        }
        if (blank && !out.empty() && out.back() != '\n')
            out += ' ';
        blank = false;
        if (c == '&') {
            i = DecodeEntity(html, i, out);
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Works in two passes: the first turns Qt's marks and carriage returns into plain line ends and
// blanks, the second trims line ends and folds empty lines. "a  \n\n\nb" gives "a\n\nb\n". Text of
// blanks and image marks alone gives an empty string, which PrintHtmlPages uses to tell that there
// are no words to print.
std::string CleanPlainText(std::string_view text) {
    // Qt's marks in UTF-8: the object replacement character (an image), the
    // frame markers, the line and paragraph separators and the no-break
    // space.
    std::string flat;
    flat.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view rest = text.substr(i);
        if (rest.starts_with("\xEF\xBF\xBC")) {
            // The loop's own step takes the third byte of the mark.
            i += 2;
        } else if (rest.starts_with("\xEF\xB7\x90") || rest.starts_with("\xEF\xB7\x91") ||
                   rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
            flat += '\n';
            i += 2;
        } else if (rest.starts_with("\xC2\xA0")) {
            flat += ' ';
            i += 1;
        } else if (text[i] == '\r') {
            // A "\r" before "\n" is dropped, since the "\n" writes the line end; a lone one
            // becomes a line end itself.
            if (i + 1 >= text.size() || text[i + 1] != '\n')
                flat += '\n';
        } else {
            flat += text[i];
        }
    }

    std::string out;
    out.reserve(flat.size() + 1);
    bool emptyLine = false;
    std::size_t start = 0;
    while (start <= flat.size()) {
        std::size_t end = flat.find('\n', start);
        if (end == std::string::npos)
            end = flat.size();
        std::string_view line(flat.data() + start, end - start);
        std::size_t last = line.find_last_not_of(" \t\f\v");
        line = last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
        if (line.empty()) {
            // Only noted here and written before the next line with text, so empty lines at the
            // start and the end vanish and several in a row become one.
            emptyLine = !out.empty();
        } else {
            if (emptyLine)
                out += '\n';
            out += line;
            out += '\n';
            emptyLine = false;
        }
        start = end + 1;
    }
    return out;
}

}  // namespace print_html

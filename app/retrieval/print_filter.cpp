#include "app/retrieval/print_filter.h"

#include <locale.h>
#include <wctype.h>

#include "app/core/fax_list_entry.h"
#include "platform/text/text.h"

namespace {

// The locale used for "is": letters of every script fold, as the desktop's
// own case-insensitive comparison does. Made once, never freed.
locale_t FoldLocale() {
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return locale;
}

// Next code point of UTF-8 text; a byte that starts no valid sequence stands
// for itself above the Unicode range, so broken text compares byte for byte.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    }
    bool ok = length != 0 && pos + length <= text.size();
    for (std::size_t i = 1; ok && i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            ok = false;
        else
            cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0x110000 + lead;
    }
    pos += length;
    return cp;
}

char32_t FoldCase(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z')
        return cp - 'A' + 'a';
    if (cp < 0x80 || cp > 0x10FFFF)
        return cp;
    if (locale_t locale = FoldLocale())
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
    return cp;
}

// "is": the whole field equals the value, letter case ignored.
bool IsMatch(std::string_view value, std::string_view field) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < value.size() && j < field.size())
        if (FoldCase(NextCodePoint(value, i)) != FoldCase(NextCodePoint(field, j)))
            return false;
    return i == value.size() && j == field.size();
}

// "includes": both non-empty and the value occurs in the field, A to Z folded.
bool IncludesMatch(std::string_view value, std::string_view field) {
    return FindNoCase(field, value).has_value();
}

// "starts with": the field begins with the value, A to Z folded; an empty
// value matches every field.
bool StartsWithMatch(std::string_view value, std::string_view field) {
    return StartsWithNoCase(field, value);
}

}  // namespace

bool PrintFilter::RuleMatches(const FilterEntry& rule, std::string_view from, std::string_view subject) {
    const bool isSubject = EqualsNoCase(rule.Field, "subject:");
    const bool isFrom = EqualsNoCase(rule.Field, "from:");
    if (!isSubject && !isFrom)
        return false;
    const std::string_view field = isSubject ? subject : from;
    if (EqualsNoCase(rule.Condition, "is"))
        return IsMatch(rule.Value, field);
    if (EqualsNoCase(rule.Condition, "includes"))
        return IncludesMatch(rule.Value, field);
    if (EqualsNoCase(rule.Condition, "starts with"))
        return StartsWithMatch(rule.Value, field);
    return false;
}

int PrintFilter::ShouldPrint(std::string_view from, std::string_view subject, int mode,
                             const std::vector<FilterEntry>& rules) {
    // Only whether some rule matches counts, not which or how many.
    for (const FilterEntry& rule : rules)
        if (RuleMatches(rule, from, subject))
            return mode ? 0 : 1;
    return mode ? 1 : 0;
}

int PrintFilter::ShouldPrint(const FaxListEntry& entry, const Settings& settings) {
    const int mode = settings.GetDefaultFilterPrint();
    const int list = mode ? PrintList : DontPrintList;
    const int count = settings.GetFilterCount(list);
    for (int i = 0; i < count; ++i) {
        const FilterEntry* rule = settings.GetFilter(list, i);
        if (rule && RuleMatches(*rule, entry.GetFrom(), entry.GetSubject()))
            return mode ? 0 : 1;
    }
    return mode ? 1 : 0;
}

int PrintFilter::ShouldPrint(const FaxListEntry& entry) const {
    const Settings settings;
    return ShouldPrint(entry, settings);
}

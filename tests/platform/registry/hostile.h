/*
 * Builds a registry tree whose key names, value names and data hold control bytes, separators,
 * brackets, escapes and bytes that are not UTF-8, for the format and store tests to write out and
 * read back. A running number in the looped names keeps the values of a key apart, even where the
 * text itself is empty.
 */
#pragma once
#include <string>
#include <vector>

#include "platform/registry/registry_tree.h"

// A store whose names and values hold everything the text form must escape.
inline platform::RegistryTree HostileTree() {
    using namespace std::string_literals;
    const std::vector<std::string> texts = {
        "plain", "tab\there", "new\nline", "cr\rlf\r\n", "eq=uals==", "[bracket]", "[", "]",
        "back\\slash\\", "\\x41 not an escape", "# not a comment", "Grüße, 名前 ✓", " lead", "trail ",
        " ", "", "del\x7f", "ctl\x01\x1f", "nul\0inside"s, "\xff\xfe not utf-8", "s n=b", "%d %s",
    };
    platform::RegistryTree t;
    const std::vector<std::string> keys = {"SOFTWARE\\Korvath\\Vellumo", "Kéy [1]\\with=eq\\tab\tkey",
                                           "#hash\\ space \\new\nline", "]\\["};
    int n = 0;
    for (const std::string& key : keys) {
        t.CreateKey(key);
        for (const std::string& text : texts) {
            t.SetString(key, "s" + std::to_string(n) + text, text);
            // The s suffix keeps the NUL: as a plain char pointer this tail would end at once and
            // add nothing.
            t.SetBytes(key, "b" + std::to_string(n) + text, text + "\0\x80\xff"s);
            t.SetNumber(key, "n" + std::to_string(n) + text, 0xFFFFFFFFu - static_cast<uint32_t>(n));
            ++n;
        }
        t.SetString(key, "", "the default value");
        t.SetBytes(key, "empty bytes", "");
        t.SetNumber(key, "zero", 0);
    }
    t.CreateKey("Empty\\Key");
    t.SetString("", "at the root", "r");
    return t;
}

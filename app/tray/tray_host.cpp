/*
 * Writes tray calls as lines of text to a C stream. Add and Change format theirs through Line,
 * which quotes the tip; these, Remove and Notify all end in Write, which adds the newline and
 * holds the mutex while it writes and flushes.
 */
#include "app/tray/tray_host.h"

namespace {

std::string Quote(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char ch : text) {
        // As a signed char, a byte from 0x80 up would be negative and pass for a control byte;
        // unsigned, UTF-8 goes through unchanged.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string StderrTrayHost::Line(const char* verb, uint32_t icon, const std::string& tip) {
    return std::string("tray: ") + verb + " " + std::to_string(icon) + " " + Quote(tip);
}

void StderrTrayHost::Add(uint32_t icon, const std::string& tip) { Write(Line("add", icon, tip)); }

void StderrTrayHost::Change(uint32_t icon, const std::string& tip) { Write(Line("icon", icon, tip)); }

void StderrTrayHost::Remove() { Write("tray: remove"); }

void StderrTrayHost::Notify(const std::string& text) {
    const std::string quoted = Quote(text);
    // Quote returns at least its two quotation marks, so the length cannot wrap, even for an empty
    // text.
    Write("vellumo: " + quoted.substr(1, quoted.size() - 2));
}

void StderrTrayHost::Write(const std::string& line) {
    if (out_ == nullptr)
        return;
    std::string whole = line + "\n";
    // One write per line, so lines of other writers never cut into it.
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(whole.data(), 1, whole.size(), out_);
    std::fflush(out_);
}

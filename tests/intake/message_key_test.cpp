/*
 * Compares two ways of getting a message's key from its header block. MessageKey gives the key of
 * the parsed block; QuickMessageKey reads it straight off the text and returns no value when it
 * cannot be sure. Each row runs through both, and wherever the quick reading answers, it must
 * equal the parsed key. Ledger supplies the expected key where a block has no usable id.
 */
#include "app/retrieval/message_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/retrieval/ledger.h"

namespace {

// A marker for the key column, not a key that a row expects literally; the loop replaces it with
// Ledger::KeyForHeaders of that row's block.
const std::string kDigest = "(digest)";

struct KeyCase {
    const char* name;
    std::string block;
    // Whether the key is read off the block without a parse.
    bool quick;
    // The key, kDigest for the digest of the block, empty where only the
    // agreement of the two readings matters.
    std::string key;
};

// Puts the Message-ID behind count other fields. A quick reading that stopped early and took the
// id as absent would give the digest, so with 1000 fields it has to decline.
std::string ManyFields(int count) {
    std::string block;
    for (int i = 0; i < count; ++i)
        block += "X-Field-" + std::to_string(i) + ": v\r\n";
    return block + "Message-ID: <late@example.org>\r\n";
}

}  // namespace

// The key read off a header block must be the key of the parsed block,
// whatever the block holds, or every known message would be fetched and
// printed again; blocks the quick reading cannot be sure of go to the parse.
TEST(MessageKey, ReadOffTheBlockOrParsedTheKeyIsTheSame) {
    // A block without Message-ID is still a sure case and read quickly, while an empty Message-ID
    // goes to the parse, although both end in the digest. An id without an at sign gets an empty
    // domain: just-local@. The NUL row passes its length, 33, since a plain C string would stop
    // after 10 characters.
    const KeyCase cases[] = {
        {"plain", "From: a@example.org\r\nMessage-ID: <x@y.example>\r\nSubject: s\r\n", true, "x@y.example"},
        {"line feeds only", "From: a\nMessage-ID: <x@y.example>\n", true, "x@y.example"},
        {"last line without its end", "From: a\r\nMessage-ID: <x@y.example>", true, "x@y.example"},
        {"name in lower case", "message-id: <x@y.example>\r\n", true, "x@y.example"},
        {"name in upper case", "MESSAGE-ID: <x@y.example>\r\n", true, "x@y.example"},
        {"blanks around", "Message-ID: \t <x@y.example> \t\r\n", true, "x@y.example"},
        {"no blank after the colon", "Message-ID:<x@y.example>\r\n", true, "x@y.example"},
        {"the first of two", "Message-ID: <one@y>\r\nMessage-Id: <two@y>\r\n", true, "one@y"},
        {"no at sign", "Message-ID: <just-local>\r\n", true, "just-local@"},
        {"two at signs", "Message-ID: <a@b@c.example>\r\n", true, "a@b@c.example"},
        {"characters the ledger escapes", "Message-ID: <a%b;c[d]=e@y.example>\r\n", true,
         Ledger::Key("a%b;c[d]=e", "y.example")},
        {"another field folded", "Subject: one\r\n two\r\n\tthree\r\nMessage-ID: <x@y>\r\n", true, "x@y"},
        {"eight-bit bytes elsewhere", "Subject: caf\xc3\xa9 cr\xe8me\r\nMessage-ID: <x@y>\r\n", true, "x@y"},
        {"no Message-ID", "From: a@example.org\r\nSubject: s\r\n", true, kDigest},
        {"Message-ID folded", "Message-ID:\r\n <x@y.example>\r\n", false, "x@y.example"},
        {"Message-ID with a continuation", "Message-ID: <x@y.example>\r\n\t(sent by z)\r\n", false, "x@y.example"},
        {"a comment", "Message-ID: <x@y.example> (comment)\r\n", false, "x@y.example"},
        {"a comment first", "Message-ID: (c) <x@y.example>\r\n", false, "x@y.example"},
        {"without brackets", "Message-ID: x@y.example\r\n", false, "x@y.example"},
        {"a blank inside", "Message-ID: <x @y.example>\r\n", false, ""},
        {"an encoded word", "Message-ID: <=?utf-8?q?x?=@y.example>\r\n", false, ""},
        {"eight-bit id", "Message-ID: <caf\xe9@y.example>\r\n", false, ""},
        {"quotes", "Message-ID: <\"x y\"@y.example>\r\n", false, ""},
        {"empty", "From: a\r\nMessage-ID:\r\n", false, kDigest},
        {"empty brackets", "From: a\r\nMessage-ID: <>\r\n", false, kDigest},
        {"a line that is no field", "From: a\r\nnot a field\r\nMessage-ID: <x@y>\r\n", false, ""},
        {"a blank before the colon", "Message-ID : <x@y>\r\n", false, ""},
        {"a continuation first", " folded\r\nMessage-ID: <x@y>\r\n", false, ""},
        {"a lone carriage return", "Subject: a\rb\r\nMessage-ID: <x@y>\r\n", false, ""},
        {"a NUL byte", std::string("Subject: a\0b\r\nMessage-ID: <x@y>\r\n", 33), false, ""},
        {"an mbox From line", "From someone Mon Jan  1 00:00:00 2024\r\nMessage-ID: <x@y>\r\n", false, ""},
        {"more fields than read quickly", ManyFields(1000), false, "late@example.org"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string parsed = MessageKey(c.block);
        const std::optional<std::string> quick = QuickMessageKey(c.block);
        // Checks refusals as well as answers: a quick reading that began to answer for a doubtful
        // block fails here even if its key happens to be right.
        EXPECT_EQ(quick.has_value(), c.quick);
        if (quick) {
            EXPECT_EQ(*quick, parsed);
        }
        if (c.key == kDigest) {
            EXPECT_EQ(parsed, Ledger::KeyForHeaders(c.block));
        } else if (!c.key.empty()) {
            // Rows with an empty key skip this; all of them have quick false, so they check only
            // that the quick reading declines.
            EXPECT_EQ(parsed, c.key);
        }
    }
}

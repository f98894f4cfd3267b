#include "app/retrieval/message_key.h"

#include "app/retrieval/ledger.h"
#include "libs/internet/message.h"
#include "libs/internet/mime_init.h"
#include "platform/text/text.h"

namespace {

// Far below the parser's own limit on fields, past which it keeps only the
// first ones: a block that long goes the parser's way.
constexpr std::size_t kMaxQuickFields = 1000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A field name as every parser reads it: printable ASCII without a colon,
// no blank before the colon.
bool IsPlainFieldName(std::string_view name) {
    if (name.empty())
        return false;
    for (const char c : name)
        if (c < 33 || c > 126)
            return false;
    return true;
}

// "<local@domain>" with nothing in it that the parser would read otherwise:
// no blank, comment, quote, escape, bracket or encoded word.
bool IsPlainId(std::string_view inner) {
    if (inner.empty() || inner.find("=?") != std::string_view::npos)
        return false;
    for (const char c : inner) {
        if (c < 33 || c > 126)
            return false;
        switch (c) {
            case '<': case '>': case '(': case ')': case '"': case '\\':
                return false;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<CMessage> ParseHeaderBlock(std::string_view headerBlock) {
    mimeInitialize();
    std::unique_ptr<CMessage> message(CMessage::NewMessage(CString(headerBlock)));
    message->Parse();
    return message;
}

std::string MessageKey(std::string_view headerBlock, std::unique_ptr<CMessage>* parsed) {
    std::unique_ptr<CMessage> message = ParseHeaderBlock(headerBlock);
    const std::optional<CMsgId> id = message->Headers().MessageId();
    if (parsed)
        *parsed = std::move(message);
    // Without a Message-ID the header block itself names the message, so one
    // such message does not hide every later one.
    if (id && !(id->LocalPart().empty() && id->Domain().empty()))
        return Ledger::Key(id->LocalPart(), id->Domain());
    return Ledger::KeyForHeaders(headerBlock);
}

std::optional<std::string> QuickMessageKey(std::string_view headerBlock) {
    std::size_t fields = 0;
    std::optional<std::string_view> idValue;
    bool inId = false;
    std::size_t pos = 0;
    while (pos < headerBlock.size()) {
        const std::size_t lf = headerBlock.find('\n', pos);
        const std::size_t next = lf == std::string_view::npos ? headerBlock.size() : lf + 1;
        std::string_view line = headerBlock.substr(pos, next - pos);
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = next;
        // A lone CR or a NUL is read differently by different parsers.
        if (line.empty() || line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (IsBlank(line.front())) {
            // A folded Message-ID is left to the parser.
            if (fields == 0 || inId)
                return std::nullopt;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IsPlainFieldName(line.substr(0, colon)))
            return std::nullopt;
        if (++fields > kMaxQuickFields)
            return std::nullopt;
        // The first Message-ID counts.
        inId = !idValue && EqualsNoCase(line.substr(0, colon), "Message-ID");
        if (inId)
            idValue = line.substr(colon + 1);
    }
    if (!idValue)
        return Ledger::KeyForHeaders(headerBlock);

    std::string_view id = *idValue;
    while (!id.empty() && IsBlank(id.front()))
        id.remove_prefix(1);
    while (!id.empty() && IsBlank(id.back()))
        id.remove_suffix(1);
    if (id.size() < 3 || id.front() != '<' || id.back() != '>')
        return std::nullopt;
    id = id.substr(1, id.size() - 2);
    if (!IsPlainId(id))
        return std::nullopt;
    const std::size_t at = id.rfind('@');
    if (at == std::string_view::npos)
        return Ledger::Key(id, std::string_view());
    return Ledger::Key(id.substr(0, at), id.substr(at + 1));
}

#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CMessage;

// The ledger key of a message from its header block: its Message-ID (see
// Ledger::Key) or, without a usable one, the block's digest (see
// Ledger::KeyForHeaders). The block is parsed as a message; `parsed`, when
// given, receives that message.
std::string MessageKey(std::string_view headerBlock, std::unique_ptr<CMessage>* parsed = nullptr);

// The same key as MessageKey, read straight off a block whose every line is
// a plain field ("Name: ...") or its continuation and whose Message-ID is a
// single "<...>" token on one line, or which has none: the common mail of a
// mailbox, known without the cost of a parse. Nothing for any other block;
// MessageKey knows that one.
std::optional<std::string> QuickMessageKey(std::string_view headerBlock);

// The header block parsed as a message, as intake reads it.
std::unique_ptr<CMessage> ParseHeaderBlock(std::string_view headerBlock);

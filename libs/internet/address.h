#pragma once
#include <string_view>
#include <vector>

#include "libs/internet/cstring.h"

// The mailbox addresses in an address header text such as
// "Ann <ann@example.org>, bob@example.org; \"Doe, J\" <jd@example.org>",
// in order: the text in angle brackets where there is one, else the word
// holding "@" (comments left out). Commas and semicolons both separate
// addresses; group names ("team: a@x, b@y;") are left out. Empty pieces give
// nothing.
std::vector<CString> MailboxAddresses(std::string_view text);

// The separate recipient texts of an address header text, each trimmed and
// otherwise as written: split at commas and semicolons outside quotes,
// angle brackets and comments. A piece with neither "@" nor angle brackets
// belongs to the display name of the next ("Doe, John <jd@example.org>" is
// one recipient).
std::vector<CString> SplitAddresses(std::string_view text);

// The address of one recipient text: the first of MailboxAddresses, or ""
// when there is none.
CString BareAddress(std::string_view text);

#pragma once
#include <optional>
#include <string_view>

// How a mail connection is protected: not at all, upgraded after the
// greeting (POP3 STLS, SMTP STARTTLS), or TLS from the first byte (the
// transport does it; POP3S on 995, SMTPS on 465).
enum class Security { kNone, kStartTls, kTls };

// The stored words "none", "starttls", "tls" (letter case ignored); no
// value for any other word.
std::optional<Security> ParseSecurity(std::string_view word);
// The stored word of a value: "none", "starttls" or "tls".
const char* SecurityWord(Security security);

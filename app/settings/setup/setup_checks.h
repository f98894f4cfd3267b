#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/settings.h"

// The two checks the setup sheets make against the real thing: dialling a
// phone-book entry and logging in to the POP3 server. Both block; the sheets
// run them off the GUI thread. Nothing here knows about windows.

// The dial-up side the pages see, made, used and dropped on one thread.
class DialupSession {
public:
    virtual ~DialupSession() = default;
    virtual bool HasPhoneBookEntries() = 0;
    // The entry names in the phone book's own order.
    virtual std::vector<std::string> PhoneBook() = 0;
    // True when online; with direct set at once, nothing dialled.
    virtual bool GoOnline(bool direct, const std::string& entry, const std::string& user,
                          const std::string& password) = 0;
    virtual void GoOfflineIfAllowed() = 0;
};

// A session on the dial-up library, bound to a copy of the settings.
std::unique_ptr<DialupSession> OpenDialupSession(const Settings& settings);

// What the login test gives: the first character of the server's answer to
// PASS ('+', '-', or 0 when nothing could be sent or read) and that answer's
// text.
struct LoginOutcome {
    int result = 0;
    std::string response;
};

struct LoginRequest {
    std::string server;
    int32_t port = 110;
    std::string user;
    std::string password;
    // As the settings store them: "none", "starttls", "tls" or empty, and the
    // fingerprint of a certificate trusted for this server alone.
    std::string security = "none";
    std::string certificate;
};

// Each step of the login (connecting, the greeting, USER, PASS) must be
// answered within this; the sheet gives up on the whole test after
// kLoginTestLimit.
inline constexpr std::chrono::seconds kLoginStepLimit(15);
inline constexpr std::chrono::seconds kLoginTestLimit(60);
// Dialling a modem and negotiating the line can take a while.
inline constexpr std::chrono::seconds kDialupTestLimit(120);

// Opens the connection the way the check does (TLS, STLS or plain), sends
// USER and PASS, and QUIT after a positive answer. A port outside 1..65535
// or an unknown security word is never dialled: the outcome is 0. When the
// secure connection failed (a certificate, no STLS) the outcome is 0 with
// the reason as its text; it never falls back to plain.
LoginOutcome PopLoginTest(const LoginRequest& request, std::chrono::milliseconds stepLimit = kLoginStepLimit);

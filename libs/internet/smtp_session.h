#pragma once
#include <cstdint>
#include <string>

#include "libs/internet/security.h"

class CSmtpClient;

// A server's reply fit for the inside of a sentence: its lines joined by
// blanks.
std::string ReplyInOneLine(const std::string& reply);

// The start of an SMTP session as the account asks for it, for every
// sender of mail: connect, greet (EHLO, HELO when EHLO is refused), make
// the connection secure and log in. It never goes on in the clear when
// security was asked for, and never logs in on a plain connection unless
// the account says kNone. Every failure leaves the connection closed and
// a text for the user; no text holds the password.
class SmtpSession {
public:
    struct Options {
        Security security = Security::kNone;
        std::string user;  // empty: no login
        std::string password;
        std::string domain;  // the name to greet with; empty: this machine's
    };

    // Where the session stopped.
    enum class Step { kConnect, kGreeting, kHello, kStartTls, kLogin, kMail, kRcpt };

    struct Outcome {
        bool ok = false;
        Step step = Step::kConnect;
        int code = 0;          // the server's last reply code; 0 when none came
        std::string response;  // that reply, its lines joined by CRLF
        std::string problem;   // in words for the user; "" when ok
    };

    // On the caller's client, which the caller goes on using.
    explicit SmtpSession(CSmtpClient& client) : client_(client) {}

    // Connect (220), EHLO, with kStartTls STARTTLS (which the server must
    // offer) and EHLO again, with a user name AUTH (which the server must
    // offer). ok: ready for MAIL.
    Outcome Open(const char* server, std::uint16_t port, const Options& options);
    // MAIL FROM and RCPT TO, ok on 250 or 251. A 530 without a login
    // says that the server wants a user name and password. The connection
    // stays up on a refusal (the caller may QUIT).
    Outcome Mail(const char* from);
    Outcome Rcpt(const char* to);

    bool LoggedIn() const { return logged_in_; }

private:
    // The outcome of a step that went wrong: the last reply, the problem,
    // and the connection given up.
    Outcome Failed(Step step, std::string problem);
    // The text for a step that got no reply, or a reply refusing it.
    std::string NoAnswer(const std::string& what) const;
    std::string NotAccepted(const std::string& what) const;
    Outcome Envelope(Step step, int code, const std::string& what);

    CSmtpClient& client_;
    std::string server_;
    bool logged_in_ = false;
};

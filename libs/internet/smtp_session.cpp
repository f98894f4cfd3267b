/*
 * Takes the caller's SMTP client from no connection to the point where MAIL can be sent, then
 * turns the replies to MAIL and RCPT into outcomes with a text for the user. Open runs its steps
 * in a fixed order, and the first one that goes wrong returns through Failed, which gives the
 * connection up. Mail and Rcpt go through Envelope instead, which leaves the connection alone. The
 * text helpers read the client's last reply and last error, so they must run before another
 * command replaces them.
 */
#include "libs/internet/smtp_session.h"

#include <utility>

#include "libs/internet/smtp_client.h"

namespace {

// Only 500 to 599 counts as a refusal. A 502 to EHLO leads on to HELO, while a 421, or 0 for no
// reply, ends the session.
bool Refused(int code) { return code >= 500 && code < 600; }

constexpr const char* kNoStartTls = "The server does not offer STARTTLS.";
constexpr const char* kNoLogin = "The server offers no password login we know";

}  // namespace

std::string ReplyInOneLine(const std::string& reply) {
    std::string line;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        // Only a CR directly before a LF becomes a blank, so "No\r\nSorry" gives "No Sorry". A
        // lone CR or LF is copied as it is, and the bounds test covers a CR at the very end.
        if (reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') {
            line += ' ';
            ++i;
        } else {
            line += reply[i];
        }
    }
    return line;
}

SmtpSession::Outcome SmtpSession::Failed(Step step, std::string problem) {
    Outcome outcome;
    outcome.step = step;
    // Code and response are copied before Quit, whose own reply would take their place in the
    // client.
    outcome.code = client_.ReplyCode();
    outcome.response = client_.Response();
    outcome.problem = std::move(problem);
    // Politely where the server still listens; never left open.
    if (client_.IsOpen()) client_.Quit();
    client_.Close();
    return outcome;
}

std::string SmtpSession::NoAnswer(const std::string& what) const {
    return "The mail server " + server_ + " gave no answer to " + what + " (" + client_.LastErrorStr() + ").";
}

// Keeps the reply's line breaks, as it stands below the sentence. ReplyInOneLine serves the texts
// that hold the reply in brackets.
std::string SmtpSession::NotAccepted(const std::string& what) const {
    return "The mail server " + server_ + " did not accept " + what + ". It replied:\n\n" + client_.Response();
}

SmtpSession::Outcome SmtpSession::Open(const char* server, std::uint16_t port, const Options& options) {
    // A null server becomes "" here so that the texts can be put together; the client still gets
    // the pointer as given.
    server_ = server ? server : "";
    logged_in_ = false;
    // The user name alone decides about a login: a password without one is ignored.
    const bool login = !options.user.empty();
    const char* domain = options.domain.c_str();

    const int greeting = client_.Open(server, port);
    if (greeting == 0)
        return Failed(Step::kConnect, "Unable to connect to the mail server " + server_ + " on port " +
                                          std::to_string(port) + ": " + client_.LastErrorStr() + ".");
    if (greeting != 220) return Failed(Step::kGreeting, NotAccepted("the connection"));
    // Tested before the first command, so that a connection meant to be TLS from the start carries
    // no EHLO in the clear.
    if (options.security == Security::kTls && !client_.IsTls())
        return Failed(Step::kConnect, "The connection to the mail server " + server_ + " is not encrypted.");

    auto hello = [&](const char* what) {
        return Failed(Step::kHello, client_.ReplyCode() == 0 ? NoAnswer(what) : NotAccepted(what));
    };
    int code = client_.Ehlo(domain);
    if (Refused(code)) {
        // An old server: no extensions, so neither STARTTLS nor AUTH.
        if (options.security == Security::kStartTls) return Failed(Step::kStartTls, kNoStartTls);
        if (login) return Failed(Step::kLogin, std::string(kNoLogin) + ".");
        if (client_.Helo(domain) != 250) return hello("the greeting (HELO)");
    } else if (code != 250) {
        return hello("the greeting (EHLO)");
    }

    if (options.security == Security::kStartTls) {
        if (!client_.HasExtension("STARTTLS")) return Failed(Step::kStartTls, kNoStartTls);
        code = client_.StartTls();
        // 0 has two causes: the handshake failed after a 220, or STARTTLS itself got no reply.
        // LastError tells them apart.
        if (code == 0) {
            if (client_.LastError() == CProtocolClient::kErrTls)
                return Failed(Step::kStartTls, "The secure connection to the mail server " + server_ + " failed (" +
                                                   client_.LastErrorStr() + ").");
            return Failed(Step::kStartTls, NoAnswer("STARTTLS"));
        }
        if (code != 220)
            return Failed(Step::kStartTls, "The server refused STARTTLS (" + ReplyInOneLine(client_.Response()) + ").");
        // What the server offers now, where no one on the line can change it.
        if (client_.Ehlo(domain) != 250) return hello("the greeting (EHLO)");
    }

    if (login) {
        // Asked again right before the password goes out, whichever way the connection was made.
        // Only kNone allows a login without TLS.
        if (options.security != Security::kNone && !client_.IsTls())
            return Failed(Step::kLogin, "The connection to the mail server " + server_ + " is not encrypted.");
        std::string offered;  // " (AUTH CRAM-MD5 ...)" for the text
        for (const CString& mechanism : client_.AuthMechanisms()) offered += " " + mechanism;
        if (!offered.empty()) offered = " (AUTH" + offered + ")";
        code = client_.Auth(options.user.c_str(), options.password.c_str());
        if (code == 0 && client_.LastError() == CProtocolClient::kErrLogin)
            return Failed(Step::kLogin, std::string(kNoLogin) + offered + ".");
        if (code == 0) return Failed(Step::kLogin, NoAnswer("the login (AUTH)"));
        // 535 speaks of the user name and password; other codes, such as 454, get a general text,
        // because the cause may lie elsewhere.
        if (code == 535)
            return Failed(Step::kLogin,
                          "The server refused the user name or password (" + ReplyInOneLine(client_.Response()) + ").");
        if (code != 235)
            return Failed(Step::kLogin, "The server did not accept the login (" + ReplyInOneLine(client_.Response()) + ").");
        logged_in_ = true;
    }

    Outcome outcome;
    outcome.ok = true;
    outcome.step = login ? Step::kLogin : Step::kHello;
    outcome.code = client_.ReplyCode();
    outcome.response = client_.Response();
    return outcome;
}

// A 530 after a login gets the ordinary refusal text, since asking for a user name would mislead
// there. The caller decides whether to go on after a refusal, for example with the next recipient.
SmtpSession::Outcome SmtpSession::Envelope(Step step, int code, const std::string& what) {
    Outcome outcome;
    outcome.step = step;
    outcome.code = code;
    outcome.response = client_.Response();
    if (code == 250 || code == 251) {
        outcome.ok = true;
    } else if (code == 530 && !logged_in_) {
        outcome.problem = "The server requires a user name and password (" + ReplyInOneLine(client_.Response()) + ").";
    } else {
        outcome.problem = code == 0 ? NoAnswer(what) : NotAccepted(what);
    }
    return outcome;
}

SmtpSession::Outcome SmtpSession::Mail(const char* from) {
    const int code = client_.Mail(from);
    return Envelope(Step::kMail, code, "the sender " + std::string(from ? from : ""));
}

SmtpSession::Outcome SmtpSession::Rcpt(const char* to) {
    const int code = client_.Rcpt(to);
    return Envelope(Step::kRcpt, code, "the recipient " + std::string(to ? to : ""));
}

/*
 * Turns the mail settings into a connection that is either ready for MAIL or carries the step that
 * failed with a text for the user. OpenSmtp makes the client first, then checks the port and the
 * security word before any connecting, and then takes one of two paths: the bare HELO exchange or
 * an SmtpSession. Failures found in this code go through Fail; those of the session come back in
 * its own outcome.
 */
#include "app/retrieval/smtp_open.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "app/settings/settings.h"
#include "libs/internet/mail_transport.h"
#include "libs/internet/security.h"
#include "libs/internet/smtp_client.h"
#include "libs/internet/smtp_session.h"

namespace {

// The reply code and text are copied before Quit and Close, so the outcome holds the answer to the
// failed step whatever those two calls do to the client.
void Fail(SmtpConnection& connection, SmtpSession::Step step, std::string problem) {
    CSmtpClient& client = *connection.client;
    connection.opened = SmtpSession::Outcome();
    connection.opened.step = step;
    connection.opened.code = client.ReplyCode();
    connection.opened.response = client.Response();
    connection.opened.problem = std::move(problem);
    if (client.IsOpen())
        client.Quit();
    client.Close();
}

// Takes the port as a wide integer so that an out-of-range setting is shown as it was set, and
// adds the final full stop, so `why` comes without one.
std::string ConnectProblem(const std::string& server, int32_t port, const std::string& why) {
    return "Unable to connect to the mail server " + server + " on port " + std::to_string(port) + ": " + why + ".";
}

// The exchange of earlier versions: HELO after any greeting.
void OpenAsBefore(SmtpConnection& connection, std::uint16_t port) {
    CSmtpClient& client = *connection.client;
    // A nonzero result is not enough: the client must also report no error.
    if (client.Open(connection.server.c_str(), port) == 0 || client.LastError() != CProtocolClient::kErrNoError) {
        Fail(connection, SmtpSession::Step::kConnect, ConnectProblem(connection.server, port, client.LastErrorStr()));
        return;
    }
    if (client.Helo() != 250) {
        Fail(connection, SmtpSession::Step::kHello, SmtpStepProblem(connection, "the greeting (HELO)"));
        return;
    }
    // loggedIn stays false on this path, so a later 530 is worded by SmtpStepProblem as a missing
    // login.
    connection.opened.ok = true;
    connection.opened.step = SmtpSession::Step::kHello;
    connection.opened.code = client.ReplyCode();
    connection.opened.response = client.Response();
}

}  // namespace

SmtpConnection OpenSmtp(const Settings& settings) {
    SmtpConnection connection;
    connection.server = settings.GetSMTPServer();
    // Never chosen: the exchange of earlier versions, which had no login.
    const bool asBefore = settings.GetSMTPSecurity().empty();
    // Without a value the word was not recognised; the client built below then gets kNone but is
    // never opened.
    const std::optional<Security> security =
        asBefore ? Security::kNone : ParseSecurity(settings.GetSMTPSecurity());
    // Never null, so that a failure before connecting reads like any other.
    connection.client = std::make_unique<CSmtpClient>(
        MakeMailTransport(security.value_or(Security::kNone), settings.GetSMTPCertificate()));

    const int32_t port = settings.GetSMTPPort();
    if (port <= 0 || port > 65535) {
        Fail(connection, SmtpSession::Step::kConnect,
             ConnectProblem(connection.server, port,
                            "the port " + std::to_string(port) + " is not between 1 and 65535"));
        return connection;
    }
    if (!security) {
        // Going out unprotected where the user asked for something else
        // would be worse than not going out.
        Fail(connection, SmtpSession::Step::kConnect,
             "The security \"" + settings.GetSMTPSecurity() + "\" set for the mail server " + connection.server +
                 " is not one this version knows (none, starttls or tls), so nothing was sent to it.");
        return connection;
    }

    // Narrowed only after the range check: 65537 would otherwise become port 1.
    const std::uint16_t smtpPort = static_cast<std::uint16_t>(port);
    // "none" with a user name does not stop here but goes on to the session, which gets the login.
    if (asBefore || (*security == Security::kNone && settings.GetSMTPUserName().empty())) {
        OpenAsBefore(connection, smtpPort);
        return connection;
    }
    SmtpSession session(*connection.client);
    SmtpSession::Options options;
    options.security = *security;
    options.user = settings.GetSMTPUserName();
    options.password = settings.GetSMTPPassword();
    connection.opened = session.Open(connection.server.c_str(), smtpPort, options);
    connection.loggedIn = connection.opened.ok && session.LoggedIn();
    return connection;
}

// Reads the client's latest reply, so call it before another command is sent. A missing reply is
// handled first; a 530 after a login gets the general text.
std::string SmtpStepProblem(const SmtpConnection& connection, const std::string& what) {
    const CSmtpClient& client = *connection.client;
    const std::string& reply = client.Response();
    if (reply.empty())
        return "The mail server " + connection.server + " gave no answer to " + what + " (" +
               client.LastErrorStr() + ").";
    if (client.ReplyCode() == 530 && !connection.loggedIn)
        return "The server requires a user name and password (" + ReplyInOneLine(reply) + ").";
    return "The mail server " + connection.server + " did not accept " + what + ". It replied:\n\n" + reply;
}

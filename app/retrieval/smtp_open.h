#pragma once
#include <memory>
#include <string>

#include "libs/internet/smtp_session.h"

class CSmtpClient;
class Settings;

// An SMTP connection to the settings' server, ready for MAIL, or why not.
struct SmtpConnection {
    std::string server;                   // SMTPServer, for the texts
    std::unique_ptr<CSmtpClient> client;  // never null; open only when opened.ok
    SmtpSession::Outcome opened;          // ok, or the step that failed and its text
    bool loggedIn = false;
};

// Opens the connection every sender of mail uses, as the settings ask: the
// transport of SMTPSecurity (SMTPCertificate trusted for the server), then
// the greeting, STARTTLS and the login with SMTPUserName and SMTPPassword
// when a user name is set. A password goes in the clear only when
// SMTPSecurity is "none". Without a security the user chose (stores of
// earlier versions) or with "none" and no user name, the greeting is HELO,
// its code unjudged, and there is no login, as earlier versions did. A port outside 1..65535 or a security word this
// version does not know sends nothing. A failure leaves the connection
// closed (QUIT first while it is up).
SmtpConnection OpenSmtp(const Settings& settings);

// In words for the user: the server refused a step of an open connection,
// or gave no reply to it (what: "the sender x@y", "the message" ...). A 530
// without a login says that the server wants a user name and password.
std::string SmtpStepProblem(const SmtpConnection& connection, const std::string& what);

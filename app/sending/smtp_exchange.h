#pragma once
#include <string>
#include <vector>

class BasicMessage;
class Settings;
class SendTray;

// The envelope of a composed message: every mailbox address of its To, Cc
// and Bcc fields, in that order, each once (letter case ignored); and the
// recipients written there that hold no address a server could take (a
// name alone, words with blanks), as written.
struct Envelope {
    std::vector<std::string> recipients;
    std::vector<std::string> unusable;
};
Envelope EnvelopeOf(const BasicMessage& message);

struct SendOutcome {
    bool sent = false;
    // Why not, in words for the user (the server's reply among them).
    std::string problem;
};

// Delivers the message in one SMTP exchange with the settings' server,
// opened as OpenSmtp does (security, greeting, login): MAIL with
// RealEmailAddress, one RCPT per envelope recipient, DATA and the text,
// QUIT. Each reply is judged on the tray ("Sending..." while it runs, the
// error kind when a step goes wrong: "Connection Error" where no connection
// stands, else "SMTP Error"; the idle icon once the server took the text);
// the first wrong reply ends the exchange, with QUIT while the connection is
// up. A message without recipients, or with one that is no address, never
// connects.
SendOutcome DeliverMessage(const Settings& settings, const BasicMessage& message, SendTray& tray);

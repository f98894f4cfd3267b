#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DialupBinding;
class FaxListEntry;
class MessageWithAttachments;
class Settings;

// The mailbox that automatic mail about a message goes to: the first address
// of the sender's From text (the one in angle brackets where there is one).
// Empty when there is none that can stand on an SMTP envelope (it must be
// local@domain without blanks, brackets, quotes or control characters). When
// the text may have been cut at cutLimit bytes (a stored From field; 0: never
// cut) and the address runs to its very end, the address may be cut too and
// is not used.
std::string ReplyAddress(std::string_view fromText, std::size_t cutLimit = 0);

// True when both texts name the same mailbox, letters compared without case.
// Either may be "Name <address>".
bool SameMailbox(std::string_view a, std::string_view b);

// A text from mail made fit for one header field: control characters (CR and
// LF among them) become blanks.
std::string HeaderLine(std::string_view text);

// One SMTP exchange with the settings' server, opened as OpenSmtp does
// (security, login): MAIL with the mailbox of from ("" gives the null
// sender), one RCPT per recipient, then DATA with the message text, and
// QUIT. The envelope replies are not judged, with two exceptions that keep
// the text from ever being read as commands: DATA is sent only when a
// recipient was accepted, and the text only after the server's 354. Gives
// the server's reply code to the message text, or 0 when it was not sent.
// problem, when given, is set to "" when every recipient got the text, and
// otherwise to why not in words for the user (the first refusal that
// explains it, or the connection's problem). An address with non-ASCII
// characters is sent with SMTPUTF8 (RFC 6531) to a server that offers it;
// to any other server nothing is sent and unsupported, when given, is set
// (problem then says why).
// While one lives, SendMail on its thread keeps its SMTP connection open
// for the next mail to the same server (the receipts and replies of one
// check), and says QUIT when it ends. A second one on the same thread
// changes nothing.
class SmtpReuse {
public:
    SmtpReuse();
    ~SmtpReuse();
    SmtpReuse(const SmtpReuse&) = delete;
    SmtpReuse& operator=(const SmtpReuse&) = delete;

    struct Kept;

private:
    std::unique_ptr<Kept> kept_;  // null for one that changes nothing
};

int SendMail(const Settings& settings, const std::string& from, const std::vector<std::string>& recipients,
             const std::string& messageText, std::string* problem = nullptr, bool* unsupported = nullptr);

// The mailbox that automatic mail about a record goes to: of the message's
// whole From text when the caller has it, else of the record's From (which
// may have been cut).
std::string SenderAddress(const FaxListEntry& entry, const std::string& wholeFrom);

// A new automatic mail with its date and, when from is not empty, its From;
// marked Auto-Submitted, so that other responders leave it unanswered.
void StartAutomaticMail(MessageWithAttachments& mail, const std::string& from);

// Goes online as the settings say (direct, or dialling their entry); true
// when online.
bool GoOnlineFor(const Settings& settings, DialupBinding& binding);

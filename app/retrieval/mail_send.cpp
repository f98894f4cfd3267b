#include "app/retrieval/mail_send.h"

#include <cstdint>
#include <ctime>
#include <optional>

#include "app/core/dialup_binding.h"
#include "app/core/fax_list_entry.h"
#include "app/retrieval/auto_reply.h"
#include "app/retrieval/smtp_open.h"
#include "app/settings/settings.h"
#include "libs/internet/message_with_attachments.h"
#include "libs/internet/address.h"
#include "libs/internet/smtp_client.h"
#include "platform/text/text.h"

namespace {

constexpr std::size_t kMaxAddress = 254;

// Bytes that may not stand unquoted on an envelope path or a command line.
bool Unsafe(unsigned char c) {
    return c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' || c == ';' ||
           c == '"' || c == '\\' || c == '[' || c == ']';
}

// A quoted local part ("John Doe"): printable text between quotes, a
// backslash quoting one printable character.
bool IsQuotedLocal(std::string_view local) {
    if (local.size() < 3 || local.front() != '"' || local.back() != '"')
        return false;
    for (std::size_t i = 1; i + 1 < local.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(local[i]);
        if (c < 0x20 || c == 0x7F || c == '"')
            return false;
        if (c == '\\') {
            if (i + 2 >= local.size())
                return false;
            const unsigned char quoted = static_cast<unsigned char>(local[++i]);
            if (quoted < 0x20 || quoted == 0x7F)
                return false;
        }
    }
    return true;
}

// local@domain with nothing an envelope path or a command line could trip
// on; the local part may be quoted.
bool IsEnvelopeAddress(std::string_view address) {
    if (address.empty() || address.size() > kMaxAddress)
        return false;
    std::size_t at = address.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= address.size())
        return false;
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    for (unsigned char c : domain)
        if (Unsafe(c) || c == '@')
            return false;
    if (local.front() == '"')
        return IsQuotedLocal(local);
    for (unsigned char c : local)
        if (Unsafe(c) || c == '@')
            return false;
    return true;
}

bool HasNonAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return true;
    return false;
}

bool Accepted(int code) { return code == 250 || code == 251; }
bool Positive(int code) { return code >= 200 && code <= 299; }

// The connection an SmtpReuse keeps for its thread, and for which settings.
struct KeptConnection {
    std::string key;
    SmtpConnection connection;
};
}  // namespace

struct SmtpReuse::Kept {
    std::optional<KeptConnection> connection;
};

namespace {

thread_local SmtpReuse::Kept* t_kept = nullptr;

std::string ConnectionKey(const Settings& settings) {
    return settings.GetSMTPServer() + '\n' + std::to_string(settings.GetSMTPPort()) + '\n' +
           settings.GetSMTPSecurity() + '\n' + settings.GetSMTPCertificate() + '\n' + settings.GetSMTPUserName();
}

void Close(SmtpConnection& connection) {
    if (connection.client && connection.client->IsOpen())
        connection.client->Quit();
}

// SendMail's exchange; why: "" when every recipient got the text. On the
// connection an SmtpReuse keeps, when it is still up.
int Exchange(const Settings& settings, const std::string& from, const std::vector<std::string>& recipients,
             const std::string& messageText, std::string& why, bool& unsupported, bool mayReuse = true) {
    const std::string key = ConnectionKey(settings);
    SmtpConnection fresh;
    SmtpConnection* kept = nullptr;
    if (mayReuse && t_kept && t_kept->connection && t_kept->connection->key == key &&
        t_kept->connection->connection.client->IsOpen())
        kept = &t_kept->connection->connection;
    if (!kept) {
        fresh = OpenSmtp(settings);
        if (!fresh.opened.ok) {
            why = fresh.opened.problem;
            return 0;
        }
    }
    SmtpConnection& connection = kept ? *kept : fresh;
    CSmtpClient& smtp = *connection.client;
    // An address beyond ASCII goes only to a server that takes it (RFC 6531).
    bool utf8 = HasNonAscii(from);
    for (const std::string& recipient : recipients)
        utf8 = utf8 || HasNonAscii(recipient);
    // A session opened with HELO knows no extensions: ask EHLO (which also
    // resets the session) before giving up on such an address.
    if (utf8 && smtp.Extensions().empty())
        smtp.Ehlo();
    if (utf8 && !smtp.HasExtension("SMTPUTF8")) {
        why = "The server " + connection.server + " does not take addresses with non-ASCII characters (SMTPUTF8).";
        unsupported = true;
        smtp.Quit();
        return 0;
    }
    // The first refusal explains the later ones (a 530 to MAIL comes again
    // to RCPT); a refused sender that the server let pass all the same
    // explains nothing once the text went.
    std::string first;
    auto note = [&](const std::string& what) {
        if (first.empty())
            first = SmtpStepProblem(connection, what);
    };
    const std::string sender = BareAddress(from);
    const std::string path = IsEnvelopeAddress(sender) ? sender : std::string();
    const int mail = utf8 ? smtp.Mail(path.c_str(), "SMTPUTF8") : smtp.Mail(path.c_str());
    // A kept connection the server has ended meanwhile: once more on a new one.
    if (kept && (mail == 0 || !smtp.IsOpen())) {
        t_kept->connection.reset();
        return Exchange(settings, from, recipients, messageText, why, unsupported, false);
    }
    if (!Accepted(mail))
        note("the sender <" + path + ">");
    bool anyAccepted = false;
    std::string refused;  // of the first recipient refused
    for (const std::string& recipient : recipients) {
        if (Accepted(smtp.Rcpt(recipient.c_str()))) {
            anyAccepted = true;
            continue;
        }
        note("the recipient " + recipient);
        if (refused.empty())
            refused = SmtpStepProblem(connection, "the recipient " + recipient);
    }
    int code = 0;
    if (recipients.empty()) {
        first = "There was no address to send it to.";
    } else if (anyAccepted) {
        if (smtp.Data() != 354) {
            note("the start of the message (DATA)");
        } else {
            code = smtp.SendData(messageText);
            if (!Positive(code))
                note("the message");
        }
    }
    why = Positive(code) ? refused : first;
    if (!t_kept) {
        Close(connection);
        return code;
    }
    // Kept for the next mail of this thread, clean of what this one left.
    if (smtp.IsOpen() && !Positive(code))
        smtp.Rset();
    if (!kept && smtp.IsOpen()) {
        if (t_kept->connection)
            Close(t_kept->connection->connection);
        t_kept->connection = KeptConnection{key, std::move(fresh)};
    }
    return code;
}

}  // namespace

SmtpReuse::SmtpReuse() {
    if (t_kept)
        return;
    kept_ = std::make_unique<Kept>();
    t_kept = kept_.get();
}

SmtpReuse::~SmtpReuse() {
    if (!kept_)
        return;
    if (kept_->connection)
        Close(kept_->connection->connection);
    t_kept = nullptr;
}

std::string ReplyAddress(std::string_view fromText, std::size_t cutLimit) {
    std::string address = BareAddress(fromText);
    if (!IsEnvelopeAddress(address))
        return std::string();
    // A cut never splits more than one UTF-8 sequence: up to 3 bytes less.
    if (cutLimit > 0 && fromText.size() + 3 >= cutLimit) {
        std::size_t at = fromText.find(address);
        std::size_t end = at == std::string_view::npos ? fromText.size() : at + address.size();
        while (end < fromText.size() && (fromText[end] == ' ' || fromText[end] == '\t'))
            ++end;
        if (end >= fromText.size())
            return std::string();
    }
    return address;
}

bool SameMailbox(std::string_view a, std::string_view b) {
    std::string left = BareAddress(a);
    std::string right = BareAddress(b);
    return !left.empty() && EqualsNoCase(left, right);
}

std::string HeaderLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
    return line;
}

int SendMail(const Settings& settings, const std::string& from, const std::vector<std::string>& recipients,
             const std::string& messageText, std::string* problem, bool* unsupported) {
    std::string why;
    bool notTaken = false;
    const int result = Exchange(settings, from, recipients, messageText, why, notTaken);
    if (problem)
        *problem = why;
    if (unsupported)
        *unsupported = notTaken;
    return result;
}

std::string SenderAddress(const FaxListEntry& entry, const std::string& wholeFrom) {
    // The stored From holds at most this many bytes, so it may have been cut.
    constexpr std::size_t kStoredFromLimit = FaxListEntry::kFromSize - 1;
    if (!wholeFrom.empty())
        return ReplyAddress(wholeFrom);
    return ReplyAddress(entry.GetFrom(), kStoredFromLimit);
}

void StartAutomaticMail(MessageWithAttachments& mail, const std::string& from) {
    mail.SetAutomaticFields();
    mail.SetDate(static_cast<std::int64_t>(std::time(nullptr)));
    mail.SetField(kAutoSubmittedField, kAutoSubmittedValue);
    if (!from.empty())
        mail.SetFrom(HeaderLine(from));
}

bool GoOnlineFor(const Settings& settings, DialupBinding& binding) {
    return binding.GoOnline(settings.GetDIALUPDirectConnection(), settings.GetDIALUPPhonebookEntry().c_str(),
                            settings.GetDIALUPUserName().c_str(), settings.GetDIALUPPassword().c_str()) != 0;
}

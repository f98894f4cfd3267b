#include "app/retrieval/mail_send.h"

#include <cstdint>
#include <ctime>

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

// local@domain with nothing an envelope path or a command line could trip on.
bool IsEnvelopeAddress(std::string_view address) {
    if (address.empty() || address.size() > kMaxAddress)
        return false;
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7F)
            return false;
        if (c == '<' || c == '>' || c == '(' || c == ')' || c == ',' || c == ';' || c == '"' || c == '\\' ||
            c == '[' || c == ']')
            return false;
    }
    std::size_t at = address.rfind('@');
    return at != std::string_view::npos && at > 0 && at + 1 < address.size();
}

bool Accepted(int code) { return code == 250 || code == 251; }
bool Positive(int code) { return code >= 200 && code <= 299; }

// SendMail's exchange; why: "" when every recipient got the text.
int Exchange(const Settings& settings, const std::string& from, const std::vector<std::string>& recipients,
             const std::string& messageText, std::string& why) {
    SmtpConnection connection = OpenSmtp(settings);
    if (!connection.opened.ok) {
        why = connection.opened.problem;
        return 0;
    }
    CSmtpClient& smtp = *connection.client;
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
    if (!Accepted(smtp.Mail(path.c_str())))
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
    if (smtp.IsOpen())
        smtp.Quit();
    return code;
}

}  // namespace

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
             const std::string& messageText, std::string* problem) {
    std::string why;
    const int result = Exchange(settings, from, recipients, messageText, why);
    if (problem)
        *problem = why;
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

#include "app/sending/smtp_exchange.h"

#include <cstdint>

#include "app/sending/send_tray.h"
#include "app/settings/settings.h"
#include "app/tray/status_report.h"
#include "app/tray/tray_ids.h"
#include "app/tray/tray_menu.h"
#include "libs/internet/address.h"
#include "libs/internet/basic_message.h"
#include "libs/internet/smtp_client.h"
#include "platform/text/text.h"

namespace {

constexpr const char* kNoRecipient = "None of To, cc and bcc holds an e-mail address to send the message to.";
constexpr const char* kHowToWrite =
    "Write addresses such as name@example.org or Name <name@example.org>, several separated by commas.";

// What can stand in RCPT TO:<...>: one word, no blanks, brackets or
// control characters. A local name without "@" is the server's to judge.
bool IsPath(std::string_view address) {
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' || c == ';')
            return false;
    return !address.empty();
}

// One exchange: each step's reply judged on the tray, the first wrong one
// put into words for the user.
class Exchange {
public:
    Exchange(const Settings& settings, SendTray& tray, SendOutcome& outcome)
        : server_(settings.GetSMTPServer()), port_(settings.GetSMTPPort()), tray_(tray), outcome_(outcome) {}

    bool Connect() {
        if (port_ <= 0 || port_ > 65535)
            return ConnectFailed("the port " + std::to_string(port_) + " is not between 1 and 65535");
        smtp_.Open(server_.c_str(), static_cast<std::uint16_t>(port_));
        if (tray_.ReportStatus(kStatusConnection, smtp_.LastErrorStr(), "no error") != 0)
            return ConnectFailed(smtp_.LastErrorStr());
        return true;
    }

    // The reply to the step just made (its code comes along; the text is
    // what is judged) must begin with expected.
    bool Passed(int /*code*/, const std::string& what, const char* expected) {
        const std::string reply = smtp_.Response();
        if (tray_.ReportStatus(kStatusSmtp, reply, expected) == 0)
            return true;
        if (reply.empty())
            outcome_.problem = "The mail server " + server_ + " gave no answer to " + what + " (" +
                               smtp_.LastErrorStr() + ").";
        else
            outcome_.problem = "The mail server " + server_ + " did not accept " + what + ". It replied:\n\n" + reply;
        return false;
    }

    void Quit() {
        if (!smtp_.IsOpen())
            return;
        smtp_.Quit();
        tray_.ReportStatus(kStatusSmtp, smtp_.Response(), "221");
    }

    CSmtpClient& Client() { return smtp_; }

private:
    bool ConnectFailed(const std::string& why) {
        outcome_.problem = "Unable to connect to the mail server " + server_ + " on port " + std::to_string(port_) +
                           ": " + why + ".";
        return false;
    }

    std::string server_;
    int32_t port_;
    SendTray& tray_;
    SendOutcome& outcome_;
    CSmtpClient smtp_;
};

}  // namespace

Envelope EnvelopeOf(const BasicMessage& message) {
    Envelope envelope;
    for (const CString& field : {message.To(), message.Cc(), message.Bcc()})
        for (const CString& piece : SplitAddresses(field)) {
            const CString address = BareAddress(piece);
            if (address.empty())
                continue;  // "<>", a group's name
            if (!IsPath(address)) {
                envelope.unusable.push_back(piece);
                continue;
            }
            bool seen = false;
            for (const std::string& known : envelope.recipients)
                seen = seen || EqualsNoCase(known, address);
            if (!seen)
                envelope.recipients.push_back(address);
        }
    return envelope;
}

SendOutcome DeliverMessage(const Settings& settings, const BasicMessage& message, SendTray& tray) {
    SendOutcome outcome;
    const Envelope envelope = EnvelopeOf(message);
    if (!envelope.unusable.empty()) {
        outcome.problem = "\"" + envelope.unusable.front() + "\" is not an e-mail address. " + kHowToWrite;
        return outcome;
    }
    const std::vector<std::string>& recipients = envelope.recipients;
    if (recipients.empty()) {
        outcome.problem = std::string(kNoRecipient) + " " + kHowToWrite;
        return outcome;
    }
    tray.SetTrayIcon(kTrayChange, icon_id::kSend, "Sending...");
    Exchange exchange(settings, tray, outcome);
    if (!exchange.Connect())
        return outcome;
    CSmtpClient& smtp = exchange.Client();
    const std::string sender = settings.GetRealEmailAddress();
    bool going = exchange.Passed(smtp.Helo(), "the greeting (HELO)", "250") &&
                 exchange.Passed(smtp.Mail(sender.c_str()), "the sender " + sender, "250");
    // A refused recipient stops the send before any text goes.
    for (std::size_t i = 0; going && i < recipients.size(); ++i)
        going = exchange.Passed(smtp.Rcpt(recipients[i].c_str()), "the recipient " + recipients[i], "250");
    const std::string text = message.AsString();
    if (going && !text.empty() && exchange.Passed(smtp.Data(), "the start of the message (DATA)", "354")) {
        if (exchange.Passed(smtp.SendData(text), "the message", "250")) {
            outcome.sent = true;
            // Only now: a refused text leaves its error on the tray.
            tray.SetTrayIcon(kTrayChange, icon_id::kIdle, nullptr);
        }
    }
    exchange.Quit();
    tray.ReportStatus(kStatusIdleTime, "Done...", "Done...");
    return outcome;
}

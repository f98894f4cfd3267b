#include "app/sending/smtp_exchange.h"

#include "app/retrieval/smtp_open.h"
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
        : settings_(settings), tray_(tray), outcome_(outcome) {}

    // Connected, secure and logged in as the settings ask.
    bool Connect() {
        connection_ = OpenSmtp(settings_);
        if (connection_.opened.ok)
            return true;
        // Where no connection stands, the connection is at fault.
        const bool connecting = connection_.opened.step == SmtpSession::Step::kConnect;
        tray_.SetTrayIcon(kTrayChange, icon_id::kError, StatusTipText(connecting ? kStatusConnection : kStatusSmtp));
        outcome_.problem = connection_.opened.problem;
        return false;
    }

    // The reply to the step just made (its code comes along; the text is
    // what is judged) must begin with expected.
    bool Passed(int /*code*/, const std::string& what, const char* expected) {
        if (tray_.ReportStatus(kStatusSmtp, Client().Response(), expected) == 0)
            return true;
        outcome_.problem = SmtpStepProblem(connection_, what);
        return false;
    }

    void Quit() {
        if (!Client().IsOpen())
            return;
        Client().Quit();
        tray_.ReportStatus(kStatusSmtp, Client().Response(), "221");
    }

    CSmtpClient& Client() { return *connection_.client; }

private:
    const Settings& settings_;
    SendTray& tray_;
    SendOutcome& outcome_;
    SmtpConnection connection_;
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
    bool going = exchange.Passed(smtp.Mail(sender.c_str()), "the sender " + sender, "250");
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

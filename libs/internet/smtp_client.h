#pragma once
#include <string_view>
#include <vector>

#include "libs/internet/protocol_client.h"

// An SMTP client (RFC 5321). Every command gives the server's three-digit
// reply code (220, 250, 354 ...), or 0 when no reply came (no connection,
// time limit, connection broken, or a reply without a code).
class CSmtpClient : public CProtocolClient {
public:
    // 587: submission (STARTTLS), 465: TLS from the start.
    enum { kDefaultPort = 25, kSubmissionPort = 587, kDefaultTlsPort = 465 };

    explicit CSmtpClient(std::unique_ptr<Transport> transport = nullptr) : CProtocolClient(std::move(transport)) {}
    ~CSmtpClient() override;

    // Connects and reads the greeting.
    int Open(const char* server, std::uint16_t port = kDefaultPort) override;
    // HELO / EHLO with the given name, or this machine's host name. A 250
    // to EHLO leaves the server's extensions readable (see Extensions);
    // anything else, and HELO, leaves none.
    int Helo(const char* domain = nullptr);
    int Ehlo(const char* domain = nullptr);
    // STARTTLS: on 220 the TLS handshake follows at once. A failed
    // handshake gives 0 with kErrTls and the transport's words, and closes
    // the connection. Once secure the extensions are forgotten: EHLO again.
    int StartTls();
    // Logs in with the first mechanism both sides know: PLAIN (the
    // credentials with the command, or after a 334 when the server asks
    // for them), else LOGIN (user name and password each after a 334).
    // Gives the server's last code: 235 when logged in, 535 for a wrong
    // user name or password ... When the last EHLO offered neither, 0 with
    // kErrLogin ("the server offers no password login we know") and the
    // connection closed. The password shows in no reply text kept here.
    int Auth(const char* user, const char* password);
    // MAIL FROM and RCPT TO with one address: the address in angle brackets
    // when the text has them ("Ann <ann@x.org>"), else the text itself.
    int Mail(const char* from);
    // The same with MAIL parameters after the path ("SMTPUTF8").
    int Mail(const char* from, std::string_view parameters);
    int Rcpt(const char* to);
    int Data();
    // Sends the message after a 354 reply: line breaks go as CRLF, a "." at
    // a line start is doubled, and the data ends with CRLF "." CRLF. Gives
    // the server's reply to the whole message. Sending must end within the
    // reply limit plus the message's size at the minimum data rate, and the
    // reply may take up to the final reply limit.
    int SendData(const char* data, std::size_t length);
    int SendData(const CString& data) { return SendData(data.data(), data.size()); }
    int Rset();
    int Noop();
    // Sends QUIT, reads the reply and closes the connection.
    int Quit();

    // Limit for the reply after the data (10 minutes unless changed: the
    // server may check the whole message before it answers).
    void SetFinalReplyTimeout(std::chrono::milliseconds limit) { final_reply_limit_ = limit; }
    std::chrono::milliseconds FinalReplyTimeout() const { return final_reply_limit_; }

    // The lines of the last EHLO reply after its first, without the code:
    // "SIZE 1000", "AUTH PLAIN LOGIN", "STARTTLS" ...
    const std::vector<CString>& Extensions() const { return extensions_; }
    // True when an extension line begins with this keyword (letter case
    // ignored; "AUTH=PLAIN" counts as AUTH).
    bool HasExtension(std::string_view keyword) const;
    // The mechanisms of every AUTH line, "AUTH PLAIN LOGIN" as well as the
    // old "AUTH=PLAIN", in capitals, each once.
    std::vector<CString> AuthMechanisms() const;

    int ReplyCode() const { return reply_code_; }
    // The server's last reply: its lines joined by CRLF, without the last
    // line end; "" when none came.
    const CString& Response() const { return response_; }

private:
    int Command(const std::string& line);
    // The whole reply, all its lines, within the limit.
    int ReadReply(std::chrono::milliseconds limit);
    int ReadReply() { return ReadReply(Timeout()); }
    // One step of an AUTH exchange: the line sent, the reply read.
    int AuthStep(const std::string& line, const std::vector<std::string>& secrets);

    std::chrono::milliseconds final_reply_limit_ = mail_limits::kSmtpFinalReplyLimit;
    int reply_code_ = 0;
    CString response_;
    std::vector<CString> extensions_;
};

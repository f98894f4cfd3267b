#pragma once
#include "libs/internet/protocol_client.h"

// An SMTP client (RFC 5321). Every command gives the server's three-digit
// reply code (220, 250, 354 ...), or 0 when no reply came (no connection,
// time limit, connection broken, or a reply without a code).
class CSmtpClient : public CProtocolClient {
public:
    enum { kDefaultPort = 25 };

    explicit CSmtpClient(std::unique_ptr<Transport> transport = nullptr) : CProtocolClient(std::move(transport)) {}
    ~CSmtpClient() override;

    // Connects and reads the greeting.
    int Open(const char* server, std::uint16_t port = kDefaultPort) override;
    // HELO / EHLO with the given name, or this machine's host name.
    int Helo(const char* domain = nullptr);
    int Ehlo(const char* domain = nullptr);
    // MAIL FROM and RCPT TO with one address: the address in angle brackets
    // when the text has them ("Ann <ann@x.org>"), else the text itself.
    int Mail(const char* from);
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

    int ReplyCode() const { return reply_code_; }
    // The server's last reply: its lines joined by CRLF, without the last
    // line end; "" when none came.
    const CString& Response() const { return response_; }

private:
    int Command(const std::string& line);
    // The whole reply, all its lines, within the limit.
    int ReadReply(std::chrono::milliseconds limit);
    int ReadReply() { return ReadReply(Timeout()); }

    std::chrono::milliseconds final_reply_limit_ = mail_limits::kSmtpFinalReplyLimit;
    int reply_code_ = 0;
    CString response_;
};

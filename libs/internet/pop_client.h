#pragma once
#include "libs/internet/protocol_client.h"

// A POP3 client (RFC 1939). Every command gives the first character of the
// server's status line: '+' or '-'; 0 when no reply came (no connection,
// time limit, connection broken, or a reply that is neither). Top and Retr
// also give 0 when the data broke off before its terminating "." line.
class CPopClient : public CProtocolClient {
public:
    enum { kDefaultPort = 110 };

    explicit CPopClient(std::unique_ptr<Transport> transport = nullptr) : CProtocolClient(std::move(transport)) {}
    ~CPopClient() override;

    // Connects and reads the greeting.
    int Open(const char* server, std::uint16_t port = kDefaultPort) override;
    int User(const char* name);
    int Pass(const char* password);
    // Also reads the message count and mailbox size from "+OK n size".
    int Stat();
    int List(int message);
    int Top(int message, int lines);
    int Retr(int message);
    int Dele(int message);
    int Noop();
    int Rset();
    // Sends QUIT, reads the reply and closes the connection.
    int Quit();

    int ReplyCode() const { return reply_code_; }
    // The last status line without its line end; "" when none came.
    const CString& SingleLineResponse() const { return single_line_; }
    // The data of the last Top or Retr as the server sent it (CRLF line
    // ends, NUL bytes and all), with the dot-stuffing undone and without
    // the status line and the terminating "." line; "" when it broke off.
    const CString& MultiLineResponse() const { return multi_line_; }
    // The same data handed over, no copy made (a message can be large); the
    // client holds "" afterwards.
    CString TakeMultiLineResponse() {
        CString data;
        data.swap(multi_line_);
        return data;
    }
    // From the last Stat that was answered "+OK n size"; 0 until then.
    int MessageCount() const { return message_count_; }
    long long MailboxSize() const { return mailbox_size_; }

private:
    int Command(const std::string& line, bool multi_line);
    int ReadStatus();

    int reply_code_ = 0;
    CString single_line_;
    CString multi_line_;
    int message_count_ = 0;
    long long mailbox_size_ = 0;
};

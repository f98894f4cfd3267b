#pragma once
#include <string_view>
#include <vector>

#include "libs/internet/protocol_client.h"
#include "libs/internet/security.h"

// A POP3 client (RFC 1939). Every command gives the first character of the
// server's status line: '+' or '-'; 0 when no reply came (no connection,
// time limit, connection broken, or a reply that is neither). Top and Retr
// also give 0 when the data broke off before its terminating "." line, or
// did not come whole within its limit (see SetUnsizedRetrTimeout).
class CPopClient : public CProtocolClient {
public:
    enum { kDefaultPort = 110, kDefaultTlsPort = 995 };

    explicit CPopClient(std::unique_ptr<Transport> transport = nullptr) : CProtocolClient(std::move(transport)) {}
    ~CPopClient() override;

    // Connects and reads the greeting.
    int Open(const char* server, std::uint16_t port = kDefaultPort) override;
    // Connects so that the log-in can follow, protected as security says:
    // kNone is Open; kTls is Open over a transport that speaks TLS from
    // the start (the connection must then be encrypted); kStartTls is Open,
    // CAPA, STLS (which the server must list) and CAPA again. '+' when
    // ready for USER, the greeting being the status line again; '-' when
    // the greeting was negative. On any other failure 0 with LastError
    // (kErrTls when the connection could not be made secure), no status
    // line, and the connection closed: never left open in the clear.
    int OpenSecure(const char* server, std::uint16_t port, Security security);
    // CAPA: the capability lines of a '+' reply are kept (see
    // Capabilities); any other reply leaves none.
    int Capa();
    // STLS: on '+' the TLS handshake follows at once. A failed handshake
    // gives 0 with kErrTls and the transport's words, and closes the
    // connection. Once secure, the capabilities from before are forgotten.
    int Stls();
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

    // Limits for the data of Retr and Top after their status line. When the
    // status line announces the size ("+OK 1234 octets") the limit is the
    // reply limit plus that size at the minimum data rate; else it is
    // these (5 minutes for RETR and 2 for TOP unless changed). Data that
    // keeps the minimum rate may take longer. Data that comes too slowly
    // ends as broken off, and the connection is closed.
    void SetUnsizedRetrTimeout(std::chrono::milliseconds limit) { unsized_retr_limit_ = limit; }
    void SetTopTimeout(std::chrono::milliseconds limit) { top_limit_ = limit; }

    // The lines of the last CAPA reply ("USER", "SASL PLAIN", "STLS" ...).
    const std::vector<CString>& Capabilities() const { return capabilities_; }
    // True when a capability line begins with this word (letter case
    // ignored).
    bool HasCapability(std::string_view name) const;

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
    // unsized: the limit of the data when no size is announced.
    int Command(const std::string& line, bool multi_line = false, std::chrono::milliseconds unsized = {});
    int ReadStatus();
    // The secure part of OpenSecure after a positive greeting.
    bool MakeSecure(Security security);

    std::chrono::milliseconds unsized_retr_limit_ = mail_limits::kUnsizedRetrLimit;
    std::chrono::milliseconds top_limit_ = mail_limits::kTopDataLimit;
    int reply_code_ = 0;
    CString single_line_;
    CString multi_line_;
    std::vector<CString> capabilities_;
    int message_count_ = 0;
    long long mailbox_size_ = 0;
};

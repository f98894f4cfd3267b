#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "libs/internet/cstring.h"
#include "libs/internet/limits.h"
#include "libs/internet/transport.h"

// What the POP3 and SMTP clients share: the connection, its time limits and
// the last error. Any failure of the connection (time limit, closed,
// garbage) closes it, so later commands fail at once with "not connected".
class CProtocolClient {
public:
    enum Error {
        kErrNoError = 0,
        kErrHostNotFound,
        kErrConnectionRefused,
        kErrTimedOut,
        kErrConnectionClosed,
        kErrNetwork,
        kErrNotOpen,
        kErrLineTooLong,
        kErrDataTooLarge,
        kErrBadArgument,
        kErrBadReply,
        kErrTls,    // the connection could not be made secure
        kErrLogin,  // no way to log in that both sides know
    };

    // The default time limit for new clients: 60 s unless changed.
    static void SetDefaultTimeout(std::chrono::milliseconds limit);
    static std::chrono::milliseconds DefaultTimeout();

    // A client on the given transport (plain TCP when none is given).
    explicit CProtocolClient(std::unique_ptr<Transport> transport = nullptr);
    virtual ~CProtocolClient();
    CProtocolClient(const CProtocolClient&) = delete;
    CProtocolClient& operator=(const CProtocolClient&) = delete;

    // Connects; 1 on success, 0 on failure (see LastError). The clients
    // below also read the server's greeting and give its reply code.
    virtual int Open(const char* server, std::uint16_t port);
    void Close();
    bool IsOpen() const;
    // True while the connection is encrypted (TLS from the start, or after
    // a successful STLS / STARTTLS).
    bool IsTls() const;

    // Of the last operation: kErrNoError and "no error" when it went well.
    int LastError() const { return last_error_; }
    const char* LastErrorStr() const { return last_error_text_.c_str(); }

    // Time limit for connecting (name lookup included) and for each reply:
    // a reply must come whole within it. Long data has a limit of its own
    // that grows with its size (see SetMinDataRate), and no wait within it
    // may last longer than this either.
    void SetTimeout(std::chrono::milliseconds limit) { timeout_ = limit; }
    std::chrono::milliseconds Timeout() const { return timeout_; }
    // Long data (a message coming or going) must move at this average rate
    // at least: its limit is the reply limit plus its size at this rate.
    // Bytes per second, 16 KiB unless changed.
    void SetMinDataRate(std::size_t bytesPerSecond) { min_rate_ = bytesPerSecond > 0 ? bytesPerSecond : 1; }
    std::size_t MinDataRate() const { return min_rate_; }
    // Largest single reply line (8192 bytes unless changed).
    void SetMaxLineLength(std::size_t bytes) { max_line_ = bytes; }
    // Largest multi-line data, such as one message (256 MiB unless changed).
    void SetMaxDataSize(std::size_t bytes) { max_data_ = bytes; }
    std::size_t MaxDataSize() const { return max_data_; }
    // Where the limits read the time (steady_clock when empty): for tests
    // whose transport takes time on a clock of their own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void SetClock(Clock clock) { clock_ = std::move(clock); }

protected:
    void ClearError();
    // Records the error and closes the connection. Always returns 0.
    int Fail(Error error, std::string_view detail = {});
    // Sends one command line; CR, LF and NUL are refused in it.
    bool SendLine(std::string_view line);
    // Sends bytes within the limit (the reply limit when none is given).
    bool SendBytes(std::string_view bytes);
    bool SendBytes(std::string_view bytes, std::chrono::milliseconds limit);
    // One line without its line end, within the limit (the reply limit
    // when none is given).
    bool ReadLine(std::string& line);
    bool ReadLine(std::string& line, std::chrono::milliseconds limit);
    // Data up to a line holding only ".", without it; "." doubled at a line
    // start is undone, line ends are kept as they came. The data must end
    // within the limit, or within the reply limit plus what has come at
    // the minimum data rate if that is longer; no wait may exceed the reply
    // limit.
    bool ReadDotData(std::string& data, std::chrono::milliseconds limit);
    // Turns the connection into a TLS one once the server has agreed, the
    // handshake within the reply limit. Bytes that came before it are
    // dropped unread: they came in the clear and must never pass for
    // protected replies. False (kErrTls, the transport's words, the
    // connection closed) when the connection is not encrypted afterwards.
    bool BeginTls();
    // How long bytes take at the minimum data rate.
    std::chrono::milliseconds AtMinDataRate(std::size_t bytes) const;
    std::chrono::steady_clock::time_point Now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }
    // What is left until the deadline (negative when it has passed).
    std::chrono::milliseconds Until(std::chrono::steady_clock::time_point deadline) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now());
    }

private:
    // More bytes into the buffer; reason: what a timeout is put down to.
    bool Fill(std::chrono::milliseconds limit, std::string_view reason = {});

    std::unique_ptr<Transport> transport_;
    std::string buffer_;
    std::size_t start_ = 0;  // unread bytes begin here
    std::chrono::milliseconds timeout_;
    std::size_t min_rate_ = mail_limits::kMinDataRate;
    std::size_t max_line_ = 8192;
    std::size_t max_data_ = 256u << 20;
    Clock clock_;
    int last_error_ = kErrNoError;
    std::string last_error_text_ = "no error";
};

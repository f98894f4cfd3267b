#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "libs/internet/cstring.h"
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

    // Of the last operation: kErrNoError and "no error" when it went well.
    int LastError() const { return last_error_; }
    const char* LastErrorStr() const { return last_error_text_.c_str(); }

    // Time limit for connecting and for each reply (a single reply line
    // must come whole within it; long data may take longer as long as it
    // never stalls for the limit).
    void SetTimeout(std::chrono::milliseconds limit) { timeout_ = limit; }
    std::chrono::milliseconds Timeout() const { return timeout_; }
    // Largest single reply line (8192 bytes unless changed).
    void SetMaxLineLength(std::size_t bytes) { max_line_ = bytes; }
    // Largest multi-line data, such as one message (256 MiB unless changed).
    void SetMaxDataSize(std::size_t bytes) { max_data_ = bytes; }

protected:
    void ClearError();
    // Records the error and closes the connection. Always returns 0.
    int Fail(Error error, std::string_view detail = {});
    // Sends one command line; CR, LF and NUL are refused in it.
    bool SendLine(std::string_view line);
    bool SendBytes(std::string_view bytes);
    // One line without its line end, within the time limit.
    bool ReadLine(std::string& line);
    // Data up to a line holding only ".", without it; "." doubled at a line
    // start is undone, line ends are kept as they came.
    bool ReadDotData(std::string& data);

private:
    bool Fill(std::chrono::milliseconds limit);  // more bytes into the buffer

    std::unique_ptr<Transport> transport_;
    std::string buffer_;
    std::size_t start_ = 0;  // unread bytes begin here
    std::chrono::milliseconds timeout_;
    std::size_t max_line_ = 8192;
    std::size_t max_data_ = 256u << 20;
    int last_error_ = kErrNoError;
    std::string last_error_text_ = "no error";
};

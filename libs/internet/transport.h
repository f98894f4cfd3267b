#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct addrinfo;

// A byte stream to a server: what the protocol clients need of a
// connection, plain TCP or TLS.
class Transport {
public:
    enum class Status { kOk, kHostNotFound, kRefused, kTimedOut, kClosed, kFailed };

    // What Read gives besides a byte count.
    static constexpr long kReadClosed = 0;
    static constexpr long kReadTimedOut = -1;
    static constexpr long kReadFailed = -2;

    virtual ~Transport() = default;

    // Connects within the time limit (the name lookup included); true on
    // success, else Status and ErrorText say why.
    virtual bool Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) = 0;
    // Reads what has come, waiting at most limit for the first byte: the
    // count of bytes read, or kReadClosed, kReadTimedOut, kReadFailed.
    virtual long Read(char* buffer, std::size_t size, std::chrono::milliseconds limit) = 0;
    // Writes all bytes within the limit (for the whole call, so a peer that
    // reads slowly cannot stretch it).
    virtual bool Write(const char* data, std::size_t size, std::chrono::milliseconds limit) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Turns the open connection into a TLS one, the handshake within the
    // limit (after the protocol's STLS or STARTTLS was accepted). False when
    // it cannot; ErrorText then says why in words for the user. A transport
    // without TLS cannot.
    virtual bool StartTls(std::chrono::milliseconds /*limit*/) { return false; }
    // True once the bytes go encrypted.
    virtual bool IsTls() const { return false; }

    // Why the last operation failed.
    virtual Status LastStatus() const = 0;
    virtual const std::string& ErrorText() const = 0;
};

// TCP over IPv4 or IPv6 (every address the name resolves to is tried).
class TcpTransport : public Transport {
public:
    // Resolves a name as getaddrinfo does (the default); the list it gives
    // is freed with freeaddrinfo. It runs on a thread of its own so that a
    // lookup that hangs can be given up at the limit: it then finishes
    // unseen and its list is freed there.
    using HostLookup = std::function<int(const char* host, const char* service, const addrinfo* hints,
                                         addrinfo** result)>;

    explicit TcpTransport(HostLookup lookup = {});
    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    bool Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) override;
    long Read(char* buffer, std::size_t size, std::chrono::milliseconds limit) override;
    bool Write(const char* data, std::size_t size, std::chrono::milliseconds limit) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    Status LastStatus() const override { return status_; }
    const std::string& ErrorText() const override { return error_; }
    // The non-blocking socket of the open connection (-1 when closed), for a
    // layer on top such as TLS; it stays owned by this transport.
    int Descriptor() const { return fd_; }

private:
    void SetError(Status status, std::string text);
    // The addresses of host, or nullptr with the error set.
    addrinfo* Lookup(const std::string& host, std::uint16_t port, std::chrono::steady_clock::time_point deadline);

    HostLookup lookup_;
    int fd_ = -1;
    Status status_ = Status::kOk;
    std::string error_;
};

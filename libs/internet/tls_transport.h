#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "libs/internet/transport.h"

// TLS 1.2 or newer (OpenSSL) over a TCP connection of its own. The server's
// certificate must verify against the trusted certificates and name the
// host, or be the one certificate the user pinned by its fingerprint.
// Refusals are told in ErrorText in words the user can act on.
class TlsTransport : public Transport {
public:
    enum class Mode {
        kImplicit,  // TLS from the first byte: Connect does the handshake (POP3S, SMTPS)
        kStartTls,  // plain first: StartTls does the handshake later (STLS, STARTTLS)
    };

    // pin: the SHA-256 fingerprint of the certificate the user trusts for
    // this server even though it does not verify (hex; colons, blanks and
    // case do not matter); empty for none. A pin that is not a fingerprint
    // makes Connect fail.
    explicit TlsTransport(Mode mode, std::string pin = {}, TcpTransport::HostLookup lookup = {});
    ~TlsTransport() override;
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    // Trusts the certificate authorities in this PEM file instead of the
    // system's store (a private authority, the tests). Empty: the system's.
    void SetTrustedCaFile(std::string path);

    bool Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) override;
    long Read(char* buffer, std::size_t size, std::chrono::milliseconds limit) override;
    bool Write(const char* data, std::size_t size, std::chrono::milliseconds limit) override;
    void Close() override;
    bool IsOpen() const override { return tcp_.IsOpen(); }
    bool StartTls(std::chrono::milliseconds limit) override;
    bool IsTls() const override;
    Status LastStatus() const override { return status_; }
    const std::string& ErrorText() const override { return error_; }

    // "AB:CD:..." of the certificate the server showed last, accepted or
    // not (so the user can compare it and pin it); empty before any.
    const std::string& PeerFingerprint() const { return peer_fingerprint_; }

    // The SHA-256 fingerprint of a certificate in DER form as "AB:CD:...".
    static std::string FormatFingerprint(std::string_view der);
    // A typed fingerprint in the form above; empty when it is not 32 bytes
    // of hex.
    static std::string NormalizeFingerprint(std::string_view typed);

private:
    struct Tls;  // the OpenSSL side

    bool Handshake(std::chrono::steady_clock::time_point deadline);
    bool PrepareContext();
    void HandshakeFailed(int ssl_error, int saved_errno);
    void SetError(Status status, std::string text);
    void TakeTcpStatus();

    Mode mode_;
    std::string pin_;  // as typed
    std::string ca_file_;
    TcpTransport tcp_;
    std::unique_ptr<Tls> tls_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string peer_fingerprint_;
    Status status_ = Status::kOk;
    std::string error_;
};

#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

// A server on 127.0.0.1 for the TLS transport tests: it takes one
// connection and runs a script on it, speaking plain until a Handshake step
// and TLS (with the given certificate and key) after it. Build the script,
// Start, run the client, Close the client, then Finish.
//
//   TlsTestServer server(dir + "/server.crt", dir + "/server.key");
//   server.Handshake().Echo();
//   server.Start();
//   ... client against server.Port() ...
//   server.Finish();
class TlsTestServer {
public:
    // Without files the server can play only a plain one.
    explicit TlsTestServer(const std::string& certificate_file = {}, const std::string& key_file = {});
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    std::uint16_t Port() const { return port_; }

    // ---- Before Start ----
    // Offers only TLS 1.0 and 1.1, as old servers do.
    TlsTestServer& OnlyOldVersions();
    // A small socket receive buffer, so that a client writing much must
    // wait for the server's reads.
    TlsTestServer& SmallReceiveBuffer();

    // ---- Script steps ----
    // The TLS handshake as the server; when it fails (the client refused
    // the certificate) the script ends there, see HandshakeError().
    TlsTestServer& Handshake();
    TlsTestServer& Send(std::string bytes);
    // The next line from the client must be this (without its line end).
    TlsTestServer& Expect(std::string line);
    // Sends every line back until the client closes.
    TlsTestServer& Echo();
    // Reads up to this many bytes, chunk bytes at a time with a pause after
    // each, until they are all there or the client closes; see Received().
    TlsTestServer& Receive(std::size_t bytes, std::size_t chunk, std::chrono::milliseconds pause);
    // Neither reads nor answers; holds the line until the client closes.
    TlsTestServer& Silence();
    // Ends TLS with a close_notify, then closes the socket.
    TlsTestServer& CloseNotify();
    // Closes the socket without a word.
    TlsTestServer& Hangup();

    void Start();
    // Waits for the script to end, then reports mismatches with ADD_FAILURE.
    void Finish();

    // ---- What happened (read after Finish) ----
    bool HandshakeDone() const;
    std::string HandshakeError() const;
    std::string ServerName() const;  // the name the client sent (SNI), if any
    std::vector<std::string> Lines() const;  // lines read, without line ends
    std::string Received() const;            // bytes read by Receive

    struct Connection;
    using Step = std::function<bool(Connection&)>;

private:
    TlsTestServer& Add(Step step);
    void Run();
    void Fail(const std::string& what);

    ssl_ctx_st* ctx_ = nullptr;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::vector<Step> steps_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    int connection_fd_ = -1;  // for the destructor to cut a step short
    bool handshake_done_ = false;
    std::string handshake_error_;
    std::string server_name_;
    std::vector<std::string> lines_;
    std::string received_;
    std::vector<std::string> failures_;
};

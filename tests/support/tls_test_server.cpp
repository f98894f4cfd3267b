/*
 * Plays a scripted server for one client on a loopback port. The builder methods do no network
 * work of their own: each appends a step to steps_, and Start launches the thread whose Run
 * accepts the client and calls the steps in order until one returns false or the server is
 * stopping. The steps share a Connection, which switches from plain socket calls to TLS once
 * Handshake has set ssl. Results and mismatches are gathered under mutex_, and Finish joins the
 * thread before it reports them. The wake pipe and stopping_ let the destructor end a script
 * early.
 */
#include "tests/support/tls_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;
// How long the server waits for a client that should be doing something;
// only a broken test ever waits this long.
constexpr std::chrono::seconds kPatience(10);

// Reports the oldest queued error and drops the rest, so that a later report does not show a
// leftover from this one.
std::string OpenSslError() {
    unsigned long error = ERR_get_error();
    ERR_clear_error();
    if (!error) return "no OpenSSL error";
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

}  // namespace

// The accepted connection as the steps see it: plain until ssl is set.
struct TlsTestServer::Connection {
    TlsTestServer& server;
    int fd;
    SSL* ssl = nullptr;
    // Bytes already received but not yet taken as a line; Receive takes them first.
    std::string buffer;
    // Why the last ReadSome returned 0; Expect puts it in its failure text.
    std::string why;

    Connection(TlsTestServer& owner, int socket) : server(owner), fd(socket) {}
    ~Connection() {
        // This leaves the socket open, as SSL_set_fd does not hand over ownership; Run closes it.
        if (ssl) SSL_free(ssl);
    }

    // Bytes read (> 0), or 0 at the end of the input or on an error.
    long ReadSome(char* data, std::size_t size) {
        if (ssl) {
            std::size_t got = 0;
            if (SSL_read_ex(ssl, data, size, &got) == 1) return static_cast<long>(got);
            // A close_notify from the client shows as SSL_ERROR_ZERO_RETURN, which tells an
            // orderly end from a cut connection or a TLS error.
            why = SSL_get_error(ssl, 0) == SSL_ERROR_ZERO_RETURN ? "the client closed TLS" : OpenSslError();
            return 0;
        }
        for (;;) {
            ssize_t n = recv(fd, data, size, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) return static_cast<long>(n);
            // The receive limit set in Run also ends here, as a negative n with the errno text for
            // it.
            why = n == 0 ? "the client closed the connection" : std::strerror(errno);
            return 0;
        }
    }

    bool SendAll(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            if (ssl) {
                std::size_t done = 0;
                if (SSL_write_ex(ssl, bytes.data() + at, bytes.size() - at, &done) != 1) return false;
                at += done;
                continue;
            }
            ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Takes one line from the buffer and reads more only when it holds no LF. With "a\r\nb\nc"
    // buffered, the first call gives "a", the second "b", and "c" stays until its LF comes. Text
    // cut off before an LF is not recorded in lines_.
    bool ReadLine(std::string& line) {
        for (;;) {
            std::size_t end = buffer.find('\n');
            if (end != std::string::npos) {
                line = buffer.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                buffer.erase(0, end + 1);
                std::lock_guard lock(server.mutex_);
                server.lines_.push_back(line);
                return true;
            }
            char chunk[16384];
            long n = ReadSome(chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // A pause that the server's stop cuts short.
    void Pause(std::chrono::milliseconds gap) {
        // The wake byte is not read back, so once written it keeps the pipe readable and every
        // later wait on it returns at once.
        pollfd p{server.wake_[0], POLLIN, 0};
        poll(&p, 1, static_cast<int>(gap.count()));
    }
};

TlsTestServer::TlsTestServer(const std::string& certificate_file, const std::string& key_file) {
    // poll skips negative descriptors, so without a pipe the waits still work and end by their
    // time limits.
    if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address has port 0, so bind lets the system pick a free port and getsockname tells which
    // one it was.
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 4) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "TLS test server cannot listen: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
    if (certificate_file.empty()) return;
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, certificate_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        ADD_FAILURE() << "TLS test server cannot load " << certificate_file << ": " << OpenSslError();
}

TlsTestServer::~TlsTestServer() {
    // The thread is still joinable only when Finish did not run. The flag is set before the
    // wake-up, so a step that returns finds it set and the script stops.
    if (thread_.joinable()) {
        stopping_ = true;
        if (wake_[1] >= 0) {
            char c = 1;
            (void)!write(wake_[1], &c, 1);
        }
        {
            // Wakes a step blocked on the connection.
            std::lock_guard lock(mutex_);
            // Only shut down, not closed: a blocked read or write returns, while the thread still
            // owns the descriptor and closes it itself.
            if (connection_fd_ >= 0) shutdown(connection_fd_, SHUT_RDWR);
        }
        thread_.join();
    }
    // Closed only after the join, since the thread polls these descriptors.
    if (listen_fd_ >= 0) close(listen_fd_);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
    if (ctx_) SSL_CTX_free(ctx_);
}

TlsTestServer& TlsTestServer::OnlyOldVersions() {
    if (ctx_) {
        // Recent OpenSSL versions refuse TLS 1.0 and 1.1 at their default security level, so
        // setting the version range alone would not be enough.
        SSL_CTX_set_security_level(ctx_, 0);
        SSL_CTX_set_cipher_list(ctx_, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(ctx_, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx_, TLS1_1_VERSION);
    }
    return *this;
}

TlsTestServer& TlsTestServer::SmallReceiveBuffer() {
    // Set on the listening socket so that the accepted one starts with it.
    int size = 16384;
    if (listen_fd_ >= 0) setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return *this;
}

TlsTestServer& TlsTestServer::Add(Step step) {
    steps_.push_back(std::move(step));
    return *this;
}

// Runs on the server thread, so the text is only stored; Finish reports it on the caller's thread.
void TlsTestServer::Fail(const std::string& what) {
    std::lock_guard lock(mutex_);
    failures_.push_back(what);
}

TlsTestServer& TlsTestServer::Handshake() {
    return Add([](Connection& c) {
        TlsTestServer& server = c.server;
        if (!server.ctx_) {
            server.Fail("Handshake without a certificate");
            return false;
        }
        // From here on ReadSome and SendAll go through TLS.
        c.ssl = SSL_new(server.ctx_);
        if (!c.ssl || SSL_set_fd(c.ssl, c.fd) != 1) {
            server.Fail("cannot set up TLS: " + OpenSslError());
            return false;
        }
        // Done before taking the lock: the handshake can block, and the destructor needs mutex_ to
        // shut the connection down.
        bool done = SSL_accept(c.ssl) == 1;
        std::lock_guard lock(server.mutex_);
        server.handshake_done_ = done;
        if (!done) server.handshake_error_ = OpenSslError();
        const char* name = done ? SSL_get_servername(c.ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
        server.server_name_ = name ? name : "";
        return done;
    });
}

TlsTestServer& TlsTestServer::Send(std::string bytes) {
    return Add([bytes](Connection& c) {
        // A client that has gone away already is the client's business.
        c.SendAll(bytes);
        return true;
    });
}

TlsTestServer& TlsTestServer::Expect(std::string expected) {
    return Add([expected](Connection& c) {
        std::string line;
        if (!c.ReadLine(line)) {
            c.server.Fail("expected \"" + expected + "\" but " + c.why);
            return false;
        }
        if (line != expected) {
            c.server.Fail("expected \"" + expected + "\" but got \"" + line + "\"");
            return false;
        }
        return true;
    });
}

TlsTestServer& TlsTestServer::Echo() {
    return Add([](Connection& c) {
        std::string line;
        // Ends when the client closes, a read times out or a send fails; none of these counts as a
        // failure, and the script goes on.
        while (c.ReadLine(line))
            if (!c.SendAll(line + "\r\n")) break;
        return true;
    });
}

// Starts with what ReadLine had read beyond its last line. With an empty buffer, 100 bytes in
// chunks of 40 are asked for as 40, 40 and 20, and fewer arrive per read when the client sends
// less. Slow reads with pauses let the client's sending back up.
TlsTestServer& TlsTestServer::Receive(std::size_t bytes, std::size_t chunk, std::chrono::milliseconds pause) {
    return Add([bytes, chunk, pause](Connection& c) {
        std::string data;
        data.swap(c.buffer);
        std::vector<char> block(chunk);
        while (data.size() < bytes && !c.server.stopping_) {
            long n = c.ReadSome(block.data(), std::min(chunk, bytes - data.size()));
            if (n <= 0) break;
            data.append(block.data(), static_cast<std::size_t>(n));
            if (pause.count() > 0) c.Pause(pause);
        }
        std::lock_guard lock(c.server.mutex_);
        // Added once at the end of the step, so Received shows nothing of it while it runs.
        c.server.received_ += data;
        return true;
    });
}

TlsTestServer& TlsTestServer::Silence() {
    return Add([](Connection& c) {
        // Watches for the client's end without reading what it sent.
        auto deadline = Clock::now() + kPatience;
        while (!c.server.stopping_ && Clock::now() < deadline) {
            // Asks for POLLRDHUP and not POLLIN, as unread client data would otherwise make poll
            // return at once, over and over.
            pollfd p[2] = {{c.fd, POLLRDHUP, 0}, {c.server.wake_[0], POLLIN, 0}};
            int rc = poll(p, 2, 100);
            if (rc < 0 && errno != EINTR) break;
            if (p[1].revents || (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR))) break;
        }
        return true;
    });
}

TlsTestServer& TlsTestServer::CloseNotify() {
    return Add([](Connection& c) {
        // Sends close_notify without waiting for the client's own; the false below ends the
        // script.
        if (c.ssl) SSL_shutdown(c.ssl);
        shutdown(c.fd, SHUT_RDWR);
        return false;
    });
}

TlsTestServer& TlsTestServer::Hangup() {
    return Add([](Connection& c) {
        // Under TLS the client sees the stream end with no close_notify.
        shutdown(c.fd, SHUT_RDWR);
        return false;
    });
}

// The thread reads steps_ without a lock, so the script must be complete before this call.
void TlsTestServer::Start() { thread_ = std::thread([this] { Run(); }); }

void TlsTestServer::Run() {
    // A client that went away must give this thread EPIPE, not end the
    // test program with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    auto deadline = Clock::now() + kPatience;
    int fd = -1;
    while (fd < 0 && !stopping_) {
        // Worked out anew each round, so an interrupted poll does not extend the total wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            Fail("no client connected within 10 s");
            return;
        }
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, static_cast<int>(left)) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (p[0].revents) fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) return;
    timeval patience{static_cast<time_t>(kPatience.count()), 0};
    // Bounds each blocking read and write, so a client that stalls ends the step and not the whole
    // test run.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    {
        std::lock_guard lock(mutex_);
        connection_fd_ = fd;
    }
    {
        // The inner scope frees the SSL object before the socket is closed below.
        Connection connection(*this, fd);
        for (auto& step : steps_)
            if (stopping_ || !step(connection)) break;
    }
    std::lock_guard lock(mutex_);
    // Closing and resetting under one lock keeps the destructor from shutting down a descriptor
    // number that has since been reused.
    close(fd);
    connection_fd_ = -1;
}

void TlsTestServer::Finish() {
    if (thread_.joinable()) thread_.join();
    // Read without the lock, as the thread has ended by now.
    for (const auto& failure : failures_) ADD_FAILURE() << "TLS test server: " << failure;
}

bool TlsTestServer::HandshakeDone() const {
    std::lock_guard lock(mutex_);
    return handshake_done_;
}

std::string TlsTestServer::HandshakeError() const {
    std::lock_guard lock(mutex_);
    return handshake_error_;
}

std::string TlsTestServer::ServerName() const {
    std::lock_guard lock(mutex_);
    return server_name_;
}

std::vector<std::string> TlsTestServer::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string TlsTestServer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

/*
 * Opens a TCP connection to a named server and moves bytes over it, with the caller's waits
 * bounded by a deadline. Connect resolves the name on a detached thread, tries the addresses in
 * list order until one answers, and keeps that socket in fd_ for Read, Write and Close. The socket
 * is non-blocking, so Read and Write try the system call first and go to WaitFor when it would
 * block. A failure leaves its status and text for LastStatus and ErrorText. A timeout or error in
 * Read or Write does not close the socket; that is left to the caller.
 */
#include "libs/internet/transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "libs/internet/transport_wait.h"

namespace {

using transport_wait::Clock;
using transport_wait::MillisLeft;
using transport_wait::WaitFor;

// What the caller of a lookup and its thread share; whichever is last frees it.
struct LookupState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;  // the caller gave up: the thread frees the list
    int rc = 0;
    addrinfo* result = nullptr;
};

int SystemLookup(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
    return getaddrinfo(host, service, hints, result);
}

}  // namespace

// An empty function would throw when called, and on the lookup thread that would end the program,
// so getaddrinfo stands in for it.
TcpTransport::TcpTransport(HostLookup lookup) : lookup_(lookup ? std::move(lookup) : HostLookup(SystemLookup)) {}

TcpTransport::~TcpTransport() { Close(); }

void TcpTransport::SetError(Status status, std::string text) {
    status_ = status;
    error_ = std::move(text);
}

addrinfo* TcpTransport::Lookup(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    auto state = std::make_shared<LookupState>();
    try {
        // The thread works on copies and never touches this object, because after a timeout it can
        // outlive both the call and the transport.
        std::thread([state, lookup = lookup_, host, service = std::to_string(port), hints] {
            addrinfo* result = nullptr;
            int rc = lookup(host.c_str(), service.c_str(), &hints, &result);
            // abandoned and done are both set under this mutex, so exactly one side ends up with
            // the list. If the limit is 3 s and the answer comes after 5 s, the thread finds
            // abandoned set and frees the list itself.
            std::unique_lock lock(state->mutex);
            if (state->abandoned) {
                lock.unlock();
                if (result) freeaddrinfo(result);
                return;
            }
            state->rc = rc;
            state->result = result;
            state->done = true;
            state->finished.notify_one();
        }).detach();
    } catch (const std::system_error& e) {
        SetError(Status::kFailed, std::string("cannot start the name lookup: ") + e.what());
        return nullptr;
    }
    std::unique_lock lock(state->mutex);
    // The predicate covers an answer that came before the wait began, and it is checked once more
    // at the deadline, so a result that is just in time is still used.
    if (!state->finished.wait_until(lock, deadline, [&] { return state->done; })) {
        state->abandoned = true;
        SetError(Status::kHostNotFound, "no answer from the name lookup within the time limit");
        return nullptr;
    }
    // A return code of 0 without a list is a failure too. On success the list passes to the
    // caller, who must free it.
    if (state->rc != 0 || !state->result) {
        if (state->result) freeaddrinfo(state->result);
        SetError(Status::kHostNotFound, state->rc != 0 ? gai_strerror(state->rc) : "no address for the name");
        return nullptr;
    }
    return state->result;
}

bool TcpTransport::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) {
    // Drops any earlier connection, so its descriptor does not leak and fd_ is -1 unless this
    // attempt succeeds.
    Close();
    SetError(Status::kOk, "");
    if (host.empty()) {
        SetError(Status::kHostNotFound, "no server name");
        return false;
    }
    // One limit for the lookup and the connection together.
    auto deadline = Clock::now() + limit;
    addrinfo* list = Lookup(host, port, deadline);
    if (!list) return false;
    SetError(Status::kFailed, "no address to connect to");
    for (addrinfo* a = list; a; a = a->ai_next) {
        // Non-blocking from the start, so that connect returns EINPROGRESS and the deadline can
        // bound the wait.
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            SetError(Status::kFailed, std::strerror(errno));
            continue;
        }
        int err = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                int ready = WaitFor(fd, POLLOUT, deadline);
                if (ready == 0) {
                    close(fd);
                    SetError(Status::kTimedOut, "timed out");
                    break;  // the time is used up for every address
                }
                socklen_t len = sizeof err;
                // Writable means only that the attempt has ended. SO_ERROR tells how: 0 is
                // connected, anything else is the reason it failed.
                if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
        if (err == 0) {
            fd_ = fd;
            SetError(Status::kOk, "");
            break;
        }
        close(fd);
        // Each failed address overwrites the error, so the caller sees that of the last one tried.
        SetError(err == ECONNREFUSED ? Status::kRefused : Status::kFailed, std::strerror(err));
    }
    freeaddrinfo(list);
    return fd_ >= 0;
}

long TcpTransport::Read(char* buffer, std::size_t size, std::chrono::milliseconds limit) {
    if (fd_ < 0) {
        SetError(Status::kClosed, "not connected");
        return kReadFailed;
    }
    auto deadline = Clock::now() + limit;
    for (;;) {
        // Reading before waiting returns bytes already there even with a limit of 0. size must not
        // be 0, since recv would then give 0, which counts as closed here.
        ssize_t n = recv(fd_, buffer, size, 0);
        if (n > 0) return static_cast<long>(n);
        if (n == 0) {
            SetError(Status::kClosed, "connection closed");
            return kReadClosed;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            SetError(Status::kFailed, std::strerror(errno));
            return kReadFailed;
        }
        int ready = WaitFor(fd_, POLLIN, deadline);
        if (ready == 0) {
            SetError(Status::kTimedOut, "timed out");
            return kReadTimedOut;
        }
        if (ready < 0) {
            SetError(Status::kFailed, std::strerror(errno));
            return kReadFailed;
        }
    }
}

bool TcpTransport::Write(const char* data, std::size_t size, std::chrono::milliseconds limit) {
    if (fd_ < 0) {
        SetError(Status::kClosed, "not connected");
        return false;
    }
    auto deadline = Clock::now() + limit;
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a signal that ends the
        // process. send may take only a part: of 10000 bytes it may accept 4000, and the loop goes
        // on with the other 6000.
        ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int ready = WaitFor(fd_, POLLOUT, deadline);
            if (ready == 0) {
                // Part of the data may already be sent, and how much is not reported, so the
                // caller cannot simply repeat the write.
                SetError(Status::kTimedOut, "timed out");
                return false;
            }
            if (ready > 0) continue;
        }
        SetError(errno == EPIPE || errno == ECONNRESET ? Status::kClosed : Status::kFailed, std::strerror(errno));
        return false;
    }
    return true;
}

void TcpTransport::Close() {
    if (fd_ >= 0) close(fd_);
    // Makes a second Close harmless; Connect and the destructor both call it.
    fd_ = -1;
}

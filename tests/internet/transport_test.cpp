/*
 * Drives TcpTransport against real sockets on the loopback interface. Most tests open a Listener
 * on a port the kernel picks and connect to it; where the connection should be usable they pass
 * both to ExchangeOver, which accepts the other end and checks reading, writing and the peer's
 * close. All socket work runs in the test's own thread, because the kernel completes a connection
 * into the listen backlog before anyone calls accept. One test swaps the name lookup for
 * LookupGate, whose mutex, condition and counter are shared between the test and the lookups.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "libs/internet/transport.h"

namespace {

using namespace std::chrono_literals;

// A listening socket on a loopback address and a free port.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;

    // On any failure fd is -1 once the constructor returns, so callers test fd rather than catch
    // an exception.
    Listener(int family, int backlog = 8) {
        fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_storage storage{};
        socklen_t length;
        if (family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        }
        // The zeroed storage leaves the port at 0, which makes bind choose a free one. Only after
        // that can getsockname tell which; it overwrites storage and length.
        if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, backlog) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
            close(fd);
            // Back to -1, so that the destructor does not close the same descriptor number a
            // second time.
            fd = -1;
            return;
        }
        port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    ~Listener() {
        if (fd >= 0) close(fd);
    }
};

// The transport must already be connected, or accept would block for good. It returns void because
// the ASSERT macros leave the function with a plain return.
void ExchangeOver(TcpTransport& transport, const Listener& listener) {
    int peer = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(send(peer, "hi\r\n", 4, 0), 4);
    char buffer[16];
    EXPECT_EQ(transport.Read(buffer, sizeof buffer, 2s), 4);
    EXPECT_EQ(std::string(buffer, 4), "hi\r\n");
    EXPECT_TRUE(transport.Write("ok\r\n", 4, 2s));
    EXPECT_EQ(recv(peer, buffer, sizeof buffer, 0), 4);
    close(peer);
    // The peer sent nothing more before closing, so the read must report the end of the stream and
    // not run into its 2 s limit.
    EXPECT_EQ(transport.Read(buffer, sizeof buffer, 2s), Transport::kReadClosed);
}

TEST(TcpTransport, ConnectsOverIpv6) {
    Listener listener(AF_INET6);
    if (listener.fd < 0) GTEST_SKIP() << "no IPv6 loopback here";
    TcpTransport transport;
    ASSERT_TRUE(transport.Connect("::1", listener.port, 2s)) << transport.ErrorText();
    ExchangeOver(transport, listener);
}

TEST(TcpTransport, TriesEveryAddressOfAName) {
    // "localhost" may name ::1 first, where nothing listens on this port.
    Listener listener(AF_INET);
    ASSERT_GE(listener.fd, 0);
    TcpTransport transport;
    ASSERT_TRUE(transport.Connect("localhost", listener.port, 2s)) << transport.ErrorText();
    ExchangeOver(transport, listener);
}

TEST(TcpTransport, SilenceEndsAtTheLimit) {
    Listener listener(AF_INET);
    TcpTransport transport;
    // Nobody accepts this connection. It waits in the backlog, open but silent, which is what the
    // read below needs.
    ASSERT_TRUE(transport.Connect("127.0.0.1", listener.port, 2s));
    char buffer[4];
    EXPECT_EQ(transport.Read(buffer, sizeof buffer, 100ms), Transport::kReadTimedOut);
    EXPECT_EQ(transport.LastStatus(), Transport::Status::kTimedOut);
}

// Every name stands for 127.0.0.1; "hangs.example" is looked up only once
// the test opens the gate, like a name server that does not answer.
struct LookupGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // Counts the lookups that got as far as getaddrinfo. Guarded by the mutex, like open.
    int finished = 0;

    TcpTransport::HostLookup Lookup(std::shared_ptr<LookupGate> self) {
        // The closure holds a shared_ptr to the gate, so a lookup still hanging after the test has
        // given up on it finds the mutex and flags alive.
        return [self](const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
            std::unique_lock lock(self->mutex);
            // Waiting releases the mutex, which lets a later lookup for another host pass while
            // this one hangs.
            if (std::string(host) == "hangs.example") self->changed.wait(lock, [&] { return self->open; });
            if (std::string(host) == "unknown.example") return EAI_NONAME;
            int rc = getaddrinfo("127.0.0.1", service, hints, result);
            ++self->finished;
            self->changed.notify_all();
            return rc;
        };
    }
};

TEST(TcpTransport, NameLookupEndsAtTheConnectLimit) {
    Listener listener(AF_INET);
    ASSERT_GE(listener.fd, 0);
    auto gate = std::make_shared<LookupGate>();
    TcpTransport transport(gate->Lookup(gate));

    EXPECT_FALSE(transport.Connect("hangs.example", listener.port, 30ms));
    EXPECT_EQ(transport.LastStatus(), Transport::Status::kHostNotFound);
    EXPECT_EQ(transport.ErrorText(), "no answer from the name lookup within the time limit");

    EXPECT_FALSE(transport.Connect("unknown.example", listener.port, 2s));
    EXPECT_EQ(transport.LastStatus(), Transport::Status::kHostNotFound);
    EXPECT_EQ(transport.ErrorText(), gai_strerror(EAI_NONAME));

    // The hung lookup does not stand in the way of the next one.
    ASSERT_TRUE(transport.Connect("mail.example", listener.port, 2s)) << transport.ErrorText();
    ExchangeOver(transport, listener);

    // When it does finish, nobody is waiting: its list is freed unseen.
    std::unique_lock lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
    // "unknown.example" returned before the counter, so the two are "mail.example" and the lookup
    // released here.
    gate->changed.wait(lock, [&] { return gate->finished == 2; });
}

TEST(TcpTransport, UnusedTransportFailsCleanly) {
    TcpTransport transport;
    char buffer[4];
    EXPECT_FALSE(transport.IsOpen());
    EXPECT_EQ(transport.Read(buffer, sizeof buffer, 10ms), Transport::kReadFailed);
    EXPECT_FALSE(transport.Write("x", 1, 10ms));
    EXPECT_FALSE(transport.Connect("", 25, 10ms));
    EXPECT_EQ(transport.LastStatus(), Transport::Status::kHostNotFound);
}

}  // namespace

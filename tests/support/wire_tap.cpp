/*
 * Sits between a client and a server on loopback and keeps a copy of what the client sends, so a
 * test can see the bytes that crossed the wire. The constructor listens on a port of its own and
 * starts a thread; Run takes one client, connects on to the server and passes bytes both ways
 * until either side ends or the destructor writes to the wake pipe.
 */
#include "tests/support/wire_tap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int ConnectTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

}  // namespace

WireTap::WireTap(std::uint16_t serverPort) : serverPort_(serverPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    port_ = ntohs(address.sin_port);
    if (pipe2(wake_, O_CLOEXEC) != 0)
        return;
    // Started last, because Run uses the listener and the pipe; after an early return above there
    // is no thread to join.
    thread_ = std::thread([this] { Run(); });
}

WireTap::~WireTap() {
    if (wake_[1] >= 0) {
        // Run polls without a time limit, so this byte is what ends an idle relay before the join.
        const char byte = 0;
        [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
}

std::string WireTap::FromClient() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fromClient_;
}

void WireTap::Run() {
    pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(waiting, 2, -1) <= 0 || (waiting[1].revents & POLLIN))
        return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = client >= 0 ? ConnectTo(serverPort_) : -1;
    char buffer[16384];
    while (client >= 0 && server >= 0) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 3, -1) <= 0 || (fds[2].revents & POLLIN))
            break;
        // Tests for any event, so a hang-up or error also reaches read, whose result then ends the
        // relay.
        if (fds[0].revents) {
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            {
                // Stored before it is forwarded, so once the server reacts to some bytes,
                // FromClient already holds them.
                std::lock_guard<std::mutex> lock(mutex_);
                fromClient_.append(buffer, static_cast<std::size_t>(n));
            }
            if (write(server, buffer, static_cast<std::size_t>(n)) != n)
                break;
        }
        if (fds[1].revents) {
            const ssize_t n = read(server, buffer, sizeof buffer);
            if (n <= 0 || write(client, buffer, static_cast<std::size_t>(n)) != n)
                break;
        }
    }
    for (int fd : {client, server})
        if (fd >= 0)
            close(fd);
}

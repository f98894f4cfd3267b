#pragma once
// A relay on 127.0.0.1 between a client and a real server that keeps every
// byte the client sent, so a test can see what crossed the network in the
// clear. One connection; it ends when either side closes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class WireTap {
public:
    explicit WireTap(std::uint16_t serverPort);
    ~WireTap();
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;

    std::uint16_t Port() const { return port_; }
    // What the client sent so far, as it went on the wire.
    std::string FromClient() const;

private:
    void Run();

    std::uint16_t serverPort_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::string fromClient_;
    std::thread thread_;
};

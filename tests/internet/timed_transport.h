#pragma once
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "libs/internet/transport.h"

// A clock that only moves when told to.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    std::function<std::chrono::steady_clock::time_point()> Function() {
        return [this] { return now; };
    }
};

// A transport whose operations take time on a fake clock: a peer as slow
// as a test needs, without waiting. An operation that would take longer
// than its limit uses the whole limit and times out.
class TimedTransport : public Transport {
public:
    using ms = std::chrono::milliseconds;

    // A piece of the server's output and the time it takes to come.
    struct Chunk {
        ms delay;
        std::string bytes;
    };

    explicit TimedTransport(FakeClock& clock) : clock_(clock) {}

    ms connect_time{0};
    ms write_time_per_kib{0};   // time the peer takes to take 1 KiB
    std::deque<Chunk> replies;  // what Read gives; silence once it is used up

    // What was asked of it.
    std::vector<ms> read_limits;
    std::vector<ms> write_limits;
    std::string written;
    int connects = 0;

    bool Connect(const std::string&, std::uint16_t, ms limit) override {
        ++connects;
        if (!Take(connect_time, limit)) return false;
        open_ = true;
        return true;
    }

    long Read(char* buffer, std::size_t size, ms limit) override {
        read_limits.push_back(limit);
        if (!open_) return Failed(kClosed, kReadFailed);
        if (replies.empty()) {
            TimeOut(limit);
            return kReadTimedOut;
        }
        Chunk& next = replies.front();
        if (!Take(next.delay, limit)) {
            next.delay -= limit;
            return kReadTimedOut;
        }
        next.delay = ms(0);
        std::size_t n = std::min(size, next.bytes.size());
        std::memcpy(buffer, next.bytes.data(), n);
        next.bytes.erase(0, n);
        if (next.bytes.empty()) replies.pop_front();
        return static_cast<long>(n);
    }

    bool Write(const char* data, std::size_t size, ms limit) override {
        write_limits.push_back(limit);
        if (!open_) return Failed(kClosed, false);
        if (!Take(write_time_per_kib * static_cast<long>(size) / 1024, limit)) return false;
        written.append(data, size);
        return true;
    }

    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    Status LastStatus() const override { return status_; }
    const std::string& ErrorText() const override { return text_; }

private:
    static constexpr Status kClosed = Status::kClosed;

    template <typename T>
    T Failed(Status status, T result) {
        status_ = status;
        text_ = "not connected";
        return result;
    }

    bool TimeOut(ms limit) {
        clock_.now += limit;
        status_ = Status::kTimedOut;
        text_ = "timed out";
        return false;
    }

    // Lets the time pass; false (the limit used up) when it is too long.
    bool Take(ms time, ms limit) {
        if (time > limit) return TimeOut(limit);
        clock_.now += time;
        return true;
    }

    FakeClock& clock_;
    bool open_ = false;
    Status status_ = Status::kOk;
    std::string text_;
};

#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A POP3 server on 127.0.0.1 whose mailbox outlives its connections, for
// tests of what a client does when sessions break. It listens on a free port
// and serves from construction on, one connection after another, each to its
// end. As RFC 1939 has it, DELE only marks; the marked messages go when QUIT
// is answered "+OK"; a session that breaks off removes nothing.
//
// Messages keep the 1-based index they got when they arrived (constructor
// order, then AddMessage). Fault and per-message settings name messages by
// that index; inside a session the client sees them numbered 1..N over the
// mailbox as it was when the connection was accepted.
//
//   FaultPop3Server server("ann", "secret", {FaultPop3Server::MakeMessage("a", "Hi")});
//   server.AddFault({FaultPop3Server::Point::kRetrMiddle, 1});
//   ... client against server.Port(), twice ...
//   EXPECT_TRUE(server.Remaining().empty());
class FaultPop3Server {
public:
    enum class Point {
        kGreeting,      // closed at once on accept, no greeting
        kUser,          // closed after reading USER, no reply
        kPass,          // closed after reading PASS, no reply
        kStat,          // closed after reading STAT, no reply
        kTop,           // closed after reading TOP n, no reply
        kRetrMiddle,    // RETR n: "+OK", half the data, then closed
        kAfterRetr,     // RETR n answered in full, then closed
        kAfterDele,     // closed after reading DELE n; nothing marked, no reply
        kBeforeQuitOk,  // QUIT read, nothing removed, closed without reply
    };
    // Hang up at `point` on the `connection`-th connection (1-based).
    // `message` narrows the TOP/RETR/DELE points to one message (0 = any).
    struct Fault {
        Point point;
        int connection;
        int message = 0;
    };

    // `messages` are whole texts with CRLF line ends.
    FaultPop3Server(std::string user, std::string password, std::vector<std::string> messages);
    ~FaultPop3Server();
    FaultPop3Server(const FaultPop3Server&) = delete;
    FaultPop3Server& operator=(const FaultPop3Server&) = delete;

    std::uint16_t Port() const { return port_; }

    void AddFault(Fault fault);
    // RETR of that message answers "-ERR" on every connection.
    void RefuseRetr(int messageIndex);
    // RETR of that message on that connection gets no answer at all; the
    // server holds the line until the client goes.
    void SilentRetr(int messageIndex, int connection);
    // RETR of that message on that connection sends the reply one byte at a
    // time with `gap` between bytes; it ends the connection when the client goes.
    void TrickleRetr(int messageIndex, int connection,
                     std::chrono::milliseconds gap = std::chrono::milliseconds(20));
    // A message arriving later, appended to the mailbox.
    void AddMessage(std::string text);

    // ---- State; safe to read at any time ----
    std::vector<std::string> Remaining() const;  // texts in the mailbox, in order
    std::vector<std::string> Deleted() const;    // texts removed at good QUITs, in order of removal
    int Connections() const;                     // connections accepted so far
    std::vector<std::string> Log() const;        // command lines received, as "3: RETR 2"

    // A small message: From, To, Subject, Message-ID <id@test>, Date, a one-line body.
    static std::string MakeMessage(const std::string& id, const std::string& subject);

private:
    struct Stored {
        int index;  // 1-based, in order of arrival
        std::string text;
    };
    class Session;

    void Run();
    bool HasFault(Point point, int connection, int message) const;

    const std::string user_;
    const std::string password_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::vector<Stored> mailbox_;
    int next_index_ = 1;
    std::vector<std::string> deleted_;
    std::vector<std::string> log_;
    int connections_ = 0;
    std::vector<Fault> faults_;
    std::set<int> refuse_retr_;
    std::set<std::pair<int, int>> silent_retr_;  // (message, connection)
    std::vector<std::pair<std::pair<int, int>, std::chrono::milliseconds>> trickle_retr_;
};

#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A scripted mail server on 127.0.0.1 for tests. It listens on a free port
// from construction on; the script is a list of steps that runs once for
// every connection (up to the number given). Everything the client sends is
// recorded. Build the script, Start, run the client, then Finish: it waits
// for the script to end and reports every mismatch as a test failure.
//
//   FakeMailServer server;
//   server.Send("+OK ready\r\n").Reply("USER ann", "+OK").Reply("PASS x", "-ERR no")
//         .Silence();
//   server.Start();
//   ... client against server.Port() ...
//   server.Finish();
class FakeMailServer {
public:
    // A mailbox for ServePop3. Messages are whole texts with CRLF line ends.
    struct Pop3Mailbox {
        std::string user = "user";
        std::string password = "pass";
        std::vector<std::string> messages;
        std::set<int> refuse_top;   // TOP n answered "-ERR"
        std::set<int> refuse_retr;  // RETR n answered "-ERR"
        std::set<int> break_retr;   // RETR n: half the data, then the line is cut
        std::set<int> silent_retr;  // RETR n: no answer at all (the client's limit ends it)
    };

    // One message as ServeSmtp received it.
    struct SmtpMessage {
        std::string from;                     // the MAIL FROM path without brackets
        std::vector<std::string> recipients;  // the RCPT TO paths without brackets
        std::string data;                     // the DATA text with the stuffing undone
        std::string raw;                      // the DATA text as it came, without the "." line
    };

    // Replies of ServeSmtp by command word ("HELO", "EHLO", "MAIL", "RCPT",
    // "DATA", "RSET", "NOOP", "QUIT"), "GREETING" for the greeting and
    // "DATA-END" for the reply after the data: a given reply line replaces
    // the usual positive one. refuse_rcpt lists addresses answered "550".
    struct SmtpOptions {
        std::map<std::string, std::string> replies;
        std::set<std::string> refuse_rcpt;
    };

    explicit FakeMailServer(int connections = 1);
    ~FakeMailServer();
    FakeMailServer(const FakeMailServer&) = delete;
    FakeMailServer& operator=(const FakeMailServer&) = delete;

    std::uint16_t Port() const { return port_; }

    // ---- Script steps ----
    // Sends bytes as they are (give the line ends yourself).
    FakeMailServer& Send(std::string bytes);
    // Sends the bytes one at a time with a pause between them.
    FakeMailServer& SendSlowly(std::string bytes, std::chrono::milliseconds gap);
    // The next line from the client must be this (without its line end).
    FakeMailServer& Expect(std::string line);
    // The next line from the client must begin with this.
    FakeMailServer& ExpectPrefix(std::string prefix);
    // Expect(command), then Send(reply + CRLF).
    FakeMailServer& Reply(std::string command, std::string reply);
    // Reads SMTP data up to the line holding only "."; see Messages().
    FakeMailServer& ReceiveData();
    // Answers nothing more and holds the line until the client goes.
    FakeMailServer& Silence();
    // Closes the connection at this point.
    FakeMailServer& Hangup();
    // Plays a POP3 server over the mailbox until QUIT (greeting included).
    // Deletions count at QUIT; see Deleted().
    FakeMailServer& ServePop3(Pop3Mailbox mailbox);
    // Plays an SMTP server until QUIT (greeting included); see Messages().
    FakeMailServer& ServeSmtp(SmtpOptions options = {});

    void Start();
    // Waits for the expected connections and their scripts, then reports
    // mismatches with ADD_FAILURE. Call it once the client is done: a step
    // still waiting for a client that stays connected gives up after 10 s.
    void Finish();

    // ---- What the client did (read after Finish) ----
    std::vector<std::string> Lines() const;  // every line sent, without line ends
    std::vector<SmtpMessage> Messages() const;
    std::vector<int> Deleted() const;  // POP3 message numbers deleted at QUIT
    int Connections() const;
    std::vector<std::string> Failures() const;

    // POP3/SMTP data as it goes on the wire: "." doubled at line starts, a
    // CRLF added when missing, then the "." line.
    static std::string DotStuff(std::string_view data);
    static std::string Unstuff(std::string_view data);

    class Connection;
    using Step = std::function<bool(Connection&)>;

private:
    FakeMailServer& Add(Step step);
    void Run();
    void Fail(const std::string& what);

    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    int expected_connections_;
    std::vector<Step> steps_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finishing_{false};

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<SmtpMessage> messages_;
    std::vector<int> deleted_;
    std::vector<std::string> failures_;
    int connections_ = 0;
};

#pragma once
// Servers that live in memory: a transport the mail clients talk to without
// a socket, a thread or a clock. Silence is answered at once as a time-out,
// so nothing ever waits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "libs/internet/transport.h"

// Serves fixed bytes as the server's whole output and swallows what the
// client writes. Reads give at most `piece` bytes at a time; once the bytes
// are used up the server has closed the connection.
class ReplayTransport : public Transport {
public:
    // The bytes are shared with every transport made from the same source,
    // so a client that connects again reads on where the last one stopped.
    struct Source {
        std::string bytes;
        std::size_t at = 0;
    };

    explicit ReplayTransport(std::shared_ptr<Source> source, std::size_t piece = 4096);

    bool Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) override;
    long Read(char* buffer, std::size_t size, std::chrono::milliseconds limit) override;
    bool Write(const char* data, std::size_t size, std::chrono::milliseconds limit) override;
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    Status LastStatus() const override { return status_; }
    const std::string& ErrorText() const override { return error_; }

    const std::string& Written() const { return written_; }

private:
    std::shared_ptr<Source> source_;
    std::size_t piece_;
    bool open_ = false;
    Status status_ = Status::kOk;
    std::string error_;
    std::string written_;
};

// A POP3 mailbox served from memory: USER, PASS, STAT, LIST, UIDL, TOP,
// RETR, DELE, NOOP, RSET and QUIT as a real server answers them (RETR
// announces its size, data is dot-stuffed, deletions apply at QUIT).
// Faults can be asked for per message number.
class MemoryPop3Transport : public Transport {
public:
    struct Mailbox {
        std::string user = "user";
        std::string password = "pass";
        std::vector<std::string> messages;  // whole texts, CRLF line ends
        std::set<int> refuseTop;            // TOP n answered "-ERR"
        std::set<int> refuseRetr;           // RETR n answered "-ERR"
        std::set<int> breakRetr;            // RETR n: half the data, then the line is cut
        std::set<int> silentRetr;           // RETR n: no answer (the client's limit ends it)
        std::set<int> refuseDele;           // DELE n answered "-ERR"
        bool refuseConnect = false;
        // Every command line the server received, over all connections,
        // and the number of connections made.
        std::vector<std::string> commands;
        int connections = 0;
        // Messages deleted for good (a good QUIT), by number from 1.
        std::set<int> deleted;
    };

    explicit MemoryPop3Transport(std::shared_ptr<Mailbox> mailbox, std::size_t piece = 4096);

    bool Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) override;
    long Read(char* buffer, std::size_t size, std::chrono::milliseconds limit) override;
    bool Write(const char* data, std::size_t size, std::chrono::milliseconds limit) override;
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    Status LastStatus() const override { return status_; }
    const std::string& ErrorText() const override { return error_; }

    // The text with every line that starts with "." given another one.
    static std::string DotStuff(std::string_view text);

private:
    void Answer(const std::string& line);
    // The message of number n when it is there and not deleted, else null.
    const std::string* Message(int n) const;

    std::shared_ptr<Mailbox> box_;
    std::size_t piece_;
    bool open_ = false;
    bool hangUp_ = false;   // close once the output is read
    bool silent_ = false;   // answer nothing more
    bool authorized_ = false;
    bool userGiven_ = false;
    std::set<int> marked_;  // DELE in this session
    std::string input_;     // command bytes not yet a whole line
    std::string output_;
    std::size_t outAt_ = 0;
    Status status_ = Status::kOk;
    std::string error_;
};

// A conversation played from a script, for the TLS upgrades (STLS,
// STARTTLS): after the greeting, each step's reply follows when the client
// writes the step's line; a line off the script is recorded and answered
// with silence. StartTls succeeds or fails as the script says, and fails
// too when server bytes are still unread (a real handshake would take them
// for its own). The log holds every line the client wrote, with "<TLS>" (or
// "<TLS failed>") where the handshake came, so a test sees what went in
// the clear. Silence is answered at once as a time-out.
class ScriptTransport : public Transport {
public:
    struct Step {
        std::string line;   // what the client must write, without CRLF
        std::string reply;  // bytes as they go, line ends included
    };
    struct Script {
        std::string greeting;
        std::vector<Step> steps;
        bool tlsFails = false;
        std::string tlsError = "certificate verify failed";
        bool implicitTls = false;  // encrypted from the connection on
        // What happened, over all connections.
        std::vector<std::string> log;
        std::vector<std::string> offScript;  // lines that were not the next step's
        std::size_t next = 0;               // steps done
    };

    explicit ScriptTransport(std::shared_ptr<Script> script);

    bool Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) override;
    long Read(char* buffer, std::size_t size, std::chrono::milliseconds limit) override;
    bool Write(const char* data, std::size_t size, std::chrono::milliseconds limit) override;
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    bool StartTls(std::chrono::milliseconds limit) override;
    bool IsTls() const override { return tls_; }
    Status LastStatus() const override { return status_; }
    const std::string& ErrorText() const override { return error_; }

private:
    std::shared_ptr<Script> script_;
    bool open_ = false;
    bool tls_ = false;
    bool silent_ = false;
    std::string input_;
    std::string output_;
    Status status_ = Status::kOk;
    std::string error_;
};

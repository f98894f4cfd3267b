/*
 * Plays a scripted mail server on loopback from one background thread. The builder calls append
 * closures to steps_, and Run accepts clients one after another and plays the whole list against
 * each through a Connection; a step that returns false ends the script for that client. steps_ has
 * no lock, so the script must be complete before Start. What the thread records is guarded by
 * mutex_, while stopping_ and the wake pipe let the destructor break off a wait. Finish joins the
 * thread and turns the collected mismatches into test failures.
 */
#include "tests/support/fake_mail_server.h"
#include "tests/support/command_words.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;
// How long the server waits for a client that should be talking; only a
// broken test ever waits this long.
constexpr std::chrono::seconds kPatience(10);

// "MAIL FROM:<a@b> SIZE=5" -> "a@b".
std::string PathOf(const std::string& line) {
    // The search for ">" begins at the "<", so a stray ">" before it does not count. In "MAIL
    // FROM:<a@b> SIZE=5" the brackets are at 10 and 14, which gives the 3 characters from 11. The
    // null path "<>" and a line without brackets both give "".
    std::size_t open = line.find('<');
    std::size_t close = line.find('>', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return "";
    return line.substr(open + 1, close - open - 1);
}

}  // namespace

// One accepted connection as the steps see it.
class FakeMailServer::Connection {
public:
    // Takes ownership of fd: the destructor closes it unless Close has done so already.
    Connection(FakeMailServer& server, int fd) : server_(server), fd_(fd) {}
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }

    FakeMailServer& server() { return server_; }
    bool open() const { return fd_ >= 0; }

    void Close() {
        if (fd_ >= 0) close(fd_);
        // The -1 keeps the destructor from closing a descriptor number that may belong to
        // something else by then, and it makes open() tell Run to play no more steps.
        fd_ = -1;
    }

    bool SendAll(std::string_view bytes) {
        while (!bytes.empty() && fd_ >= 0) {
            // send may take only a part, so the loop goes on with the rest. MSG_NOSIGNAL turns a
            // client that has gone into an error return; without it SIGPIPE would end the test
            // process.
            ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return fd_ >= 0;
    }

    // Waits for input or the server's stop: 1 input (or end), 0 time up,
    // -1 stopped.
    int Wait(Clock::time_point deadline) {
        for (;;) {
            if (server_.stopping_) return -1;
            // The time left is worked out afresh in each round, so an interrupted poll does not
            // lengthen the wait. The cast drops fractions, so less than 1 ms left counts as time
            // up.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return 0;
            pollfd p[2] = {{fd_, POLLIN, 0}, {server_.wake_[0], POLLIN, 0}};
            int rc = poll(p, 2, static_cast<int>(left));
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) return -1;
            // The stop is looked at before the client, so it wins when both are ready. The wake
            // byte is not read back: once written, it makes each later wait return at once.
            if (p[1].revents) return -1;
            if (p[0].revents) return 1;
        }
    }

    // A pause that the server's stop cuts short.
    void Pause(std::chrono::milliseconds gap) {
        // Only the wake pipe is watched, so input from the client does not shorten the pause.
        pollfd p{server_.wake_[0], POLLIN, 0};
        poll(&p, 1, static_cast<int>(gap.count()));
    }

    // One line without its line end; false at the end of the input.
    bool ReadLine(std::string& line, bool record, std::string* raw_end = nullptr) {
        // One deadline covers the whole line; a client that sends single bytes does not gain more
        // time with each of them.
        auto deadline = Clock::now() + kPatience;
        for (;;) {
            // The buffer is searched before the socket is read, because one recv can bring several
            // lines. From "A\r\nB\r\n" this call returns "A" and leaves "B\r\n" for the next one;
            // waiting first could hang on input that has already come.
            std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                std::string ending = "\n";
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                    ending = "\r\n";
                }
                // Tells the caller which line end was used, so that ReadData can rebuild the text
                // byte for byte.
                if (raw_end) *raw_end = ending;
                buffer_.erase(0, end + 1);
                // Off for message data, so Lines() shows the commands and not the text of mails.
                if (record) {
                    std::lock_guard<std::mutex> lock(server_.mutex_);
                    server_.lines_.push_back(line);
                }
                return true;
            }
            if (fd_ < 0) return false;
            int ready = Wait(deadline);
            if (ready <= 0) {
                why_ = ready == 0 ? "the client sent nothing for 10 s" : "stopped";
                return false;
            }
            char chunk[65536];
            ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            // Characters that came without a "\n" before the end are not returned as a line.
            if (n <= 0) {
                why_ = "the client closed the connection";
                return false;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Holds the line until the client closes it (or the server stops).
    void AwaitClose() {
        // The 10 s run for the whole wait, however much the client sends meanwhile; what it sends
        // is thrown away.
        auto deadline = Clock::now() + kPatience;
        while (fd_ >= 0 && Wait(deadline) == 1) {
            char chunk[4096];
            ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
        }
    }

    const std::string& why() const { return why_; }

private:
    FakeMailServer& server_;
    int fd_;
    std::string buffer_;
    std::string why_;
};

FakeMailServer::FakeMailServer(int connections) : expected_connections_(connections) {
    // Without a pipe both ends stay -1. poll skips negative descriptors, so the waits then notice
    // a stop only through stopping_ or their own time limit.
    if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, and getsockname below reads back which one. Since
    // the socket listens from here on, clients that connect before Start wait in its queue.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "fake mail server cannot listen: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
}

FakeMailServer::~FakeMailServer() {
    if (thread_.joinable()) {
        // The flag is set before the byte is written, so a thread woken by the pipe finds it set.
        // The join has to come before the descriptors are closed, because the thread polls them
        // until it ends. After Finish there is no thread left to stop, and only the closing
        // remains.
        stopping_ = true;
        if (wake_[1] >= 0) {
            char c = 1;
            (void)!write(wake_[1], &c, 1);
        }
        thread_.join();
    }
    if (listen_fd_ >= 0) close(listen_fd_);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

FakeMailServer& FakeMailServer::Add(Step step) {
    steps_.push_back(std::move(step));
    return *this;
}

// Only stores the text, as the server thread calls it in the middle of a script; Finish does the
// reporting. Takes mutex_, so it must not be called with that lock held.
void FakeMailServer::Fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(what);
}

FakeMailServer& FakeMailServer::Send(std::string bytes) {
    // The bytes are captured by value: the step runs later, on the server thread and once per
    // connection, when the argument of this call is long gone.
    return Add([bytes](Connection& c) {
        // A client that has gone away already is the client's business.
        c.SendAll(bytes);
        return true;
    });
}

FakeMailServer& FakeMailServer::SendSlowly(std::string bytes, std::chrono::milliseconds gap) {
    return Add([bytes, gap](Connection& c) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // A client that leaves early ends the sending but not the script. The pause also
            // follows the last byte.
            if (!c.SendAll(std::string_view(bytes).substr(i, 1))) break;
            c.Pause(gap);
        }
        return true;
    });
}

FakeMailServer& FakeMailServer::Expect(std::string expected) {
    return Add([expected](Connection& c) {
        std::string line;
        if (!c.ReadLine(line, true)) {
            c.server().Fail("expected \"" + expected + "\" but " + c.why());
            return false;
        }
        // The comparison is exact, including case and spaces. After a mismatch the rest of the
        // script would answer the wrong lines, so the step ends it for this connection.
        if (line != expected) {
            c.server().Fail("expected \"" + expected + "\", got \"" + line + "\"");
            return false;
        }
        return true;
    });
}

FakeMailServer& FakeMailServer::ExpectPrefix(std::string prefix) {
    return Add([prefix](Connection& c) {
        std::string line;
        if (!c.ReadLine(line, true)) {
            c.server().Fail("expected a line starting \"" + prefix + "\" but " + c.why());
            return false;
        }
        // compare cuts its range at the end of the line, so a line shorter than the prefix is a
        // mismatch: "+O" fails against "+OK". An empty prefix accepts any line.
        if (line.compare(0, prefix.size(), prefix) != 0) {
            c.server().Fail("expected a line starting \"" + prefix + "\", got \"" + line + "\"");
            return false;
        }
        return true;
    });
}

// Adds two separate steps, so the reply is not sent when the command did not match.
FakeMailServer& FakeMailServer::Reply(std::string command, std::string reply) {
    Expect(std::move(command));
    return Send(reply + "\r\n");
}

namespace {

// Reads SMTP data up to the "." line: the raw text and the unstuffed one.
bool ReadData(FakeMailServer::Connection& c, std::string& raw, std::string& data) {
    std::string line, ending;
    while (c.ReadLine(line, false, &ending)) {
        // The end is tested on the line as it came, before the unstuffing. A line ".." is
        // therefore data and becomes ".", and only a bare "." ends the text.
        if (line == ".") return true;
        raw += line + ending;
        // One leading dot is dropped: "..x" stays "..x" in raw and becomes ".x" in data. Both
        // strings are appended to, so the caller passes them empty.
        data += (line.size() > 0 && line[0] == '.' ? line.substr(1) : line) + ending;
    }
    return false;
}

}  // namespace

FakeMailServer& FakeMailServer::ReceiveData() {
    return Add([](Connection& c) {
        SmtpMessage message;
        // The lock is taken only after the reading, which may wait for seconds. from and
        // recipients stay empty here, because the envelope was handled by earlier steps that do
        // not parse it.
        if (!ReadData(c, message.raw, message.data)) {
            c.server().Fail("data did not end with a \".\" line: " + c.why());
            return false;
        }
        std::lock_guard<std::mutex> lock(c.server().mutex_);
        c.server().messages_.push_back(std::move(message));
        return true;
    });
}

FakeMailServer& FakeMailServer::Silence() {
    return Add([](Connection& c) {
        c.AwaitClose();
        // False, so steps added after this one are not played for this connection.
        return false;
    });
}

FakeMailServer& FakeMailServer::Hangup() {
    return Add([](Connection& c) {
        c.Close();
        // Ends the script for this client only; the next expected connection starts again at the
        // first step.
        return false;
    });
}

FakeMailServer& FakeMailServer::ServePop3(Pop3Mailbox box) {
    return Add([box](Connection& c) {
        // The marks belong to one connection, and box itself is not changed. A message deleted at
        // QUIT is there again for the next client.
        std::vector<bool> deleted(box.messages.size(), false);
        // Turns an argument into a usable message number, or 0. With three messages of which 2 is
        // marked, "3" gives 3, while "2", "4", "x" and "" give 0.
        auto valid = [&](const std::string& arg) {
            int n = std::atoi(arg.c_str());
            return n >= 1 && n <= static_cast<int>(box.messages.size()) && !deleted[n - 1] ? n : 0;
        };
        c.SendAll("+OK fake POP3 ready\r\n");
        bool user_ok = false, logged_in = false;
        std::string line;
        while (c.ReadLine(line, true)) {
            std::string verb = Upper(Word(line, 0));
            std::string arg = Word(line, 1);
            if (verb == "QUIT") {
                // The deletions are recorded before the reply is sent, so a client that has read
                // "+OK bye" can count on Deleted() being up to date. A client that leaves without
                // QUIT deletes nothing.
                std::lock_guard<std::mutex> lock(c.server().mutex_);
                for (std::size_t i = 0; i < deleted.size(); ++i)
                    if (deleted[i]) c.server().deleted_.push_back(static_cast<int>(i) + 1);
                c.SendAll("+OK bye\r\n");
                return true;
            } else if (verb == "USER") {
                // A wrong user is not refused here; it shows only in the answer to PASS.
                user_ok = arg == box.user;
                c.SendAll("+OK\r\n");
            } else if (verb == "PASS") {
                // The password is everything after the 5 characters "PASS ", so it may hold
                // spaces: "PASS a b" gives "a b", where Word would give "a". An empty password
                // cannot log in.
                logged_in = user_ok && line.size() > 5 && line.substr(5) == box.password;
                c.SendAll(logged_in ? "+OK logged in\r\n" : "-ERR [AUTH] invalid login\r\n");
            } else if (!logged_in) {
                c.SendAll("-ERR log in first\r\n");
            } else if (verb == "STAT") {
                std::size_t count = 0, size = 0;
                // The comma keeps both additions under the if. The sizes are those of the plain
                // texts, before dots are doubled.
                for (std::size_t i = 0; i < box.messages.size(); ++i)
                    if (!deleted[i]) ++count, size += box.messages[i].size();
                c.SendAll("+OK " + std::to_string(count) + " " + std::to_string(size) + "\r\n");
            } else if (verb == "NOOP") {
                c.SendAll("+OK\r\n");
            } else if (verb == "RSET") {
                deleted.assign(deleted.size(), false);
                c.SendAll("+OK\r\n");
            } else if (int n = valid(arg); n == 0) {
                // n stays in scope for the branches below, which can therefore use n - 1 as an
                // index unchecked. A word that is not known gets this answer too when it comes
                // without a valid number.
                c.SendAll("-ERR no such message\r\n");
            } else if (verb == "DELE") {
                deleted[n - 1] = true;
                c.SendAll("+OK deleted\r\n");
            } else if (verb == "TOP") {
                if (box.refuse_top.count(n)) {
                    c.SendAll("-ERR TOP not supported\r\n");
                    continue;
                }
                const std::string& text = box.messages[n - 1];
                // The headers and the blank line go out in full, then as many body lines as asked
                // for. For "A: b\r\n\r\nx\r\ny\r\n" and "TOP 1 1", blank is 4, the head is 8 long
                // and one step moves pos to 11, just after "x\r\n". A missing count reads as 0,
                // and a text without a blank line is sent whole.
                std::size_t blank = text.find("\r\n\r\n");
                std::string head = blank == std::string::npos ? text : text.substr(0, blank + 4);
                std::size_t pos = head.size();
                for (int lines = std::atoi(Word(line, 2).c_str()); lines > 0 && pos < text.size(); --lines) {
                    std::size_t end = text.find('\n', pos);
                    pos = end == std::string::npos ? text.size() : end + 1;
                }
                c.SendAll("+OK\r\n" + DotStuff(text.substr(0, pos)));
            } else if (verb == "RETR") {
                const std::string& text = box.messages[n - 1];
                if (box.refuse_retr.count(n)) {
                    c.SendAll("-ERR cannot read message\r\n");
                } else if (box.silent_retr.count(n)) {
                    c.AwaitClose();
                    return false;
                } else if (box.break_retr.count(n)) {
                    std::string stuffed = DotStuff(text);
                    // The length announced is that of the whole text, but half of the stuffed form
                    // follows. "abcd\r\n" is announced as 6 octets, is 9 bytes stuffed, and "abcd"
                    // is sent. The closing "." line is never complete, so the client can tell that
                    // the message was cut.
                    c.SendAll("+OK " + std::to_string(text.size()) + " octets\r\n" + stuffed.substr(0, stuffed.size() / 2));
                    c.Close();
                    return false;
                } else {
                    c.SendAll("+OK " + std::to_string(text.size()) + " octets\r\n" + DotStuff(text));
                }
            } else if (verb == "LIST") {
                c.SendAll("+OK " + std::to_string(n) + " " + std::to_string(box.messages[n - 1].size()) + "\r\n");
            } else {
                c.SendAll("-ERR unknown command\r\n");
            }
        }
        return false;  // the client went without QUIT
    });
}

FakeMailServer& FakeMailServer::ServeSmtp(SmtpOptions options) {
    return Add([options](Connection& c) {
        // Sends the replacement for verb or the usual line, and tells whether it was positive (2xx
        // or 3xx). The callers act on that result: with "RCPT" set to "450 later", no recipient is
        // recorded.
        auto reply = [&](const std::string& verb, const std::string& usual) {
            auto it = options.replies.find(verb);
            std::string text = it != options.replies.end() ? it->second : usual;
            c.SendAll(text + "\r\n");
            return text.compare(0, 1, "2") == 0 || text.compare(0, 1, "3") == 0;
        };
        reply("GREETING", "220 fake ESMTP ready");
        SmtpMessage message;
        std::string line;
        while (c.ReadLine(line, true)) {
            // The first four characters are enough to tell the commands apart and need no space
            // after them. The order of commands is not checked, so DATA without RCPT yields a
            // message with no recipients.
            std::string verb = Upper(line.substr(0, 4));
            if (verb == "QUIT") {
                reply("QUIT", "221 bye");
                return true;
            } else if (verb == "HELO" || verb == "EHLO") {
                reply(verb, "250 fake.example");
            } else if (verb == "MAIL") {
                // A new MAIL drops what was gathered so far, even when it is refused itself.
                message = SmtpMessage();
                if (reply("MAIL", "250 ok")) message.from = PathOf(line);
            } else if (verb == "RCPT") {
                std::string to = PathOf(line);
                // The refused addresses come first, so they get their 550 whatever "RCPT" is set
                // to.
                if (options.refuse_rcpt.count(to)) {
                    c.SendAll("550 no such user\r\n");
                } else if (reply("RCPT", "250 ok")) {
                    message.recipients.push_back(to);
                }
            } else if (verb == "DATA") {
                // After a refused DATA the next line is read as a command again, and the envelope
                // is kept.
                if (!reply("DATA", "354 end with <CRLF>.<CRLF>")) continue;
                if (!ReadData(c, message.raw, message.data)) {
                    c.server().Fail("data did not end with a \".\" line: " + c.why());
                    return false;
                }
                {
                    // The message is stored before the reply, so a client that has its answer can
                    // rely on Messages(). It is stored even when "DATA-END" is set to an error.
                    // The block gives the lock back before anything is sent.
                    std::lock_guard<std::mutex> lock(c.server().mutex_);
                    c.server().messages_.push_back(message);
                }
                reply("DATA-END", "250 queued");
                message = SmtpMessage();
            } else if (verb == "RSET") {
                message = SmtpMessage();
                reply("RSET", "250 ok");
            } else if (verb == "NOOP") {
                reply("NOOP", "250 ok");
            } else {
                c.SendAll("500 unknown command\r\n");
            }
        }
        return false;
    });
}

void FakeMailServer::Start() {
    // Does nothing without a socket or while a thread is held; assigning over a joinable
    // std::thread would end the process.
    if (listen_fd_ < 0 || thread_.joinable()) return;
    thread_ = std::thread([this] { Run(); });
}

void FakeMailServer::Run() {
    for (int index = 0; index < expected_connections_; ++index) {
        // Wait for the next client; once Finish was called, only for one
        // that is already queued.
        auto deadline = Clock::now() + kPatience;
        int fd = -1;
        while (fd < 0 && !stopping_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The short wait of 20 ms lets the loop notice finishing_ and stopping_, as the wake
            // pipe is not watched here. Once finishing_ is set, 0 only looks at the queue.
            int rc = poll(&p, 1, finishing_ ? 0 : 20);
            if (rc > 0) {
                fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            } else if (finishing_ || Clock::now() > deadline) {
                break;
            }
        }
        if (fd < 0) {
            // A stop by the destructor is no mismatch. Otherwise a missing client is reported:
            // with 2 expected and one served, "expected 2 connection(s), got 1".
            if (!stopping_)
                Fail("expected " + std::to_string(expected_connections_) + " connection(s), got " + std::to_string(index));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++connections_;
        }
        // Lives for one round of the loop, so its socket is closed before the next client is
        // accepted.
        Connection connection(*this, fd);
        for (const Step& step : steps_)
            if (!connection.open() || !step(connection)) break;
    }
}

void FakeMailServer::Finish() {
    // Set before the join, so that Run stops waiting for clients that have not connected. The
    // client must therefore have made its connections before Finish is called.
    finishing_ = true;
    if (thread_.joinable()) thread_.join();
    // A client that connected more often than the script allows.
    pollfd p{listen_fd_, POLLIN, 0};
    // The system completes connections on a listening socket without an accept, so a client beyond
    // the expected number is found in the queue. However many there are, one failure is recorded.
    if (listen_fd_ >= 0 && poll(&p, 1, 0) > 0) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) close(fd);
        Fail("more connections than the " + std::to_string(expected_connections_) + " expected");
    }
    // Has to come after the join and the check above, or late failures would be missed.
    for (const std::string& failure : Failures()) ADD_FAILURE() << "fake mail server: " << failure;
}

// This and the getters below return copies made under the lock, so they may be called while the
// server runs; the picture is complete only after Finish.
std::vector<std::string> FakeMailServer::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<FakeMailServer::SmtpMessage> FakeMailServer::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<int> FakeMailServer::Deleted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deleted_;
}

int FakeMailServer::Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

std::vector<std::string> FakeMailServer::Failures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

// "a\r\n.b" becomes "a\r\n..b\r\n.\r\n", and empty data gives just ".\r\n".
std::string FakeMailServer::DotStuff(std::string_view data) {
    std::string out;
    out.reserve(data.size() + data.size() / 64 + 8);
    bool line_start = true;
    for (char c : data) {
        if (line_start && c == '.') out += '.';
        out += c;
        // A bare "\n" starts a new line too, so a dot after it is doubled as well.
        line_start = c == '\n';
    }
    if (!line_start) out += "\r\n";
    out += ".\r\n";
    return out;
}

std::string FakeMailServer::Unstuff(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    bool line_start = true;
    for (std::size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (line_start && c == '.') {
            // Cleared so that only the first dot of a line goes: "..b" becomes ".b". The closing
            // "." line gets no special treatment and would turn into an empty line, so it must be
            // cut off beforehand.
            line_start = false;
            continue;
        }
        out += c;
        line_start = c == '\n';
    }
    return out;
}

/*
 * Serves a POP3 mailbox on loopback from a thread that the constructor starts, and breaks off or
 * misbehaves at the points a test has set. Run takes one client at a time and numbers the
 * connections from 1. Each Session works on its own copy of the mailbox with its own deletion
 * marks, and only a QUIT after login carries those marks over to the shared mailbox. Mailbox,
 * faults and log are guarded by mutex_, so tests can change or read them while the server runs.
 * Waits for a client have no time limit; they end when it leaves or the destructor writes to the
 * wake pipe.
 */
#include "tests/support/fault_pop3_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#include "tests/support/fake_mail_server.h"

#include "tests/support/command_words.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// One connection, served from the greeting to its end. Every wait also
// watches the wake pipe so that the destructor can end it at any point.
class FaultPop3Server::Session {
public:
    // Takes ownership of fd. number counts connections and selects the faults meant for this one.
    Session(FaultPop3Server& server, int fd, int number) : server_(server), fd_(fd), number_(number) {
        // Non-blocking so that a client that stops reading cannot hold the
        // server thread in send().
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        std::lock_guard<std::mutex> lock(server_.mutex_);
        // The copy fixes the message numbers for the whole session, as POP3 requires; a message
        // added meanwhile is seen by the next connection. marked_ runs parallel to it and must
        // keep the same size.
        snapshot_ = server_.mailbox_;
        marked_.assign(snapshot_.size(), false);
    }
    // This close is how a fault cuts the connection: Serve simply returns and the session is
    // destroyed.
    ~Session() { close(fd_); }

    void Serve();

private:
    enum class Ready { kInput, kTimeUp, kStop };

    // Waits for `events` on the socket, the stop, or the deadline (none: -1).
    Ready Wait(short events, int timeout_ms) {
        for (;;) {
            if (server_.stopping_) return Ready::kStop;
            pollfd p[2] = {{fd_, events, 0}, {server_.wake_[0], POLLIN, 0}};
            int rc = poll(p, 2, timeout_ms);
            if (rc < 0 && errno == EINTR) continue;
            // The stop goes before the client when both are ready, and a failing poll counts as a
            // stop. kInput also covers a hangup or socket error, which poll reports unasked; the
            // next recv or send then finds out.
            if (rc < 0 || p[1].revents) return Ready::kStop;
            return rc == 0 ? Ready::kTimeUp : Ready::kInput;
        }
    }

    bool SendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The socket's buffer is full, so this waits until the client reads on. Going
                // through Wait lets the destructor end it even when the client never does.
                if (Wait(POLLOUT, -1) != Ready::kInput) return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // Reads what is there into the buffer; false once the client has gone.
    bool Receive() {
        char chunk[65536];
        for (;;) {
            ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            // "Nothing there yet" counts as success, so callers must be ready for an unchanged
            // buffer. A return of 0 from recv is the client's orderly end and gives false.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    // One line without its line end, logged; false at the end of the input.
    bool ReadLine(std::string& line) {
        for (;;) {
            std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                buffer_.erase(0, end + 1);
                std::lock_guard<std::mutex> lock(server_.mutex_);
                // Logged as "2: QUIT" for the second connection, before the command is acted on. A
                // command that a fault swallows is therefore still in the log.
                server_.log_.push_back(std::to_string(number_) + ": " + line);
                return true;
            }
            if (Wait(POLLIN, -1) != Ready::kInput || !Receive()) return false;
        }
    }

    // Holds the line, answering nothing, until the client goes.
    void AwaitClose() {
        while (Wait(POLLIN, -1) == Ready::kInput) {
            // What the client sent is dropped, not answered later, and the buffer cannot grow
            // while the silence lasts.
            buffer_.clear();
            if (!Receive()) return;
        }
    }

    // Sends byte by byte with `gap` between; false when the client goes.
    bool Trickle(std::string_view bytes, std::chrono::milliseconds gap) {
        for (char c : bytes) {
            if (!SendAll(std::string_view(&c, 1))) return false;
            // The gap is spent watching the socket, so a client that leaves is noticed at once and
            // not only at a later send. Input that comes early goes into the buffer for ReadLine,
            // and the fixed deadline keeps it from shortening or stretching the gap.
            auto deadline = Clock::now() + gap;
            for (;;) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) break;
                Ready ready = Wait(POLLIN, static_cast<int>(left));
                if (ready == Ready::kStop) return false;
                if (ready == Ready::kTimeUp) break;
                if (!Receive()) return false;
            }
        }
        return true;
    }

    // message stays 0 at the points that concern no single message.
    bool Fault(Point point, int message = 0) const { return server_.HasFault(point, number_, message); }

    // The session number as a message index, 0 when out of range or marked.
    int Index(const std::string& arg) const {
        // The number a client uses is a position in this session's copy, while index stays with a
        // message for good. When the first of three messages was deleted in an earlier session,
        // "1" now means the one added second. Text that is not a number reads as 0 and is refused.
        int n = std::atoi(arg.c_str());
        if (n < 1 || n > static_cast<int>(snapshot_.size()) || marked_[n - 1]) return 0;
        return snapshot_[n - 1].index;
    }
    // Checks nothing itself: call it only after Index has returned a nonzero value for the same
    // argument.
    const std::string& Text(const std::string& arg) const { return snapshot_[std::atoi(arg.c_str()) - 1].text; }

    void Retr(const std::string& arg, int index);
    void Update();

    FaultPop3Server& server_;
    int fd_;
    int number_;
    std::string buffer_;
    std::vector<Stored> snapshot_;
    std::vector<bool> marked_;
    // Set by Retr, which returns nothing, to make Serve leave its loop.
    bool done_ = false;
};

void FaultPop3Server::Session::Serve() {
    // The client is connected but gets not a single byte before the close.
    if (Fault(Point::kGreeting)) return;
    if (!SendAll("+OK fault POP3 ready\r\n")) return;
    std::string user;
    bool user_given = false, logged_in = false;
    std::string line;
    while (!done_ && ReadLine(line)) {
        std::string verb = Upper(Word(line, 0));
        std::string arg = Word(line, 1);
        if (verb == "QUIT") {
            // Comes before Update, so the marks are lost and the messages stay in the mailbox.
            if (Fault(Point::kBeforeQuitOk)) return;
            // The mailbox changes before the reply is sent, so a client that has read "+OK bye"
            // finds Remaining() and Deleted() up to date.
            if (logged_in) Update();
            SendAll("+OK bye\r\n");
            return;
        } else if (verb == "USER") {
            if (Fault(Point::kUser)) return;
            // The name is everything after the 5 characters "USER " and is not judged until PASS.
            user = line.size() > 5 ? line.substr(5) : "";
            user_given = true;
            SendAll("+OK\r\n");
        } else if (verb == "PASS") {
            if (Fault(Point::kPass)) return;
            // Each try at PASS uses up the USER before it, so after a wrong password both must be
            // sent again. A second PASS after login is refused without ending the login.
            if (!user_given || logged_in) {
                SendAll("-ERR give USER first\r\n");
                continue;
            }
            logged_in = user == server_.user_ && line.size() > 5 && line.substr(5) == server_.password_;
            user_given = false;
            SendAll(logged_in ? "+OK logged in\r\n" : "-ERR [AUTH] invalid login\r\n");
        } else if (!logged_in) {
            // The branches above work without a login; everything below needs one.
            SendAll("-ERR log in first\r\n");
        } else if (verb == "STAT") {
            if (Fault(Point::kStat)) return;
            std::size_t count = 0, size = 0;
            for (std::size_t i = 0; i < snapshot_.size(); ++i)
                if (!marked_[i]) ++count, size += snapshot_[i].text.size();
            SendAll("+OK " + std::to_string(count) + " " + std::to_string(size) + "\r\n");
        } else if (verb == "NOOP") {
            SendAll("+OK\r\n");
        } else if (verb == "RSET") {
            // Takes back the marks of this session only; deletions made by an earlier QUIT stay.
            marked_.assign(marked_.size(), false);
            SendAll("+OK\r\n");
        } else if (verb == "LIST" && arg.empty()) {
            std::string reply = "+OK\r\n";
            // Marked messages are left out, but the others keep their numbers: with 2 of 3 marked,
            // the list shows 1 and 3.
            for (std::size_t i = 0; i < snapshot_.size(); ++i)
                if (!marked_[i]) reply += std::to_string(i + 1) + " " + std::to_string(snapshot_[i].text.size()) + "\r\n";
            SendAll(reply + ".\r\n");
        } else if (verb == "LIST" || verb == "TOP" || verb == "RETR" || verb == "DELE") {
            int index = Index(arg);
            // The fault comes before any check: the line was read, nothing more.
            if (verb == "TOP" && Fault(Point::kTop, index)) return;
            // The connection ends with the message unmarked and the command unanswered. For an
            // invalid number index is 0, which only a fault set for any message matches.
            if (verb == "DELE" && Fault(Point::kAfterDele, index)) return;
            if (index == 0) {
                SendAll("-ERR no such message\r\n");
            } else if (verb == "LIST") {
                SendAll("+OK " + arg + " " + std::to_string(Text(arg).size()) + "\r\n");
            } else if (verb == "DELE") {
                marked_[std::atoi(arg.c_str()) - 1] = true;
                SendAll("+OK marked\r\n");
            } else if (verb == "TOP") {
                std::string lines = Word(line, 2);
                // The line count is required here; "TOP 1 0" is the way to ask for the headers
                // alone.
                if (lines.empty()) {
                    SendAll("-ERR TOP needs a line count\r\n");
                    continue;
                }
                const std::string& text = Text(arg);
                std::size_t blank = text.find("\r\n\r\n");
                // Starts just after the blank line, then moves past one "\n" for each body line
                // asked for. In "A: b\r\n\r\nx\r\n" it starts at 8 and goes to 11 for one line.
                // More lines than there are gives the whole text.
                std::size_t pos = blank == std::string::npos ? text.size() : blank + 4;
                for (int n = std::atoi(lines.c_str()); n > 0 && pos < text.size(); --n) {
                    std::size_t end = text.find('\n', pos);
                    pos = end == std::string::npos ? text.size() : end + 1;
                }
                SendAll("+OK\r\n" + FakeMailServer::DotStuff(text.substr(0, pos)));
            } else {
                Retr(arg, index);
            }
        } else {
            SendAll("-ERR unknown command\r\n");
        }
    }
}

void FaultPop3Server::Session::Retr(const std::string& arg, int index) {
    bool refuse, silent;
    // -1 means that no slow sending was asked for; 0 is a real setting and sends byte by byte
    // without a pause.
    std::chrono::milliseconds gap(-1);
    {
        // The settings are copied and the lock is given back before anything is sent. Fault takes
        // the same mutex, which must not be locked twice by one thread, and a slow send would
        // block the test's own calls.
        std::lock_guard<std::mutex> lock(server_.mutex_);
        refuse = server_.refuse_retr_.count(index) > 0;
        silent = server_.silent_retr_.count({index, number_}) > 0;
        // No break, so the setting added last wins for the same message and connection.
        for (const auto& [key, g] : server_.trickle_retr_)
            if (key == std::make_pair(index, number_)) gap = g;
    }
    const std::string& text = Text(arg);
    std::string reply = "+OK " + std::to_string(text.size()) + " octets\r\n" + FakeMailServer::DotStuff(text);
    // The first match wins: refusal, silence, slow sending, then the cut in the middle. A refusal
    // holds on every connection, the others only on the one they were set for, and the session
    // goes on after it.
    if (refuse) {
        SendAll("-ERR cannot read message\r\n");
    } else if (silent) {
        AwaitClose();
        done_ = true;
    } else if (gap.count() >= 0) {
        done_ = !Trickle(reply, gap);
    } else if (Fault(Point::kRetrMiddle, index)) {
        std::string head = "+OK " + std::to_string(text.size()) + " octets\r\n";
        // The status line goes out whole, then half of the stuffed text with its end mark. Of 9
        // such bytes 4 are sent, so the "." line never arrives.
        SendAll(reply.substr(0, head.size() + (reply.size() - head.size()) / 2));
        done_ = true;
    } else {
        // The fault is looked up only when everything was sent. The client then has the full
        // message but loses the connection before it can delete it.
        done_ = !SendAll(reply) || Fault(Point::kAfterRetr, index);
    }
}

// The UPDATE state: the marked messages leave the mailbox for good.
void FaultPop3Server::Session::Update() {
    std::lock_guard<std::mutex> lock(server_.mutex_);
    for (std::size_t i = 0; i < snapshot_.size(); ++i) {
        if (!marked_[i]) continue;
        auto& box = server_.mailbox_;
        // Looks the message up by index, because positions shift as soon as one is erased: with
        // the first two marked, the second stands at position 0 by its turn.
        auto it = std::find_if(box.begin(), box.end(), [&](const Stored& s) { return s.index == snapshot_[i].index; });
        if (it == box.end()) continue;
        // The text is saved first, as erase makes the iterator invalid.
        server_.deleted_.push_back(it->text);
        box.erase(it);
    }
}

FaultPop3Server::FaultPop3Server(std::string user, std::string password, std::vector<std::string> messages)
    : user_(std::move(user)), password_(std::move(password)) {
    // Filled without the lock, which is fine only because the thread does not exist yet.
    for (std::string& text : messages) mailbox_.push_back({next_index_++, std::move(text)});
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "fault POP3 server: no pipe: " << std::strerror(errno);
        return;
    }
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "fault POP3 server cannot listen: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, when socket, pipe and mailbox are ready. After a failure above there is no
    // thread, and the destructor copes with that.
    thread_ = std::thread([this] { Run(); });
}

FaultPop3Server::~FaultPop3Server() {
    // The flag comes before the byte, so that whatever the pipe wakes finds it set. The thread
    // must have ended before its descriptors are closed below.
    stopping_ = true;
    if (wake_[1] >= 0) {
        char c = 1;
        (void)!write(wake_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void FaultPop3Server::Run() {
    while (!stopping_) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // No time limit: only a client or the wake pipe ends this wait, so the server stays up for
        // any number of connections.
        int rc = poll(p, 2, -1);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0 || p[1].revents) return;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int number;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted before the greeting, so a client that was cut off by a fault still shows in
            // Connections().
            number = ++connections_;
        }
        // The temporary dies at the end of this statement and closes the socket, so a client has
        // been let go before the next is accepted. Others wait in the listen queue meanwhile.
        Session(*this, fd, number).Serve();
    }
}

bool FaultPop3Server::HasFault(Point point, int connection, int message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(faults_.begin(), faults_.end(), [&](const Fault& f) {
        // The connection must match exactly, while message 0 in a fault stands for any message. A
        // fault for connection 2 and message 0 hits each message there and none on connection 1.
        // Faults are not used up by a match.
        return f.point == point && f.connection == connection && (f.message == 0 || f.message == message);
    });
}

void FaultPop3Server::AddFault(Fault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes effect at the next check, even in a session that is already running.
    faults_.push_back(fault);
}

// Here and in the two calls below, messageIndex is the lasting index of a message, not the number
// a client would use for it.
void FaultPop3Server::RefuseRetr(int messageIndex) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_retr_.insert(messageIndex);
}

void FaultPop3Server::SilentRetr(int messageIndex, int connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_retr_.insert({messageIndex, connection});
}

void FaultPop3Server::TrickleRetr(int messageIndex, int connection, std::chrono::milliseconds gap) {
    std::lock_guard<std::mutex> lock(mutex_);
    trickle_retr_.push_back({{messageIndex, connection}, gap});
}

void FaultPop3Server::AddMessage(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Indexes only count up and are not given out again after a deletion, so a setting for an old
    // message cannot hit a new one.
    mailbox_.push_back({next_index_++, std::move(text)});
}

std::vector<std::string> FaultPop3Server::Remaining() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const Stored& s : mailbox_) texts.push_back(s.text);
    return texts;
}

// The texts in the order in which they were removed, across all connections.
std::vector<std::string> FaultPop3Server::Deleted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deleted_;
}

int FaultPop3Server::Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

std::vector<std::string> FaultPop3Server::Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::string FaultPop3Server::MakeMessage(const std::string& id, const std::string& subject) {
    // The date is fixed, so the same arguments give the same bytes and tests can compare whole
    // texts. The id also appears in the body, which tells messages apart even without headers. The
    // text ends with CRLF, so DotStuff adds only the "." line.
    return "From: Sender <sender@example.com>\r\n"
           "To: Printer <printer@example.com>\r\n"
           "Subject: " + subject + "\r\n"
           "Message-ID: <" + id + "@test>\r\n"
           "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\n"
           "\r\n"
           "Body of message " + id + ".\r\n";
}

#include "tests/support/memory_transport.h"

#include <algorithm>
#include <cstring>

namespace {

// The next whole line the client wrote, without its line end.
bool TakeLine(std::string& input, std::string& line) {
    // A line may arrive over several writes, so an unfinished one stays in input: "STAT\r\nLI"
    // gives "STAT" and leaves "LI".
    const std::size_t end = input.find('\n');
    if (end == std::string::npos)
        return false;
    line = input.substr(0, end);
    input.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Only a is raised to upper case, so b must already be upper case: "quit" matches "QUIT", but not
// the other way round.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// A message number or line count as a server reads it; -1 when it is none.
long Number(std::string_view text) {
    // Nine digits at most keep the value within 999999999, so the callers' casts to int lose
    // nothing. A sign is refused as a non-digit, which leaves -1 free to mean "no number".
    if (text.empty() || text.size() > 9)
        return -1;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The words are views into line, which must outlive them. Runs of spaces count as one gap.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

}  // namespace

// ---- ReplayTransport ----

ReplayTransport::ReplayTransport(std::shared_ptr<Source> source, std::size_t piece)
    : source_(std::move(source)), piece_(piece > 0 ? piece : 1) {}

bool ReplayTransport::Connect(const std::string&, std::uint16_t, std::chrono::milliseconds) {
    open_ = true;
    status_ = Status::kOk;
    error_.clear();
    return true;
}

long ReplayTransport::Read(char* buffer, std::size_t size, std::chrono::milliseconds) {
    if (!open_) {
        status_ = Status::kClosed;
        error_ = "not connected";
        return kReadFailed;
    }
    // The position lives in the shared source and Connect does not rewind it, so a reconnect goes
    // on where the last one stopped.
    const std::size_t left = source_->bytes.size() - source_->at;
    if (left == 0) {
        status_ = Status::kClosed;
        return kReadClosed;
    }
    // With 10 bytes left, a piece of 4 and a large buffer, the reads return 4, 4 and 2, then
    // closed.
    const std::size_t n = std::min({size, piece_, left});
    std::memcpy(buffer, source_->bytes.data() + source_->at, n);
    source_->at += n;
    return static_cast<long>(n);
}

bool ReplayTransport::Write(const char* data, std::size_t size, std::chrono::milliseconds) {
    if (!open_) {
        status_ = Status::kClosed;
        error_ = "not connected";
        return false;
    }
    // Only the start is kept: a client may write a whole message.
    written_.append(data, std::min<std::size_t>(size, 65536 - std::min<std::size_t>(written_.size(), 65536)));
    // Bytes over the cap still count as sent: with 65530 held, a write of 10 keeps 6 and succeeds.
    return true;
}

// ---- MemoryPop3Transport ----

MemoryPop3Transport::MemoryPop3Transport(std::shared_ptr<Mailbox> mailbox, std::size_t piece)
    : box_(std::move(mailbox)), piece_(piece > 0 ? piece : 1) {}

// Doubles a dot that opens a line, as POP3 requires, so that a text line "." cannot pass for the
// end of the reply. "a\r\n.b" becomes "a\r\n..b"; the very first character counts as a line start
// too.
std::string MemoryPop3Transport::DotStuff(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 64 + 8);
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

bool MemoryPop3Transport::Connect(const std::string&, std::uint16_t, std::chrono::milliseconds) {
    // Counted before the refusal, so refused attempts show up as well.
    ++box_->connections;
    if (box_->refuseConnect) {
        status_ = Status::kRefused;
        error_ = "connection refused";
        return false;
    }
    open_ = true;
    hangUp_ = silent_ = authorized_ = userGiven_ = false;
    // Marks belong to one session; dropping them here means a connection that ended without QUIT
    // deletes nothing.
    marked_.clear();
    input_.clear();
    output_ = "+OK memory POP3 server ready\r\n";
    outAt_ = 0;
    status_ = Status::kOk;
    error_.clear();
    return true;
}

long MemoryPop3Transport::Read(char* buffer, std::size_t size, std::chrono::milliseconds) {
    if (!open_) {
        status_ = Status::kClosed;
        error_ = "not connected";
        return kReadFailed;
    }
    if (outAt_ == output_.size()) {
        // The hang-up shows only once the queue is drained, so the client still gets the "+OK bye"
        // or half message queued before it.
        if (hangUp_) {
            open_ = false;
            status_ = Status::kClosed;
            return kReadClosed;
        }
        // Silence: the client's limit is over at once.
        status_ = Status::kTimedOut;
        error_ = "timed out";
        return kReadTimedOut;
    }
    const std::size_t n = std::min({size, piece_, output_.size() - outAt_});
    std::memcpy(buffer, output_.data() + outAt_, n);
    outAt_ += n;
    if (outAt_ == output_.size()) {
        output_.clear();
        outAt_ = 0;
    }
    return static_cast<long>(n);
}

bool MemoryPop3Transport::Write(const char* data, std::size_t size, std::chrono::milliseconds) {
    if (!open_) {
        status_ = Status::kClosed;
        error_ = "not connected";
        return false;
    }
    input_.append(data, size);
    std::string line;
    while (TakeLine(input_, line)) {
        // Commands are recorded even when the server has gone silent or is hanging up; they just
        // get no answer.
        box_->commands.push_back(line);
        if (!silent_ && !hangUp_)
            Answer(line);
    }
    return true;
}

// Null for a number out of range, deleted in an earlier session or marked in this one. Deletion
// never renumbers: with message 2 of 3 gone, 3 still names the third text.
const std::string* MemoryPop3Transport::Message(int n) const {
    if (n < 1 || static_cast<std::size_t>(n) > box_->messages.size() || box_->deleted.count(n) || marked_.count(n))
        return nullptr;
    return &box_->messages[static_cast<std::size_t>(n) - 1];
}

void MemoryPop3Transport::Answer(const std::string& line) {
    const std::vector<std::string_view> words = Words(line);
    const std::string_view verb = words.empty() ? std::string_view() : words[0];
    // A missing or malformed argument gives -1 and falls through to "unknown command", so a bare
    // LIST is refused. Zero gets past that test and is turned down by Message.
    const long arg = words.size() > 1 ? Number(words[1]) : -1;
    auto say = [this](std::string_view text) {
        output_ += text;
        output_ += "\r\n";
    };

    // Handled ahead of the login check because QUIT is valid in either state. This is the one
    // place where marks become deletions in the shared mailbox.
    if (SameNoCase(verb, "QUIT")) {
        if (authorized_)
            box_->deleted.insert(marked_.begin(), marked_.end());
        say("+OK bye");
        hangUp_ = true;
        return;
    }
    // The password is everything after the first five characters, not the second word, so it may
    // contain spaces. A failed PASS keeps userGiven_, and the client may try again without a new
    // USER.
    if (!authorized_) {
        if (SameNoCase(verb, "USER") && words.size() > 1) {
            userGiven_ = words[1] == box_->user;
            say(userGiven_ ? "+OK" : "-ERR no such user");
        } else if (SameNoCase(verb, "PASS") && userGiven_ && line.size() > 5 && line.substr(5) == box_->password) {
            authorized_ = true;
            say("+OK logged in");
        } else {
            say("-ERR not logged in");
        }
        return;
    }
    if (SameNoCase(verb, "STAT")) {
        std::size_t count = 0, octets = 0;
        for (int n = 1; static_cast<std::size_t>(n) <= box_->messages.size(); ++n)
            if (const std::string* text = Message(n)) {
                ++count;
                // Sizes are those of the stored text, before dot-stuffing.
                octets += text->size();
            }
        say("+OK " + std::to_string(count) + " " + std::to_string(octets));
    } else if (SameNoCase(verb, "LIST") && arg >= 0) {
        const std::string* text = Message(static_cast<int>(arg));
        say(text ? "+OK " + std::to_string(arg) + " " + std::to_string(text->size()) : "-ERR no such message");
    } else if (SameNoCase(verb, "UIDL") && arg >= 0) {
        const std::string* text = Message(static_cast<int>(arg));
        // Since numbers never shift, "m2" names the same message in every session.
        say(text ? "+OK " + std::to_string(arg) + " m" + std::to_string(arg) : "-ERR no such message");
    } else if (SameNoCase(verb, "TOP") && words.size() > 2 && arg >= 0 && Number(words[2]) >= 0) {
        const std::string* text = Message(static_cast<int>(arg));
        if (!text || box_->refuseTop.count(static_cast<int>(arg))) {
            say("-ERR no such message");
            return;
        }
        // The header block, the blank line, then that many body lines.
        long lines = Number(words[2]);
        // For "A: b\r\n\r\nx\r\ny\r\n" and TOP 1 1, the blank line is found at 4, so cut starts at
        // 8; one body line moves it to 11, just past x. Without a blank line the whole text counts
        // as header.
        std::size_t end = text->find("\r\n\r\n");
        std::size_t cut = end == std::string::npos ? text->size() : end + 4;
        while (cut < text->size() && lines-- > 0) {
            const std::size_t lf = text->find('\n', cut);
            cut = lf == std::string::npos ? text->size() : lf + 1;
        }
        std::string top = text->substr(0, cut);
        // The closing "." must stand on a line of its own, so a text without a final line end gets
        // one.
        if (!top.empty() && top.back() != '\n')
            top += "\r\n";
        say("+OK");
        output_ += DotStuff(top);
        say(".");
    } else if (SameNoCase(verb, "RETR") && arg >= 0) {
        const int n = static_cast<int>(arg);
        const std::string* text = Message(n);
        if (!text || box_->refuseRetr.count(n)) {
            say("-ERR no such message");
            return;
        }
        if (box_->silentRetr.count(n)) {
            // Nothing is queued, so the client's next Read times out; the silence lasts until the
            // next Connect.
            silent_ = true;
            return;
        }
        std::string data = *text;
        if (!data.empty() && data.back() != '\n')
            data += "\r\n";
        const std::string stuffed = DotStuff(data);
        say("+OK " + std::to_string(text->size()) + " octets");
        if (box_->breakRetr.count(n)) {
            // Half of the stuffed data goes out without the closing ".": of 100 bytes the client
            // reads 50, then sees the connection close.
            output_ += stuffed.substr(0, stuffed.size() / 2);
            hangUp_ = true;
            return;
        }
        output_ += stuffed;
        say(".");
    } else if (SameNoCase(verb, "DELE") && arg >= 0) {
        const int n = static_cast<int>(arg);
        // A marked message already counts as missing, so a second DELE of it is refused.
        if (!Message(n) || box_->refuseDele.count(n)) {
            say("-ERR no such message");
            return;
        }
        marked_.insert(n);
        say("+OK deleted");
    } else if (SameNoCase(verb, "NOOP")) {
        say("+OK");
    } else if (SameNoCase(verb, "RSET")) {
        // Takes back this session's marks only; deletions made by earlier QUITs stay.
        marked_.clear();
        say("+OK");
    } else {
        say("-ERR unknown command");
    }
}

// ---- ScriptTransport ----

ScriptTransport::ScriptTransport(std::shared_ptr<Script> script) : script_(std::move(script)) {}

// The script's next step is not reset, so a second connection carries on with the steps the first
// one left.
bool ScriptTransport::Connect(const std::string&, std::uint16_t, std::chrono::milliseconds) {
    open_ = true;
    tls_ = script_->implicitTls;
    silent_ = false;
    input_.clear();
    output_ = script_->greeting;
    status_ = Status::kOk;
    error_.clear();
    return true;
}

long ScriptTransport::Read(char* buffer, std::size_t size, std::chrono::milliseconds) {
    if (!open_) {
        status_ = Status::kClosed;
        error_ = "not connected";
        return kReadFailed;
    }
    if (output_.empty()) {
        // Nothing queued means the client waits for a reply the script does not give, and this
        // connection never reports a close.
        status_ = Status::kTimedOut;
        error_ = "timed out";
        return kReadTimedOut;
    }
    // All that is there at once: pipelined bytes reach the client's buffer.
    const std::size_t n = std::min(size, output_.size());
    std::memcpy(buffer, output_.data(), n);
    output_.erase(0, n);
    return static_cast<long>(n);
}

bool ScriptTransport::Write(const char* data, std::size_t size, std::chrono::milliseconds) {
    if (!open_) {
        status_ = Status::kClosed;
        error_ = "not connected";
        return false;
    }
    input_.append(data, size);
    std::string line;
    while (TakeLine(input_, line)) {
        script_->log.push_back(line);
        if (silent_)
            continue;
        // Steps must match in order and to the letter, case included. The first line that differs
        // goes to offScript and silences the server; later lines are only logged, so offScript
        // gains at most one entry per connection.
        if (script_->next < script_->steps.size() && script_->steps[script_->next].line == line) {
            output_ += script_->steps[script_->next++].reply;
        } else {
            script_->offScript.push_back(line);
            silent_ = true;
        }
    }
    return true;
}

bool ScriptTransport::StartTls(std::chrono::milliseconds) {
    if (!open_) {
        status_ = Status::kClosed;
        error_ = "not connected";
        return false;
    }
    // Plain bytes still unread here would be taken for part of the handshake, so it fails. Bytes
    // the client has already read into its own buffer are not noticed.
    if (!output_.empty()) {
        script_->log.push_back("<TLS failed>");
        status_ = Status::kFailed;
        error_ = "unexpected bytes before the handshake";
        return false;
    }
    if (script_->tlsFails) {
        script_->log.push_back("<TLS failed>");
        status_ = Status::kFailed;
        error_ = script_->tlsError;
        return false;
    }
    // The marker sits among the logged commands, showing which were sent before encryption and
    // which after.
    script_->log.push_back("<TLS>");
    tls_ = true;
    return true;
}

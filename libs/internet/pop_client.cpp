/*
 * Speaks the client side of POP3: a command line goes out, a status line comes back, and some
 * replies add a block of lines. Command is the common path: it clears the former reply, sends, and
 * lets ReadStatus fill single_line_ and reply_code_; the named commands wrap it. The codes are '+'
 * or '-' as the server answered, and 0 when the exchange itself failed. OpenSecure adds encryption
 * after the greeting, before the caller can send a password.
 */
#include "libs/internet/pop_client.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// Only a is lowered, so b must be given in lower case.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// The size in a status line "+OK 1234 octets"; -1 when none is given.
long long AnnouncedSize(std::string_view status) {
    std::size_t i = status.find(' ');
    if (i == std::string_view::npos) return -1;
    while (i < status.size() && status[i] == ' ') ++i;
    long long size = 0;
    std::size_t digits = 0;
    // Capping at every digit keeps the next multiplication by ten within range, however many
    // digits the server sends.
    for (; i < status.size() && status[i] >= '0' && status[i] <= '9'; ++i, ++digits)
        size = std::min(size * 10 + (status[i] - '0'), 1LL << 50);  // far beyond any data limit
    if (digits == 0) return -1;
    while (i < status.size() && status[i] == ' ') ++i;
    // The number counts only when the word follows: "+OK 1234 octets" gives 1234, while "+OK 3
    // messages" gives -1.
    return SameNoCase(status.substr(i, 6), "octets") ? size : -1;
}

// Unlike SameNoCase this lowers both sides, so either may be in capitals.
bool SameWordNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

CPopClient::~CPopClient() = default;

int CPopClient::ReadStatus() {
    reply_code_ = 0;
    if (!ReadLine(single_line_)) {
        single_line_.clear();
        return 0;
    }
    if (!single_line_.empty() && (single_line_[0] == '+' || single_line_[0] == '-')) {
        reply_code_ = single_line_[0];
        return reply_code_;
    }
    // Not POP3: the conversation cannot go on. The text is kept to be shown.
    Fail(kErrBadReply);
    return 0;
}

int CPopClient::Command(const std::string& line, bool multi_line, std::chrono::milliseconds unsized) {
    ClearError();
    reply_code_ = 0;
    single_line_.clear();
    multi_line_.clear();
    if (!SendLine(line)) return 0;
    int code = ReadStatus();
    // A refusal carries no block, so reading on after '-' would wait for lines that do not come.
    if (code != '+' || !multi_line) return code;
    // A size beyond the data limit is taken as that limit.
    const long long size = std::min(AnnouncedSize(single_line_), static_cast<long long>(MaxDataSize()));
    // With a size the limit grows with it; without one (-1) the caller's unsized limit applies.
    const auto limit = size < 0 ? unsized : Timeout() + AtMinDataRate(static_cast<std::size_t>(size));
    // A block that breaks off is dropped and the code set to 0, so '+' from a multi-line command
    // means the whole block arrived.
    if (!ReadDotData(multi_line_, limit)) {
        multi_line_.clear();
        reply_code_ = 0;
        return 0;
    }
    return code;
}

int CPopClient::Open(const char* server, std::uint16_t port) {
    reply_code_ = 0;
    single_line_.clear();
    multi_line_.clear();
    message_count_ = 0;
    mailbox_size_ = 0;
    capabilities_.clear();
    if (!CProtocolClient::Open(server, port)) return 0;
    return ReadStatus();
}

int CPopClient::OpenSecure(const char* server, std::uint16_t port, Security security) {
    const int code = Open(server, port);
    // Without security a '-' greeting is returned with the connection left as it is; with security
    // it is closed below.
    if (security == Security::kNone || code == 0) return code;
    if (code != '+') {
        Close();
        return code;
    }
    // The commands inside MakeSecure overwrite single_line_, so the greeting is saved and put back
    // for the caller to find as after a plain Open.
    const CString greeting = single_line_;
    if (!MakeSecure(security)) {
        Close();  // also where a refusal left the line up
        reply_code_ = 0;
        single_line_.clear();
        multi_line_.clear();
        capabilities_.clear();
        return 0;
    }
    reply_code_ = '+';
    single_line_ = greeting;
    multi_line_.clear();
    return reply_code_;
}

bool CPopClient::MakeSecure(Security security) {
    if (security == Security::kStartTls) {
        // Only a failed exchange ends here. A '-' to CAPA leaves the list empty, and the STLS test
        // below then refuses.
        if (Capa() == 0) return false;
        // Without STLS the session would go on in the clear: never.
        if (!HasCapability("STLS")) return Fail(kErrTls, "the server does not offer STLS");
        const int code = Stls();
        if (code == 0) return false;
        if (code != '+') return Fail(kErrTls, "the server refused STLS (" + single_line_ + ")");
        // What the server offers may differ once no one can change it.
        if (Capa() == 0) return false;
    }
    // Checked on both paths, so a mode other than kStartTls must already have an encrypted
    // connection here.
    if (!IsTls()) return Fail(kErrTls, "the connection is not encrypted");
    return true;
}

int CPopClient::Capa() {
    // Cleared first, so a refused or failed CAPA leaves no old entries to be found.
    capabilities_.clear();
    const int code = Command("CAPA", true, Timeout());
    if (code != '+') return code;
    std::string_view data = multi_line_;
    while (!data.empty()) {
        const std::size_t end = data.find('\n');
        const std::string_view line = Trimmed(data.substr(0, end));
        if (!line.empty()) capabilities_.emplace_back(line);
        data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    }
    return code;
}

bool CPopClient::HasCapability(std::string_view name) const {
    for (const CString& line : capabilities_) {
        // Only the first word is compared: the line "SASL PLAIN" answers to "SASL".
        const std::string_view text = line;
        if (SameWordNoCase(text.substr(0, text.find(' ')), name)) return true;
    }
    return false;
}

int CPopClient::Stls() {
    const int code = Command("STLS");
    if (code != '+') return code;
    // Whatever was listed before came over the unencrypted line and no longer counts.
    capabilities_.clear();
    // The server has agreed by now, but a failed handshake still makes the result 0.
    if (!BeginTls()) {
        reply_code_ = 0;
        return 0;
    }
    return code;
}

int CPopClient::User(const char* name) { return Command(std::string("USER ") + (name ? name : "")); }

int CPopClient::Pass(const char* password) { return Command(std::string("PASS ") + (password ? password : "")); }

int CPopClient::Stat() {
    message_count_ = 0;
    mailbox_size_ = 0;
    int code = Command("STAT");
    if (code == '+') {
        int count = 0;
        long long size = 0;
        // "+OK 3 4096" gives 3 messages and 4096 bytes. With the count alone the size stays 0, and
        // an unreadable or negative count leaves both members at 0.
        if (std::sscanf(single_line_.c_str(), "+%*[oOkK] %d %lld", &count, &size) >= 1 && count >= 0) {
            message_count_ = count;
            mailbox_size_ = size;
        }
    }
    return code;
}

// The answer is not parsed; it stays in single_line_.
int CPopClient::List(int message) { return Command("LIST " + std::to_string(message)); }

int CPopClient::Top(int message, int lines) {
    return Command("TOP " + std::to_string(message) + " " + std::to_string(lines), true, top_limit_);
}

int CPopClient::Retr(int message) { return Command("RETR " + std::to_string(message), true, unsized_retr_limit_); }

// In POP3 this only marks the message: the server removes it after QUIT, and RSET takes the marks
// back.
int CPopClient::Dele(int message) { return Command("DELE " + std::to_string(message)); }

int CPopClient::Noop() { return Command("NOOP"); }

int CPopClient::Rset() { return Command("RSET"); }

int CPopClient::Quit() {
    int code = Command("QUIT");
    // Closes whatever the server answered, even when the command failed.
    Close();
    return code;
}

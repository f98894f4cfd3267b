#include "libs/internet/pop_client.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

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
    for (; i < status.size() && status[i] >= '0' && status[i] <= '9'; ++i, ++digits)
        size = std::min(size * 10 + (status[i] - '0'), 1LL << 50);  // far beyond any data limit
    if (digits == 0) return -1;
    while (i < status.size() && status[i] == ' ') ++i;
    return SameNoCase(status.substr(i, 6), "octets") ? size : -1;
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
    if (code != '+' || !multi_line) return code;
    // A size beyond the data limit is taken as that limit.
    const long long size = std::min(AnnouncedSize(single_line_), static_cast<long long>(MaxDataSize()));
    const auto limit = size < 0 ? unsized : Timeout() + AtMinDataRate(static_cast<std::size_t>(size));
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
    if (!CProtocolClient::Open(server, port)) return 0;
    return ReadStatus();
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
        if (std::sscanf(single_line_.c_str(), "+%*[oOkK] %d %lld", &count, &size) >= 1 && count >= 0) {
            message_count_ = count;
            mailbox_size_ = size;
        }
    }
    return code;
}

int CPopClient::List(int message) { return Command("LIST " + std::to_string(message)); }

int CPopClient::Top(int message, int lines) {
    return Command("TOP " + std::to_string(message) + " " + std::to_string(lines), true, top_limit_);
}

int CPopClient::Retr(int message) { return Command("RETR " + std::to_string(message), true, unsized_retr_limit_); }

int CPopClient::Dele(int message) { return Command("DELE " + std::to_string(message)); }

int CPopClient::Noop() { return Command("NOOP"); }

int CPopClient::Rset() { return Command("RSET"); }

int CPopClient::Quit() {
    int code = Command("QUIT");
    Close();
    return code;
}

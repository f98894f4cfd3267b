#include "libs/internet/pop_client.h"

#include <cstdio>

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

int CPopClient::Command(const std::string& line, bool multi_line) {
    ClearError();
    reply_code_ = 0;
    single_line_.clear();
    multi_line_.clear();
    if (!SendLine(line)) return 0;
    int code = ReadStatus();
    if (code != '+' || !multi_line) return code;
    if (!ReadDotData(multi_line_)) {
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

int CPopClient::User(const char* name) { return Command(std::string("USER ") + (name ? name : ""), false); }

int CPopClient::Pass(const char* password) { return Command(std::string("PASS ") + (password ? password : ""), false); }

int CPopClient::Stat() {
    message_count_ = 0;
    mailbox_size_ = 0;
    int code = Command("STAT", false);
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

int CPopClient::List(int message) { return Command("LIST " + std::to_string(message), false); }

int CPopClient::Top(int message, int lines) {
    return Command("TOP " + std::to_string(message) + " " + std::to_string(lines), true);
}

int CPopClient::Retr(int message) { return Command("RETR " + std::to_string(message), true); }

int CPopClient::Dele(int message) { return Command("DELE " + std::to_string(message), false); }

int CPopClient::Noop() { return Command("NOOP", false); }

int CPopClient::Rset() { return Command("RSET", false); }

int CPopClient::Quit() {
    int code = Command("QUIT", false);
    Close();
    return code;
}

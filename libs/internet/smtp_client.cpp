#include "libs/internet/smtp_client.h"

#include <unistd.h>

#include <algorithm>

#include "libs/internet/address.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string LocalName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

std::string Path(const char* text) {
    std::string_view given = text ? text : "";
    // A line break is refused whole by SendLine, never read around.
    if (given.find_first_of("\r\n") != std::string_view::npos) return std::string(given);
    if (given.find('<') != std::string_view::npos) return "<" + BareAddress(given) + ">";
    while (!given.empty() && (given.front() == ' ' || given.front() == '\t')) given.remove_prefix(1);
    while (!given.empty() && (given.back() == ' ' || given.back() == '\t')) given.remove_suffix(1);
    return "<" + std::string(given) + ">";
}

}  // namespace

CSmtpClient::~CSmtpClient() = default;

int CSmtpClient::ReadReply(std::chrono::milliseconds limit) {
    constexpr int kMaxLines = 1000;
    reply_code_ = 0;
    response_.clear();
    const auto deadline = Now() + limit;
    std::string line;
    for (int count = 0; count < kMaxLines; ++count) {
        if (!ReadLine(line, Until(deadline))) {
            response_.clear();
            return 0;
        }
        if (!response_.empty()) response_ += "\r\n";
        response_ += line;
        bool coded = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
                     (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        if (!coded) {
            Fail(kErrBadReply);
            return 0;
        }
        if (line.size() == 3 || line[3] == ' ') {
            reply_code_ = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
            return reply_code_;
        }
    }
    Fail(kErrBadReply, "too many reply lines");
    return 0;
}

int CSmtpClient::Command(const std::string& line) {
    ClearError();
    reply_code_ = 0;
    response_.clear();
    if (!SendLine(line)) return 0;
    return ReadReply();
}

int CSmtpClient::Open(const char* server, std::uint16_t port) {
    reply_code_ = 0;
    response_.clear();
    if (!CProtocolClient::Open(server, port)) return 0;
    return ReadReply();
}

int CSmtpClient::Helo(const char* domain) {
    return Command("HELO " + (domain && *domain ? std::string(domain) : LocalName()));
}

int CSmtpClient::Ehlo(const char* domain) {
    return Command("EHLO " + (domain && *domain ? std::string(domain) : LocalName()));
}

int CSmtpClient::Mail(const char* from) { return Command("MAIL FROM:" + Path(from)); }

int CSmtpClient::Rcpt(const char* to) { return Command("RCPT TO:" + Path(to)); }

int CSmtpClient::Data() { return Command("DATA"); }

int CSmtpClient::SendData(const char* data, std::size_t length) {
    ClearError();
    reply_code_ = 0;
    response_.clear();
    // One limit for the whole text; no piece may take longer than the
    // reply limit either.
    const auto deadline = Now() + Timeout() + AtMinDataRate(length);
    auto send = [&](std::string_view piece) { return SendBytes(piece, std::min(Timeout(), Until(deadline))); };
    // Built and sent in pieces so a large message is not copied whole.
    std::string out;
    constexpr std::size_t kPiece = 65536;
    out.reserve(kPiece + 8);
    bool line_start = true;
    for (std::size_t i = 0; i < length; ++i) {
        char c = data ? data[i] : '\0';
        if (line_start && c == '.') out += '.';
        line_start = false;
        if (c == '\r' || c == '\n') {
            // CRLF, lone CR and lone LF all end a line as CRLF.
            if (c == '\r' && i + 1 < length && data[i + 1] == '\n') ++i;
            out += "\r\n";
            line_start = true;
        } else {
            out += c;
        }
        if (out.size() >= kPiece) {
            if (!send(out)) return 0;
            out.clear();
        }
    }
    if (!line_start) out += "\r\n";
    out += ".\r\n";
    if (!send(out)) return 0;
    return ReadReply(final_reply_limit_);
}

int CSmtpClient::Rset() { return Command("RSET"); }

int CSmtpClient::Noop() { return Command("NOOP"); }

int CSmtpClient::Quit() {
    int code = Command("QUIT");
    Close();
    return code;
}

/*
 * Speaks the client side of SMTP over the line and byte functions of CProtocolClient. Most methods
 * build one line for Command, which forgets the last error and reply, sends the line and lets
 * ReadReply gather the answer into reply_code_ and response_; a code of 0 means no valid reply.
 * Ehlo fills extensions_, which Auth consults, so Ehlo must come before Auth and again after
 * StartTls, which empties the list. A message goes through Mail, Rcpt, Data and then SendData.
 */
#include "libs/internet/smtp_client.h"

#include <unistd.h>

#include <algorithm>

#include "libs/internet/address.h"
#include "libs/internet/decode.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string LocalName() {
    char name[256] = {};
    // A truncated name may come back without its NUL; the zeroed array and the byte held back make
    // sure there is one.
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
    // " postmaster " becomes "<postmaster>". Null or empty text becomes "<>", which in MAIL FROM
    // is the empty sender used for bounces.
    return "<" + std::string(given) + ">";
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// The keyword of an EHLO line; "AUTH=PLAIN" is the old way to write AUTH.
std::string_view Keyword(std::string_view line) { return line.substr(0, line.find_first_of(" =")); }

std::string Base64Line(std::string_view bytes) {
    // Line breaks in the encoded text must go, since SendLine refuses any line that contains one.
    std::string text = cteEncodeBase64(bytes);
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    return text;
}

// A server may quote what it could not take: no copy of a secret stays in
// a reply that may be shown or written down.
void Scrub(std::string& text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // An empty string is found at every position, so the loop below would insert stars without
        // end.
        if (secret.empty()) continue;
        // The search goes on behind the four stars, so a secret that itself consists of stars
        // cannot match its own replacement for ever.
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4))
            text.replace(at, secret.size(), "****");
    }
}

}  // namespace

CSmtpClient::~CSmtpClient() = default;

int CSmtpClient::ReadReply(std::chrono::milliseconds limit) {
    constexpr int kMaxLines = 1000;
    reply_code_ = 0;
    response_.clear();
    // One deadline for the whole reply: each further line gets only the time that is left.
    const auto deadline = Now() + limit;
    std::string line;
    for (int count = 0; count < kMaxLines; ++count) {
        if (!ReadLine(line, Until(deadline))) {
            response_.clear();
            return 0;
        }
        if (!response_.empty()) response_ += "\r\n";
        response_ += line;
        // "250", "250 ok" and "250-more" are accepted; "25", "2500" and "hello" are not. A hyphen
        // announces another line.
        bool coded = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
                     (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        if (!coded) {
            // Unlike after a failed read, the text gathered so far stays in response_, offending
            // line included, while the code remains 0.
            Fail(kErrBadReply);
            return 0;
        }
        if (line.size() == 3 || line[3] == ' ') {
            // The code is taken from the last line: '2', '5', '0' give 200 + 50 + 0.
            reply_code_ = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
            return reply_code_;
        }
    }
    Fail(kErrBadReply, "too many reply lines");
    return 0;
}

int CSmtpClient::Command(const std::string& line) {
    ClearError();
    // Cleared before sending, so a command that fails to go out does not leave the previous reply
    // looking like its own.
    reply_code_ = 0;
    response_.clear();
    if (!SendLine(line)) return 0;
    return ReadReply();
}

int CSmtpClient::Open(const char* server, std::uint16_t port) {
    reply_code_ = 0;
    response_.clear();
    extensions_.clear();
    if (!CProtocolClient::Open(server, port)) return 0;
    return ReadReply();
}

// A HELO reply lists no extensions, so those of an earlier EHLO are dropped.
int CSmtpClient::Helo(const char* domain) {
    extensions_.clear();
    return Command("HELO " + (domain && *domain ? std::string(domain) : LocalName()));
}

int CSmtpClient::Ehlo(const char* domain) {
    extensions_.clear();
    const int code = Command("EHLO " + (domain && *domain ? std::string(domain) : LocalName()));
    if (code != 250) return code;
    // The first line greets; each further one names an extension.
    std::string_view rest = response_;
    // Splits at the "\r\n" that ReadReply put between lines. "250-hello", "250-SIZE 1000" and "250
    // AUTH PLAIN" leave "SIZE 1000" and "AUTH PLAIN". rest views response_, which must not change
    // during the loop.
    for (bool first = true;; first = false) {
        const std::size_t end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        if (!first) {
            // A last line of just "250" is shorter than four characters; the minimum keeps
            // remove_prefix within it, and the empty result is skipped.
            line.remove_prefix(std::min<std::size_t>(4, line.size()));  // "250-"
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
            if (!line.empty()) extensions_.emplace_back(line);
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 2);
    }
    return code;
}

bool CSmtpClient::HasExtension(std::string_view keyword) const {
    for (const CString& line : extensions_)
        if (SameNoCase(Keyword(line), keyword)) return true;
    return false;
}

// Gives the names in upper case, each once, in the order offered: "AUTH PLAIN LOGIN" followed by
// "AUTH=login" yields PLAIN and LOGIN. Auth relies on the upper case when it searches the list.
std::vector<CString> CSmtpClient::AuthMechanisms() const {
    std::vector<CString> mechanisms;
    for (const CString& line : extensions_) {
        const std::string_view keyword = Keyword(line);
        if (!SameNoCase(keyword, "AUTH")) continue;
        std::string_view rest = std::string_view(line).substr(keyword.size());
        while (!rest.empty()) {
            const std::size_t start = rest.find_first_not_of(" =");
            if (start == std::string_view::npos) break;
            rest.remove_prefix(start);
            const std::size_t end = std::min(rest.size(), rest.find(' '));
            CString name(rest.substr(0, end));
            rest.remove_prefix(end);
            for (char& c : name) c = Upper(c);
            if (std::find(mechanisms.begin(), mechanisms.end(), name) == mechanisms.end())
                mechanisms.push_back(std::move(name));
        }
    }
    return mechanisms;
}

int CSmtpClient::StartTls() {
    const int code = Command("STARTTLS");
    if (code != 220) return code;
    // What the server listed in the clear does not count for the encrypted connection, so the
    // caller must send EHLO again.
    extensions_.clear();
    if (!BeginTls()) {
        // The 220 only agreed to the handshake; left in place it would read as success.
        reply_code_ = 0;
        return 0;
    }
    return code;
}

// Auth sends each of its lines through here, so response_ is scrubbed before a caller can see it.
int CSmtpClient::AuthStep(const std::string& line, const std::vector<std::string>& secrets) {
    const int code = Command(line);
    Scrub(response_, secrets);
    return code;
}

int CSmtpClient::Auth(const char* user, const char* password) {
    ClearError();
    reply_code_ = 0;
    response_.clear();
    if (!IsOpen()) return Fail(kErrNotOpen);
    const std::string name = user ? user : "";
    const std::string word = password ? password : "";
    const std::vector<CString> offered = AuthMechanisms();
    auto offers = [&](std::string_view mechanism) {
        return std::find(offered.begin(), offered.end(), mechanism) != offered.end();
    };
    // Layout of the PLAIN mechanism: an empty authorization identity, NUL, user, NUL, password.
    // The first NUL is built by count because the literal "\0" would convert to an empty string.
    const std::string plain = Base64Line(std::string(1, '\0') + name + '\0' + word);
    const std::string encoded = Base64Line(word);
    // The password itself only when it is long enough not to be mistaken
    // for ordinary words of a reply.
    const std::vector<std::string> secrets = {plain, encoded, word.size() >= 4 ? word : std::string()};
    int code = 0;
    if (offers("PLAIN")) {
        code = AuthStep("AUTH PLAIN " + plain, secrets);
        // A server that asks again for the credentials gets them once more.
        if (code == 334) code = AuthStep(plain, secrets);
    } else if (offers("LOGIN")) {
        code = AuthStep("AUTH LOGIN", secrets);
        // LOGIN asks for the name and then the password, each with a 334. Any other code skips the
        // remaining steps and is returned.
        if (code == 334) code = AuthStep(Base64Line(name), secrets);
        if (code == 334) code = AuthStep(encoded, secrets);
    } else {
        // Fail also closes the connection here, so a caller cannot carry on without logging in.
        return Fail(kErrLogin, "the server offers no password login we know");
    }
    // More questions than the mechanism has: the exchange is called off.
    if (code == 334) code = AuthStep("*", secrets);
    return code;
}

int CSmtpClient::Mail(const char* from) { return Command("MAIL FROM:" + Path(from)); }

int CSmtpClient::Mail(const char* from, std::string_view parameters) {
    // A line break anywhere is refused whole by SendLine.
    return Command("MAIL FROM:" + Path(from) + " " + std::string(parameters));
}

int CSmtpClient::Rcpt(const char* to) { return Command("RCPT TO:" + Path(to)); }

// The text may follow only after a 354, which the caller must check before calling SendData.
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
    // A piece is sent once it reaches kPiece, so at most kPiece - 1 bytes remain after the loop.
    // The closing CRLF and ".\r\n" add up to 5 more, which the spare 8 hold without reallocation.
    out.reserve(kPiece + 8);
    // Starts true so that a dot at the very beginning is doubled too, and lives outside the loop
    // so that it carries over from one piece to the next.
    bool line_start = true;
    for (std::size_t i = 0; i < length; ++i) {
        char c = data ? data[i] : '\0';
        // A line holding only "." would end the message early; it goes out as "..", and the
        // receiver removes the extra dot.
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
            // A failed send has already closed the connection, so the terminating dot is not sent
            // after a partial text.
            if (!send(out)) return 0;
            out.clear();
        }
    }
    // "a" goes out as "a\r\n.\r\n" and "a\n" as the same bytes, without an extra blank line; empty
    // text sends only ".\r\n".
    if (!line_start) out += "\r\n";
    out += ".\r\n";
    if (!send(out)) return 0;
    // The answer to the finished message has a limit of its own instead of the usual reply limit.
    return ReadReply(final_reply_limit_);
}

int CSmtpClient::Rset() { return Command("RSET"); }

int CSmtpClient::Noop() { return Command("NOOP"); }

int CSmtpClient::Quit() {
    int code = Command("QUIT");
    // Closes even when QUIT got no answer; the reply and any error from Command stay readable.
    Close();
    return code;
}

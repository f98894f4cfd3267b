/*
 * Keeps one connection as a buffered stream of lines for the clients built on it. Fill appends
 * bytes from the transport to buffer_; ReadLine and ReadDotData consume them by moving start_
 * forward, so whatever arrives beyond one reply waits for the next read. Failures go through Fail,
 * which records code and text and, except for a refused argument, closes the connection and
 * empties the buffer. Limits that span several reads are turned into a point in time first, so a
 * slow server cannot renew them with each byte.
 */
#include "libs/internet/protocol_client.h"

#include <algorithm>
#include <atomic>

namespace {

// Atomic because clients may be created on one thread while another changes the default. A client
// copies the value once, in its constructor, so a later change does not reach existing clients.
std::atomic<long long> g_default_timeout_ms{mail_limits::kReplyLimit.count()};

const char* ErrorName(int error) {
    switch (error) {
        case CProtocolClient::kErrNoError: return "no error";
        case CProtocolClient::kErrHostNotFound: return "host not found";
        case CProtocolClient::kErrConnectionRefused: return "connection refused";
        case CProtocolClient::kErrTimedOut: return "timed out";
        case CProtocolClient::kErrConnectionClosed: return "connection closed by the server";
        case CProtocolClient::kErrNetwork: return "network error";
        case CProtocolClient::kErrNotOpen: return "not connected";
        case CProtocolClient::kErrLineTooLong: return "reply line too long";
        case CProtocolClient::kErrDataTooLarge: return "data too large";
        case CProtocolClient::kErrBadArgument: return "line break or NUL in a command argument";
        case CProtocolClient::kErrBadReply: return "unexpected reply from the server";
        case CProtocolClient::kErrTls: return "TLS error";
        case CProtocolClient::kErrLogin: return "cannot log in";
    }
    return "unknown error";
}

using std::chrono::milliseconds;

constexpr std::string_view kTooSlow = "the data came too slowly";

}  // namespace

void CProtocolClient::SetDefaultTimeout(std::chrono::milliseconds limit) { g_default_timeout_ms = limit.count(); }

std::chrono::milliseconds CProtocolClient::DefaultTimeout() {
    return std::chrono::milliseconds(g_default_timeout_ms.load());
}

// transport_ is never null after this, and the other methods use it unchecked.
CProtocolClient::CProtocolClient(std::unique_ptr<Transport> transport)
    : transport_(transport ? std::move(transport) : std::make_unique<TcpTransport>()), timeout_(DefaultTimeout()) {}

CProtocolClient::~CProtocolClient() { Close(); }

int CProtocolClient::Open(const char* server, std::uint16_t port) {
    ClearError();
    // Bytes left over from an earlier connection would otherwise be read as the new server's
    // greeting.
    Close();
    if (transport_->Connect(server ? server : "", port, timeout_)) return 1;
    switch (transport_->LastStatus()) {
        case Transport::Status::kHostNotFound: return Fail(kErrHostNotFound, transport_->ErrorText());
        case Transport::Status::kRefused: return Fail(kErrConnectionRefused);
        case Transport::Status::kTimedOut: return Fail(kErrTimedOut, transport_->ErrorText());
        default: return Fail(kErrNetwork, transport_->ErrorText());
    }
}

// Leaves last_error_ and its text alone, so Fail and Quit can close without losing the outcome.
void CProtocolClient::Close() {
    transport_->Close();
    buffer_.clear();
    start_ = 0;
}

bool CProtocolClient::IsOpen() const { return transport_->IsOpen(); }

bool CProtocolClient::IsTls() const { return transport_->IsOpen() && transport_->IsTls(); }

bool CProtocolClient::BeginTls() {
    if (!transport_->IsOpen()) return Fail(kErrNotOpen);
    // A server may not send anything between its yes and the handshake;
    // what did come may have been put there by someone on the line.
    buffer_.clear();
    start_ = 0;
    if (!transport_->StartTls(timeout_)) {
        const std::string& text = transport_->ErrorText();
        // The conditional makes a temporary std::string that lives until Fail returns, and Fail
        // copies what it needs.
        return Fail(kErrTls, text.empty() ? "the TLS handshake failed" : text);
    }
    // The transport's word that the handshake went well is not enough; it must also report an
    // encrypted connection.
    if (!transport_->IsTls()) return Fail(kErrTls, "the connection is not encrypted");
    return true;
}

// SendLine, SendBytes and ReadLine do not call this. Whoever starts a new operation must, or the
// previous error stays on show.
void CProtocolClient::ClearError() {
    last_error_ = kErrNoError;
    last_error_text_ = ErrorName(kErrNoError);
}

// The 0 also converts to false, so methods returning int and bool can both end with "return
// Fail(...)". The detail must not view last_error_text_, which is overwritten before the detail is
// read.
int CProtocolClient::Fail(Error error, std::string_view detail) {
    last_error_ = error;
    last_error_text_ = ErrorName(error);
    // A detail that only repeats the name is dropped: "timed out" stays as it is, while "the data
    // came too slowly" gives "timed out: the data came too slowly". The detail may view the
    // transport's own string, so it is copied before Close.
    if (!detail.empty() && detail != last_error_text_) {
        last_error_text_ += ": ";
        last_error_text_ += detail;
    }
    // After a refused argument the conversation is still in step.
    if (error != kErrBadArgument) Close();
    return 0;
}

bool CProtocolClient::SendBytes(std::string_view bytes) { return SendBytes(bytes, timeout_); }

bool CProtocolClient::SendBytes(std::string_view bytes, milliseconds limit) {
    if (!transport_->IsOpen()) return Fail(kErrNotOpen);
    // Callers pass what is left until a deadline, which may be zero or negative; nothing is
    // written then.
    if (limit.count() <= 0) return Fail(kErrTimedOut);
    if (transport_->Write(bytes.data(), bytes.size(), limit)) return true;
    if (transport_->LastStatus() == Transport::Status::kTimedOut) return Fail(kErrTimedOut, transport_->ErrorText());
    if (transport_->LastStatus() == Transport::Status::kClosed) return Fail(kErrConnectionClosed);
    return Fail(kErrNetwork, transport_->ErrorText());
}

bool CProtocolClient::SendLine(std::string_view line) {
    // The length 3 is given because a view made from the bare literal would end before the NUL. A
    // line break inside an argument would reach the server as a second command, and every later
    // reply would answer the wrong one.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return Fail(kErrBadArgument);
    if (!transport_->IsOpen()) return Fail(kErrNotOpen);
    std::string out;
    out.reserve(line.size() + 2);
    out.append(line);
    out.append("\r\n");
    return SendBytes(out);
}

bool CProtocolClient::Fill(std::chrono::milliseconds limit, std::string_view reason) {
    if (!transport_->IsOpen()) return Fail(kErrNotOpen);
    // Drop what has been read before the buffer grows again.
    if (start_ > 0 && (start_ == buffer_.size() || start_ >= 65536)) {
        // Erasing shifts the unread rest, so it waits until nothing is left to shift or 64 KiB
        // have been read. Since start_ changes here, callers must keep positions relative to
        // start_ across a Fill, as scanned is, and hold no pointers into buffer_.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[65536];
    long n = transport_->Read(chunk, sizeof chunk, limit);
    if (n > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    if (n == Transport::kReadClosed) return Fail(kErrConnectionClosed);
    if (n == Transport::kReadTimedOut) {
        // The transport's own word (a spent budget) says more than the reason.
        const std::string& text = transport_->ErrorText();
        return Fail(kErrTimedOut, text.empty() || text == ErrorName(kErrTimedOut) ? reason : text);
    }
    return Fail(kErrNetwork, transport_->ErrorText());
}

bool CProtocolClient::ReadLine(std::string& line) { return ReadLine(line, timeout_); }

bool CProtocolClient::ReadLine(std::string& line, milliseconds limit) {
    line.clear();
    // Fixed once for the whole line, however many reads it takes.
    auto deadline = Now() + limit;
    std::size_t scanned = 0;  // bytes after start_ known to hold no line end
    for (;;) {
        std::size_t end = buffer_.find('\n', start_ + scanned);
        if (end != std::string::npos) {
            // The CR counts but the LF does not: at 8192, a line of 8191 characters plus CRLF
            // passes and one of 8192 plus CRLF fails.
            if (end - start_ > max_line_) return Fail(kErrLineTooLong);
            std::size_t length = end - start_;
            if (length > 0 && buffer_[end - 1] == '\r') --length;
            line.assign(buffer_, start_, length);
            start_ = end + 1;
            return true;
        }
        scanned = buffer_.size() - start_;
        // Checked without a line end too, or a server that never sends one could grow the buffer
        // without bound.
        if (scanned > max_line_) return Fail(kErrLineTooLong);
        // Only a line that needs more bytes meets the deadline; one already buffered is returned
        // even when the limit is zero or negative.
        auto left = Until(deadline);
        if (left.count() <= 0) return Fail(kErrTimedOut);
        if (!Fill(left)) return false;
    }
}

milliseconds CProtocolClient::AtMinDataRate(std::size_t bytes) const {
    // Split so that no size can overflow the product, and capped so that a
    // deadline stays within the clock's range.
    constexpr std::size_t kYear = 365ull * 24 * 3600 * 1000;
    // At 16384 bytes per second, 40960 bytes give 2 whole seconds and a rest of 8192 bytes, which
    // is 500 ms, so 2500 ms in all. SetMinDataRate turns 0 into 1, which keeps the division valid.
    const std::size_t whole = bytes / min_rate_;
    if (whole >= kYear / 1000) return milliseconds(kYear);
    return milliseconds(static_cast<long long>(whole * 1000 + bytes % min_rate_ * 1000 / min_rate_));
}

// On false, data may still hold the part that came, so the caller must discard it.
bool CProtocolClient::ReadDotData(std::string& data, milliseconds limit) {
    data.clear();
    const auto start = Now();
    std::size_t scanned = 0;
    for (;;) {
        std::size_t end = buffer_.find('\n', start_ + scanned);
        if (end == std::string::npos) {
            scanned = buffer_.size() - start_;
            // Counts the unfinished line as well. With a 60 s timeout, a 300 s limit and 16 KiB
            // per second, 8 MiB received allow 60 + 512 = 572 s, so the data may run past the 300
            // s.
            const std::size_t received = data.size() + scanned;
            if (received > max_data_) return Fail(kErrDataTooLarge);
            // Data that keeps the minimum rate may outlast the limit: the
            // limit rests on a size the server may have got wrong.
            const auto left = Until(start + std::max(limit, timeout_ + AtMinDataRate(received)));
            if (left.count() <= 0) return Fail(kErrTimedOut, kTooSlow);
            // One wait never exceeds the reply limit. The slowness is named as the reason only
            // when the overall limit is the shorter one; a server that falls silent earlier gives
            // a plain timeout.
            if (!Fill(std::min(timeout_, left), left < timeout_ ? kTooSlow : std::string_view())) return false;
            continue;
        }
        // Points into buffer_, so it is valid only until the next Fill; the line is appended
        // before that.
        const char* line = buffer_.data() + start_;
        std::size_t length = end + 1 - start_;
        start_ = end + 1;
        scanned = 0;
        if (line[0] == '.') {
            // Matches ".\n" and ".\r\n". Any other line loses its first dot, so "..\r\n" is stored
            // as ".\r\n". Bytes after the terminator stay buffered for the next reply.
            if (length == 2 || (length == 3 && line[1] == '\r')) return true;
            ++line;
            --length;
        }
        data.append(line, length);
        // Many complete lines can come out of one buffer without passing the check above.
        if (data.size() > max_data_) return Fail(kErrDataTooLarge);
    }
}

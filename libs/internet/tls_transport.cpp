/*
 * Carries a byte stream over TCP and turns it into TLS, either right after connecting or later
 * through StartTls. Handshake puts OpenSSL on the descriptor of tcp_ through a small BIO and
 * repeats its call until done or out of time. Meanwhile Verify notes the first certificate fault
 * in the Tls struct, and HandshakeFailed makes a text of it. Read and Write pass straight to tcp_
 * until the established flag is set, and use OpenSSL afterwards. Close ends the connection but
 * keeps the context and the last error text.
 */
#include "libs/internet/tls_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "libs/internet/transport_wait.h"

namespace {

using transport_wait::Clock;
using transport_wait::MillisLeft;
using transport_wait::WaitFor;

// Two capital digits for each byte, high half first, with colons between: the bytes 0x0A 0xFF give
// "0A:FF". NormalizeFingerprint produces the same form, so fingerprints can be compared as plain
// strings.
std::string Hex(const unsigned char* bytes, unsigned int count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < count; ++i) {
        if (i) out += ':';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Gives "" for a null certificate or a failed digest; callers take "" to mean that no fingerprint
// is known.
std::string Fingerprint(const X509* certificate) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), md, &length) != 1) return "";
    return Hex(md, length);
}

bool IsIpLiteral(const std::string& host) {
    // in6_addr has room for both families. The parsed bytes are dropped, as only the success of
    // the parse matters.
    in6_addr address;
    return inet_pton(AF_INET, host.c_str(), &address) == 1 || inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

std::string DateOf(const ASN1_TIME* time) {
    std::tm tm{};
    char text[32];
    // The fallback is worded to fit the sentences in HandshakeFailed: "expired on an unknown
    // date".
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1 || !std::strftime(text, sizeof text, "%Y-%m-%d", &tm))
        return "an unknown date";
    return text;
}

// A name from a certificate as it may be shown: printable ASCII, bounded.
std::string Shown(const unsigned char* data, int length) {
    std::string out;
    for (int i = 0; i < length && out.size() < 100; ++i)
        out += data[i] >= 0x20 && data[i] < 0x7f ? static_cast<char>(data[i]) : '?';
    return out;
}

// The names a certificate is issued for: its DNS names and addresses, or
// its common name when it has none.
std::string NamesOf(X509* certificate) {
    std::string names;
    int count = 0;
    auto add = [&](const std::string& name) {
        // The first four names are listed, the fifth adds ", ..." and later ones add nothing,
        // because count has moved past 4 by then.
        if (count == 4) names += ", ...";
        if (count++ >= 4) return;
        if (!names.empty()) names += ", ";
        names += name;
    };
    // The decoded list belongs to this function and is freed below. It is null when the
    // certificate lacks the extension, which both the loop and GENERAL_NAMES_free accept.
    auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; general && i < sk_GENERAL_NAME_num(general); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
        if (name->type == GEN_DNS) {
            add(Shown(ASN1_STRING_get0_data(name->d.dNSName), ASN1_STRING_length(name->d.dNSName)));
        } else if (name->type == GEN_IPADD) {
            int length = ASN1_STRING_length(name->d.iPAddress);
            char text[INET6_ADDRSTRLEN] = "";
            // Four bytes are an IPv4 address and sixteen an IPv6 address; an entry of another
            // length is left out.
            if ((length == 4 || length == 16) &&
                inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.iPAddress), text,
                          sizeof text))
                add(text);
        }
    }
    GENERAL_NAMES_free(general);
    if (names.empty()) {
        const X509_NAME* subject = X509_get_subject_name(certificate);
        // -1 starts the search before the first entry, so the first common name is taken.
        int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        if (index >= 0) {
            const ASN1_STRING* cn = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
            add(Shown(ASN1_STRING_get0_data(cn), ASN1_STRING_length(cn)));
        }
    }
    return names.empty() ? "no name" : names;
}

// The socket under OpenSSL. Writes go with MSG_NOSIGNAL so that a peer
// that went away gives EPIPE, never SIGPIPE.
struct SocketLink {
    // Borrowed from tcp_, which opens and closes it; nothing here may close it.
    int fd = -1;
    bool eof = false;
};

int LinkWrite(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
    auto* link = static_cast<SocketLink*>(BIO_get_data(bio));
    // OpenSSL reads these flags after a 0. With a retry flag SSL_get_error reports that it wants
    // to read or write, without one it reports a real error, so a flag left from an earlier call
    // would mislead it.
    BIO_clear_retry_flags(bio);
    for (;;) {
        ssize_t n = send(link->fd, data, size, MSG_NOSIGNAL);
        // Fewer bytes than asked for is a success too: OpenSSL offers the rest in another call.
        if (n >= 0) {
            *written = static_cast<std::size_t>(n);
            return 1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
        return 0;
    }
}

int LinkRead(BIO* bio, char* data, std::size_t size, std::size_t* got) {
    auto* link = static_cast<SocketLink*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    for (;;) {
        ssize_t n = recv(link->fd, data, size, 0);
        if (n > 0) {
            *got = static_cast<std::size_t>(n);
            return 1;
        }
        if (n == 0) {
            // recv gives 0 at the end of the stream and leaves errno alone. Setting errno to 0
            // lets Read and HandshakeFailed tell a plain end from a socket error.
            link->eof = true;
            errno = 0;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
        return 0;
    }
}

long LinkCtrl(BIO* bio, int command, long, void*) {
    switch (command) {
        // Nothing is buffered here, so a flush has nothing to do, but it must report success:
        // OpenSSL flushes during the handshake and takes 0 as a failure.
        case BIO_CTRL_FLUSH: return 1;
        case BIO_CTRL_EOF: return static_cast<SocketLink*>(BIO_get_data(bio))->eof ? 1 : 0;
        default: return 0;
    }
}

// Why the handshake stopped before any certificate was seen because the
// other side answered in something that is not TLS.
bool NotTlsReason(unsigned long error) {
    // Reason numbers have a meaning only within their library, so the library is compared first. A
    // server that talks in plain text typically ends up here, since its greeting does not parse as
    // a TLS record.
    if (ERR_GET_LIB(error) != ERR_LIB_SSL) return false;
    switch (ERR_GET_REASON(error)) {
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
        case SSL_R_UNEXPECTED_EOF_WHILE_READING:
        case SSL_R_RECORD_LENGTH_MISMATCH:
        case SSL_R_UNKNOWN_PROTOCOL: return true;
        default: return false;
    }
}

bool OldVersionReason(unsigned long error) {
    if (ERR_GET_LIB(error) != ERR_LIB_SSL) return false;
    int reason = ERR_GET_REASON(error);
    // Covers both ways this shows: the server picks a version below our minimum, or it rejects
    // ours with an alert.
    return reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION;
}

std::string ReasonText(unsigned long error) {
    // OpenSSL gives null for a code it has no text for, and 0 stands for an empty error queue.
    const char* reason = error ? ERR_reason_error_string(error) : nullptr;
    return reason ? reason : "unknown error";
}

}  // namespace

// One of these lives as long as the transport. The context and the BIO method are reused from
// connection to connection, while ssl, link and the flags belong to the current one.
struct TlsTransport::Tls {
    SSL_CTX* ctx = nullptr;
    std::string ctx_ca_file;  // the trust ctx was made with
    BIO_METHOD* method = nullptr;
    SSL* ssl = nullptr;
    SocketLink link;
    // Set only after a complete handshake with a certificate; Read, Write and Close choose between
    // plain TCP and TLS by it.
    bool established = false;
    bool broken = false;  // after a fatal error no close_notify is sent

    // The check of one handshake's certificate.
    std::string pin;          // normalised
    std::string fingerprint;  // of the server's own certificate
    bool pinned = false;      // it is the pinned one: its faults do not count
    int refused = X509_V_OK;  // the fault that refused it
    std::string refused_date;
    std::string refused_names;

    ~Tls() {
        // The SSL goes first, because the BIO it owns still uses method and link.
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        if (method) BIO_meth_free(method);
    }

    // Called before each handshake. The pin is not cleared, since Connect has set it for this
    // connection.
    void ResetCheck() {
        fingerprint.clear();
        pinned = false;
        refused = X509_V_OK;
        refused_date.clear();
        refused_names.clear();
    }

    // OpenSSL's verify callback: called for every certificate of the chain
    // and for every fault found.
    static int Verify(int ok, X509_STORE_CTX* store) {
        // The callback gets no pointer of ours, so the way leads from the store to the SSL and
        // from there to the app data that Handshake has set.
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* self = ssl ? static_cast<Tls*>(SSL_get_app_data(ssl)) : nullptr;
        if (!self) return ok;
        X509* leaf = X509_STORE_CTX_get0_cert(store);
        // Taken on the first call, before any verdict, so that the fingerprint can be shown even
        // when the certificate is refused. It is that of the server's own certificate, even while
        // OpenSSL reports on an issuer.
        if (self->fingerprint.empty()) self->fingerprint = Fingerprint(leaf);
        if (ok || self->pinned) return 1;
        // Only the server's own certificate can be pinned; the pin makes
        // no issuer trusted.
        if (!self->pin.empty() && self->pin == self->fingerprint) {
            // Remembered because one certificate can cause several calls: a self-signed one for
            // another host name first reports the issuer, then the name. Without the flag only the
            // fault at hand would be set aside.
            self->pinned = true;
            return 1;
        }
        // The first fault is kept as the reason. Dates come from the certificate at fault, which
        // may be an issuer's, while the names come from the server's own certificate.
        if (self->refused == X509_V_OK) {
            self->refused = X509_STORE_CTX_get_error(store);
            X509* current = X509_STORE_CTX_get_current_cert(store);
            if (self->refused == X509_V_ERR_CERT_HAS_EXPIRED && current)
                self->refused_date = DateOf(X509_get0_notAfter(current));
            if (self->refused == X509_V_ERR_CERT_NOT_YET_VALID && current)
                self->refused_date = DateOf(X509_get0_notBefore(current));
            if (leaf) self->refused_names = NamesOf(leaf);
        }
        // 0 stops the verification and makes the handshake fail.
        return 0;
    }
};

TlsTransport::TlsTransport(Mode mode, std::string pin, TcpTransport::HostLookup lookup)
    : mode_(mode), pin_(std::move(pin)), tcp_(std::move(lookup)), tls_(std::make_unique<Tls>()) {}

// Runs before the members are destroyed, while OpenSSL and the socket can still send a
// close_notify.
TlsTransport::~TlsTransport() { Close(); }

// Takes effect at the next handshake, where PrepareContext compares the path with the one its
// context was made with.
void TlsTransport::SetTrustedCaFile(std::string path) { ca_file_ = std::move(path); }

bool TlsTransport::IsTls() const { return tls_->established; }

void TlsTransport::SetError(Status status, std::string text) {
    status_ = status;
    error_ = std::move(text);
}

// Copies the TCP side's result, so that callers find status and text in one place in both phases.
void TlsTransport::TakeTcpStatus() {
    status_ = tcp_.LastStatus();
    error_ = tcp_.ErrorText();
}

bool TlsTransport::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) {
    Close();
    SetError(Status::kOk, "");
    peer_fingerprint_.clear();
    host_ = host;
    port_ = port;
    tls_->pin = NormalizeFingerprint(pin_);
    // A pin that was typed but cannot be read must stop here: once normalised to "", it would look
    // as if no pin had been given.
    if (!pin_.empty() && tls_->pin.empty()) {
        SetError(Status::kFailed, "The certificate fingerprint given for " + host +
                                      " is not a SHA-256 fingerprint (64 hexadecimal digits).");
        return false;
    }
    // One deadline covers TCP and TLS together: with a limit of 10 seconds and 3 spent on
    // connecting, the handshake has 7 left.
    auto deadline = Clock::now() + limit;
    if (!tcp_.Connect(host, port, limit)) {
        TakeTcpStatus();
        return false;
    }
    if (mode_ == Mode::kStartTls) return true;
    return Handshake(deadline);
}

// The two early refusals leave the connection as it is, but a failed handshake closes it: after a
// half-finished one, neither side could go on in plain text.
bool TlsTransport::StartTls(std::chrono::milliseconds limit) {
    if (!tcp_.IsOpen()) {
        SetError(Status::kClosed, "not connected");
        return false;
    }
    if (tls_->established) {
        SetError(Status::kFailed, "the connection is encrypted already");
        return false;
    }
    return Handshake(Clock::now() + limit);
}

bool TlsTransport::PrepareContext() {
    // Loading the trusted certificates is costly, so the context is kept for as long as the CA
    // file stays the same.
    if (tls_->ctx && tls_->ctx_ca_file == ca_file_) return true;
    if (tls_->ctx) SSL_CTX_free(tls_->ctx);
    tls_->ctx = SSL_CTX_new(TLS_client_method());
    tls_->ctx_ca_file = ca_file_;
    if (!tls_->ctx) {
        SetError(Status::kFailed, "TLS cannot be set up: " + ReasonText(ERR_peek_error()));
        return false;
    }
    SSL_CTX_set_min_proto_version(tls_->ctx, TLS1_2_VERSION);
    // A write may end after any record, and a timed-out one may be retried
    // from another buffer holding the same bytes.
    SSL_CTX_set_mode(tls_->ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // One receive takes whatever has arrived, not a record header and then
    // its body.
    SSL_CTX_set_read_ahead(tls_->ctx, 1);
    // With SSL_VERIFY_PEER a client gives up the handshake when Verify returns 0.
    SSL_CTX_set_verify(tls_->ctx, SSL_VERIFY_PEER, &Tls::Verify);
    bool loaded = ca_file_.empty() ? SSL_CTX_set_default_verify_paths(tls_->ctx) == 1
                                   : SSL_CTX_load_verify_locations(tls_->ctx, ca_file_.c_str(), nullptr) == 1;
    if (!loaded) {
        // The context must go, or the test at the top would find one with a matching path next
        // time and use it without its trusted certificates.
        SSL_CTX_free(tls_->ctx);
        tls_->ctx = nullptr;
        SetError(Status::kFailed, ca_file_.empty() ? std::string("The system's trusted certificates cannot be read.")
                                                   : "The trusted certificates in " + ca_file_ + " cannot be read.");
        return false;
    }
    return true;
}

// Needs an open tcp_ and no SSL from before. Every failure sets the error first and then calls
// Close, which leaves the text in place.
bool TlsTransport::Handshake(Clock::time_point deadline) {
    ERR_clear_error();
    if (!PrepareContext()) {
        Close();
        return false;
    }
    if (!tls_->method) {
        tls_->method = BIO_meth_new(BIO_TYPE_SOURCE_SINK | BIO_TYPE_START, "vellumo socket");
        if (!tls_->method || !BIO_meth_set_write_ex(tls_->method, LinkWrite) ||
            !BIO_meth_set_read_ex(tls_->method, LinkRead) || !BIO_meth_set_ctrl(tls_->method, LinkCtrl)) {
            SetError(Status::kFailed, "TLS cannot be set up: out of memory");
            Close();
            return false;
        }
    }
    tls_->ssl = SSL_new(tls_->ctx);
    BIO* bio = tls_->ssl ? BIO_new(tls_->method) : nullptr;
    if (!bio) {
        SetError(Status::kFailed, "TLS cannot be set up: out of memory");
        Close();
        return false;
    }
    // Filled anew for each connection, as both the descriptor and the end mark belong to one
    // socket.
    tls_->link = SocketLink{tcp_.Descriptor(), false};
    BIO_set_data(bio, &tls_->link);
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    // The SSL takes over the BIO for both directions, so SSL_free releases it and it must not be
    // freed separately.
    SSL_set_bio(tls_->ssl, bio, bio);
    SSL_set_app_data(tls_->ssl, tls_.get());
    SSL_set_connect_state(tls_->ssl);
    if (IsIpLiteral(host_)) {
        // An address is checked as an address; SNI carries names only.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls_->ssl), host_.c_str());
    } else {
        // "*.x.org" still matches a host, but a wildcard for part of a label, such as "w*.x.org",
        // does not.
        SSL_set_hostflags(tls_->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(tls_->ssl, host_.c_str());
        SSL_set_tlsext_host_name(tls_->ssl, host_.c_str());
    }
    // Verify fills the fingerprint only while it is empty, so one left from an earlier connection
    // would be compared with the pin.
    tls_->ResetCheck();

    int fd = tcp_.Descriptor();
    for (;;) {
        ERR_clear_error();
        // With errno at 0 beforehand, a 0 afterwards means that no system call failed. It is saved
        // right after the call, before others can change it.
        errno = 0;
        int rc = SSL_do_handshake(tls_->ssl);
        int saved_errno = errno;
        if (rc == 1) break;
        int error = SSL_get_error(tls_->ssl, rc);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // The handshake may need either direction, so the wait follows what OpenSSL asked for,
            // and the same call is then repeated. The deadline stays fixed however many rounds it
            // takes.
            int ready = WaitFor(fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
            if (ready > 0) continue;
            if (!tls_->fingerprint.empty()) peer_fingerprint_ = tls_->fingerprint;
            SetError(ready == 0 ? Status::kTimedOut : Status::kFailed,
                     ready == 0 ? "The TLS handshake with " + host_ + " did not finish within the time limit."
                                : std::string(std::strerror(errno)));
            Close();
            return false;
        }
        // Has to come before Close, which empties the OpenSSL error queue that the text is made
        // from.
        HandshakeFailed(error, saved_errno);
        Close();
        return false;
    }
    // This call adds a reference, which is released two lines on. The later test looks only at
    // whether the pointer was null.
    X509* peer = SSL_get1_peer_certificate(tls_->ssl);
    peer_fingerprint_ = Fingerprint(peer);
    X509_free(peer);
    if (!peer) {
        SetError(Status::kFailed, host_ + " showed no certificate.");
        Close();
        return false;
    }
    // From here on the end of the stream without close_notify is an
    // ordinary end: the mail protocols end their own data.
    SSL_set_options(tls_->ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Set last, so that Close after any earlier failure sends no close_notify on an unfinished
    // session.
    tls_->established = true;
    SetError(Status::kOk, "");
    return true;
}

void TlsTransport::HandshakeFailed(int ssl_error, int saved_errno) {
    // The oldest error in the queue is the nearest to the cause; later ones often only say that an
    // outer call failed.
    unsigned long first = ERR_peek_error();
    ERR_clear_error();
    tls_->broken = true;
    peer_fingerprint_ = tls_->fingerprint;
    const std::string& host = host_;
    std::string text;
    // A fault noted by Verify comes before what OpenSSL or the socket reports, since the failed
    // handshake is then just its consequence.
    switch (tls_->refused) {
        case X509_V_OK: break;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            text = "The certificate of " + host + " is not trusted (self-signed or from an unknown issuer).";
            if (!tls_->fingerprint.empty())
                text += " Its SHA-256 fingerprint is " + tls_->fingerprint +
                        "; enter it as the server's certificate only if you trust it.";
            break;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            text = "The certificate of " + host + " expired on " + tls_->refused_date + ".";
            break;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            text = "The certificate of " + host + " is valid only from " + tls_->refused_date +
                   " on; check the computer's date and time.";
            break;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            text = "The server's certificate is issued for another name, not " + host + " (it is for " +
                   tls_->refused_names + ").";
            break;
        default:
            text = "The certificate of " + host + " cannot be accepted: " +
                   X509_verify_cert_error_string(tls_->refused) + ".";
            break;
    }
    if (text.empty()) {
        // A server that hangs up without a TLS answer leaves an end of stream, no errno and an
        // empty queue. It is treated like an answer that is not TLS.
        bool eof = ssl_error == SSL_ERROR_SYSCALL && saved_errno == 0 && ERR_GET_LIB(first) == 0;
        if (eof || (ssl_error == SSL_ERROR_SSL && NotTlsReason(first)))
            text = host + " does not offer TLS on port " + std::to_string(port_) + ".";
        else if (ssl_error == SSL_ERROR_SSL && OldVersionReason(first))
            text = host + " offers only TLS versions older than 1.2, which are not safe.";
        else if (ssl_error == SSL_ERROR_SYSCALL && saved_errno != 0)
            text = "The TLS handshake with " + host + " failed: " + std::strerror(saved_errno) + ".";
        else
            text = "The TLS handshake with " + host + " failed: " + ReasonText(first) + ".";
    }
    SetError(Status::kFailed, std::move(text));
}

// Gives the number of bytes read, or one of the kRead codes with status and text set.
long TlsTransport::Read(char* buffer, std::size_t size, std::chrono::milliseconds limit) {
    if (!tls_->established) {
        long n = tcp_.Read(buffer, size, limit);
        TakeTcpStatus();
        return n;
    }
    auto deadline = Clock::now() + limit;
    // Bytes OpenSSL holds already come without a wait; otherwise the socket
    // is polled first, which spares a read that could only say "nothing yet".
    short waitFor = SSL_has_pending(tls_->ssl) ? 0 : POLLIN;
    for (;;) {
        if (waitFor != 0) {
            int ready = WaitFor(tcp_.Descriptor(), waitFor, deadline);
            if (ready == 0) {
                // The connection is not marked broken: a read that timed out has lost nothing and
                // may be tried again. A timed-out Write differs.
                SetError(Status::kTimedOut, "timed out");
                return kReadTimedOut;
            }
            if (ready < 0) {
                SetError(Status::kFailed, std::strerror(errno));
                return kReadFailed;
            }
        }
        ERR_clear_error();
        errno = 0;
        std::size_t got = 0;
        int rc = SSL_read_ex(tls_->ssl, buffer, size, &got);
        int saved_errno = errno;
        if (rc == 1) return static_cast<long>(got);
        int error = SSL_get_error(tls_->ssl, rc);
        // A readable socket does not promise data: a record may be incomplete, or carry only TLS's
        // own messages such as a session ticket. The loop then waits again under the same
        // deadline.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            waitFor = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            continue;
        }
        // Either a close_notify or the bare end of the stream; both count as an orderly end, so
        // broken stays false.
        if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && saved_errno == 0)) {
            SetError(Status::kClosed, "connection closed");
            return kReadClosed;
        }
        tls_->broken = true;
        if (error == SSL_ERROR_SYSCALL)
            SetError(Status::kFailed, std::strerror(saved_errno));
        else
            SetError(Status::kFailed, "TLS error: " + ReasonText(ERR_peek_error()));
        ERR_clear_error();
        return kReadFailed;
    }
}

// True means that every byte was handed over. After false it is unknown how much the other side
// received.
bool TlsTransport::Write(const char* data, std::size_t size, std::chrono::milliseconds limit) {
    if (!tls_->established) {
        bool written = tcp_.Write(data, size, limit);
        TakeTcpStatus();
        return written;
    }
    auto deadline = Clock::now() + limit;
    while (size > 0) {
        ERR_clear_error();
        errno = 0;
        std::size_t done = 0;
        int rc = SSL_write_ex(tls_->ssl, data, size, &done);
        int saved_errno = errno;
        if (rc == 1) {
            // A call may end after one record of at most 16384 bytes, so 40000 bytes can go as
            // 16384, 16384 and 7232.
            data += done;
            size -= done;
            continue;
        }
        int error = SSL_get_error(tls_->ssl, rc);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            int ready = WaitFor(tcp_.Descriptor(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
            // OpenSSL requires the retry to offer the same bytes, so data and size stay unchanged
            // here.
            if (ready > 0) continue;
            // A record may be half sent: the connection is good only for Close.
            tls_->broken = true;
            SetError(ready == 0 ? Status::kTimedOut : Status::kFailed,
                     ready == 0 ? "timed out" : std::strerror(errno));
            return false;
        }
        tls_->broken = true;
        // A peer that has gone shows up in several ways: its close_notify, EPIPE, ECONNRESET or an
        // end without errno. All become kClosed, and other errors kFailed.
        if (error == SSL_ERROR_ZERO_RETURN)
            SetError(Status::kClosed, "connection closed");
        else if (error == SSL_ERROR_SYSCALL)
            SetError(saved_errno == EPIPE || saved_errno == ECONNRESET || saved_errno == 0 ? Status::kClosed
                                                                                           : Status::kFailed,
                     saved_errno ? std::strerror(saved_errno) : "connection closed");
        else
            SetError(Status::kFailed, "TLS error: " + ReasonText(ERR_peek_error()));
        ERR_clear_error();
        return false;
    }
    return true;
}

// May be called repeatedly and without a connection. The TLS part is ended before tcp_, because
// the close_notify still needs the socket.
void TlsTransport::Close() {
    if (tls_->ssl) {
        // A close_notify if it goes out at once; nobody waits for the reply.
        if (tls_->established && !tls_->broken) SSL_shutdown(tls_->ssl);
        SSL_free(tls_->ssl);
        tls_->ssl = nullptr;
        ERR_clear_error();
    }
    tls_->established = false;
    tls_->broken = false;
    tcp_.Close();
}

// Hashes the certificate's DER bytes, as X509_digest does, so the same certificate gives the same
// text as in Fingerprint.
std::string TlsTransport::FormatFingerprint(std::string_view der) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(der.data(), der.size(), md, &length, EVP_sha256(), nullptr) != 1) return "";
    return Hex(md, length);
}

std::string TlsTransport::NormalizeFingerprint(std::string_view typed) {
    std::string digits;
    for (char c : typed) {
        // Separators are dropped wherever they stand, so "ab:12", "AB 12" and "ab12" mean the
        // same. Any other character that is not a hexadecimal digit makes the whole input invalid.
        if (c == ':' || c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return "";
        digits += c;
    }
    // SHA-256 has 32 bytes, hence 64 digits; a SHA-1 fingerprint with its 40 is turned down.
    if (digits.size() != 64) return "";
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // No colon before the first pair: "AB12..." becomes "AB:12:...", 95 characters in all.
        if (i) out += ':';
        out.append(digits, i, 2);
    }
    return out;
}

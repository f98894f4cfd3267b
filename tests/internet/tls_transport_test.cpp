// The TLS transport against the tests' own TLS server, with the
// certificates of scripts/services/test-ca found through
// VELLUMO_TEST_CA_DIR. Without it these tests are skipped, unless
// VELLUMO_REQUIRE_SERVICES=1 says it must be there.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "libs/internet/tls_transport.h"
#include "tests/support/test_util.h"
#include "tests/support/tls_test_server.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// An unset variable and an empty one look the same to the callers. The null check is needed
// because a std::string must not be built from a null pointer.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Skips without the test authority, or fails when it is required.
#define NEED_CA()                                                                      \
    do {                                                                               \
        if (Env("VELLUMO_TEST_CA_DIR").empty()) {                                      \
            if (Env("VELLUMO_REQUIRE_SERVICES") == "1")                                \
                FAIL() << "test services required but not set: VELLUMO_TEST_CA_DIR"; \
            GTEST_SKIP() << "test services not set: VELLUMO_TEST_CA_DIR";              \
        }                                                                              \
    } while (0)

// Of use only after NEED_CA; with the variable unset the path would start at the root directory.
std::string CaFile(const std::string& name) { return Env("VELLUMO_TEST_CA_DIR") + "/" + name; }

// The fingerprint of a test certificate as the openssl command shows it.
std::string FingerprintOf(const std::string& name) {
    // Only the first line is read. A file that cannot be opened gives an empty string, not an
    // error.
    std::ifstream in(CaFile(name + ".sha256"));
    std::string line;
    std::getline(in, line);
    return line;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string WithoutColons(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
    return text;
}

// Fills in each occurrence and searches from the start again after every change, so the value must
// not contain the key or the loop would not end. Fingerprints and port numbers have no braces and
// meet this. A text without the key comes back unchanged.
std::string Replace(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

// Reads until a line end has come; empty when the transport gives none.
std::string ReadLine(Transport& transport, std::chrono::milliseconds limit = 2s) {
    // Gives back all that was read, bytes after the line end included, as nothing is kept for the
    // next call. It therefore suits servers that send one line and then wait. The limit starts
    // anew with each Read, so a line that comes in pieces may take longer in total.
    std::string line;
    char buffer[256];
    while (line.find('\n') == std::string::npos) {
        long n = transport.Read(buffer, sizeof buffer, limit);
        // A part of a line read so far is dropped, so callers see either a line end or nothing.
        if (n <= 0) return "";
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line;
}

// ---- The certificate cases ----

enum class PinForm { kNone, kAsShown, kLowerWithColons, kBare };

// One setting of server and client with the result it must give. Trust and pin are separate
// members, so a row can combine them, for example an expired certificate from the test authority
// together with its own pin.
struct CertificateCase {
    const char* what;
    const char* served;   // the server's certificate; nullptr: a plain server
    const char* host;     // what the client connects to
    bool trust_test_ca;   // the client trusts the test authority
    const char* pin_of;   // whose fingerprint the client pins
    // Has no effect while pin_of is nullptr.
    PinForm pin_form;
    bool old_versions;    // the server offers only TLS 1.0 and 1.1
    const char* refusal;  // nullptr: accepted; {fp} and {port} filled in
};

// Also the text for a pin that does not match. {fp} stands for the certificate the server showed,
// not for the one pinned: with "selfsigned" served and "server" pinned, it is filled with the
// fingerprint of "selfsigned".
constexpr const char* kNotTrusted =
    "The certificate of localhost is not trusted (self-signed or from an unknown issuer). Its SHA-256 "
    "fingerprint is {fp}; enter it as the server's certificate only if you trust it.";

// The rows fix how pin and checks relate. A matching pin is enough by itself: it lets an expired
// certificate, a wrong name and an unknown issuer pass. It has to be the pin of the server's own
// certificate; that of the authority which issued it is refused. Without a pin, issuer, dates and
// name must all be right, and each failure has its own text.
const CertificateCase kCertificateCases[] = {
    {"trusted by the test authority", "server", "localhost", true, nullptr, PinForm::kNone, false, nullptr},
    {"trusted by the test authority at its address", "server", "127.0.0.1", true, nullptr, PinForm::kNone, false,
     nullptr},
    {"self-signed without a pin", "selfsigned", "localhost", false, nullptr, PinForm::kNone, false, kNotTrusted},
    {"self-signed with its pin", "selfsigned", "localhost", false, "selfsigned", PinForm::kAsShown, false, nullptr},
    {"self-signed with its pin in lower case", "selfsigned", "localhost", false, "selfsigned",
     PinForm::kLowerWithColons, false, nullptr},
    {"self-signed with its pin without colons", "selfsigned", "localhost", false, "selfsigned", PinForm::kBare, false,
     nullptr},
    {"self-signed with another certificate's pin", "selfsigned", "localhost", false, "server", PinForm::kAsShown,
     false, kNotTrusted},
    {"from an unknown authority with the authority's pin", "server", "localhost", false, "ca", PinForm::kAsShown,
     false, kNotTrusted},
    {"from an unknown authority with its own pin", "server", "localhost", false, "server", PinForm::kAsShown, false,
     nullptr},
    {"expired", "expired", "localhost", true, nullptr, PinForm::kNone, false,
     "The certificate of localhost expired on 2020-12-31."},
    {"expired with its pin", "expired", "localhost", true, "expired", PinForm::kAsShown, false, nullptr},
    {"not valid yet", "future", "localhost", true, nullptr, PinForm::kNone, false,
     "The certificate of localhost is valid only from 2099-01-01 on; check the computer's date and time."},
    {"issued for another name", "wrongname", "localhost", true, nullptr, PinForm::kNone, false,
     "The server's certificate is issued for another name, not localhost (it is for elsewhere.example)."},
    {"issued for another name than the address", "wrongname", "127.0.0.1", true, nullptr, PinForm::kNone, false,
     "The server's certificate is issued for another name, not 127.0.0.1 (it is for elsewhere.example)."},
    {"issued for another name with its pin", "wrongname", "127.0.0.1", true, "wrongname", PinForm::kAsShown, false,
     nullptr},
    {"a plain server on the port", nullptr, "127.0.0.1", true, nullptr, PinForm::kNone, false,
     "127.0.0.1 does not offer TLS on port {port}."},
    {"a server of TLS 1.1 at most", "server", "127.0.0.1", true, nullptr, PinForm::kNone, true,
     "127.0.0.1 offers only TLS versions older than 1.2, which are not safe."},
};

// GoogleTest finds this by the parameter's type, so it has to stay in the same namespace; failures
// then show the phrase and not raw bytes.
void PrintTo(const CertificateCase& c, std::ostream* out) { *out << c.what; }

// Gives the pin as a user might type it. From "0A:1B" come "0A:1B" as shown, "0a:1b" in lower case
// and "0A1B" without colons. No pin_of gives an empty text, which the rows without a pin hand to
// the transport.
std::string PinFor(const CertificateCase& c) {
    if (!c.pin_of) return "";
    std::string shown = FingerprintOf(c.pin_of);
    switch (c.pin_form) {
        case PinForm::kLowerWithColons: return Lower(shown);
        case PinForm::kBare: return WithoutColons(shown);
        default: return shown;
    }
}

class CertificateTable : public testing::TestWithParam<CertificateCase> {};

// Runs one row from both ends: first what the client reports, then, after Finish, what the server
// saw.
TEST_P(CertificateTable, AcceptsOrRefusesWithItsReason) {
    // Has to stand in the test body itself, before any CaFile: its FAIL and GTEST_SKIP return from
    // the function they are in, so in a helper they would leave the test running.
    NEED_CA();
    const CertificateCase& c = GetParam();
    std::string served = c.served ? c.served : "";
    // A plain server gets two empty paths, as it needs neither certificate nor key.
    TlsTestServer server(c.served ? CaFile(served + ".crt") : "", c.served ? CaFile(served + ".key") : "");
    if (c.old_versions) server.OnlyOldVersions();
    // The plain server talks first and in the clear, so the client finds a POP3 greeting where the
    // TLS handshake should be answered.
    if (c.served)
        server.Handshake().Echo();
    else
        server.Send("+OK POP3 server ready\r\n").Silence();
    server.Start();

    // The production trust, the system's store, is what the client has
    // when it does not trust the test authority.
    ScopedEnv no_cert_file("SSL_CERT_FILE", std::nullopt);
    ScopedEnv no_cert_dir("SSL_CERT_DIR", std::nullopt);
    // In kImplicit mode the handshake is part of Connect, so a refused certificate makes Connect
    // itself fail. Pin and authority are both set before it.
    TlsTransport transport(TlsTransport::Mode::kImplicit, PinFor(c));
    if (c.trust_test_ca) transport.SetTrustedCaFile(CaFile("ca.crt"));
    bool connected = transport.Connect(c.host, server.Port(), 5s);
    std::string fingerprint = c.served ? FingerprintOf(served) : "";

    if (!c.refusal) {
        // Stops here on failure, since the exchange below needs an open connection. The echoed
        // line shows that data passes both ways after the handshake.
        ASSERT_TRUE(connected) << transport.ErrorText();
        EXPECT_TRUE(transport.IsTls());
        EXPECT_EQ(transport.LastStatus(), Transport::Status::kOk);
        ASSERT_TRUE(transport.Write("hello\r\n", 7, 2s)) << transport.ErrorText();
        EXPECT_EQ(ReadLine(transport), "hello\r\n");
    } else {
        ASSERT_FALSE(connected);
        EXPECT_FALSE(transport.IsOpen());
        EXPECT_FALSE(transport.IsTls());
        // kFailed sets a refusal apart from a time limit (kTimedOut) and from a peer that went
        // away (kClosed).
        EXPECT_EQ(transport.LastStatus(), Transport::Status::kFailed);
        // Both replacements run for every refusal; a text without placeholders passes through
        // unchanged. The port can only be filled in now, as it is the server that knows it.
        std::string expected = Replace(c.refusal, "{fp}", fingerprint);
        EXPECT_EQ(transport.ErrorText(), Replace(expected, "{port}", std::to_string(server.Port())));
    }
    // The certificate shown is known whether it was taken or not.
    EXPECT_EQ(transport.PeerFingerprint(), c.old_versions ? "" : fingerprint);
    // With old versions only, the fingerprint above is empty because the handshake ends over the
    // version before a certificate is shown. From here on the server's side is looked at, which
    // needs Finish first.
    transport.Close();
    server.Finish();
    if (c.served) {
        // The server must agree with the client: a refusal has to break off the handshake, not
        // follow a completed one.
        EXPECT_EQ(server.HandshakeDone(), c.refusal == nullptr) << server.HandshakeError();
        // Names go out as SNI, addresses do not.
        if (!c.refusal) {
            EXPECT_EQ(server.ServerName(), std::string(c.host) == "127.0.0.1" ? "" : c.host);
        }
    }
}

// The phrases hold spaces and apostrophes, which a test name may not, so TestName has to turn them
// into one.
INSTANTIATE_TEST_SUITE_P(TlsTransport, CertificateTable, testing::ValuesIn(kCertificateCases),
                         [](const testing::TestParamInfo<CertificateCase>& info) { return TestName(info.param.what); });

// Leaves out SetTrustedCaFile, so the test authority can only be found through the variable, which
// OpenSSL reads for its default store.
TEST(TlsTransport, TheSystemStoreFollowsSslCertFile) {
    NEED_CA();
    TlsTestServer server(CaFile("server.crt"), CaFile("server.key"));
    server.Handshake().Echo();
    server.Start();
    // Set before the transport is made and in force until the test ends, so it covers the whole
    // handshake.
    ScopedEnv cert_file("SSL_CERT_FILE", CaFile("ca.crt"));
    TlsTransport transport(TlsTransport::Mode::kImplicit);
    ASSERT_TRUE(transport.Connect("localhost", server.Port(), 5s)) << transport.ErrorText();
    EXPECT_TRUE(transport.Write("one\r\n", 5, 2s));
    EXPECT_EQ(ReadLine(transport), "one\r\n");
    transport.Close();
    server.Finish();
}

// ---- Upgrading a plain connection ----

TEST(TlsTransport, StartTlsUpgradesAfterAPlainExchange) {
    NEED_CA();
    TlsTestServer server(CaFile("server.crt"), CaFile("server.key"));
    // Follows the POP3 order: greeting, STLS, consent, handshake. Expect holds the handshake back
    // until the client has asked for it.
    server.Send("+OK ready\r\n").Expect("STLS").Send("+OK begin TLS\r\n").Handshake().Echo();
    server.Start();
    // In this mode Connect stops at the plain connection; IsTls stays false until StartTls has
    // succeeded.
    TlsTransport transport(TlsTransport::Mode::kStartTls);
    transport.SetTrustedCaFile(CaFile("ca.crt"));
    ASSERT_TRUE(transport.Connect("localhost", server.Port(), 5s)) << transport.ErrorText();
    EXPECT_FALSE(transport.IsTls());
    EXPECT_EQ(ReadLine(transport), "+OK ready\r\n");
    ASSERT_TRUE(transport.Write("STLS\r\n", 6, 2s));
    // The whole consent line has to be read before StartTls, or its plain bytes would be taken for
    // the server's part of the handshake.
    EXPECT_EQ(ReadLine(transport), "+OK begin TLS\r\n");

    ASSERT_TRUE(transport.StartTls(5s)) << transport.ErrorText();
    EXPECT_TRUE(transport.IsTls());
    EXPECT_EQ(transport.PeerFingerprint(), FingerprintOf("server"));
    // The server reads and answers through TLS only.
    ASSERT_TRUE(transport.Write("secret\r\n", 8, 2s));
    EXPECT_EQ(ReadLine(transport), "secret\r\n");
    // A second upgrade on a line that is already encrypted is refused.
    EXPECT_FALSE(transport.StartTls(1s));
    transport.Close();
    server.Finish();
    // The server must have got these two lines and no other, the first in the clear and the second
    // through TLS.
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"STLS", "secret"}));
}

TEST(TlsTransport, StartTlsRefusesAnUntrustedCertificate) {
    NEED_CA();
    TlsTestServer server(CaFile("selfsigned.crt"), CaFile("selfsigned.key"));
    // The server goes to the handshake right after its greeting. No command is needed: StartTls
    // does the handshake alone and leaves asking for it to the caller.
    server.Send("220 ready\r\n").Handshake().Echo();
    server.Start();
    TlsTransport transport(TlsTransport::Mode::kStartTls);
    transport.SetTrustedCaFile(CaFile("ca.crt"));
    ASSERT_TRUE(transport.Connect("127.0.0.1", server.Port(), 5s)) << transport.ErrorText();
    EXPECT_EQ(ReadLine(transport), "220 ready\r\n");
    EXPECT_FALSE(transport.StartTls(5s));
    // The plain connection worked until now. It has to be closed after the refusal, so that a
    // caller cannot go on in the clear.
    EXPECT_FALSE(transport.IsOpen());
    EXPECT_EQ(transport.ErrorText(), "The certificate of 127.0.0.1 is not trusted (self-signed or from an unknown "
                                     "issuer). Its SHA-256 fingerprint is " +
                                         FingerprintOf("selfsigned") +
                                         "; enter it as the server's certificate only if you trust it.");
    server.Finish();
}

// ---- Time limits and the end of the stream ----

TEST(TlsTransport, ASilentServerEndsTheHandshakeAtTheLimit) {
    NEED_CA();
    TlsTestServer server(CaFile("server.crt"), CaFile("server.key"));
    // The TCP connection is accepted but no handshake byte comes, so it is the handshake, not the
    // connect, that uses up the limit.
    server.Silence();
    server.Start();
    TlsTransport transport(TlsTransport::Mode::kImplicit);
    transport.SetTrustedCaFile(CaFile("ca.crt"));
    auto start = Clock::now();
    EXPECT_FALSE(transport.Connect("127.0.0.1", server.Port(), 300ms));
    auto took = Clock::now() - start;
    EXPECT_EQ(transport.LastStatus(), Transport::Status::kTimedOut);
    EXPECT_EQ(transport.ErrorText(), "The TLS handshake with 127.0.0.1 did not finish within the time limit.");
    EXPECT_FALSE(transport.IsOpen());
    // The lower bound shows that the limit was really waited for. The upper one leaves 2 s on top
    // of the 300 ms for a busy machine.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2300ms);
    server.Finish();
}

TEST(TlsTransport, ASilentServerEndsAReadAtTheLimit) {
    NEED_CA();
    TlsTestServer server(CaFile("server.crt"), CaFile("server.key"));
    // The handshake succeeds first, so the silence meets the Read and not the Connect.
    server.Handshake().Silence();
    server.Start();
    TlsTransport transport(TlsTransport::Mode::kImplicit);
    transport.SetTrustedCaFile(CaFile("ca.crt"));
    ASSERT_TRUE(transport.Connect("127.0.0.1", server.Port(), 5s)) << transport.ErrorText();
    char buffer[16];
    auto start = Clock::now();
    EXPECT_EQ(transport.Read(buffer, sizeof buffer, 300ms), Transport::kReadTimedOut);
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_EQ(transport.LastStatus(), Transport::Status::kTimedOut);
    transport.Close();
    server.Finish();
}

TEST(TlsTransport, BytesAlreadyDecryptedComeWithoutWaiting) {
    NEED_CA();
    TlsTestServer server(CaFile("server.crt"), CaFile("server.key"));
    // One record holding both lines; nothing more follows on the socket.
    const std::string lines = "+OK first\r\n+OK second\r\n";
    // After the first Read the rest lies decrypted in the TLS layer while the socket stays silent.
    // A transport that waited for the socket before asking TLS would time out here.
    server.Handshake().Send(lines).Silence();
    server.Start();
    TlsTransport transport(TlsTransport::Mode::kImplicit);
    transport.SetTrustedCaFile(CaFile("ca.crt"));
    ASSERT_TRUE(transport.Connect("127.0.0.1", server.Port(), 5s)) << transport.ErrorText();
    std::string got;
    // Smaller than the record on purpose: the two lines make 11 + 12 = 23 bytes, so at least six
    // reads are needed.
    char buffer[4];
    while (got.size() < lines.size()) {
        // Only the first Read may have to wait for the network; the later ones get a short limit.
        long n = transport.Read(buffer, sizeof buffer, got.empty() ? 2s : 300ms);
        ASSERT_GT(n, 0) << "after \"" << got << "\": " << transport.ErrorText();
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, lines);
    transport.Close();
    server.Finish();
}

// The two ways a peer can end: with the TLS close_notify alert, or by just dropping the
// connection.
struct CloseCase {
    const char* what;
    bool close_notify;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.what; }

class PeerClose : public testing::TestWithParam<CloseCase> {};

// Both endings must look the same to the reader: first the data already sent, then kReadClosed and
// not an error.
TEST_P(PeerClose, ReadGivesClosedAfterTheData) {
    NEED_CA();
    TlsTestServer server(CaFile("server.crt"), CaFile("server.key"));
    server.Handshake().Send("+OK bye\r\n");
    if (GetParam().close_notify)
        server.CloseNotify();
    else
        server.Hangup();
    server.Start();
    TlsTransport transport(TlsTransport::Mode::kImplicit);
    transport.SetTrustedCaFile(CaFile("ca.crt"));
    ASSERT_TRUE(transport.Connect("127.0.0.1", server.Port(), 5s)) << transport.ErrorText();
    EXPECT_EQ(ReadLine(transport), "+OK bye\r\n");
    char buffer[16];
    EXPECT_EQ(transport.Read(buffer, sizeof buffer, 2s), Transport::kReadClosed) << transport.ErrorText();
    EXPECT_EQ(transport.LastStatus(), Transport::Status::kClosed);
    transport.Close();
    server.Finish();
}

INSTANTIATE_TEST_SUITE_P(TlsTransport, PeerClose,
                         testing::Values(CloseCase{"with close notify", true}, CloseCase{"without a word", false}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return TestName(info.param.what); });

TEST(TlsTransport, WritingToAPeerThatHungUpFailsWithoutASignal) {
    NEED_CA();
    TlsTestServer server(CaFile("server.crt"), CaFile("server.key"));
    server.Handshake().Hangup();
    server.Start();
    TlsTransport transport(TlsTransport::Mode::kImplicit);
    transport.SetTrustedCaFile(CaFile("ca.crt"));
    ASSERT_TRUE(transport.Connect("127.0.0.1", server.Port(), 5s)) << transport.ErrorText();
    // Here Finish comes before the writes, so that the peer has hung up by the time they start.
    server.Finish();
    // The first writes may still land in the socket buffer; a later one
    // meets the reset (EPIPE would be SIGPIPE with plain write()).
    std::string block(65536, 'x');
    bool written = true;
    // Stops at the first failure. The 64 rounds of 64 KiB, 4 MiB in all, are there to outlast what
    // the socket buffer can take.
    for (int i = 0; i < 64 && written; ++i) written = transport.Write(block.data(), block.size(), 2s);
    // Getting here is part of the result: an unhandled SIGPIPE would have ended the whole test
    // program.
    EXPECT_FALSE(written);
    EXPECT_EQ(transport.LastStatus(), Transport::Status::kClosed) << transport.ErrorText();
}

// Makes text in which misplaced bytes show. Each letter is 7 places after the last, so it starts
// "ahovc", and every 4096 bytes the pattern moves on by one more: byte 4096 is 'v', where it would
// be 'u' without that shift.
std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return data;
}

TEST(TlsTransport, ALargeWriteArrivesWhole) {
    NEED_CA();
    // 8 MiB, while a TLS record holds at most 16 KiB, so one Write has to go out as many records.
    const std::string data = Pattern(8 << 20);
    TlsTestServer server(CaFile("server.crt"), CaFile("server.key"));
    server.Handshake().Receive(data.size(), 65536, 0ms);
    server.Start();
    TlsTransport transport(TlsTransport::Mode::kImplicit);
    transport.SetTrustedCaFile(CaFile("ca.crt"));
    ASSERT_TRUE(transport.Connect("127.0.0.1", server.Port(), 5s)) << transport.ErrorText();
    EXPECT_TRUE(transport.Write(data.data(), data.size(), 30s)) << transport.ErrorText();
    server.Finish();
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both 8 MiB texts on
    // failure.
    EXPECT_TRUE(server.Received() == data) << "received " << server.Received().size() << " bytes";
}

TEST(TlsTransport, ALargeWriteToASlowReaderEndsAtTheLimit) {
    NEED_CA();
    const std::string data = Pattern(8 << 20);
    TlsTestServer server(CaFile("server.crt"), CaFile("server.key"));
    // The small buffer keeps the system from taking in much on the reader's behalf. In steps of
    // 4096 bytes with 20 ms between them, 8 MiB would take 2048 steps or about 41 s, far beyond
    // the 300 ms limit.
    server.SmallReceiveBuffer().Handshake().Receive(data.size(), 4096, 20ms);
    server.Start();
    TlsTransport transport(TlsTransport::Mode::kImplicit);
    transport.SetTrustedCaFile(CaFile("ca.crt"));
    ASSERT_TRUE(transport.Connect("127.0.0.1", server.Port(), 5s)) << transport.ErrorText();
    auto start = Clock::now();
    // The limit covers the whole Write. The reader keeps taking a little, so a limit that began
    // anew with each piece sent would not run out in time.
    EXPECT_FALSE(transport.Write(data.data(), data.size(), 300ms));
    auto took = Clock::now() - start;
    EXPECT_EQ(transport.LastStatus(), Transport::Status::kTimedOut);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2300ms);
    // Closing first lets the server's Receive end, as the rest of the data will not come.
    transport.Close();
    server.Finish();
    EXPECT_LT(server.Received().size(), data.size());
}

// ---- Fingerprints ----

struct PinCase {
    const char* typed;
    const char* normal;  // "" for not a fingerprint
};

// The normal form: 32 bytes as pairs of upper-case digits with colons between them.
constexpr const char* kNormal =
    "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9";

// Works on text alone, so it needs no test authority. Case, colons and white space may vary; 31 or
// 33 bytes, a digit that is not hexadecimal and a label in front each give an empty result.
TEST(TlsTransport, TypedFingerprintsAreNormalised) {
    const PinCase cases[] = {
        {"0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9", kNormal},
        {"0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9:0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9", kNormal},
        {"0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9", kNormal},
        {" 0A1B2C3D 4E5F6071 8293A4B5 C6D7E8F9 0A1B2C3D 4E5F6071 8293A4B5 C6D7E8F9\n", kNormal},
        {"0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8", ""},
        {"0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:00", ""},
        {"0G:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9", ""},
        {"SHA256 Fingerprint=0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TlsTransport::NormalizeFingerprint(c.typed), c.normal) << c.typed;
}

// No server is started. The text speaks of the pin and not of the connection, so a malformed pin
// ends the Connect instead of being passed over.
TEST(TlsTransport, APinThatIsNoFingerprintStopsTheConnect) {
    TlsTransport transport(TlsTransport::Mode::kImplicit, "AB:CD");
    EXPECT_FALSE(transport.Connect("localhost", 995, 1s));
    EXPECT_EQ(transport.LastStatus(), Transport::Status::kFailed);
    EXPECT_EQ(transport.ErrorText(),
              "The certificate fingerprint given for localhost is not a SHA-256 fingerprint (64 hexadecimal digits).");
}

// Checks FormatFingerprint against files made by another tool, so the other tests do not just
// compare the code with itself.
TEST(TlsTransport, FingerprintsMatchTheOpensslCommand) {
    NEED_CA();
    for (const char* name : {"ca", "server", "selfsigned", "wrongname"}) {
        FILE* file = std::fopen(CaFile(std::string(name) + ".crt").c_str(), "r");
        ASSERT_NE(file, nullptr) << name;
        X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        ASSERT_NE(certificate, nullptr) << name;
        // Has to start as null: only then does i2d_X509 allocate the buffer itself.
        unsigned char* der = nullptr;
        // The fingerprint is taken over the DER bytes, not over the PEM text in the file. A
        // failure gives a length of zero or less.
        int length = i2d_X509(certificate, &der);
        // Can go at once, as the DER bytes are a copy of their own.
        X509_free(certificate);
        ASSERT_GT(length, 0) << name;
        std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
        // The buffer came from OpenSSL and has to go back through its own free; the string holds a
        // copy by now.
        OPENSSL_free(der);
        EXPECT_EQ(TlsTransport::FormatFingerprint(bytes), FingerprintOf(name)) << name;
    }
}

}  // namespace

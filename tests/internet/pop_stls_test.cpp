/*
 * Runs the POP3 client against a scripted in-memory server and checks that a session is either
 * secured as asked or closed before a login goes out. A table row gives the greeting, the replies,
 * the result and the exact log of what the client wrote. The parameterized test builds a transport
 * from the row, opens the session and then tries to log in. Test and transport share the script
 * object, so the log stays readable after the client has taken the transport. Two smaller tests
 * cover the capability list after a bare STLS and the words for the security settings.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "libs/internet/pop_client.h"
#include "libs/internet/security.h"
#include "tests/support/memory_transport.h"

namespace {

using namespace std::chrono_literals;
using Step = ScriptTransport::Step;

// The lists before and after TLS differ: STLS is only in this one and LOGIN only in the other, so
// the expected capabilities show which reply the client kept.
const std::string kCapaPlain = "+OK Capability list follows\r\nUSER\r\nSTLS\r\nSASL PLAIN\r\n.\r\n";
const std::string kCapaSecure = "+OK Capability list follows\r\nUSER\r\nSASL PLAIN LOGIN\r\n.\r\n";
// Constants in one source file are initialized in order of definition, so the strings must stay
// above the steps and the steps above kCases.
const Step kCapa1{"CAPA", kCapaPlain};
const Step kStls{"STLS", "+OK Begin TLS negotiation\r\n"};
const Step kCapa2{"CAPA", kCapaSecure};
const Step kUser{"USER ann", "+OK\r\n"};
const Step kPass{"PASS secret", "+OK logged in\r\n"};

struct Case {
    const char* label;
    Security security;
    std::vector<Step> steps;  // after the greeting
    // '+' for a session that is open and secured as asked, '-' for a negative greeting, 0 for a
    // failure that error and error_text describe.
    int code;
    // A negative greeting is still an answer from the server, so its row expects kErrNoError.
    int error;
    std::string error_text;
    // What the client wrote, "<TLS>" where the handshake came; the test
    // always tries USER and PASS after OpenSecure, as a careless caller would.
    std::vector<std::string> log;
    // As seen after OpenSecure. With kStartTls it is the list read under TLS; a failed session
    // leaves none, even when the server had already sent one.
    std::vector<std::string> capabilities;
    // The rows set the last three fields by position: "{}, true" makes the handshake fail, "{},
    // false, true" sets implicit_tls alone.
    bool tls_fails = false;
    bool implicit_tls = false;
    std::string greeting = "+OK ready\r\n";
};

// Each log ends with the USER and PASS lines, in failing rows too, because the test cuts two
// entries off there.
const Case kCases[] = {
    {"StartTlsUpgradesThenLogsIn", Security::kStartTls, {kCapa1, kStls, kCapa2, kUser, kPass}, '+',
     CProtocolClient::kErrNoError, "no error", {"CAPA", "STLS", "<TLS>", "CAPA", "USER ann", "PASS secret"},
     {"USER", "SASL PLAIN LOGIN"}},
    {"StlsNotOffered", Security::kStartTls, {{"CAPA", "+OK\r\nUSER\r\nTOP\r\n.\r\n"}}, 0, CProtocolClient::kErrTls,
     "TLS error: the server does not offer STLS", {"CAPA", "USER ann", "PASS secret"}, {}},
    {"NoCapaAtAll", Security::kStartTls, {{"CAPA", "-ERR unknown command\r\n"}}, 0, CProtocolClient::kErrTls,
     "TLS error: the server does not offer STLS", {"CAPA", "USER ann", "PASS secret"}, {}},
    {"StlsRefused", Security::kStartTls, {kCapa1, {"STLS", "-ERR TLS not available now\r\n"}}, 0,
     CProtocolClient::kErrTls, "TLS error: the server refused STLS (-ERR TLS not available now)",
     {"CAPA", "STLS", "USER ann", "PASS secret"}, {}},
    {"HandshakeFails", Security::kStartTls, {kCapa1, kStls}, 0, CProtocolClient::kErrTls,
     "TLS error: certificate verify failed: self-signed certificate",
     {"CAPA", "STLS", "<TLS failed>", "USER ann", "PASS secret"}, {}, true},
    // Bytes after "+OK" and before the handshake came in the clear: were
    // they kept, the second CAPA would read the forged list and USER the
    // forged "+OK".
    {"BytesBeforeTheHandshakeAreDropped", Security::kStartTls,
     {kCapa1, {"STLS", "+OK Begin TLS\r\n+OK\r\nFORGED\r\n.\r\n+OK forged\r\n"}, kCapa2, kUser, kPass}, '+',
     CProtocolClient::kErrNoError, "no error", {"CAPA", "STLS", "<TLS>", "CAPA", "USER ann", "PASS secret"},
     {"USER", "SASL PLAIN LOGIN"}},
    {"SilenceAfterTheHandshake", Security::kStartTls, {kCapa1, kStls}, 0, CProtocolClient::kErrTimedOut,
     "timed out", {"CAPA", "STLS", "<TLS>", "CAPA", "USER ann", "PASS secret"}, {}},
    {"ImplicitTls", Security::kTls, {kUser, kPass}, '+', CProtocolClient::kErrNoError, "no error",
     {"USER ann", "PASS secret"}, {}, false, true},
    {"TlsAskedOverAPlainTransport", Security::kTls, {kUser, kPass}, 0, CProtocolClient::kErrTls,
     "TLS error: the connection is not encrypted", {"USER ann", "PASS secret"}, {}},
    {"NoneAsBefore", Security::kNone, {kUser, kPass}, '+', CProtocolClient::kErrNoError, "no error",
     {"USER ann", "PASS secret"}, {}},
    {"NegativeGreeting", Security::kStartTls, {}, '-', CProtocolClient::kErrNoError, "no error",
     {"USER ann", "PASS secret"}, {}, false, false, "-ERR too busy\r\n"},
};

// Failures name the case, not its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

class PopOpenSecure : public testing::TestWithParam<Case> {};

TEST_P(PopOpenSecure, SecuresOrRefusesAndNeverLogsInInTheClear) {
    const Case& c = GetParam();
    auto script = std::make_shared<ScriptTransport::Script>();
    script->greeting = c.greeting;
    script->steps = c.steps;
    script->tlsFails = c.tls_fails;
    script->tlsError = "certificate verify failed: self-signed certificate";
    script->implicitTls = c.implicit_tls;
    CPopClient pop(std::make_unique<ScriptTransport>(script));
    pop.SetTimeout(1s);  // silence is answered at once

    EXPECT_EQ(pop.OpenSecure("pop.example", CPopClient::kDefaultPort, c.security), c.code);
    EXPECT_EQ(pop.LastError(), c.error) << pop.LastErrorStr();
    EXPECT_STREQ(pop.LastErrorStr(), c.error_text.c_str());
    EXPECT_EQ(pop.Capabilities(), c.capabilities);
    if (c.code == '+') {
        // The greeting stays the line that callers judge.
        EXPECT_EQ(pop.SingleLineResponse(), "+OK ready");
        EXPECT_TRUE(pop.IsOpen());
        EXPECT_EQ(pop.IsTls(), c.security != Security::kNone);
        EXPECT_EQ(pop.User("ann"), '+');
        EXPECT_EQ(pop.Pass("secret"), '+');
    } else {
        // A refused session is closed, so the login below fails inside the client with 0, and
        // kErrNotOpen takes the place of the earlier error.
        EXPECT_FALSE(pop.IsOpen());
        if (c.code == 0) EXPECT_EQ(pop.SingleLineResponse(), "");
        EXPECT_EQ(pop.User("ann"), 0);
        EXPECT_EQ(pop.Pass("secret"), 0);
        EXPECT_EQ(pop.LastError(), CProtocolClient::kErrNotOpen);
    }
    // USER and PASS never went in the clear when security was asked for.
    std::vector<std::string> expected = c.log;
    // StlsNotOffered, for example, lists CAPA, USER and PASS, and only CAPA remains. A log with
    // fewer than two entries would make the unsigned size wrap around.
    if (c.code != '+') expected.resize(expected.size() - 2);
    // Compares the whole log, so an extra, missing or reordered command fails as well.
    EXPECT_EQ(script->log, expected);
}

// The labels become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Sessions, PopOpenSecure, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Calls Stls directly. No second CAPA follows it, so an empty list can only mean that the old one
// was dropped.
TEST(PopClient, StlsForgetsTheCapabilitiesFromBefore) {
    auto script = std::make_shared<ScriptTransport::Script>();
    script->greeting = "+OK\r\n";
    script->steps = {kCapa1, kStls};
    CPopClient pop(std::make_unique<ScriptTransport>(script));
    ASSERT_EQ(pop.Open("pop.example"), '+');
    ASSERT_EQ(pop.Capa(), '+');
    EXPECT_TRUE(pop.HasCapability("STLS"));
    EXPECT_EQ(pop.Stls(), '+');
    EXPECT_TRUE(pop.IsTls());
    EXPECT_TRUE(pop.Capabilities().empty());
    EXPECT_FALSE(pop.HasCapability("STLS"));
}

// Letter case does not matter, but the whole word must match: blanks, prefixes and unknown words
// give nullopt.
TEST(Security, StoredWords) {
    struct Case {
        const char* word;
        std::optional<Security> security;
    };
    const Case cases[] = {
        {"none", Security::kNone}, {"starttls", Security::kStartTls}, {"tls", Security::kTls},
        {"STARTTLS", Security::kStartTls}, {"Tls", Security::kTls}, {"NONE", Security::kNone},
        {"ssl", std::nullopt}, {"", std::nullopt}, {" tls", std::nullopt}, {"tls2", std::nullopt},
        {"start tls", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(ParseSecurity(c.word), c.security);
    }
    // What SecurityWord writes must be readable by ParseSecurity, or a stored setting would be
    // lost.
    for (Security security : {Security::kNone, Security::kStartTls, Security::kTls})
        EXPECT_EQ(ParseSecurity(SecurityWord(security)), security);
    EXPECT_STREQ(SecurityWord(Security::kStartTls), "starttls");
}

}  // namespace

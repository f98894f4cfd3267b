#pragma once
// Mail accounts as providers set them up (a login, STARTTLS, TLS from the
// first byte, a pinned certificate) against scripted SMTP peers, for every
// path that sends mail: what the peer must see, and what the user is told.
// The TLS peers use the certificates of scripts/services/test-ca found
// through VELLUMO_TEST_CA_DIR; without it those cases are skipped, unless
// VELLUMO_REQUIRE_SERVICES=1 says it must be there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/dispatch/dispatch_fixture.h"
#include "tests/support/tls_test_server.h"

// The one message of every case: from the station to Ann.
inline constexpr const char* kAccountRecipient = "ann@example.org";

struct SmtpAccountCase {
    const char* name;
    // SMTPSecurity as stored (any word), SMTPUserName, SMTPPassword.
    const char* security;
    const char* user;
    const char* password;
    // The peer: a plain one, one that speaks TLS with the test certificate
    // named (pinned as SMTPCertificate), or none at all (nothing listens).
    std::function<void(FakeMailServer&)> plain;
    std::function<void(TlsTestServer&)> tls;
    const char* tlsCertificate;
    // What comes of it: sent, or the text the user reads and whether it is
    // a fault of the connection's making (rather than of the SMTP exchange).
    bool sent;
    std::string problem;
    bool connecting;
};

inline void PrintTo(const SmtpAccountCase& c, std::ostream* os) { *os << c.name; }

inline std::string AccountCaseName(const ::testing::TestParamInfo<SmtpAccountCase>& info) { return info.param.name; }

inline std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline std::string TestCaFile(const std::string& name) { return EnvOrEmpty("VELLUMO_TEST_CA_DIR") + "/" + name; }

// The greeting line the client sends: EHLO with this machine's name.
inline std::string EhloLine() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "EHLO localhost";
    return std::string("EHLO ") + name;
}

// The peer of a case, started; Finish once the client is done.
class AccountPeer {
public:
    explicit AccountPeer(const SmtpAccountCase& c) {
        if (c.tls) {
            tls_ = std::make_unique<TlsTestServer>(TestCaFile(std::string(c.tlsCertificate) + ".crt"),
                                                   TestCaFile(std::string(c.tlsCertificate) + ".key"));
            c.tls(*tls_);
            tls_->Start();
            port_ = tls_->Port();
        } else if (c.plain) {
            plain_ = std::make_unique<FakeMailServer>(1);
            c.plain(*plain_);
            plain_->Start();
            port_ = plain_->Port();
        } else {
            port_ = ClosedPort();
        }
    }

    uint16_t Port() const { return port_; }

    void Finish() {
        if (plain_)
            plain_->Finish();
        if (tls_)
            tls_->Finish();
    }

    // Messages the plain peer took (none for the others).
    std::vector<FakeMailServer::SmtpMessage> Messages() const {
        return plain_ ? plain_->Messages() : std::vector<FakeMailServer::SmtpMessage>{};
    }

private:
    std::unique_ptr<FakeMailServer> plain_;
    std::unique_ptr<TlsTestServer> tls_;
    uint16_t port_ = 0;
};

// True when the case can run here; otherwise the test is skipped (or
// failed, where the test command demands every service).
inline bool AccountCaseRuns(const SmtpAccountCase& c, std::string& why) {
    if (!c.tls || !EnvOrEmpty("VELLUMO_TEST_CA_DIR").empty())
        return true;
    why = "test services not set: VELLUMO_TEST_CA_DIR";
    return false;
}

#define SKIP_WITHOUT_ACCOUNT_PEER(c)                                          \
    do {                                                                      \
        std::string why_;                                                     \
        if (!AccountCaseRuns((c), why_)) {                                    \
            if (EnvOrEmpty("VELLUMO_REQUIRE_SERVICES") == "1")                \
                FAIL() << "test services required but not set: " << why_;     \
            GTEST_SKIP() << why_;                                             \
        }                                                                     \
    } while (0)

// The station's settings (StoreStation) with the case's account.
inline void StoreAccount(uint16_t port, const SmtpAccountCase& c) {
    StoreStation(port, [&](Settings& s) {
        s.SetSMTPUserName(c.user);
        s.SetSMTPPassword(c.password);
        if (c.tlsCertificate) {
            std::ifstream in(TestCaFile(std::string(c.tlsCertificate) + ".sha256"));
            std::string fingerprint;
            std::getline(in, fingerprint);
            s.SetSMTPCertificate(fingerprint.c_str());
        }
    });
    // As the store holds it: a word no version knows included.
    ASSERT_TRUE(platform::RegistrySetString(platform::HKEY_LOCAL_MACHINE, kSettingsKey, "SMTPSecurity", c.security));
}

// "ann" and "secret" as AUTH PLAIN sends them: base64 of "\0ann\0secret".
inline constexpr const char* kAnnPlainLogin = "AUTH PLAIN AGFubgBzZWNyZXQ=";
inline constexpr const char* kWrongPassword = "535 5.7.8 Authentication credentials invalid";

inline const std::vector<SmtpAccountCase>& SmtpAccountCases() {
    static const std::vector<SmtpAccountCase> cases = {
        // Settings of earlier versions meet a server that wants a login.
        {"AServerThatWantsALogin", "none", "", "",
         [](FakeMailServer& s) {
             FakeMailServer::SmtpOptions options;
             for (const char* verb : {"MAIL", "RCPT", "DATA"})
                 options.replies[verb] = "530 5.7.0 Authentication required";
             s.ServeSmtp(options);
         },
         nullptr, nullptr, false, "The server requires a user name and password (530 5.7.0 Authentication required).",
         false},
        {"AWrongPassword", "none", "ann", "secret",
         [](FakeMailServer& s) {
             s.Send("220 fake ESMTP ready\r\n")
                 .ExpectPrefix("EHLO ")
                 .Send("250-fake.example\r\n250 AUTH PLAIN LOGIN\r\n")
                 .Reply(kAnnPlainLogin, kWrongPassword)
                 .Reply("QUIT", "221 bye");
         },
         nullptr, nullptr, false, std::string("The server refused the user name or password (") + kWrongPassword + ").",
         false},
        // A store of an earlier version, where the sheets kept a user name
        // but no security: HELO and no login, as those versions spoke, even
        // to a server that offers AUTH.
        {"AStoreWithoutASecurityChosen", "", "ann", "secret",
         [](FakeMailServer& s) {
             s.Send("220 fake ESMTP ready\r\n")
                 .ExpectPrefix("HELO ")
                 .Send("250 fake.example\r\n")
                 .Reply(std::string("MAIL FROM:<") + kStationAddress + ">", "250 ok")
                 .Reply(std::string("RCPT TO:<") + kAccountRecipient + ">", "250 ok")
                 .Reply("DATA", "354 go ahead")
                 .ReceiveData()
                 .Send("250 queued\r\n")
                 .Reply("QUIT", "221 bye");
         },
         nullptr, nullptr, true, "", false},
        // The user chose none: the login goes in the clear, after EHLO.
        {"ALoginInTheClearWhereTheUserChoseNone", "none", "ann", "secret",
         [](FakeMailServer& s) {
             s.Send("220 fake ESMTP ready\r\n")
                 .ExpectPrefix("EHLO ")
                 .Send("250-fake.example\r\n250 AUTH PLAIN LOGIN\r\n")
                 .Reply(kAnnPlainLogin, "235 2.7.0 Authentication successful")
                 .Reply(std::string("MAIL FROM:<") + kStationAddress + ">", "250 ok")
                 .Reply(std::string("RCPT TO:<") + kAccountRecipient + ">", "250 ok")
                 .Reply("DATA", "354 go ahead")
                 .ReceiveData()
                 .Send("250 queued\r\n")
                 .Reply("QUIT", "221 bye");
         },
         nullptr, nullptr, true, "", false},
        // Asked for STARTTLS, a server without it hears no password.
        {"StartTlsThatTheServerDoesNotOffer", "starttls", "ann", "secret",
         [](FakeMailServer& s) {
             s.Send("220 fake ESMTP ready\r\n")
                 .ExpectPrefix("EHLO ")
                 .Send("250-fake.example\r\n250 AUTH PLAIN LOGIN\r\n")
                 .Reply("QUIT", "221 bye");
         },
         nullptr, nullptr, false, "The server does not offer STARTTLS.", false},
        {"ASecurityWordNoVersionKnows", "ssl", "ann", "secret", nullptr, nullptr, nullptr, false,
         "The security \"ssl\" set for the mail server 127.0.0.1 is not one this version knows (none, starttls or "
         "tls), so nothing was sent to it.",
         true},
        // 587: the login goes only once the connection is secure, to the
        // certificate the user pinned.
        {"StartTlsToAPinnedCertificate", "starttls", "ann", "secret", nullptr,
         [](TlsTestServer& s) {
             s.Send("220 fake ESMTP ready\r\n")
                 .Expect(EhloLine())
                 .Send("250-fake.example\r\n250-AUTH PLAIN LOGIN\r\n250 STARTTLS\r\n")
                 .Expect("STARTTLS")
                 .Send("220 2.0.0 go ahead\r\n")
                 .Handshake()
                 .Expect(EhloLine())
                 .Send("250-fake.example\r\n250 AUTH PLAIN LOGIN\r\n")
                 .Expect(kAnnPlainLogin)
                 .Send(std::string(kWrongPassword) + "\r\n")
                 .Expect("QUIT")
                 .Send("221 bye\r\n");
         },
         "selfsigned", false, std::string("The server refused the user name or password (") + kWrongPassword + ").",
         false},
        // 465: TLS from the first byte, then the login and the envelope.
        {"TlsToAPinnedCertificate", "tls", "ann", "secret", nullptr,
         [](TlsTestServer& s) {
             s.Handshake()
                 .Send("220 fake ESMTP ready\r\n")
                 .Expect(EhloLine())
                 .Send("250-fake.example\r\n250 AUTH PLAIN LOGIN\r\n")
                 .Expect(kAnnPlainLogin)
                 .Send("235 2.7.0 Authentication successful\r\n")
                 .Expect(std::string("MAIL FROM:<") + kStationAddress + ">")
                 .Send("250 ok\r\n")
                 .Expect(std::string("RCPT TO:<") + kAccountRecipient + ">")
                 .Send("550 5.1.1 no such user\r\n")
                 .Expect("QUIT")
                 .Send("221 bye\r\n");
         },
         "selfsigned", false,
         "The mail server 127.0.0.1 did not accept the recipient ann@example.org. It replied:\n\n550 5.1.1 no such user",
         false},
    };
    return cases;
}

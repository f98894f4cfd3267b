// The login test of the setup sheets: against the real POP3 server the test
// command starts, and against scripted servers for what a real one rarely
// does.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/settings/setup/setup_checks.h"
#include "tests/support/fake_mail_server.h"
#include "tests/support/test_util.h"
#include "tests/support/wire_tap.h"

namespace {

// An unset variable and an empty one both come back as an empty string, so callers need only test
// for empty.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The real server, or a skip (a failure where the services are required).
bool RealServer(LoginRequest& request) {
    // The fields are filled even when false is returned. Only port and user decide that; an empty
    // password goes on to the login. A port that is not a number makes std::stoi throw, which
    // fails the test.
    request.server = "127.0.0.1";
    const std::string port = Env("VELLUMO_TEST_POP3_PORT");
    request.user = Env("VELLUMO_TEST_POP3_USER");
    request.password = Env("VELLUMO_TEST_POP3_PASS");
    if (port.empty() || request.user.empty())
        return false;
    request.port = std::stoi(port);
    return true;
}

// Has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, and from a helper
// they would not stop the test. For the same reason it works only in functions that return void.
// The do and while make it one statement that takes a semicolon.
#define NEED_REAL_SERVER(request)                                              \
    do {                                                                       \
        if (!RealServer(request)) {                                            \
            if (Env("VELLUMO_REQUIRE_SERVICES") == "1")                        \
                FAIL() << "the test POP3 server is required but not set";     \
            GTEST_SKIP() << "the test POP3 server is not set";                 \
        }                                                                      \
    } while (0)

}  // namespace

TEST(PopLoginTest, TheRealServerTakesTheRightPasswordAndRefusesAWrongOne) {
    LoginRequest request;
    NEED_REAL_SERVER(request);
    const LoginOutcome right = PopLoginTest(request);
    EXPECT_EQ(right.result, '+') << right.response;

    // Only the password changes between the two logins, so the refusal can come from nothing else.
    request.password += "-wrong";
    const LoginOutcome wrong = PopLoginTest(request);
    EXPECT_EQ(wrong.result, '-');
    // 45 is the character code of '-', so the result is the first character of the server's answer
    // taken as a number.
    EXPECT_EQ(wrong.result, 45);
    EXPECT_EQ(wrong.response.rfind("-ERR", 0), 0u) << wrong.response;
}

TEST(PopLoginTest, ScriptedAnswers) {
    struct Case {
        const char* name;
        std::function<void(FakeMailServer&)> script;
        int result;
        std::string response;
    };
    // A result of '+' or '-' comes with the server's last word on the login; 0 means that no
    // usable answer came.
    const std::vector<Case> cases = {
        {"accepted, then QUIT",
         [](FakeMailServer& s) {
             s.Send("+OK ready\r\n").Reply("USER ann", "+OK").Reply("PASS pw", "+OK in").Reply("QUIT", "+OK bye");
         },
         '+', "+OK in"},
        {"refused password, no QUIT",
         [](FakeMailServer& s) {
             s.Send("+OK ready\r\n").Reply("USER ann", "+OK").Reply("PASS pw", "-ERR [AUTH] Authentication failed.");
         },
         '-', "-ERR [AUTH] Authentication failed."},
        // A refused USER still has PASS sent: the server's word on it is the
        // one shown.
        {"refused user",
         [](FakeMailServer& s) {
             s.Send("+OK ready\r\n").Reply("USER ann", "-ERR no such user").Reply("PASS pw", "-ERR not now");
         },
         '-', "-ERR not now"},
        {"silent after the greeting", [](FakeMailServer& s) { s.Send("+OK ready\r\n").Silence(); }, 0, ""},
        {"not a mail server", [](FakeMailServer& s) { s.Send("SSH-2.0-OpenSSH\r\n").Silence(); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMailServer server;
        c.script(server);
        server.Start();
        // The short limit of 300 ms is what ends the two cases in which the server falls silent.
        const LoginOutcome outcome =
            PopLoginTest({"127.0.0.1", server.Port(), "ann", "pw"}, std::chrono::milliseconds(300));
        EXPECT_EQ(outcome.result, c.result);
        // Where the result is 0 the text is left open and not compared.
        if (c.result != 0)
            EXPECT_EQ(outcome.response, c.response);
        server.Finish();
    }
}

TEST(PopLoginTest, NoServerOrNoRealPortGivesZeroAndNoText) {
    // A port nobody listens on: bound and closed again at once.
    int freePort = 0;
    {
        // The port is left at 0, so bind lets the system choose a free one. getsockname then reads
        // back which it was, in network byte order, and closing the socket leaves nobody there to
        // answer.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
        freePort = ntohs(address.sin_port);
        close(fd);
    }
    // Besides the unused port these lie just outside the valid range of 1 to 65535. Cut to 16
    // bits, 65536 would turn into 0, so it has to be refused as a number.
    for (int port : {freePort, 0, -1, 65536}) {
        const LoginOutcome outcome = PopLoginTest({"127.0.0.1", port, "ann", "pw"}, std::chrono::milliseconds(300));
        EXPECT_EQ(outcome.result, 0) << port;
        EXPECT_EQ(outcome.response, "") << port;
    }
}

// Asked for STLS, a server that does not offer it is refused before any
// word of the login goes out.
TEST(PopLoginTest, AServerWithoutStlsIsRefusedAndHearsNoPassword) {
    FakeMailServer server;
    // The capability list names USER and UIDL but no STLS, and the single dot ends it. After that
    // the server only listens, so anything more the client sent would be recorded.
    server.Send("+OK ready\r\n").Reply("CAPA", "+OK\r\nUSER\r\nUIDL\r\n.").Silence();
    server.Start();
    LoginRequest request{"127.0.0.1", server.Port(), "ann", "secret-pw"};
    request.security = "starttls";
    const LoginOutcome outcome = PopLoginTest(request, std::chrono::milliseconds(300));
    // Ends the server's run before its recorded lines are read below.
    server.Finish();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_NE(outcome.response.find("does not offer STLS"), std::string::npos) << outcome.response;
    // The password may not occur anywhere in a line, while USER is looked for only at the start,
    // where a command stands.
    for (const std::string& line : server.Lines())
        EXPECT_TRUE(line.find("secret-pw") == std::string::npos && line.rfind("USER", 0) != 0) << line;

    // A word that is none of the known kinds of security is refused with a text that lists the
    // valid ones.
    request.security = "ssl";
    EXPECT_NE(PopLoginTest(request).response.find("none of none, starttls and tls"), std::string::npos);
}

// The sheets' login test goes the check's way: POP3S and STLS log in to the
// real server; a certificate not trusted is named with its fingerprint.
TEST(PopLoginTest, TheRealServerOverTlsAndStls) {
    LoginRequest request;
    NEED_REAL_SERVER(request);
    const std::string ca = Env("VELLUMO_TEST_CA_DIR");
    const std::string tlsPort = Env("VELLUMO_TEST_POP3S_PORT");
    if (ca.empty() || tlsPort.empty()) {
        if (Env("VELLUMO_REQUIRE_SERVICES") == "1")
            FAIL() << "the TLS test services are required but not set";
        GTEST_SKIP() << "the TLS test services are not set";
    }
    // request.port is overwritten for each case, so the plain port is kept aside for the STLS
    // cases.
    const int plainPort = request.port;
    struct Case {
        const char* security;
        int port;
        const char* trusted;  // the file of trusted certificates
        int result;
        const char* said;     // in the text
    };
    // The first four use the same server with two trust files, so only the trusted certificate
    // decides between '+' and 0. The last speaks TLS to the plain port, which has to be told apart
    // from a certificate problem.
    const Case cases[] = {
        {"tls", std::stoi(tlsPort), "ca.crt", '+', "+OK"},
        {"starttls", plainPort, "ca.crt", '+', "+OK"},
        {"tls", std::stoi(tlsPort), "selfsigned.crt", 0, "is not trusted"},
        {"starttls", plainPort, "selfsigned.crt", 0, "is not trusted"},
        {"tls", plainPort, "ca.crt", 0, "does not offer TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.security) + " " + c.trusted);
        // OpenSSL takes its trusted certificates from the file this variable names. It is set
        // inside the loop so that each case has its own trust file.
        ScopedEnv trust("SSL_CERT_FILE", ca + "/" + c.trusted);
        request.security = c.security;
        request.port = c.port;
        const LoginOutcome outcome = PopLoginTest(request, std::chrono::seconds(5));
        EXPECT_EQ(outcome.result, c.result) << outcome.response;
        EXPECT_NE(outcome.response.find(c.said), std::string::npos) << outcome.response;
    }
}

// On the wire of the plain port: STLS goes in the clear, the login never.
TEST(PopLoginTest, OverStlsNoWordOfTheLoginCrossesThePlainWire) {
    LoginRequest request;
    NEED_REAL_SERVER(request);
    const std::string ca = Env("VELLUMO_TEST_CA_DIR");
    if (ca.empty()) {
        if (Env("VELLUMO_REQUIRE_SERVICES") == "1")
            FAIL() << "the TLS test services are required but not set";
        GTEST_SKIP() << "the TLS test services are not set";
    }
    ScopedEnv trust("SSL_CERT_FILE", ca + "/ca.crt");
    // The tap stands between client and server and keeps what the client sends. The request must
    // therefore go to the tap's port, set on the next line, or nothing would be recorded.
    WireTap tap(static_cast<std::uint16_t>(request.port));
    request.port = tap.Port();
    request.security = "starttls";
    const LoginOutcome outcome = PopLoginTest(request, std::chrono::seconds(5));
    EXPECT_EQ(outcome.result, '+') << outcome.response;
    const std::string wire = tap.FromClient();
    // Finding STLS proves that the tap saw the session. Without it the three checks below would
    // also pass on an empty recording.
    EXPECT_NE(wire.find("STLS\r\n"), std::string::npos) << wire;
    EXPECT_EQ(wire.find("PASS"), std::string::npos);
    EXPECT_EQ(wire.find("USER"), std::string::npos);
    // An empty password would be found at position 0 and fail here, so the test cannot pass
    // without a real one.
    EXPECT_EQ(wire.find(request.password), std::string::npos);
}

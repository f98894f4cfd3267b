// The POP3 test server with a lasting mailbox, driven over a raw socket.
#include "tests/support/fault_pop3_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_mail_server.h"

namespace {

using Point = FaultPop3Server::Point;

// A bare POP3 client: lines out, bytes in, nothing interpreted.
class Client {
public:
    // A failed connect is not reported here but kept in connected_, which a test can assert on
    // before it sends.
    explicit Client(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // Only a broken server makes a read wait this long.
        timeval limit{10, 0};
        // When the limit runs out, recv fails and Byte() reports the end of the input, so a silent
        // server ends a read instead of hanging the test run.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Address and port must be in network byte order, hence htonl here and htons below.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Leaving a client's scope drops the connection; tests use this to go away without QUIT.
    ~Client() { Close(); }

    bool connected() const { return connected_; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        // Marks the descriptor as closed, so the destructor after an explicit Close() does not
        // close a number the system may have handed out again.
        fd_ = -1;
    }
    // Closes the sending half alone: the server sees the end of its input, while this client can
    // still read what the server sends.
    void EndSending() { shutdown(fd_, SHUT_WR); }

    // ASSERT_EQ needs a function returning void, and on failure it leaves Send() but not the
    // calling test.
    void Send(const std::string& line) {
        std::string bytes = line + "\r\n";
        // MSG_NOSIGNAL turns a write to a connection the server has closed into an error return;
        // otherwise SIGPIPE could end the whole test program.
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // One byte; nothing at the end of the input.
    std::optional<char> Byte() {
        // One recv can bring several lines, so the surplus waits in pending_ and the socket is
        // read again only when that is used up.
        if (pending_.empty()) {
            char chunk[4096];
            ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            // Zero is an orderly close, a negative value a reset or the time limit; callers see
            // the same end of input for both.
            if (n <= 0) return std::nullopt;
            pending_.assign(chunk, static_cast<std::size_t>(n));
        }
        char c = pending_.front();
        pending_.erase(0, 1);
        return c;
    }

    // One line with its CRLF; whatever came when the input ends first.
    std::string Line() {
        std::string line;
        // The size test comes first because size() - 2 would wrap around on a shorter string. Only
        // CR and LF together end the line, so a lone one stays in the text.
        while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
            std::optional<char> c = Byte();
            if (!c) break;
            line += *c;
        }
        return line;
    }

    // A multi-line reply: the status line and, after "+OK", the lines up to
    // and including the "." line.
    std::string Reply(bool multi) {
        std::string reply = Line();
        // A refusal is a single line even for a multi-line command; reading on after "-ERR" would
        // wait for a "." line that does not come.
        if (!multi || reply.compare(0, 3, "+OK") != 0) return reply;
        // Line() returns an empty string only at the end of the input. A blank line of the message
        // arrives as "\r\n" and does not stop the loop.
        for (std::string line = Line(); !line.empty(); line = Line()) {
            reply += line;
            // Dot-stuffing sends a text line holding a lone dot as "..", so an exact "." line can
            // only be the terminator.
            if (line == ".\r\n") break;
        }
        return reply;
    }

    // `multi` must fit the command. If a multi-line reply is read as a single line, its remaining
    // lines are taken for the answer to the next command.
    std::string Command(const std::string& line, bool multi = false) {
        Send(line);
        return Reply(multi);
    }

    // Everything up to the server's close.
    std::string Rest() {
        // Starts with the bytes left in pending_, so nothing that arrived behind an earlier line
        // is lost.
        std::string rest;
        while (std::optional<char> c = Byte()) rest += *c;
        return rest;
    }

    // Must be the first read on a new connection, because it consumes the greeting. A failed
    // assertion here leaves Login() but lets the calling test run on.
    void Login(const std::string& user = "ann", const std::string& password = "secret") {
        ASSERT_EQ(Line().compare(0, 3, "+OK"), 0);
        ASSERT_EQ(Command("USER " + user), "+OK\r\n");
        ASSERT_EQ(Command("PASS " + password).compare(0, 3, "+OK"), 0);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    // Bytes received but not yet handed out by Byte(), kept between calls.
    std::string pending_;
};

// The octet count is that of the plain text, while the body is sent dot-stuffed, so more bytes can
// follow than the status line announces. The result is compared with replies read through to the
// "." line, so it includes that line.
std::string RetrReply(const std::string& text) {
    return "+OK " + std::to_string(text.size()) + " octets\r\n" + FakeMailServer::DotStuff(text);
}

// The expected STAT answer: texts of 100 and 150 bytes give "+OK 2 250", and an empty list gives
// "+OK 0 0".
std::string Stat(const std::vector<std::string>& texts) {
    std::size_t size = 0;
    for (const std::string& t : texts) size += t.size();
    return "+OK " + std::to_string(texts.size()) + " " + std::to_string(size) + "\r\n";
}

// The three messages differ, so comparing whole texts shows which ones a mailbox still holds and
// in what order.
class FaultPop3ServerTest : public ::testing::Test {
protected:
    const std::string a_ = FaultPop3Server::MakeMessage("a", "First");
    const std::string b_ = FaultPop3Server::MakeMessage("b", "Second");
    const std::string c_ = FaultPop3Server::MakeMessage("c", "Third");
};

TEST_F(FaultPop3ServerTest, MakeMessageHasTheUsualHeadersAndABody) {
    EXPECT_NE(a_.find("From: "), std::string::npos);
    // The leading CRLF proves that the header starts a line of its own; From is searched without
    // it and may therefore be the very first line.
    EXPECT_NE(a_.find("\r\nTo: "), std::string::npos);
    EXPECT_NE(a_.find("\r\nSubject: First\r\n"), std::string::npos);
    EXPECT_NE(a_.find("\r\nMessage-ID: <a@test>\r\n"), std::string::npos);
    EXPECT_NE(a_.find("\r\nDate: "), std::string::npos);
    std::size_t blank = a_.find("\r\n\r\n");
    ASSERT_NE(blank, std::string::npos);
    // The blank line search matches four bytes, so a size above blank + 4 means that at least one
    // byte of body follows.
    EXPECT_GT(a_.size(), blank + 4);
    EXPECT_EQ(a_.compare(a_.size() - 2, 2, "\r\n"), 0);
    EXPECT_NE(a_, b_);
}

TEST_F(FaultPop3ServerTest, DeletionsAtAGoodQuitLastIntoTheNextConnection) {
    FaultPop3Server server("ann", "secret", {a_, b_, c_});
    {
        Client client(server.Port());
        client.Login();
        EXPECT_EQ(client.Command("STAT"), Stat({a_, b_, c_}));
        EXPECT_EQ(client.Command("DELE 2"), "+OK marked\r\n");
        // A marked message drops out of the session's count at once, although the mailbox itself
        // changes only at QUIT.
        EXPECT_EQ(client.Command("STAT"), Stat({a_, c_}));
        // Marked, not yet gone.
        EXPECT_EQ(server.Remaining(), (std::vector<std::string>{a_, b_, c_}));
        EXPECT_EQ(client.Command("QUIT").compare(0, 3, "+OK"), 0);
    }
    // There is no wait before this check, so the server has to apply the deletions by the time its
    // QUIT exchange is over.
    EXPECT_EQ(server.Remaining(), (std::vector<std::string>{a_, c_}));
    EXPECT_EQ(server.Deleted(), (std::vector<std::string>{b_}));
    {
        Client client(server.Port());
        client.Login();
        EXPECT_EQ(client.Command("STAT"), Stat({a_, c_}));
        // Numbers are given anew for each connection: with b gone, c moves from 3 to 2 and 3 no
        // longer exists.
        EXPECT_EQ(client.Command("RETR 2", true), RetrReply(c_));
        EXPECT_EQ(client.Command("RETR 3"), "-ERR no such message\r\n");
        EXPECT_EQ(client.Command("DELE 1"), "+OK marked\r\n");
        EXPECT_EQ(client.Command("DELE 2"), "+OK marked\r\n");
        EXPECT_EQ(client.Command("QUIT").compare(0, 3, "+OK"), 0);
    }
    EXPECT_TRUE(server.Remaining().empty());
    // Deleted() adds up over connections in the order of removal: b from the first, then a and c
    // from the second.
    EXPECT_EQ(server.Deleted(), (std::vector<std::string>{b_, a_, c_}));
    EXPECT_EQ(server.Connections(), 2);
    std::vector<std::string> log = server.Log();
    // Stops the test before the fixed indexes below could reach past the end of a short log.
    ASSERT_GE(log.size(), 3u);
    // A log entry is the connection's number, a colon and the command line as received.
    EXPECT_EQ(log[0], "1: USER ann");
    EXPECT_EQ(log[1], "1: PASS secret");
    EXPECT_EQ(log.back(), "2: QUIT");
}

TEST_F(FaultPop3ServerTest, ABrokenConnectionRemovesNothing) {
    FaultPop3Server server("ann", "secret", {a_, b_});
    {
        Client client(server.Port());
        client.Login();
        EXPECT_EQ(client.Command("DELE 1"), "+OK marked\r\n");
        EXPECT_EQ(client.Command("DELE 2"), "+OK marked\r\n");
    }  // gone without QUIT
    Client client(server.Port());
    client.Login();  // served only after the first connection ended
    // Both messages are counted again, so the marks ended with the session that set them.
    EXPECT_EQ(client.Command("STAT"), Stat({a_, b_}));
    EXPECT_EQ(server.Remaining(), (std::vector<std::string>{a_, b_}));
    EXPECT_TRUE(server.Deleted().empty());
}

TEST_F(FaultPop3ServerTest, RsetUnmarksAndDeleRefusesWhatItCannotMark) {
    FaultPop3Server server("ann", "secret", {a_, b_});
    Client client(server.Port());
    client.Login();
    EXPECT_EQ(client.Command("DELE 1"), "+OK marked\r\n");
    // To DELE and RETR a marked message is as absent as a number outside the mailbox; 3 and 0
    // below test both ends of the range 1 to 2.
    EXPECT_EQ(client.Command("DELE 1"), "-ERR no such message\r\n");
    EXPECT_EQ(client.Command("RETR 1"), "-ERR no such message\r\n");
    EXPECT_EQ(client.Command("DELE 3"), "-ERR no such message\r\n");
    EXPECT_EQ(client.Command("DELE 0"), "-ERR no such message\r\n");
    EXPECT_EQ(client.Command("RSET"), "+OK\r\n");
    EXPECT_EQ(client.Command("STAT"), Stat({a_, b_}));
    EXPECT_EQ(client.Command("NOOP"), "+OK\r\n");
    EXPECT_EQ(client.Command("XYZZY"), "-ERR unknown command\r\n");
    EXPECT_EQ(client.Command("QUIT").compare(0, 3, "+OK"), 0);
    // RSET cleared the mark on message 1, so this QUIT has nothing to remove.
    EXPECT_EQ(server.Remaining(), (std::vector<std::string>{a_, b_}));
    EXPECT_TRUE(server.Deleted().empty());
}

TEST_F(FaultPop3ServerTest, AWrongPasswordIsRefusedAndNothingIsServed) {
    FaultPop3Server server("ann", "secret", {a_});
    Client client(server.Port());
    // Login() is avoided here because the test sends STAT between the greeting and USER.
    ASSERT_EQ(client.Line().compare(0, 3, "+OK"), 0);
    EXPECT_EQ(client.Command("STAT").compare(0, 4, "-ERR"), 0);
    EXPECT_EQ(client.Command("USER ann"), "+OK\r\n");
    EXPECT_EQ(client.Command("PASS wrong").compare(0, 4, "-ERR"), 0);
    EXPECT_EQ(client.Command("RETR 1").compare(0, 4, "-ERR"), 0);
    // USER accepts an unknown name without a hint; the refusal comes at PASS, even though the
    // password is right for ann.
    EXPECT_EQ(client.Command("USER bob"), "+OK\r\n");
    EXPECT_EQ(client.Command("PASS secret").compare(0, 4, "-ERR"), 0);
    EXPECT_EQ(client.Command("USER ann"), "+OK\r\n");
    // Earlier refusals do not use up the connection: the right pair still opens the mailbox.
    EXPECT_EQ(client.Command("PASS secret").compare(0, 3, "+OK"), 0);
    EXPECT_EQ(client.Command("STAT"), Stat({a_}));
}

TEST_F(FaultPop3ServerTest, TopGivesTheHeaderAndRetrTheStuffedText) {
    // Two lines begin with a dot and gain one more on the wire: ".starts" goes out as "..starts"
    // and "..two" as "...two".
    const std::string dotted = "Subject: dots\r\n\r\n.starts with a dot\r\n..two\r\nend\r\n";
    FaultPop3Server server("ann", "secret", {a_, dotted});
    Client client(server.Port());
    client.Login();
    // Adding 4 keeps the blank line, which TOP sends along with the header even when zero body
    // lines are asked for.
    std::string header = a_.substr(0, a_.find("\r\n\r\n") + 4);
    EXPECT_EQ(client.Command("TOP 1 0", true), "+OK\r\n" + header + ".\r\n");
    // The expected bytes are written out by hand instead of through RetrReply(), so that a mistake
    // in DotStuff() cannot hide on both sides of the comparison.
    EXPECT_EQ(client.Command("RETR 2", true),
              "+OK " + std::to_string(dotted.size()) +
                  " octets\r\nSubject: dots\r\n\r\n..starts with a dot\r\n...two\r\nend\r\n.\r\n");
    // LIST also counts the plain text, two bytes less than the stuffed lines of this message take.
    EXPECT_EQ(client.Command("LIST 2"), "+OK 2 " + std::to_string(dotted.size()) + "\r\n");
    EXPECT_EQ(client.Command("LIST", true), "+OK\r\n1 " + std::to_string(a_.size()) + "\r\n2 " +
                                                std::to_string(dotted.size()) + "\r\n.\r\n");
}

TEST_F(FaultPop3ServerTest, ALaterMessageShowsFromTheNextConnection) {
    FaultPop3Server server("ann", "secret", {a_});
    Client first(server.Port());
    first.Login();
    EXPECT_EQ(first.Command("DELE 1"), "+OK marked\r\n");
    server.AddMessage(b_);
    // The session keeps the mailbox it started with.
    EXPECT_EQ(first.Command("STAT"), Stat({}));
    // Number 2 is where b would appear if the running session saw the addition.
    EXPECT_EQ(first.Command("RETR 2"), "-ERR no such message\r\n");
    EXPECT_EQ(first.Command("QUIT").compare(0, 3, "+OK"), 0);
    // QUIT has to take its marked messages out of the current mailbox; writing back the session's
    // own view would lose b.
    EXPECT_EQ(server.Remaining(), (std::vector<std::string>{b_}));

    // `first` still has its socket open here, so the server must end that connection itself after
    // QUIT before it can serve this one.
    Client second(server.Port());
    second.Login();
    EXPECT_EQ(second.Command("STAT"), Stat({b_}));
    EXPECT_EQ(second.Command("RETR 1", true), RetrReply(b_));
}

// Each fault point: the client walks one session and the server must close
// right after the given step, sending `got` (nothing but what the step lets
// through) after that step's command; the mailbox stays whole.
struct FaultCase {
    // Becomes the last part of the test's name, so it must be unique and made of characters that
    // GoogleTest accepts there.
    const char* name;
    // Holds the point, the number of the connection and, where given, the number of the message; a
    // case without a message number is still expected to strike the message its step names.
    FaultPop3Server::Fault fault;
    int step;  // index into kSteps; -1 = at the greeting
    // kHalfRetr stands for a true prefix of the reply: the whole status line and some text, but
    // not the end.
    enum { kNothing, kHalfRetr, kWholeRetr } got;
};

// The step numbers in kFaultCases and the literal 3 in the walk are positions in this array, so
// inserting or moving a command means adjusting them too.
const char* const kSteps[] = {"USER ann", "PASS secret", "STAT", "TOP 1 0", "RETR 1", "DELE 1", "DELE 2", "QUIT"};
// Position of "RETR 1", which like "TOP 1 0" at 3 has a multi-line reply.
constexpr int kRetrStep = 4;

// For example, AfterDeleOfMessage2 has step 6: "DELE 1" at step 5 is answered normally, and the
// close comes in place of the answer to "DELE 2".
const FaultCase kFaultCases[] = {
    {"Greeting", {Point::kGreeting, 1}, -1, FaultCase::kNothing},
    {"User", {Point::kUser, 1}, 0, FaultCase::kNothing},
    {"Pass", {Point::kPass, 1}, 1, FaultCase::kNothing},
    {"Stat", {Point::kStat, 1}, 2, FaultCase::kNothing},
    {"Top", {Point::kTop, 1}, 3, FaultCase::kNothing},
    {"TopOfMessage1", {Point::kTop, 1, 1}, 3, FaultCase::kNothing},
    {"RetrMiddle", {Point::kRetrMiddle, 1}, 4, FaultCase::kHalfRetr},
    {"AfterRetr", {Point::kAfterRetr, 1, 1}, 4, FaultCase::kWholeRetr},
    {"AfterDele", {Point::kAfterDele, 1}, 5, FaultCase::kNothing},
    {"AfterDeleOfMessage2", {Point::kAfterDele, 1, 2}, 6, FaultCase::kNothing},
    {"BeforeQuitOk", {Point::kBeforeQuitOk, 1}, 7, FaultCase::kNothing},
};

// Joins the fixture's messages with a FaultCase parameter, which TEST_P needs.
class FaultPointTest : public FaultPop3ServerTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultPointTest, ClosesThereAndKeepsTheMailbox) {
    const FaultCase& c = GetParam();
    FaultPop3Server server("ann", "secret", {a_, b_});
    server.AddFault(c.fault);
    // A fault for a later connection leaves this one alone.
    server.AddFault({Point::kGreeting, 3});
    {
        Client client(server.Port());
        ASSERT_TRUE(client.connected());
        // A fault at the greeting sends no line at all; Rest() below then has to come back empty.
        if (c.step >= 0) {
            EXPECT_EQ(client.Line().compare(0, 3, "+OK"), 0);
        }
        // Plays the steps before the faulty one, which must still succeed; with step 5 these are 0
        // to 4.
        for (int i = 0; i < c.step; ++i) {
            std::string reply = client.Command(kSteps[i], i == 3 || i == kRetrStep);
            EXPECT_EQ(reply.compare(0, 3, "+OK"), 0) << kSteps[i] << ": " << reply;
        }
        // Sent without reading a reply, so that whatever the server lets through ends up in
        // Rest().
        if (c.step >= 0) client.Send(kSteps[c.step]);
        std::string rest = client.Rest();
        std::string whole = RetrReply(a_);
        std::string head = "+OK " + std::to_string(a_.size()) + " octets\r\n";
        switch (c.got) {
            case FaultCase::kNothing:
                EXPECT_EQ(rest, "");
                break;
            case FaultCase::kWholeRetr:
                EXPECT_EQ(rest, whole);
                break;
            case FaultCase::kHalfRetr:
                EXPECT_GT(rest.size(), head.size());
                // The last three bytes are the "." line, so this asks for a cut inside the text
                // and not merely a missing terminator.
                EXPECT_LT(rest.size(), whole.size() - 3);
                // What did arrive must match the start of the full reply byte for byte.
                EXPECT_EQ(whole.compare(0, rest.size(), rest), 0);
                break;
        }
    }
    // This holds even for the later steps, where one or both messages were already marked when the
    // connection closed.
    EXPECT_EQ(server.Remaining(), (std::vector<std::string>{a_, b_}));
    EXPECT_TRUE(server.Deleted().empty());
    // In the greeting case no command was received, so there may be no last log entry to look at.
    if (c.step >= 0) {
        // The faulty command is logged although it got no answer, or only part of one.
        EXPECT_EQ(server.Log().back(), std::string("1: ") + kSteps[c.step]);
    }

    // The next connection runs the same walk to the end.
    Client client(server.Port());
    client.Login();
    EXPECT_EQ(client.Command("STAT"), Stat({a_, b_}));
    EXPECT_EQ(client.Command("TOP 1 0", true).compare(0, 3, "+OK"), 0);
    EXPECT_EQ(client.Command("RETR 1", true), RetrReply(a_));
    EXPECT_EQ(client.Command("DELE 1"), "+OK marked\r\n");
    EXPECT_EQ(client.Command("QUIT").compare(0, 3, "+OK"), 0);
    EXPECT_EQ(server.Remaining(), (std::vector<std::string>{b_}));
    EXPECT_EQ(server.Deleted(), (std::vector<std::string>{a_}));
    // Two connections were made, so the fault planted for the third has not fired.
    EXPECT_EQ(server.Connections(), 2);
}

// The lambda puts the case's name in place of an index, giving test names that end in
// "/RetrMiddle" or "/AfterDele".
INSTANTIATE_TEST_SUITE_P(Points, FaultPointTest, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(FaultPop3ServerTest, AFaultForOneMessagePassesTheOthers) {
    FaultPop3Server server("ann", "secret", {a_, b_});
    server.AddFault({Point::kRetrMiddle, 1, 2});
    // TOP 2 is not sent in this test; the fault is set to show that TOP 1 passes it by.
    server.AddFault({Point::kTop, 1, 2});
    Client client(server.Port());
    client.Login();
    EXPECT_EQ(client.Command("TOP 1 0", true).compare(0, 3, "+OK"), 0);
    EXPECT_EQ(client.Command("RETR 1", true), RetrReply(a_));
    // Send() and Rest() instead of Command(), because the reply breaks off and the connection
    // closes.
    client.Send("RETR 2");
    std::string rest = client.Rest();
    EXPECT_LT(rest.size(), RetrReply(b_).size());
    EXPECT_EQ(RetrReply(b_).compare(0, rest.size(), rest), 0);
}

TEST_F(FaultPop3ServerTest, BeforeQuitOkKeepsEveryMarkedMessage) {
    FaultPop3Server server("ann", "secret", {a_, b_, c_});
    server.AddFault({Point::kBeforeQuitOk, 1});
    {
        Client client(server.Port());
        client.Login();
        EXPECT_EQ(client.Command("DELE 1"), "+OK marked\r\n");
        // Marks 1 and 3 leave a gap, so a server that dropped the marked messages despite the
        // fault would leave b alone.
        EXPECT_EQ(client.Command("DELE 3"), "+OK marked\r\n");
        client.Send("QUIT");
        EXPECT_EQ(client.Rest(), "");
    }
    EXPECT_EQ(server.Remaining(), (std::vector<std::string>{a_, b_, c_}));
    EXPECT_TRUE(server.Deleted().empty());
    Client client(server.Port());
    client.Login();
    EXPECT_EQ(client.Command("STAT"), Stat({a_, b_, c_}));
    // Nothing was removed, so c is still number 3; the fault belonged to connection 1 and does not
    // touch this QUIT.
    EXPECT_EQ(client.Command("DELE 3"), "+OK marked\r\n");
    EXPECT_EQ(client.Command("QUIT"), "+OK bye\r\n");
    EXPECT_EQ(server.Remaining(), (std::vector<std::string>{a_, b_}));
    EXPECT_EQ(server.Deleted(), (std::vector<std::string>{c_}));
}

TEST_F(FaultPop3ServerTest, RefusedRetrNamesTheMessageByItsFirstIndex) {
    FaultPop3Server server("ann", "secret", {a_, b_});
    // The number is the position in the mailbox as the server was given it, so the refusal follows
    // b when deletions renumber the messages.
    server.RefuseRetr(2);
    {
        Client client(server.Port());
        client.Login();
        EXPECT_EQ(client.Command("RETR 2"), "-ERR cannot read message\r\n");
        EXPECT_EQ(client.Command("RETR 1", true), RetrReply(a_));
        EXPECT_EQ(client.Command("DELE 1"), "+OK marked\r\n");
        EXPECT_EQ(client.Command("QUIT").compare(0, 3, "+OK"), 0);
    }
    Client client(server.Port());
    client.Login();
    // b is now number 1 and still refused.
    EXPECT_EQ(client.Command("RETR 1"), "-ERR cannot read message\r\n");
    // Only RETR is refused: the header of the same message can still be read.
    EXPECT_EQ(client.Command("TOP 1 0", true).compare(0, 3, "+OK"), 0);
}

TEST_F(FaultPop3ServerTest, SilentRetrAnswersNothingUntilTheClientGoes) {
    FaultPop3Server server("ann", "secret", {a_});
    server.SilentRetr(1, 1);
    {
        Client client(server.Port());
        client.Login();
        client.Send("RETR 1");
        // A command sent behind the silent RETR gets no answer either.
        client.Send("NOOP");
        // Tells the server that the client is done, which makes it close; without this Rest()
        // would sit out the time limit.
        client.EndSending();
        EXPECT_EQ(client.Rest(), "");
    }
    Client client(server.Port());
    client.Login();
    // The silence was set for the first connection, so the same message now arrives whole.
    EXPECT_EQ(client.Command("RETR 1", true), RetrReply(a_));
}

TEST_F(FaultPop3ServerTest, TrickledRetrArrivesWholeByteByByte) {
    FaultPop3Server server("ann", "secret", {a_, b_});
    // The arguments are the message, the connection and the pause between bytes; the next line
    // sets up message 2 on connection 2.
    server.TrickleRetr(1, 1, std::chrono::milliseconds(1));
    server.TrickleRetr(2, 2, std::chrono::milliseconds(1));
    {
        Client client(server.Port());
        client.Login();
        EXPECT_EQ(client.Command("RETR 1", true), RetrReply(a_));
        // The session must be back in step after the slow reply, with no stray bytes ahead of this
        // answer.
        EXPECT_EQ(client.Command("NOOP"), "+OK\r\n");
        EXPECT_EQ(client.Command("QUIT").compare(0, 3, "+OK"), 0);
    }
    {
        Client client(server.Port());
        client.Login();
        client.Send("RETR 2");
        EXPECT_EQ(client.Line(), "+OK " + std::to_string(b_.size()) + " octets\r\n");
    }  // gone in the middle of the trickle
    Client client(server.Port());
    client.Login();
    // The server has to survive writing to a client that left and then serve this third connection
    // at full length.
    EXPECT_EQ(client.Command("RETR 2", true), RetrReply(b_));
    EXPECT_EQ(server.Connections(), 3);
}

TEST_F(FaultPop3ServerTest, DestructionEndsConnectedAndSilentClients) {
    // Held by pointer so that the test can destroy the server while its clients are still
    // connected.
    auto server = std::make_unique<FaultPop3Server>("ann", "secret", std::vector<std::string>{a_});
    server->SilentRetr(1, 1);
    Client silent(server->Port());
    silent.Login();
    silent.Send("RETR 1");
    Client waiting(server->Port());  // queued behind the first
    // The destructor has to end a session stuck in silence as well as a connection that has not
    // been served yet; neither client closes first.
    server.reset();
    EXPECT_EQ(silent.Rest(), "");
    EXPECT_EQ(waiting.Rest(), "");
}

TEST_F(FaultPop3ServerTest, DestructionEndsATrickle) {
    auto server = std::make_unique<FaultPop3Server>("ann", "secret", std::vector<std::string>{a_});
    // At a second per byte the reply far outlasts the ten-second read limit, so the destructor
    // must not wait for its end.
    server->TrickleRetr(1, 1, std::chrono::milliseconds(1000));
    Client client(server->Port());
    client.Login();
    client.Send("RETR 1");
    // Having the first byte proves that the trickle is under way when the server is destroyed.
    EXPECT_EQ(client.Byte(), '+');
    server.reset();
    EXPECT_LT(client.Rest().size(), RetrReply(a_).size());
}

}  // namespace

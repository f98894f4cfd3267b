/*
 * Drives the page that takes the mail servers, user name, password and address, with a fake
 * dial-up line and a fake mail server behind it. Leaving the page first refuses empty fields,
 * then, in the wizard or after a relevant change, tries a login through the prompts' RunCheck, and
 * the outcome decides whether the page may be left. Store must come before Open, as the page takes
 * its starting values from what was saved. The fakes and the recorded prompts outlive each Open
 * within a test, so loops clear the records they compare.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "app/settings/qt/sheet_pages.h"
#include "tests/settings_qt/page_test_util.h"
#include "tests/settings_qt/scripted_prompts.h"
#include "tests/settings_qt/sheet_fakes.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

namespace {

// Gives the stored account a certificate, so that the case which clears it has something to
// change.
const char* const kPin =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";

// The defaults form a complete account that the page accepts. Tests alter one member at a time,
// and filling in the defaults over an account stored from them counts as no change.
struct Fields {
    std::string popServer = "pop.example.org";
    std::string smtpServer = "smtp.example.org";
    std::string user = "ann";
    std::string password = "Secret";
    std::string address = "ann@example.org";
};

class ServerInfoPageTest : public PageTest {
protected:
    // A page on a fresh context; the store holds what was saved before.
    void Open(SheetMode mode) {
        // Replaces all the services at once, so importAccount has to be set afterwards or it would
        // be overwritten.
        NewContext(mode).services = FakeServices(line_, server_);
        // Only the two servers and the user name are handed over, in an order that differs from
        // the members of Fields.
        context_->services.importAccount = [this](std::string& pop, std::string& user, std::string& smtp) {
            pop = imported_.popServer;
            user = imported_.user;
            smtp = imported_.smtpServer;
        };
        Enter(MakeServerInfoPage);
    }
    QLineEdit* Field(const char* name) { return page_->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    void Fill(const Fields& f) {
        Field("popServer")->setText(QString::fromStdString(f.popServer));
        Field("smtpServer")->setText(QString::fromStdString(f.smtpServer));
        Field("userName")->setText(QString::fromStdString(f.user));
        Field("password")->setText(QString::fromStdString(f.password));
        Field("address")->setText(QString::fromStdString(f.address));
    }
    // Stores an account as an earlier sheet would have, over TLS.
    void Store(const Fields& f) {
        // Saves through a Settings object of its own, not the context's, so an open page does not
        // see it; the next Open does.
        Settings s;
        s.SetPOPSecurity("tls");
        s.SetPOPPort(995);
        s.SetSMTPSecurity("tls");
        s.SetSMTPPort(465);
        s.SetPOPCertificate(kPin);
        s.SetPOPServer(f.popServer.c_str());
        s.SetSMTPServer(f.smtpServer.c_str());
        // One user name goes into three settings and the password into two, just as the page
        // itself writes them when it is left.
        s.SetPOPUserName(f.user.c_str());
        s.SetSMTPUserName(f.user.c_str());
        s.SetRealName(f.user.c_str());
        s.SetPOPPassword(f.password.c_str());
        s.SetSMTPPassword(f.password.c_str());
        s.SetRealEmailAddress(f.address.c_str());
        ASSERT_TRUE(s.Save());
    }
    std::string LastText() const { return prompts_.shown.empty() ? "" : prompts_.shown.back().text; }

    // Shared with the services, so a test can script the line and the server or read their records
    // while a page is open.
    std::shared_ptr<FakeLine> line_ = std::make_shared<FakeLine>();
    std::shared_ptr<FakeServer> server_ = std::make_shared<FakeServer>();
    // Filled by position: POP server, SMTP server, user name, then an empty password and address,
    // which the import does not supply.
    Fields imported_{"pop.imported.net", "smtp.imported.net", "imported-user", "", ""};
};

}  // namespace

TEST_F(ServerInfoPageTest, WithoutAServerItProposesTheAccountAnotherProgramKnows) {
    // Nothing has been stored at this point, which is what makes the page ask for a proposal.
    Open(SheetMode::kWizard);
    EXPECT_EQ(Field("popServer")->text(), "pop.imported.net");
    EXPECT_EQ(Field("smtpServer")->text(), "smtp.imported.net");
    EXPECT_EQ(Field("userName")->text(), "imported-user");
    EXPECT_EQ(Field("password")->text(), "");
    EXPECT_EQ(Field("address")->text(), "");
    EXPECT_EQ(Field("password")->echoMode(), QLineEdit::Password);

    // A stored server wins over any proposal.
    Store(Fields{});
    Open(SheetMode::kOptions);
    EXPECT_EQ(Field("popServer")->text(), "pop.example.org");
    EXPECT_EQ(Field("password")->text(), "Secret");
    EXPECT_EQ(Field("address")->text(), "ann@example.org");
}

TEST_F(ServerInfoPageTest, AnEmptyFieldIsRefusedWithItsMessageAndNoServerIsAsked) {
    struct Case {
        // A pointer to member, so each case can name the one field that is to be left blank.
        std::string Fields::*field;
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {&Fields::popServer, "POP Server Name Invalid", "No POP server name entered. Please enter a POP server name."},
        {&Fields::smtpServer, "SMTP Server Name Invalid",
         "No SMTP server name entered. Please enter a SMTP server name."},
        {&Fields::user, "User name invalid", "No user name entered. Please enter a user name."},
        {&Fields::password, "Password invalid", "No password entered. Please enter the password for this email account."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        prompts_.shown.clear();
        Open(SheetMode::kWizard);
        Fields fields;
        // Reads c.field first and then applies it to fields, because member access binds tighter
        // than the pointer-to-member operator.
        fields.*c.field = "";
        Fill(fields);
        EXPECT_FALSE(page_->OnKillActive());
        ASSERT_EQ(prompts_.shown.size(), 1u);
        EXPECT_EQ(prompts_.shown[0].caption, c.caption);
        EXPECT_EQ(prompts_.shown[0].text, c.text);
        EXPECT_EQ(prompts_.shown[0].icon, SheetPrompts::Icon::kExclamation);
        // What was typed stays.
        EXPECT_EQ(Field("address")->text(), "ann@example.org");
    }
    // The logins are not cleared between rounds, so this covers every case: the empty field is
    // caught before any connection is tried.
    EXPECT_TRUE(server_->logins.empty());
}

TEST_F(ServerInfoPageTest, TheOptionsSheetTestsTheLoginOnlyWhenSomethingChanged) {
    // Do-nothing changes rather than empty functions, since calling an empty std::function throws.
    const auto same = [](Fields&) {};
    const auto asStored = [](Settings&) {};
    struct Case {
        const char* name;
        std::function<void(Fields&)> change;
        // What the Advanced dialog changed in the record meanwhile.
        std::function<void(Settings&)> advanced;
        SheetMode mode;
        bool tested;
    };
    // The password is compared without regard to case, so "SECRET" against the stored "Secret"
    // causes no test. A new address does cause one, although the login is made with the user name.
    const Case cases[] = {
        {"nothing changed", same, asStored, SheetMode::kOptions, false},
        {"only the password's letter case", [](Fields& f) { f.password = "SECRET"; }, asStored, SheetMode::kOptions,
         false},
        {"the address alone", [](Fields& f) { f.address = "ann@example.net"; }, asStored, SheetMode::kOptions, true},
        {"the server", [](Fields& f) { f.popServer = "pop2.example.org"; }, asStored, SheetMode::kOptions, true},
        {"the POP security alone", same, [](Settings& s) { s.SetPOPSecurity("starttls"); }, SheetMode::kOptions,
         true},
        {"the POP port alone", same, [](Settings& s) { s.SetPOPPort(10995); }, SheetMode::kOptions, true},
        {"the POP certificate alone", same, [](Settings& s) { s.SetPOPCertificate(nullptr); }, SheetMode::kOptions,
         true},
        // The test logs in to the POP3 server only.
        {"the SMTP security and port", same,
         [](Settings& s) {
             s.SetSMTPSecurity("none");
             s.SetSMTPPort(25);
         },
         SheetMode::kOptions, false},
        {"the wizard always tests", same, asStored, SheetMode::kWizard, true},
    };
    // Written once for the whole table; each case starts from this account again by opening a new
    // context.
    Store(Fields{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->logins.clear();
        prompts_.shown.clear();
        Open(c.mode);
        // Applied after Open, so the page first meets the stored account and the record then
        // changes behind it, in settings that have no field on this page.
        c.advanced(context_->settings);
        Fields fields;
        c.change(fields);
        Fill(fields);
        EXPECT_TRUE(page_->OnKillActive());
        EXPECT_EQ(server_->logins.size(), c.tested ? 1u : 0u);
        // RunCheck records its text in a separate list, so this caption belongs to a box shown in
        // addition to the check itself.
        EXPECT_EQ(prompts_.Captions(), c.tested ? std::vector<std::string>{"Checking Mail Servers"}
                                                : std::vector<std::string>{});
    }
}

TEST_F(ServerInfoPageTest, TheLoginTestsOutcomes) {
    // The message is put together from this text, the outcome's code in brackets, the server's
    // reply and the tail.
    const std::string text = "Unable to connect to the mail server. The error message was:\n\n";
    const std::string tail = "\n\nPlease check the server names, user name, and password.";
    struct Case {
        const char* name;
        LoginOutcome outcome;
        SheetPrompts::CheckEnd end;
        bool accepted;
        std::string message;  // empty: no "Unable to connect"
    };
    // The code is printed as a number: '-' is character 45, hence "(45)". At the time limit the
    // work never runs, so the scripted '+' is not seen and the message carries 0 and no reply.
    // Cancelling also refuses the page, but without a message, as the person asked for it.
    const Case cases[] = {
        {"logged in", {'+', "+OK Logged in."}, SheetPrompts::CheckEnd::kDone, true, ""},
        {"wrong password",
         {'-', "-ERR [AUTH] Authentication failed."},
         SheetPrompts::CheckEnd::kDone,
         false,
         text + "(45) -ERR [AUTH] Authentication failed." + tail},
        {"no server", {0, ""}, SheetPrompts::CheckEnd::kDone, false, text + "(0) " + tail},
        {"gave up at the time limit", {'+', "+OK"}, SheetPrompts::CheckEnd::kTimedOut, false, text + "(0) " + tail},
        {"cancelled", {'+', "+OK"}, SheetPrompts::CheckEnd::kCancelled, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts_.shown.clear();
        // Without this an "offline" left by an earlier case could be taken for a hang-up in this
        // one.
        line_->calls.clear();
        server_->outcome = c.outcome;
        prompts_.checkEnd = c.end;
        Open(SheetMode::kWizard);
        Fill(Fields{});
        EXPECT_EQ(page_->OnKillActive(), c.accepted);
        if (c.message.empty()) {
            EXPECT_EQ(prompts_.Captions(), std::vector<std::string>{"Checking Mail Servers"});
        } else {
            ASSERT_EQ(prompts_.shown.size(), 2u);
            EXPECT_EQ(prompts_.shown[1].caption, "Unable to connect");
            EXPECT_EQ(prompts_.shown[1].text, c.message);
            EXPECT_EQ(prompts_.shown[1].icon, SheetPrompts::Icon::kExclamation);
        }
        // Only a good login hangs up what it dialled.
        const bool hungUp = !line_->calls.empty() && line_->calls.back() == "offline";
        // The list is tested for being empty before its last entry is read, since a check that
        // ends early may not have dialled at all.
        EXPECT_EQ(hungUp, c.accepted);
    }
    // The limit is handed to RunCheck with the work, and the scripted prompts only note it down.
    EXPECT_EQ(prompts_.limits.back(), kLoginTestLimit);
}

TEST_F(ServerInfoPageTest, TheTestLogsInWithTheTypedAccountAndStoresItEverywhere) {
    Open(SheetMode::kWizard);
    // The page has no field for the port; it is set in the record after Open, and the login has to
    // use it from there.
    context_->settings.SetPOPPort(995);
    Fill(Fields{});
    ASSERT_TRUE(page_->OnKillActive());
    // Exactly one login, and it stops here otherwise, because the lines below index the first
    // entry.
    ASSERT_EQ(server_->logins.size(), 1u);
    EXPECT_EQ(server_->logins[0].server, "pop.example.org");
    EXPECT_EQ(server_->logins[0].port, 995);
    EXPECT_EQ(server_->logins[0].user, "ann");
    EXPECT_EQ(server_->logins[0].password, "Secret");
    const Settings& s = context_->settings;
    EXPECT_EQ(s.GetPOPUserName(), "ann");
    EXPECT_EQ(s.GetSMTPUserName(), "ann");
    EXPECT_EQ(s.GetRealName(), "ann");
    EXPECT_EQ(s.GetPOPPassword(), "Secret");
    EXPECT_EQ(s.GetSMTPPassword(), "Secret");
    EXPECT_EQ(s.GetRealEmailAddress(), "ann@example.org");
    EXPECT_EQ(s.GetSMTPServer(), "smtp.example.org");
}

TEST_F(ServerInfoPageTest, DirectLogsInWithoutDiallingAndAFailedDialIsNotHeldAgainstThePage) {
    Open(SheetMode::kWizard);
    context_->settings.SetDIALUPDirectConnection(1);
    Fill(Fields{});
    ASSERT_TRUE(page_->OnKillActive());
    // Finding the text at position 0 is a test for a prefix; whatever the fake writes after it
    // does not matter here.
    EXPECT_EQ(line_->calls.front().rfind("online direct=1", 0), 0u);
    EXPECT_EQ(server_->logins.size(), 1u);

    line_->calls.clear();
    // From here on the dial-up fails. The page must still be accepted, as nothing was learned
    // about the account itself.
    line_->online = false;
    context_->settings.SetDIALUPDirectConnection(0);
    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_EQ(line_->calls.front().rfind("online direct=0", 0), 0u);
    // The logins were not cleared, so the count staying at 1 shows that no second login was made.
    EXPECT_EQ(server_->logins.size(), 1u);  // not tried again
    EXPECT_EQ(prompts_.Captions().back(), "Checking Mail Servers");
}

TEST_F(ServerInfoPageTest, GoingBackChecksNothingOnce) {
    Open(SheetMode::kWizard);
    // Sets a mark in the context that lets the next leave pass unchecked. The proposed account has
    // no password, so an ordinary leave would be refused here.
    page_->OnWizBack();
    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_TRUE(prompts_.shown.empty());
    // The leave has used up the mark, so it holds for one step back only.
    EXPECT_FALSE(context_->back);
    // The next leave checks again.
    Field("popServer")->clear();
    // With the mark gone, the emptied server name is refused as usual.
    EXPECT_FALSE(page_->OnKillActive());
}

// The real services propose what a mail program of this machine knows.
TEST_F(ServerInfoPageTest, TheProgramsOwnLookupProposesAnEvolutionAccount) {
    // No mail program of the real home may answer first.
    ScopedEnv home("HOME", home_.Root().string());
    // Three files form a chain, each named after its identifier. The account in a names b as its
    // identity, b names c as its transport, and c holds the SMTP host. The lookup has to follow
    // both links to find the outgoing server.
    const std::filesystem::path sources = home_.Config() / "evolution" / "sources";
    WriteFileBytes(sources / "a.source",
                   "[Data Source]\nEnabled=true\n\n[Mail Account]\nBackendName=pop\nIdentityUid=b\n\n"
                   "[Authentication]\nHost=pop.evolution.example\nUser=home\\suser\n");
    WriteFileBytes(sources / "b.source", "[Data Source]\nEnabled=true\n\n[Mail Submission]\nTransportUid=c\n");
    WriteFileBytes(sources / "c.source", "[Data Source]\nEnabled=true\n\n[Mail Transport]\nBackendName=smtp\n\n"
                                         "[Authentication]\nHost=smtp.evolution.example\n");
    // The real services take the place of the fakes before the page is entered. The page is never
    // left in this test, so no login is tried with them.
    NewContext(SheetMode::kWizard).services = SheetServices::Real();
    Enter(MakeServerInfoPage);
    EXPECT_EQ(Field("popServer")->text(), "pop.evolution.example");
    // The file holds the user name as home\suser, where \s is the key file's escape for a blank.
    EXPECT_EQ(Field("userName")->text(), "home user");
    EXPECT_EQ(Field("smtpServer")->text(), "smtp.evolution.example");
}

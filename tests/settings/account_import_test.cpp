// Proposals from other mail programs: our registry store's two account
// stores, Thunderbird's profile, Evolution's sources.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings/account_import.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;

namespace {

// The two account stores in the order they are searched: a value under kOutlook wins over the same
// value under kInternet.
const std::string kOutlook = "Software\\Microsoft\\Office\\8.0\\Outlook\\OMI Account Manager\\Accounts";
const std::string kInternet = "Software\\Microsoft\\Internet Account Manager\\Accounts";

struct Proposal {
    std::string server, user, smtp;
    bool operator==(const Proposal&) const = default;
};

void PrintTo(const Proposal& p, std::ostream* os) {
    *os << "{server \"" << p.server << "\", user \"" << p.user << "\", smtp \"" << p.smtp << "\"}";
}

// The three lookups, each checked to report true exactly when it found text.
Proposal Propose() {
    // Each field starts with text that no source contains. A lookup that finds nothing must
    // therefore clear its argument: if "stale" were left behind, false would meet a non-empty
    // field and the checks below would fail.
    Proposal p{"stale", "stale", "stale"};
    const bool server = AccountImport::GetPOP3Server(p.server);
    const bool user = AccountImport::GetPOP3UserName(p.user);
    const bool smtp = AccountImport::GetSMTPServer(p.smtp);
    EXPECT_EQ(server, !p.server.empty());
    EXPECT_EQ(user, !p.user.empty());
    EXPECT_EQ(smtp, !p.smtp.empty());
    return p;
}

std::string Fixture(const std::string& name) {
    // An empty fixture fails the test by itself, because it would otherwise look like a mail
    // program without accounts and satisfy tests that expect nothing.
    std::string bytes = ReadFileBytes(fs::path(VELLUMO_SETTINGS_FIXTURES) / name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// One account value in our registry store: key, account, value name, text.
struct StoredValue {
    std::string key, account, name, text;
};

// ASSERT leaves only this helper. The calling test is marked as failed but carries on.
void StoreValues(const std::vector<StoredValue>& values) {
    for (const StoredValue& v : values)
        ASSERT_TRUE(platform::RegistrySetString(HKEY_CURRENT_USER, v.key + "\\" + v.account, v.name, v.text));
}

// A prefs.js with one POP3 account; userName is a JavaScript literal.
std::string PopPrefs(const std::string& host, const std::string& userLiteral = "\"someone\"") {
    // The settings form a chain: the account list names account1, that names server1, and the host
    // and user hang on server1. The literal goes in without added quotes, so callers can pass
    // malformed ones. No outgoing server is given, so the SMTP field of such an account stays
    // empty.
    return "user_pref(\"mail.accountmanager.accounts\", \"account1\");\n"
           "user_pref(\"mail.account.account1.server\", \"server1\");\n"
           "user_pref(\"mail.server.server1.type\", \"pop3\");\n"
           "user_pref(\"mail.server.server1.hostname\", \"" + host + "\");\n"
           "user_pref(\"mail.server.server1.userName\", " + userLiteral + ");\n";
}

// Each test gets its own HOME inside a temporary folder, with no mail program present until a test
// installs its files. The members depend on their order of declaration: home_ is built from temp_,
// and homeEnv_ from home_. Destruction runs backwards, so HOME is restored before the folder it
// points to goes.
class AccountImportTest : public ::testing::Test {
protected:
    AccountImportTest() { fs::create_directories(home_); }

    fs::path Thunderbird() const { return home_ / ".thunderbird"; }
    // This lies under the configuration folder of the temporary home, which is why the garbage
    // test below clears it separately from home_.
    fs::path EvolutionSources() const { return temp_.Config() / "evolution" / "sources"; }

    // Two profiles are installed, each with its own prefs.js, so a wrong choice of profile shows
    // in the result.
    void InstallThunderbird() {
        WriteFileBytes(Thunderbird() / "profiles.ini", Fixture("thunderbird/profiles.ini"));
        WriteFileBytes(Thunderbird() / "Profiles/k7x2.default-release/prefs.js", Fixture("thunderbird/prefs.js"));
        WriteFileBytes(Thunderbird() / "Profiles/old.default/prefs.js", Fixture("thunderbird/old_prefs.js"));
    }

    // Three accounts: one IMAP, one disabled, and a POP account whose identity and transport are
    // files of their own. Only the last has anything to propose.
    void InstallEvolution() {
        for (const char* uid : {"0-imap", "1-disabled", "1-disabled-identity", "1-disabled-transport", "2-pop",
                                "2-identity", "2-transport"})
            WriteFileBytes(EvolutionSources() / (std::string(uid) + ".source"),
                           Fixture(std::string("evolution/") + uid + ".source"));
    }

    // A single profile at Profiles/p holding prefs.
    void SingleProfile(const std::string& prefs) {
        // With IsRelative=1 the path counts from the folder of profiles.ini. Calling this again
        // replaces the earlier profile, which the loops over cases rely on.
        WriteFileBytes(Thunderbird() / "profiles.ini", "[Profile0]\nName=p\nIsRelative=1\nPath=Profiles/p\n");
        WriteFileBytes(Thunderbird() / "Profiles/p/prefs.js", prefs);
    }

    TempHome temp_;
    fs::path home_ = temp_.Root() / "home";
    ScopedEnv homeEnv_{"HOME", home_.string()};
};

// The user name has a non-ASCII letter, quotes, a backslash and a euro sign, so it matches only if
// the escapes in prefs.js are decoded and the result is UTF-8.
const Proposal kThunderbird{"pop.example.net", "J\xC3\xB6rg \"Q\" O\\Brien \xE2\x82\xAC", "smtp.example.net"};
const Proposal kEvolution{"pop.evolution.example", "home user", "smtp.evolution.example"};

}  // namespace

// Each of the three fields is searched for separately, through all accounts of the first key and
// then those of the second. One proposal can thus be put together from several accounts.
TEST_F(AccountImportTest, RegistryStoresInOrderEachFieldByItself) {
    struct Case {
        const char* what;
        std::vector<StoredValue> values;
        Proposal expected;
    };
    // 258 letters and a two-byte character make 260 bytes. A cut at 259 would split that
    // character, so it is dropped whole and 258 bytes remain.
    const std::string longName(258, 'a');
    // In the first case the server comes from the second Outlook account, the SMTP server from the
    // first, and the user name from the other key, because no Outlook account has one. In the case
    // of the unsorted accounts Zeta was stored before Alpha and wins.
    const Case cases[] = {
        {"an account of the first key wins over every account of the second",
         {{kInternet, "00000001", "POP3 Server", "pop.iam.example"},
          {kInternet, "00000001", "POP3 User Name", "iam-user"},
          {kInternet, "00000001", "SMTP Server", "smtp.iam.example"},
          {kOutlook, "00000001", "SMTP Server", "smtp.outlook.example"},
          {kOutlook, "00000002", "POP3 Server", "pop.outlook.example"}},
         {"pop.outlook.example", "iam-user", "smtp.outlook.example"}},
        {"the second account's SMTP server when the first has none",
         {{kOutlook, "00000001", "POP3 Server", "pop.first.example"},
          {kOutlook, "00000001", "POP3 User Name", "first"},
          {kOutlook, "00000002", "POP3 Server", "pop.second.example"},
          {kOutlook, "00000002", "SMTP Server", "smtp.second.example"},
          {kInternet, "00000001", "SMTP Server", "smtp.iam.example"}},
         {"pop.first.example", "first", "smtp.second.example"}},
        {"an empty value is passed over",
         {{kOutlook, "00000001", "POP3 Server", ""},
          {kOutlook, "00000002", "POP3 Server", "pop.second.example"},
          {kInternet, "00000001", "POP3 User Name", ""},
          {kInternet, "00000002", "POP3 User Name", "second"}},
         {"pop.second.example", "second", ""}},
        {"accounts in the order the store made them, not sorted",
         {{kInternet, "Zeta", "POP3 Server", "pop.zeta.example"},
          {kInternet, "Alpha", "POP3 Server", "pop.alpha.example"}},
         {"pop.zeta.example", "", ""}},
        {"a long value is cut to 259 bytes between characters",
         {{kOutlook, "00000001", "POP3 User Name", longName + "\xC3\xA9xyz"}},
         {"", longName, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for every case, so that values stored by the previous one are gone. Otherwise
        // the SMTP server of the first case would turn up in the second.
        TempHome fresh;
        StoreValues(c.values);
        EXPECT_EQ(Propose(), c.expected);
    }
}

// The accounts holding a number and raw bytes come before the one with text. The search must
// neither stop at them nor turn 7 into "7", but go on to the third.
TEST_F(AccountImportTest, ValueOfAnotherTypeReadsAsEmpty) {
    ASSERT_TRUE(platform::RegistrySetNumber(HKEY_CURRENT_USER, kOutlook + "\\1", "POP3 Server", 7));
    ASSERT_TRUE(platform::RegistrySetBytes(HKEY_CURRENT_USER, kOutlook + "\\2", "POP3 Server", "pop.bytes"));
    StoreValues({{kOutlook, "3", "POP3 Server", "pop.text.example"}});
    std::string result = "stale";
    EXPECT_TRUE(AccountImport::FindAccountValue(HKEY_CURRENT_USER, kOutlook.c_str(), "POP3 Server", result));
    EXPECT_EQ(result, "pop.text.example");
}

TEST_F(AccountImportTest, FindAccountValueLooksOnlyUnderTheGivenRootAndKey) {
    StoreValues({{kOutlook, "1", "POP3 Server", "pop.user.example"}});
    // The same value name under the machine root, where a search from the user root must not find
    // it.
    ASSERT_TRUE(platform::RegistrySetString(platform::HKEY_LOCAL_MACHINE, kInternet + "\\1", "POP3 Server", "pop.machine"));
    std::string result = "stale";
    // A failed lookup also empties the result; the check below would otherwise still see "stale".
    EXPECT_FALSE(AccountImport::FindAccountValue(HKEY_CURRENT_USER, kInternet.c_str(), "POP3 Server", result));
    EXPECT_EQ(result, "");
    EXPECT_TRUE(AccountImport::FindAccountValue(platform::HKEY_LOCAL_MACHINE, kInternet.c_str(), "POP3 Server", result));
    EXPECT_EQ(result, "pop.machine");
    // A value on the key itself is no account.
    ASSERT_TRUE(platform::RegistrySetString(HKEY_CURRENT_USER, kInternet, "SMTP Server", "smtp.key"));
    EXPECT_FALSE(AccountImport::FindAccountValue(HKEY_CURRENT_USER, kInternet.c_str(), "SMTP Server", result));
}

TEST_F(AccountImportTest, NothingAnywhereGivesThreeEmptyFields) {
    EXPECT_EQ(Propose(), Proposal{});
    // Keys without accounts, accounts without the values.
    ASSERT_TRUE(platform::RegistryCreateKey(HKEY_CURRENT_USER, kOutlook));
    StoreValues({{kInternet, "1", "Account Name", "Mail"}});
    EXPECT_EQ(Propose(), Proposal{});
}

TEST_F(AccountImportTest, ThunderbirdInstallDefaultProfileGivesItsPopAccount) {
    InstallThunderbird();
    EXPECT_EQ(Propose(), kThunderbird);
}

// Covers which profile is read: an install section's default first, then the profile with
// Default=1, then the first one listed. A choice without a prefs.js is passed over.
TEST_F(AccountImportTest, ThunderbirdProfileChoice) {
    struct Case {
        const char* what;
        const char* place;
        std::string ini;
        Proposal expected;
    };
    const std::string absolute = (home_ / "elsewhere").string();
    // The host name tells which folder was read: pop.b can only come from b/prefs.js. The case
    // with the absolute path also uses CRLF line ends, so a carriage return left on the path would
    // make it miss.
    const Case cases[] = {
        {"the profile marked Default=1 without an install section", ".thunderbird",
         "[Profile0]\nIsRelative=1\nPath=a\n\n[Profile1]\nIsRelative=1\nPath=b\nDefault=1\n", {"pop.b", "someone", ""}},
        {"the first profile when none is marked", ".thunderbird",
         "[General]\nVersion=2\n[Profile0]\nIsRelative=1\nPath=a\n[Profile1]\nIsRelative=1\nPath=b\n",
         {"pop.a", "someone", ""}},
        {"an install default wins over Default=1", ".thunderbird",
         "[Profile0]\nIsRelative=1\nPath=a\nDefault=1\n[Install0123]\nDefault=b\n[Profile1]\nIsRelative=1\nPath=b\n",
         {"pop.b", "someone", ""}},
        {"an absolute path", ".thunderbird",
         "[Profile0]\r\nName=x\r\nIsRelative=0\r\nPath=" + absolute + "\r\n", {"pop.elsewhere", "someone", ""}},
        {"a profile without prefs.js gives way to the next choice", ".thunderbird",
         "[Install1]\nDefault=missing\n[Profile0]\nIsRelative=1\nPath=a\n", {"pop.a", "someone", ""}},
        {"the folder of older Debian packages", ".mozilla-thunderbird",
         "[Profile0]\nIsRelative=1\nPath=b\n", {"pop.b", "someone", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the folder of the previous case too. A .thunderbird left over would otherwise be
        // there beside .mozilla-thunderbird in the last case.
        fs::remove_all(home_);
        const fs::path place = home_ / c.place;
        WriteFileBytes(place / "profiles.ini", c.ini);
        // All the profiles exist in every case, whichever is expected, so a wrong choice gives
        // another host name and not just an empty field.
        WriteFileBytes(place / "a/prefs.js", PopPrefs("pop.a"));
        WriteFileBytes(place / "b/prefs.js", PopPrefs("pop.b"));
        WriteFileBytes(home_ / "elsewhere/prefs.js", PopPrefs("pop.elsewhere"));
        EXPECT_EQ(Propose(), c.expected);
    }
}

TEST_F(AccountImportTest, ThunderbirdUserNameLiterals) {
    struct Case {
        const char* literal;
        const char* expected;  // empty: the line is not used
    };
    // A bad literal drops its line as a whole; no part of the text is kept. The pair D83D DE00 is
    // one character, U+1F600, or F0 9F 98 80 in UTF-8, while either half alone is refused. So are
    // NUL, unknown or short escapes and a bare word. A number is accepted and gives its digits.
    const Case cases[] = {
        {"'single quoted'", "single quoted"},
        {"\"tab\\there \\x41\\u00e9\"", "tab\there A\xC3\xA9"},
        {"\"\\uD83D\\uDE00 pair\"", "\xF0\x9F\x98\x80 pair"},
        {"\"x\"   )  ;  // trailing comment", "x"},
        {"\"lone \\uD83D\"", ""},
        {"\"low \\uDE00\"", ""},
        {"\"nul \\u0000\"", ""},
        {"\"unknown \\q escape\"", ""},
        {"\"short \\u12\"", ""},
        {"\"unterminated);", ""},
        {"\"no semicolon\")", ""},
        {"someone", ""},
        {"42", "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        SingleProfile(PopPrefs("pop.example", c.literal));
        std::string user = "stale";
        const bool found = AccountImport::GetPOP3UserName(user);
        // The return value has to agree with the text: false for every literal that is refused.
        EXPECT_EQ(found, c.expected[0] != '\0');
        EXPECT_EQ(user, c.expected);
    }
}

TEST_F(AccountImportTest, ThunderbirdOutgoingServerOfThePopAccount) {
    // The base for all cases. account1 is a feed and is passed over, although it is listed first;
    // the list has blanks around its names. account2 is the POP account with identities id2 and
    // id3. The server of id3 is complete and yet expected nowhere, since only the first identity
    // counts.
    const std::string account =
        "user_pref(\"mail.accountmanager.accounts\", \" account1 , account2 \");\n"
        "user_pref(\"mail.account.account1.server\", \"server1\");\n"
        "user_pref(\"mail.account.account2.server\", \"server2\");\n"
        "user_pref(\"mail.account.account2.identities\", \"id2,id3\");\n"
        "user_pref(\"mail.server.server1.type\", \"rss\");\n"
        "user_pref(\"mail.server.server2.type\", \"pop3\");\n"
        "user_pref(\"mail.server.server2.hostname\", \"pop.example\");\n"
        "user_pref(\"mail.identity.id3.smtpServer\", \"smtp3\");\n"
        "user_pref(\"mail.smtpserver.smtp3.hostname\", \"smtp.third.example\");\n";
    struct Case {
        const char* what;
        std::string prefs;
        const char* expected;
    };
    // The cases go down the order of choice: the server of identity id2, then the default server,
    // then the first in the server list. An Exchange server ends the search with an empty field,
    // even though a host name is stored for it.
    const Case cases[] = {
        {"the first identity's server",
         "user_pref(\"mail.identity.id2.smtpServer\", \"smtp2\");\n"
         "user_pref(\"mail.smtpserver.smtp2.hostname\", \"smtp.second.example\");\n",
         "smtp.second.example"},
        {"the default server when the identity names none",
         "user_pref(\"mail.smtp.defaultserver\", \"smtp9\");\n"
         "user_pref(\"mail.smtpserver.smtp9.hostname\", \"smtp.default.example\");\n",
         "smtp.default.example"},
        {"the first listed server when there is no default",
         "user_pref(\"mail.smtpservers\", \"smtp8,smtp9\");\n"
         "user_pref(\"mail.smtpserver.smtp8.hostname\", \"smtp.listed.example\");\n",
         "smtp.listed.example"},
        {"the newer outgoing server names",
         "user_pref(\"mail.identity.id2.smtpServer\", \"out1\");\n"
         "user_pref(\"mail.outgoingserver.out1.hostname\", \"smtp.outgoing.example\");\n",
         "smtp.outgoing.example"},
        {"an Exchange outgoing server has no host to propose",
         "user_pref(\"mail.identity.id2.smtpServer\", \"ews1\");\n"
         "user_pref(\"mail.smtpserver.ews1.type\", \"ews\");\n"
         "user_pref(\"mail.outgoingserver.ews1.hostname\", \"ews.example\");\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SingleProfile(account + c.prefs);
        // The user name is empty throughout because the base settings give none.
        EXPECT_EQ(Propose(), (Proposal{"pop.example", "", c.expected}));
    }
}

// When the real... entries are present they win over hostname and userName, which still hold the
// values from when the account was made.
TEST_F(AccountImportTest, ThunderbirdServerChangedLaterByTheUser) {
    SingleProfile(PopPrefs("pop.first-name.example") +
                  "user_pref(\"mail.server.server1.realhostname\", \"pop.renamed.example\");\n"
                  "user_pref(\"mail.server.server1.realuserName\", \"renamed\");\n");
    EXPECT_EQ(Propose(), (Proposal{"pop.renamed.example", "renamed", ""}));
}

TEST_F(AccountImportTest, EvolutionPopAccountWithItsIdentityAndTransport) {
    InstallEvolution();
    EXPECT_EQ(Propose(), kEvolution);
}

// First every account is made unusable, then only the transport. A missing transport must not cost
// the proposal its server and user name.
TEST_F(AccountImportTest, EvolutionAccountsPassedOver) {
    InstallEvolution();
    const fs::path pop = EvolutionSources() / "2-pop.source";
    std::string text = Fixture("evolution/2-pop.source");
    // 12 is the length of "Enabled=true". If the fixture ever lost that line, find would return
    // npos and replace would throw, so the test could not pass unnoticed on an unchanged file.
    text.replace(text.find("Enabled=true"), 12, "Enabled=false");
    WriteFileBytes(pop, text);
    // The IMAP account and both disabled POP accounts give nothing.
    EXPECT_EQ(Propose(), Proposal{});

    // A transport that is not SMTP has no server to propose.
    WriteFileBytes(pop, Fixture("evolution/2-pop.source"));
    // The enabled account is back in place at this point, so the changed transport is the only
    // difference from the full Evolution result.
    std::string transport = Fixture("evolution/2-transport.source");
    transport.replace(transport.find("BackendName=smtp"), 16, "BackendName=sendmail");
    WriteFileBytes(EvolutionSources() / "2-transport.source", transport);
    EXPECT_EQ(Propose(), (Proposal{kEvolution.server, kEvolution.user, ""}));
}

// The order is registry store, Thunderbird, Evolution, and it holds for each field: a source that
// gives only a server leaves the other fields to the next ones.
TEST_F(AccountImportTest, SourcesInOrderEachFieldByItself) {
    InstallThunderbird();
    InstallEvolution();
    EXPECT_EQ(Propose(), kThunderbird);

    // The registry store first, field by field.
    StoreValues({{kInternet, "1", "POP3 Server", "pop.iam.example"}});
    EXPECT_EQ(Propose(), (Proposal{"pop.iam.example", kThunderbird.user, kThunderbird.smtp}));

    // Thunderbird's POP account without an outgoing server: Evolution's.
    std::string prefs = Fixture("thunderbird/prefs.js");
    // A later line for the same setting replaces the earlier one, so adding this at the end
    // empties the host name without editing the fixture. The SMTP field then falls through to
    // Evolution, while the user name still comes from Thunderbird.
    prefs += "user_pref(\"mail.smtpserver.smtp2.hostname\", \"\");\n";
    WriteFileBytes(Thunderbird() / "Profiles/k7x2.default-release/prefs.js", prefs);
    EXPECT_EQ(Propose(), (Proposal{"pop.iam.example", kThunderbird.user, kEvolution.smtp}));
}

TEST_F(AccountImportTest, NothingIsWritten) {
    InstallThunderbird();
    InstallEvolution();
    StoreValues({{kOutlook, "1", "SMTP Server", "smtp.outlook.example"}});
    // Lists every path with its content; folders count with empty content, so a newly made empty
    // folder would show as well.
    auto snapshot = [&] {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& e : fs::recursive_directory_iterator(temp_.Root()))
            files.emplace_back(e.path().string(), e.is_regular_file() ? ReadFileBytes(e.path()) : "");
        return files;
    };
    // Taken after the registry value is stored, so that the test's own writing is part of the
    // starting state.
    const auto before = snapshot();
    Propose();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(AccountImportTest, GarbageAndOddFilesGiveEmptyResults) {
    std::string binary;
    // 131 is odd, so the 4096 bytes run through all 256 values sixteen times, zero bytes and line
    // ends among them.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 131) & 0xFF);
    // A valid account comes first, followed by 5 MiB of line ends. Reading just the beginning of
    // the file would propose pop.huge.example; the expected empty result means the file is refused
    // as a whole.
    std::string huge = PopPrefs("pop.huge.example");
    huge += std::string(5u << 20, '\n');
    // make gets the Thunderbird folder and the Evolution sources folder, and spoils whichever its
    // case is about.
    struct Case {
        const char* what;
        std::function<void(const fs::path& tb, const fs::path& evo)> make;
    };
    const Case cases[] = {
        {"binary prefs.js", [&](const fs::path&, const fs::path&) { SingleProfile(binary); }},
        {"prefs.js over the size limit", [&](const fs::path&, const fs::path&) { SingleProfile(huge); }},
        {"prefs.js is a FIFO",
         [&](const fs::path& tb, const fs::path&) {
             // A normal profile is written first, so that profiles.ini leads to the place where
             // the odd file then stands. Opening a FIFO for reading usually blocks until someone
             // writes, so a reader that does not check the file type would hang here.
             SingleProfile("");
             fs::remove(tb / "Profiles/p/prefs.js");
             ASSERT_EQ(mkfifo((tb / "Profiles/p/prefs.js").c_str(), 0600), 0);
         }},
        {"prefs.js is a folder",
         [&](const fs::path& tb, const fs::path&) {
             // The file has to be removed before a folder can take its name.
             SingleProfile("");
             fs::remove(tb / "Profiles/p/prefs.js");
             fs::create_directories(tb / "Profiles/p/prefs.js");
         }},
        {"profiles.ini is binary", [&](const fs::path& tb, const fs::path&) {
             WriteFileBytes(tb / "profiles.ini", binary);
         }},
        {"profiles.ini names a missing profile", [&](const fs::path& tb, const fs::path&) {
             WriteFileBytes(tb / "profiles.ini", "[Profile0]\nIsRelative=1\nPath=gone\n[Install1]\nDefault=\n");
         }},
        {"accounts naming missing servers", [&](const fs::path&, const fs::path&) {
             // The list has an empty name between the two commas, account1 has no server entry,
             // and account2 names a server about which nothing else is known.
             SingleProfile("user_pref(\"mail.accountmanager.accounts\", \"account1,,account2\");\n"
                           "user_pref(\"mail.account.account2.server\", \"nothing\");\n");
         }},
        {"binary and cut Evolution sources", [&](const fs::path&, const fs::path& evo) {
             // Besides plain garbage, b.source has a section header without its closing bracket,
             // and c.source has its Host line before any section and names itself as its identity.
             // None of the hosts may be proposed.
             WriteFileBytes(evo / "a.source", binary);
             WriteFileBytes(evo / "b.source", "[Mail Account\nBackendName=pop\n[Authentication]\nHost=pop.x\n");
             WriteFileBytes(evo / "c.source", "Host=pop.y\n[Mail Account]\nBackendName=pop\nIdentityUid=c\n");
         }},
        {"an Evolution source over the size limit", [&](const fs::path&, const fs::path& evo) {
             // Apart from its length this is a readable POP account; the 1 MiB of # characters
             // after it takes it over the limit.
             WriteFileBytes(evo / "big.source",
                            "[Mail Account]\nBackendName=pop\n[Authentication]\nHost=pop.big\n" + std::string(1u << 20, '#'));
         }},
        {"the sources folder is a file", [&](const fs::path&, const fs::path& evo) {
             // This works because the loop has just made the folder empty. The file that takes its
             // place is a valid source, yet it must not be read as one.
             fs::remove(evo);
             WriteFileBytes(evo, Fixture("evolution/2-pop.source"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both places are cleared before each case, so an empty result cannot be due to, or
        // spoiled by, files of the one before.
        fs::remove_all(home_);
        fs::remove_all(EvolutionSources());
        fs::create_directories(EvolutionSources());
        c.make(Thunderbird(), EvolutionSources());
        EXPECT_EQ(Propose(), Proposal{});
    }
}

// Each ini leaves the profile without a usable folder: no path at all, a relative path declared
// absolute, and a path that is just a dot.
TEST_F(AccountImportTest, ProfileWithoutUsablePathIsNoProfile) {
    // Run from a folder that holds a prefs.js, which must not be taken.
    WriteFileBytes(home_ / "cwd/prefs.js", PopPrefs("pop.cwd.example"));
    // A prefs.js beside profiles.ini is what "Path=." would lead to, and what an empty path joined
    // to that folder would find.
    WriteFileBytes(Thunderbird() / "prefs.js", PopPrefs("pop.ini-folder.example"));
    // The current folder belongs to the whole process. It is put back at the end, both for later
    // tests and because the temporary folder is about to be removed; the loop uses EXPECT, so a
    // mismatch does not skip that step.
    const fs::path saved = fs::current_path();
    fs::current_path(home_ / "cwd");
    for (const char* ini : {"[Profile0]\nIsRelative=1\n", "[Profile0]\nIsRelative=0\nPath=prefs-folder\n",
                            "[Profile0]\nPath=.\n"}) {
        SCOPED_TRACE(ini);
        WriteFileBytes(Thunderbird() / "profiles.ini", ini);
        // With IsRelative=0 the path prefs-folder would be opened relative to the current folder,
        // so a prefs.js waits there to expose it.
        WriteFileBytes(home_ / "cwd/prefs-folder/prefs.js", PopPrefs("pop.cwd.example"));
        EXPECT_EQ(Propose(), Proposal{});
    }
    fs::current_path(saved);
}

TEST_F(AccountImportTest, EvolutionUnderTheDefaultConfigFolder) {
    // With the variable unset, not just empty, the sources are looked for in .config under HOME.
    ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
    for (const char* uid : {"2-pop", "2-identity", "2-transport"})
        WriteFileBytes(home_ / ".config/evolution/sources" / (std::string(uid) + ".source"),
                       Fixture(std::string("evolution/") + uid + ".source"));
    EXPECT_EQ(Propose(), kEvolution);
}

// The record on the machine store: Load, Save, passwords, ReadRegistryString.
#include <gtest/gtest.h>

#include <functional>

#include "app/settings/settings.h"
#include "platform/protect/protect.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

using platform::HKEY_LOCAL_MACHINE;
using platform::RegistryTree;
using platform::RegistryType;
using platform::RegistryValue;

namespace {

// An ASSERT in here returns from this helper alone, so a failed update is recorded and the calling
// test goes on.
void Store(const std::function<void(RegistryTree&)>& edit) {
    ASSERT_TRUE(platform::UpdateRegistry(HKEY_LOCAL_MACHINE, edit));
}

// Reads the machine store afresh and past Settings, so a test sees what is kept there and not what
// a record holds in memory.
RegistryTree Stored() { return platform::ReadRegistry(HKEY_LOCAL_MACHINE); }

std::vector<std::string> StoredNames() {
    std::vector<std::string> names;
    for (const RegistryValue& v : Stored().Values(kSettingsKey))
        names.push_back(v.name);
    return names;
}

// Compares spelling exactly, unlike the store's own lookup, which ignores case; that is how a test
// can tell RealEMailAddress from realemailaddress.
bool HasName(const std::string& name) {
    std::vector<std::string> names = StoredNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Every file under the private home, as bytes.
std::vector<std::pair<std::string, std::string>> AllFiles(const TempHome& home) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.Root()))
        if (e.is_regular_file())
            files.emplace_back(e.path().string(), ReadFileBytes(e.path()));
    return files;
}


// Counts the renames that the write-step hook reports. The hook does not reset it, so a test sets
// it to zero before it installs the hook.
int g_renames = 0;
void CountRenames(platform::registry_testing::WriteStep step) {
    if (step == platform::registry_testing::WriteStep::Renamed)
        ++g_renames;
}

}  // namespace

// The first record is gone before the second is built, so the values can come from nowhere but the
// store. The tabs, the percent sign, the brackets and the accented letter try the store's text
// format, in which brackets mark keys and a value takes one line.
TEST(SettingsStore, SaveAndLoadKeepEveryStoredField) {
    TempHome home;
    {
        Settings s;
        s.SetFaxList("/home/me/Fax é");
        s.SetRealName("Me\tMyself");
        s.SetRealEmailAddress("me@example.com");
        s.SetPOPServer("pop.example.com");
        s.SetPOPPort(995);
        s.SetPOPUserName("me");
        s.SetPOPPassword("pop secret");
        s.SetSMTPServer("smtp.example.com");
        s.SetSMTPPort(587);
        s.SetSMTPUserName("me too");
        s.SetSMTPPassword("smtp secret");
        s.SetLoadAtStartup(1);
        s.SetDIALUPDirectConnection(0);
        s.SetDIALUPPhonebookEntry("Work line");
        s.SetDIALUPUserName("dial");
        s.SetDIALUPPassword("dial secret");
        // A filter's text is three parts joined by tabs; after loading, Value holds the third,
        // here 100%, while Text holds the whole.
        s.SetFilter(PrintList, 0, "From\tcontains\t100%");
        s.SetFilter(PrintList, 1, "Subject\tis\tx");
        s.SetUseDefaultPrinter(0);
        s.SetPrinter("Office [2nd]");
        s.SetCurrentPrinter("never stored");
        s.SetDeleteOffServer(2);
        // The setter answers whether it knows the word, whatever its case, and keeps it in lower
        // case, so TLS comes back as tls.
        EXPECT_TRUE(s.SetPOPSecurity("TLS"));
        EXPECT_TRUE(s.SetSMTPSecurity("starttls"));
        s.SetPOPCertificate("AB:CD");
        s.SetSMTPCertificate("ef01");
        s.Save();
    }
    Settings s;
    EXPECT_EQ(s.GetFaxList(), "/home/me/Fax é");
    EXPECT_EQ(s.GetRealName(), "Me\tMyself");
    EXPECT_EQ(s.GetRealEmailAddress(), "me@example.com");
    EXPECT_EQ(s.GetPOPServer(), "pop.example.com");
    EXPECT_EQ(s.GetPOPPort(), 995);
    EXPECT_EQ(s.GetPOPUserName(), "me");
    EXPECT_EQ(s.GetPOPPassword(), "pop secret");
    EXPECT_EQ(s.GetSMTPServer(), "smtp.example.com");
    EXPECT_EQ(s.GetSMTPPort(), 587);
    EXPECT_EQ(s.GetSMTPUserName(), "me too");
    EXPECT_EQ(s.GetSMTPPassword(), "smtp secret");
    EXPECT_EQ(s.GetLoadAtStartup(), 1);
    EXPECT_EQ(s.GetDIALUPDirectConnection(), 0);
    EXPECT_EQ(s.GetDIALUPPhonebookEntry(), "Work line");
    EXPECT_EQ(s.GetDIALUPUserName(), "dial");
    EXPECT_EQ(s.GetDIALUPPassword(), "dial secret");
    ASSERT_EQ(s.GetFilterCount(PrintList), 2);
    EXPECT_EQ(s.GetFilter(PrintList, 0)->Value, "100%");
    EXPECT_EQ(s.GetFilter(PrintList, 1)->Text, "Subject\tis\tx");
    EXPECT_EQ(s.GetUseDefaultPrinter(), 0);
    EXPECT_EQ(s.GetPrinter(), "Office [2nd]");
    EXPECT_EQ(s.GetCurrentPrinter(), "");
    EXPECT_EQ(s.GetDeleteOffServer(), 2);
    EXPECT_EQ(s.GetPOPSecurity(), "tls");
    EXPECT_EQ(s.GetSMTPSecurity(), "starttls");
    EXPECT_EQ(s.GetPOPCertificate(), "AB:CD");
    EXPECT_EQ(s.GetSMTPCertificate(), "ef01");
    EXPECT_FALSE(HasName("CurrentPrinter"));
    EXPECT_FALSE(HasName("ProgramRequestAddress"));
}

// Stores of earlier versions have no security words: they stay "never
// chosen", which is not "none" (that one turns on the SMTP login in the
// clear), and a save keeps it so. A word this version does not know is
// kept, so that connecting refuses it instead of going out unprotected;
// setting one is refused.
TEST(SettingsStore, SecurityWordsAbsentKnownAndUnknown) {
    TempHome home;
    ASSERT_TRUE(platform::RegistrySetString(platform::HKEY_LOCAL_MACHINE, kSettingsKey, "POPServer", "x"));
    EXPECT_EQ(Settings().GetPOPSecurity(), "");
    EXPECT_EQ(Settings().GetSMTPSecurity(), "");
    {
        Settings saved;
        saved.SetSMTPUserName("me");
        // This save writes both words as empty strings, which load just like absent ones, so the
        // unset state survives.
        ASSERT_TRUE(saved.Save());
    }
    EXPECT_EQ(Settings().GetPOPSecurity(), "");
    EXPECT_EQ(Settings().GetSMTPSecurity(), "");
    // Written past the setter, which would refuse ssl. Loading turns StartTLS into lower case and
    // keeps ssl as it stands.
    ASSERT_TRUE(platform::RegistrySetString(platform::HKEY_LOCAL_MACHINE, kSettingsKey, "POPSecurity", "StartTLS"));
    ASSERT_TRUE(platform::RegistrySetString(platform::HKEY_LOCAL_MACHINE, kSettingsKey, "SMTPSecurity", "ssl"));
    Settings s;
    EXPECT_EQ(s.GetPOPSecurity(), "starttls");
    EXPECT_EQ(s.GetSMTPSecurity(), "ssl");
    EXPECT_FALSE(s.SetSMTPSecurity("ssl3"));
    EXPECT_EQ(s.GetSMTPSecurity(), "ssl");
    EXPECT_TRUE(s.SetSMTPSecurity(""));
    EXPECT_EQ(s.GetSMTPSecurity(), "");
    EXPECT_TRUE(s.SetSMTPSecurity("None"));
    EXPECT_EQ(s.GetSMTPSecurity(), "none");
}

// The list holds 31 names: the 30 that a save writes with no filters, and FilterPrint0 for the one
// filter set. Other tests count on that 30. A single Renamed step for all of them shows that the
// store is replaced once, not once per value.
TEST(SettingsStore, SaveWritesTheValuesInItsOrderAsOneRewrite) {
    TempHome home;
    Settings s;
    s.SetFilter(PrintList, 0, "a\tb\tc");
    g_renames = 0;
    // Installed after the record is built so that just Save is counted, and taken out before the
    // checks so that it does not stay in force for later tests.
    platform::registry_testing::SetWriteStepHook(CountRenames);
    s.Save();
    platform::registry_testing::SetWriteStepHook(nullptr);
    EXPECT_EQ(g_renames, 1);
    EXPECT_EQ(StoredNames(),
              (std::vector<std::string>{"FaxList", "RealName", "RealEMailAddress", "POPPassword", "POPServer",
                                        "POPUserName", "POPPort", "SMTPPassword", "SMTPServer", "SMTPUserName",
                                        "SMTPPort", "POPSecurity", "SMTPSecurity", "POPCertificate",
                                        "SMTPCertificate", "GoOnline", "GoOffline", "CheckIntervalOffline",
                                        "CheckIntervalOnline", "SaveCount", "LoadAtStartup", "DedicatedAccount",
                                        "DIALUPPhonebookEntry", "DIALUPDirectConnection", "DIALUPUserName",
                                        "DIALUPPassword", "FilterPrint0", "DefaultFilterPrint",
                                        "UseDefaultPrinter", "Printer", "DeleteOffServer"}));
    const RegistryTree t = Stored();
    EXPECT_EQ(t.FindValue(kSettingsKey, "POPPort")->type, RegistryType::Number);
    EXPECT_EQ(t.FindValue(kSettingsKey, "FaxList")->type, RegistryType::String);
}

struct FixedCase {
    const char* name;
    uint32_t stored;
};
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }


class FixedValues : public testing::TestWithParam<FixedCase> {};

// Each row plants one value that differs from the fixed one, and all five getters must still give
// the fixed values. Saving then writes those back: a stored SaveCount of 10 loads as 350 and is
// saved as 350.
TEST_P(FixedValues, WinOverTheStoreButAreStillSaved) {
    TempHome home;
    Store([&](RegistryTree& t) { t.SetNumber(kSettingsKey, GetParam().name, GetParam().stored); });
    Settings s;
    EXPECT_EQ(s.GetGoOnline(), 1);
    EXPECT_EQ(s.GetGoOffline(), 1);
    EXPECT_EQ(s.GetCheckIntervalOnline(), 1);
    EXPECT_EQ(s.GetCheckIntervalOffline(), 5);
    EXPECT_EQ(s.GetSaveCount(), 350);
    s.Save();
    uint32_t n = 0;
    EXPECT_TRUE(Stored().GetNumber(kSettingsKey, "SaveCount", n));
    EXPECT_EQ(n, 350u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedValues,
                         testing::Values(FixedCase{"CheckIntervalOffline", 30}, FixedCase{"SaveCount", 10},
                                         FixedCase{"GoOffline", 0}, FixedCase{"GoOnline", 0},
                                         FixedCase{"CheckIntervalOnline", 15}),
                         [](const testing::TestParamInfo<FixedCase>& info) { return TestName(info.param.name); });

// The fixed value is applied on load and not on save, so the store holds the 0 while the next
// record says 1. Starting n at 9 keeps a read that sets nothing from passing as 0.
TEST(SettingsStore, GoOfflineSavedAsZeroStillLoadsAsOne) {
    TempHome home;
    Settings s;
    s.SetGoOffline(0);
    s.Save();
    uint32_t n = 9;
    EXPECT_TRUE(Stored().GetNumber(kSettingsKey, "GoOffline", n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Settings().GetGoOffline(), 1);
}

// Save uses the spelling with a capital M. Since lookup ignores case, an existing realemailaddress
// is found and updated in place, keeping its own spelling, so no second value appears.
TEST(SettingsStore, TheAddressIsWrittenWithOneSpellingAndReadWithTheOther) {
    TempHome home;
    Settings s;
    s.SetRealEmailAddress("me@example.com");
    s.Save();
    EXPECT_TRUE(HasName("RealEMailAddress"));
    EXPECT_FALSE(HasName("RealEmailAddress"));
    EXPECT_EQ(Settings().GetRealEmailAddress(), "me@example.com");

    // A store that carries the other spelling keeps it and is read too.
    TempHome other;
    Store([](RegistryTree& t) { t.SetString(kSettingsKey, "realemailaddress", "old@example.com"); });
    Settings t;
    EXPECT_EQ(t.GetRealEmailAddress(), "old@example.com");
    t.SetRealEmailAddress("new@example.com");
    t.Save();
    EXPECT_TRUE(HasName("realemailaddress"));
    EXPECT_EQ(StoredNames().size(), 30u);  // one value, not two
    EXPECT_EQ(Settings().GetRealEmailAddress(), "new@example.com");
}

// The first list has 0 and 2 but no 1, so loading stops after one filter. The second has all
// three, but index 1 is 260 characters long, over the limit of 259, and ends the list just as a
// missing one does; index 2 is not reached.
TEST(SettingsStore, AFilterListEndsAtTheFirstMissingOrUnreadableIndex) {
    TempHome home;
    Store([](RegistryTree& t) {
        t.SetString(kSettingsKey, "FilterPrint0", "From\tis\ta");
        t.SetString(kSettingsKey, "FilterPrint2", "From\tis\tc");
        t.SetString(kSettingsKey, "FilterDontPrint0", "x");
        t.SetString(kSettingsKey, "FilterDontPrint1", std::string(260, 'y'));
        t.SetString(kSettingsKey, "FilterDontPrint2", "z");
    });
    Settings s;
    ASSERT_EQ(s.GetFilterCount(PrintList), 1);
    EXPECT_EQ(s.GetFilter(PrintList, 0)->Value, "a");
    ASSERT_EQ(s.GetFilterCount(DontPrintList), 1);
    EXPECT_EQ(s.GetFilter(DontPrintList, 0)->Text, "x");
}

struct ListCase {
    int32_t in_force;
    const char* prefix;
    const char* other_prefix;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.prefix; }


class SaveList : public testing::TestWithParam<ListCase> {};

// The list in force shrinks from five entries to two, so 0 and 1 are overwritten and 2, 3 and 4
// must be deleted. The other list is cleared in memory but not saved, so its two entries come back
// on the next load.
TEST_P(SaveList, OnlyTheListInForceIsRewritten) {
    TempHome home;
    const ListCase& c = GetParam();
    const std::string prefix = c.prefix, other = c.other_prefix;
    Store([&](RegistryTree& t) {
        for (int i = 0; i < 5; ++i)
            t.SetString(kSettingsKey, prefix + std::to_string(i), "old " + std::to_string(i));
        t.SetString(kSettingsKey, other + "0", "other 0");
        t.SetString(kSettingsKey, other + "1", "other 1");
    });
    Settings s;
    s.SetDefaultFilterPrint(c.in_force);
    const int list = c.in_force ? PrintList : DontPrintList;
    s.ClearFilters(list);
    s.SetFilter(list, 0, "From\tis\tnew 0");
    s.SetFilter(list, 1, "From\tis\tnew 1");
    // 1 - list gives the other list as long as PrintList and DontPrintList are 0 and 1.
    s.ClearFilters(1 - list);  // the other list is not saved, so this is not either
    s.Save();

    const RegistryTree t = Stored();
    std::string text;
    EXPECT_TRUE(t.GetString(kSettingsKey, prefix + "0", text));
    EXPECT_EQ(text, "From\tis\tnew 0");
    EXPECT_TRUE(t.GetString(kSettingsKey, prefix + "1", text));
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(t.FindValue(kSettingsKey, prefix + std::to_string(i)), nullptr) << i;
    EXPECT_TRUE(t.GetString(kSettingsKey, other + "1", text));
    EXPECT_EQ(text, "other 1");

    Settings back;
    EXPECT_EQ(back.GetFilterCount(list), 2);
    EXPECT_EQ(back.GetFilterCount(1 - list), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveList,
                         testing::Values(ListCase{1, "FilterPrint", "FilterDontPrint"},
                                         ListCase{0, "FilterDontPrint", "FilterPrint"}),
                         [](const testing::TestParamInfo<ListCase>& info) { return TestName(info.param.prefix); });

// Loading stops at the missing index 1, so the record does not know of the stale index 2. The
// first save fills 0 to 2 without a gap, and the second has to delete 1 and 2. FilterPrint02 is
// outside the numbering, since an index is written without a leading zero, and is left alone.
TEST(SettingsStore, AnEntryLeftBeyondAGapCannotComeBack) {
    TempHome home;
    Store([](RegistryTree& t) {
        t.SetString(kSettingsKey, "FilterPrint0", "a");
        t.SetString(kSettingsKey, "FilterPrint2", "stale");
        t.SetString(kSettingsKey, "FilterPrint02", "not an index Load asks for");
    });
    Settings s;
    ASSERT_EQ(s.GetFilterCount(PrintList), 1);
    s.SetFilter(PrintList, 1, "b");
    s.SetFilter(PrintList, 2, "c");
    s.Save();
    s.ClearFilters(PrintList);
    s.SetFilter(PrintList, 0, "only");
    s.Save();
    Settings back;
    ASSERT_EQ(back.GetFilterCount(PrintList), 1);
    EXPECT_EQ(back.GetFilter(PrintList, 0)->Text, "only");
    EXPECT_TRUE(HasName("FilterPrint02"));
}

// The limit lies between 259 and 260 characters. A text of 260 is not cut down to fit: the field
// keeps its initial value, here empty. POPUserName with 259 is the longest that loads whole.
TEST(SettingsStore, AValueTooLongForItsFieldLeavesTheField) {
    TempHome home;
    const char* const names[] = {"FaxList", "RealName", "POPServer", "SMTPServer", "DIALUPPhonebookEntry",
                                 "Printer", "ProgramRequestAddress"};
    Store([&](RegistryTree& t) {
        for (const char* name : names)
            t.SetString(kSettingsKey, name, std::string(260, 'x'));
        t.SetString(kSettingsKey, "POPUserName", std::string(259, 'u'));
    });
    Settings s;
    EXPECT_EQ(s.GetFaxList(), "");
    EXPECT_EQ(s.GetRealName(), "");
    EXPECT_EQ(s.GetPOPServer(), "");
    EXPECT_EQ(s.GetSMTPServer(), "");
    EXPECT_EQ(s.GetDIALUPPhonebookEntry(), "");
    EXPECT_EQ(s.GetPrinter(), "");
    EXPECT_EQ(s.GetProgramRequestAddress(), "");
    EXPECT_EQ(s.GetPOPUserName(), std::string(259, 'u'));
}

TEST(SettingsStore, ValuesOfAnotherKindAreTakenWhereTheyMakeSense) {
    TempHome home;
    Store([](RegistryTree& t) {
        t.SetString(kSettingsKey, "POPPort", "995");                     // text for a number: left
        // The bytes are read with the lowest first: 0x4b is 75 and 0x02 counts 256 twice, so 75 +
        // 512 = 587. The length is given because the literal holds NULs that would end it early.
        t.SetBytes(kSettingsKey, "SMTPPort", std::string("\x4b\x02\0\0", 4));  // four bytes: 587
        t.SetBytes(kSettingsKey, "DeleteOffServer", "\x01");              // not four bytes: left
        t.SetNumber(kSettingsKey, "POPServer", 7);                        // number for a text: left
        t.SetBytes(kSettingsKey, "FaxList", std::string("/fax\0junk", 9));  // bytes: up to the NUL
    });
    Settings s;
    EXPECT_EQ(s.GetPOPPort(), 110);
    EXPECT_EQ(s.GetSMTPPort(), 587);
    EXPECT_EQ(s.GetDeleteOffServer(), 0);
    EXPECT_EQ(s.GetPOPServer(), "");
    EXPECT_EQ(s.GetFaxList(), "/fax");
}

// The stored name is in lower case and is found all the same. Save neither writes the address nor
// deletes it, so it is the one value above the 30 that a save leaves with no filters set.
TEST(SettingsStore, ProgramRequestAddressIsReadButNeverWritten) {
    TempHome home;
    Store([](RegistryTree& t) { t.SetString(kSettingsKey, "programrequestaddress", "requests@korvath.example"); });
    Settings s;
    EXPECT_EQ(s.GetProgramRequestAddress(), "requests@korvath.example");
    s.Save();
    std::string text;
    EXPECT_TRUE(Stored().GetString(kSettingsKey, "ProgramRequestAddress", text));
    EXPECT_EQ(text, "requests@korvath.example");
    EXPECT_EQ(StoredNames().size(), 31u);  // the 30 Save writes, and this one
}

// With both keys holding an address, the one under the installation key wins. Deleting the
// settings key must therefore not change the answer, which also needs the installation key to lie
// outside the deleted tree.
TEST(SettingsStore, TheInstallationsRequestAddressOutlivesTheSettingsKey) {
    TempHome home;
    Store([](RegistryTree& t) {
        t.SetString(kSettingsKey, "ProgramRequestAddress", "old@korvath.example");
        t.SetString(kInstallationKey, "ProgramRequestAddress", "requests@korvath.example");
    });
    EXPECT_EQ(Settings().GetProgramRequestAddress(), "requests@korvath.example");
    // What a cancelled setup does.
    ASSERT_TRUE(platform::RegistryDeleteKeyTree(platform::HKEY_LOCAL_MACHINE, kSettingsKey));
    EXPECT_EQ(Settings().GetProgramRequestAddress(), "requests@korvath.example");
}

TEST(SettingsStore, NoPasswordIsInPlainTextInAnyFileWritten) {
    TempHome home;
    const std::string passwords[] = {"Pop-Pässword-1", "Smtp-Password-2", "Dialup-Password-3"};
    Settings s;
    s.SetPOPPassword(passwords[0].c_str());
    s.SetSMTPPassword(passwords[1].c_str());
    s.SetDIALUPPassword(passwords[2].c_str());
    s.Save();
    // The second save goes over an existing store and key, so whatever that path leaves on disk is
    // searched too.
    s.Save();
    const auto files = AllFiles(home);
    EXPECT_GE(files.size(), 2u);  // the store and the key at least
    for (const auto& [path, bytes] : files)
        for (const std::string& pw : passwords)
            EXPECT_EQ(bytes.find(pw), std::string::npos) << pw << " in " << path;

    // The record keeps the plain text, and so does the next one.
    EXPECT_EQ(s.GetPOPPassword(), passwords[0]);
    Settings back;
    EXPECT_EQ(back.GetPOPPassword(), passwords[0]);
    EXPECT_EQ(back.GetSMTPPassword(), passwords[1]);
    EXPECT_EQ(back.GetDIALUPPassword(), passwords[2]);
}

// After a save the value is there and empty when read straight from the tree, while
// ReadRegistryString answers false for an empty text just as for an absent one, and clears its
// output both times. A caller that takes false as setup not done needs no separate case for the
// two.
TEST(SettingsStore, AnEmptyPasswordIsAnEmptyValueAndMeansSetupIsNotDone) {
    TempHome home;
    std::string text = "x";
    EXPECT_FALSE(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "POPPassword", text));
    EXPECT_EQ(text, "");

    Settings s;
    s.Save();
    EXPECT_TRUE(Stored().GetString(kSettingsKey, "POPPassword", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "POPPassword", text));

    s.SetPOPPassword("pw");
    s.Save();
    EXPECT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "POPPassword", text));
    EXPECT_NE(text, "pw");
    EXPECT_TRUE(text.starts_with("v1:"));
}

// A saved but empty password does not count as set up. Protecting makes the text longer, so at 259
// characters the stored form is over the limit of ReadRegistryString, and an answer built on that
// function would be false. IsAccountSetUp and the loading of passwords must work without that
// limit.
TEST(SettingsStore, SetUpIsAStoredPasswordOfAnyLength) {
    TempHome home;
    EXPECT_FALSE(IsAccountSetUp());
    Settings s;
    s.Save();
    EXPECT_FALSE(IsAccountSetUp());
    for (std::size_t length : {1u, 152u, 153u, 259u}) {
        s.SetPOPPassword(std::string(length, 'p').c_str());
        s.Save();
        EXPECT_TRUE(IsAccountSetUp()) << length;
        EXPECT_EQ(Settings().GetPOPPassword(), std::string(length, 'p'));
    }
    // Its protected form no longer fits a plain string of the store.
    std::string text;
    EXPECT_FALSE(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "POPPassword", text));
}

TEST(SettingsStore, AStoredPasswordThatCannotBeOpenedLoadsAsEmpty) {
    std::string foreign;
    {
        // The text is protected under the key of another home, which ends with this block; the key
        // of the home made below cannot open it.
        TempHome elsewhere;
        foreign = platform::Protect("another user's");
    }
    TempHome home;
    const std::string good = platform::Protect("good");
    std::string tampered = good;
    // Changes one character behind the v1: prefix. The choice between A and B makes sure it
    // becomes a different one, even when it was an A.
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
    // In order: another key, a changed character, a cut end, text that was never protected, and
    // the prefix with nothing usable behind it.
    const std::string cases[] = {foreign, tampered, good.substr(0, good.size() - 2), "plain text password",
                                 "v1:!!!!"};
    for (const std::string& stored : cases) {
        Store([&](RegistryTree& t) {
            t.SetString(kSettingsKey, "POPPassword", stored);
            t.SetString(kSettingsKey, "SMTPPassword", good);
            t.SetString(kSettingsKey, "POPServer", "still read");
        });
        Settings s;
        EXPECT_EQ(s.GetPOPPassword(), "") << stored;
        EXPECT_EQ(s.GetSMTPPassword(), "good");
        EXPECT_EQ(s.GetPOPServer(), "still read");
    }
}

// Both values differed from the initial ones when saved, so the empty server and port 110 show
// that nothing of them was left in the store.
TEST(SettingsStore, ADeletedKeyGivesTheInitialValuesAgain) {
    TempHome home;
    Settings s;
    s.SetPOPServer("pop");
    s.SetPOPPort(1);
    s.Save();
    ASSERT_TRUE(platform::RegistryDeleteKeyTree(HKEY_LOCAL_MACHINE, kSettingsKey));
    Settings back;
    EXPECT_EQ(back.GetPOPServer(), "");
    EXPECT_EQ(back.GetPOPPort(), 110);
}

struct ReadCase {
    const char* what;
    const char* key;
    const char* name;
    bool result;
    std::string text;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }


class ReadString : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadString, GivesTheTextAndWhetherItIsNonEmpty) {
    TempHome home;
    Store([](RegistryTree& t) {
        t.SetString("SOFTWARE\\Inso\\QVP", "Path", "/opt/qvp");
        t.SetString("SOFTWARE\\Inso\\QVP", "Empty", "");
        t.SetString("SOFTWARE\\Inso\\QVP", "Long", std::string(260, 'l'));
        t.SetString("SOFTWARE\\Inso\\QVP", "Fits", std::string(259, 'f'));
        t.SetNumber("SOFTWARE\\Inso\\QVP", "Number", 5);
    });
    const ReadCase& c = GetParam();
    // Begins with a leftover, so the rows that expect an empty text show that a failed read clears
    // it.
    std::string text = "stale";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, c.key, c.name, text), c.result);
    EXPECT_EQ(text, c.text);
}

// False covers several cases alike: an empty text, an absent value or key, a text of 260, a number
// and a null name. The caller cannot tell them apart. A text of 259 characters is the longest that
// is given back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadString,
    testing::Values(ReadCase{"found", "SOFTWARE\\Inso\\QVP", "Path", true, "/opt/qvp"},
                    ReadCase{"any case", "software\\inso\\qvp", "PATH", true, "/opt/qvp"},
                    ReadCase{"empty", "SOFTWARE\\Inso\\QVP", "Empty", false, ""},
                    ReadCase{"absent value", "SOFTWARE\\Inso\\QVP", "Nope", false, ""},
                    ReadCase{"absent key", "SOFTWARE\\Nope", "Path", false, ""},
                    ReadCase{"too long", "SOFTWARE\\Inso\\QVP", "Long", false, ""},
                    ReadCase{"just fits", "SOFTWARE\\Inso\\QVP", "Fits", true, std::string(259, 'f')},
                    ReadCase{"not a text", "SOFTWARE\\Inso\\QVP", "Number", false, ""},
                    ReadCase{"no name", "SOFTWARE\\Inso\\QVP", nullptr, false, ""}),
    [](const testing::TestParamInfo<ReadCase>& info) { return TestName(info.param.what); });

// The same key and name exist under the user root alone, so a lookup that fell back from one root
// to the other would show here.
TEST(SettingsStore, ReadRegistryStringLooksOnlyAtTheRootAsked) {
    TempHome home;
    ASSERT_TRUE(platform::RegistrySetString(platform::HKEY_CURRENT_USER, kSettingsKey, "POPPassword", "v1:x"));
    std::string text;
    EXPECT_FALSE(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "POPPassword", text));
    EXPECT_TRUE(ReadRegistryString(platform::HKEY_CURRENT_USER, kSettingsKey, "POPPassword", text));
}

namespace {

// A saved store whose last value is not a default, so a cut shows in it.
std::string SavedStore() {
    Settings s;
    s.SetPOPServer("pop.example.com");
    s.SetDeleteOffServer(2);
    s.Save();
    return ReadFileBytes(platform::RegistryStorePath(HKEY_LOCAL_MACHINE));
}

struct DamagedStoreCase {
    const char* what;
    std::function<void(const std::filesystem::path& store)> damage;
    const char* reason;
};
void PrintTo(const DamagedStoreCase& c, std::ostream* os) { *os << c.what; }

class DamagedStore : public testing::TestWithParam<DamagedStoreCase> {};

}  // namespace

// Save must leave a store that could not be loaded, or what remains in it would be lost. The
// file's bytes are compared before and after, and a second record must report the same problem,
// which also covers the directory and the link, where there are no bytes to compare.
TEST_P(DamagedStore, IsNamedByProblemAndKeptThroughSave) {
    TempHome home;
    const auto path = platform::RegistryStorePath(HKEY_LOCAL_MACHINE);
    const std::string whole = SavedStore();
    ASSERT_EQ(Settings().Problem(), "");
    GetParam().damage(path);
    std::error_code ec;
    // The overload with an error code returns false for the link to itself instead of throwing. An
    // empty before then means there is no file to compare.
    const std::string before = std::filesystem::is_regular_file(path, ec) ? ReadFileBytes(path) : "";

    Settings s;
    EXPECT_EQ(s.Problem(), "settings store " + path.string() + " " + GetParam().reason);
    s.SetRealName("changed");
    s.Save();
    if (!before.empty()) {
        EXPECT_EQ(ReadFileBytes(path), before);
    }
    EXPECT_EQ(Settings().Problem(), s.Problem());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStore,
    testing::Values(
        DamagedStoreCase{"cut in half",
                         [](const auto& p) {
                             const std::string text = ReadFileBytes(p);
                             WriteFileBytes(p, text.substr(0, text.size() / 2));
                         },
                         "is damaged (cut or changed outside Vellumo)"},
        DamagedStoreCase{"last line gone",
                         [](const auto& p) {
                             const std::string text = ReadFileBytes(p);
                             // The search starts one before the final newline and so finds the end
                             // of the line before the last: in "a\nb\n" it finds position 1, and
                             // the first 2 characters stay.
                             WriteFileBytes(p, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
                         },
                         "is damaged (cut or changed outside Vellumo)"},
        DamagedStoreCase{"a byte changed",
                         [](const auto& p) {
                             std::string text = ReadFileBytes(p);
                             // The text stays as long and as readable as before, just with qop for
                             // pop, so the line's form gives no hint and the content itself has to
                             // be checked.
                             text[text.find("pop.example.com")] = 'q';
                             WriteFileBytes(p, text);
                         },
                         "is damaged (cut or changed outside Vellumo)"},
        DamagedStoreCase{"a directory in its place",
                         [](const auto& p) {
                             std::filesystem::remove(p);
                             std::filesystem::create_directory(p);
                         },
                         "is a directory"},
        DamagedStoreCase{"a link to itself",
                         [](const auto& p) {
                             std::filesystem::remove(p);
                             // The target is the link's own name, relative to its folder, so
                             // following it goes round until the system gives up with ELOOP, whose
                             // text the row expects.
                             std::filesystem::create_symlink(p.filename(), p);
                         },
                         "cannot be read: Too many levels of symbolic links"}),
    [](const testing::TestParamInfo<DamagedStoreCase>& info) { return TestName(info.param.what); });

// A store with no check line, under this header, is taken as an older one and not as a damaged
// one. Its value lines begin with s for a text and n for a number. Once saved again, it must still
// load without a problem.
TEST(SettingsStore, AStoreFromBeforeTheCheckLineLoadsWholeWithoutProblem) {
    TempHome home;
    WriteFileBytes(platform::RegistryStorePath(HKEY_LOCAL_MACHINE),
                   "# Vellumo registry store, format 1\n"
                   "[SOFTWARE]\n"
                   "[SOFTWARE/Korvath]\n"
                   "[SOFTWARE/Korvath/Vellumo]\n"
                   "s POPServer=pop.example.com\n"
                   "n DeleteOffServer=2\n");
    Settings s;
    EXPECT_EQ(s.Problem(), "");
    EXPECT_EQ(s.GetPOPServer(), "pop.example.com");
    EXPECT_EQ(s.GetDeleteOffServer(), 2);
    s.Save();
    Settings back;
    EXPECT_EQ(back.Problem(), "");
    EXPECT_EQ(back.GetDeleteOffServer(), 2);
}

struct KeyCase {
    const char* what;
    std::function<void(const std::string& key)> damage;  // after a password was saved
    bool password_stored;
    const char* reason;  // after the key file's name; empty: no problem
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class KeyProblem : public testing::TestWithParam<KeyCase> {};

// The key is a matter for Problem just when a stored password depends on it: the same short or
// missing key that is named with a password stored gives no problem without one. The other values
// load in both cases.
TEST_P(KeyProblem, IsNamedOnlyWhenAStoredPasswordNeedsTheKey) {
    TempHome home;
    const KeyCase& c = GetParam();
    {
        Settings s;
        s.SetPOPServer("pop.example.com");
        s.SetPOPPassword(c.password_stored ? "secret" : "");
        // The result is not needed; the call makes sure that a key file exists for the damage to
        // act on, whether or not Save had a password to protect.
        platform::Protect("makes the key");
        s.Save();
    }
    c.damage(platform::ProtectKeyPath());
    Settings s;
    EXPECT_EQ(s.Problem(), *c.reason ? "password key file " + platform::ProtectKeyPath() + " " + c.reason : "");
    EXPECT_EQ(s.GetPOPPassword(), c.reason[0] || !c.password_stored ? "" : "secret");
    EXPECT_EQ(s.GetPOPServer(), "pop.example.com");
}

// The text short has 5 bytes, as the message says. Thirty-two bytes of k have the right length, so
// it takes the attempt to open the stored password to show that the key is another one.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyProblem,
    testing::Values(
        KeyCase{"fine", [](const std::string&) {}, true, ""},
        KeyCase{"short", [](const std::string& k) { WriteFileBytes(k, "short"); }, true,
                "is damaged (5 bytes, not 32)"},
        KeyCase{"wrong bytes", [](const std::string& k) { WriteFileBytes(k, std::string(32, 'k')); }, true,
                "does not open the stored POPPassword (another key, or either changed outside Vellumo)"},
        KeyCase{"missing", [](const std::string& k) { std::filesystem::remove(k); }, true, "is missing"},
        KeyCase{"a directory",
                [](const std::string& k) {
                    std::filesystem::remove(k);
                    std::filesystem::create_directory(k);
                },
                true, "is a directory"},
        KeyCase{"short, no password stored", [](const std::string& k) { WriteFileBytes(k, "short"); }, false, ""},
        KeyCase{"missing, no password stored", [](const std::string& k) { std::filesystem::remove(k); }, false,
                ""}),
    [](const testing::TestParamInfo<KeyCase>& info) { return TestName(info.param.what); });

// The broken key is first shown to be reported while the store is whole; otherwise the last check
// would pass even if there were no key problem to come second. After the cut, the message names
// the store alone.
TEST(SettingsStore, AStoreProblemComesBeforeAKeyProblem) {
    TempHome home;
    {
        Settings s;
        s.SetPOPPassword("secret");
        s.SetPOPServer("pop.example.com");
        s.Save();
    }
    WriteFileBytes(platform::ProtectKeyPath(), "short");
    EXPECT_NE(Settings().Problem().find(platform::ProtectKeyPath()), std::string::npos);
    const auto path = platform::RegistryStorePath(HKEY_LOCAL_MACHINE);
    std::string text = ReadFileBytes(path);
    WriteFileBytes(path, text.substr(0, text.size() - 1));
    EXPECT_EQ(Settings().Problem(), "settings store " + path.string() + " is damaged (cut or changed outside Vellumo)");
}

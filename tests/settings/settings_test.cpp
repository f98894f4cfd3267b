// The record itself: initial values, setters, filter entries and lists.
#include <gtest/gtest.h>

#include "app/settings/settings.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

// Tests the settings record in memory: what a new record holds, how its setters treat empty, null
// and overlong text, and how its filter lists grow and copy. The filter entry tests run apart from
// any record, feeding tab-separated text to FromText and comparing the parts it yields. Each test
// that builds a Settings first makes a TempHome, since constructing the record already reads the
// store. The tests share no state, so they can run in any order.
TEST(Settings, WithNoStoreEveryFieldHasItsInitialValue) {
    TempHome home;
    Settings s;
    // The list holds addresses, which works only because these getters return references to the
    // record's own strings and not temporaries.
    for (const std::string* text :
         {&s.GetFaxList(), &s.GetRealName(), &s.GetRealEmailAddress(), &s.GetPOPServer(), &s.GetPOPUserName(),
          &s.GetPOPPassword(), &s.GetSMTPServer(), &s.GetSMTPUserName(), &s.GetSMTPPassword(),
          &s.GetDIALUPPhonebookEntry(), &s.GetDIALUPUserName(), &s.GetDIALUPPassword(), &s.GetPrinter(),
          &s.GetCurrentPrinter(), &s.GetProgramRequestAddress()})
        EXPECT_EQ(*text, "");
    EXPECT_EQ(s.GetPOPPort(), 110);
    EXPECT_EQ(s.GetSMTPPort(), 25);
    EXPECT_EQ(s.GetDIALUPDirectConnection(), 1);
    EXPECT_EQ(s.GetUseDefaultPrinter(), 1);
    EXPECT_EQ(s.GetDefaultFilterPrint(), 1);
    EXPECT_EQ(s.GetDeleteOffServer(), 0);
    EXPECT_EQ(s.GetLoadAtStartup(), 0);
    EXPECT_EQ(s.GetDedicatedAccount(), 0);
    EXPECT_EQ(s.GetFilterCount(PrintList), 0);
    EXPECT_EQ(s.GetFilterCount(DontPrintList), 0);
    EXPECT_EQ(s.GetGoOnline(), 1);
    EXPECT_EQ(s.GetGoOffline(), 1);
    EXPECT_EQ(s.GetCheckIntervalOnline(), 1);
    EXPECT_EQ(s.GetCheckIntervalOffline(), 5);
    EXPECT_EQ(s.GetSaveCount(), 350);
    // Loading reads; it makes no store.
    EXPECT_FALSE(std::filesystem::exists(home.Config() / "vellumo" / "machine.reg"));
}

// One row of the split table: the input text and the three parts expected from it. The description
// also becomes the test's name, so it must differ from row to row.
struct SplitCase {
    const char* what;
    std::string text, field, condition, value;
};
// GoogleTest finds this by argument lookup, so it must stay in the namespace of SplitCase. Without
// it a failure would print the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }


class FilterSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(FilterSplit, TextIsKeptAndSplitAtTabs) {
    const SplitCase& c = GetParam();
    FilterEntry e = FilterEntry::FromText(c.text);
    EXPECT_EQ(e.Text, c.text);
    EXPECT_EQ(e.Field, c.field);
    EXPECT_EQ(e.Condition, c.condition);
    EXPECT_EQ(e.Value, c.value);
}

// Widths count bytes: 19 for field and condition, 49 for value. In the last row 18 x's and the
// two-byte é make 20 bytes; a cut at 19 would halve the é, so 18 remain. Likewise 48 y's and the
// three-byte € make 51, and 48 remain. The whole texts stay under 259 bytes, so Text is expected
// back uncut.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterSplit,
    testing::Values(
        SplitCase{"three parts", "From\tcontains\tbob@example.com", "From", "contains", "bob@example.com"},
        SplitCase{"no tabs", "no tabs at all", "no tabs at all", "", ""},
        SplitCase{"two parts", "Subject\tis", "Subject", "is", ""},
        SplitCase{"empty third part", "Subject\tis\t", "Subject", "is", ""},
        SplitCase{"empty", "", "", "", ""},
        SplitCase{"only tabs", "\t\t", "", "", ""},
        SplitCase{"percent signs", "Subject\tcontains\t100% %s %d", "Subject", "contains", "100% %s %d"},
        SplitCase{"later tabs stay in the third part", "a\tb\tc\td", "a", "b", "c\td"},
        // Parts longer than their width are cut to it, never inside a UTF-8
        // sequence.
        SplitCase{"long parts", std::string(25, 'F') + "\t" + std::string(25, 'C') + "\t" + std::string(60, 'V'),
                  std::string(19, 'F'), std::string(19, 'C'), std::string(49, 'V')},
        SplitCase{"utf8 at the cut", std::string(18, 'x') + "é\tcontains\t" + std::string(48, 'y') + "€",
                  std::string(18, 'x'), "contains", std::string(48, 'y')}),
    [](const testing::TestParamInfo<SplitCase>& info) { return TestName(info.param.what); });

// The input is 4 + 300 = 304 bytes, so the kept text and the value are each cut to their own
// limit, 259 and 49.
TEST(FilterEntry, ATextBeyondItsWidthIsCut) {
    FilterEntry e = FilterEntry::FromText("a\tb\t" + std::string(300, 'v'));
    EXPECT_EQ(e.Text.size(), 259u);
    EXPECT_EQ(e.Value, std::string(49, 'v'));
}

TEST(Settings, TextSetters) {
    TempHome home;
    Settings s;
    s.SetSMTPServer("smtp.example");
    s.SetPOPServer("pop.example");
    s.SetDIALUPPhonebookEntry("Work");

    // The server setters report whether a name is now set: empty or null still clears the field,
    // but returns false.
    EXPECT_FALSE(s.SetSMTPServer(""));
    EXPECT_EQ(s.GetSMTPServer(), "");
    EXPECT_EQ(s.GetPOPServer(), "pop.example");
    EXPECT_FALSE(s.SetPOPServer(nullptr));
    EXPECT_EQ(s.GetPOPServer(), "");
    EXPECT_TRUE(s.SetPOPServer("pop2"));
    EXPECT_EQ(s.GetPOPServer(), "pop2");

    // Unlike the other text setters, this one ignores empty and null and keeps the entry it had.
    s.SetDIALUPPhonebookEntry("");
    EXPECT_EQ(s.GetDIALUPPhonebookEntry(), "Work");
    s.SetDIALUPPhonebookEntry(nullptr);
    EXPECT_EQ(s.GetDIALUPPhonebookEntry(), "Work");
    s.SetDIALUPPhonebookEntry("Home");
    EXPECT_EQ(s.GetDIALUPPhonebookEntry(), "Home");

    s.SetDIALUPUserName("u");
    s.SetDIALUPUserName("");
    EXPECT_EQ(s.GetDIALUPUserName(), "");
    s.SetPrinter("lp");
    s.SetPrinter(nullptr);
    EXPECT_EQ(s.GetPrinter(), "");

    using Setter = void (Settings::*)(const char*);
    using Getter = const std::string& (Settings::*)() const;
    // Only setters returning void fit this table, so the two server setters are tested above. The
    // phonebook entry is left out because it can't be cleared this way.
    const std::pair<Setter, Getter> clearing[] = {
        {&Settings::SetFaxList, &Settings::GetFaxList},
        {&Settings::SetRealName, &Settings::GetRealName},
        {&Settings::SetRealEmailAddress, &Settings::GetRealEmailAddress},
        {&Settings::SetPOPUserName, &Settings::GetPOPUserName},
        {&Settings::SetPOPPassword, &Settings::GetPOPPassword},
        {&Settings::SetSMTPUserName, &Settings::GetSMTPUserName},
        {&Settings::SetSMTPPassword, &Settings::GetSMTPPassword},
        {&Settings::SetDIALUPPassword, &Settings::GetDIALUPPassword},
        {&Settings::SetCurrentPrinter, &Settings::GetCurrentPrinter},
    };
    for (const auto& [set, get] : clearing) {
        (s.*set)("something");
        EXPECT_EQ((s.*get)(), "something");
        // A text beyond the field is cut to 259 bytes, whole characters only.
        (s.*set)((std::string(258, 'x') + "é").c_str());
        // 258 + 2 = 260 bytes, one too many, so the whole é goes.
        EXPECT_EQ((s.*get)(), std::string(258, 'x'));
        (s.*set)("");
        EXPECT_EQ((s.*get)(), "");
        (s.*set)("again");
        (s.*set)(nullptr);
        // The field was filled again first, so this shows that null itself clears it.
        EXPECT_EQ((s.*get)(), "");
    }
}

TEST(Settings, FilterLists) {
    TempHome home;
    Settings s;
    s.SetFilter(PrintList, 0, "From\tis\ta");
    s.SetFilter(PrintList, 1, "From\tis\tb");
    s.SetFilter(DontPrintList, 0, "Subject\tcontains\tc");
    EXPECT_EQ(s.GetFilterCount(PrintList), 2);
    EXPECT_EQ(s.GetFilterCount(DontPrintList), 1);
    // An assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_NE(s.GetFilter(PrintList, 1), nullptr);
    EXPECT_EQ(s.GetFilter(PrintList, 1)->Value, "b");
    // An index equal to the count is already past the end and gives null, as a negative one does.
    EXPECT_EQ(s.GetFilter(PrintList, 2), nullptr);
    EXPECT_EQ(s.GetFilter(PrintList, -1), nullptr);

    s.SetFilter(PrintList, 0, "To\tis\tz");
    EXPECT_EQ(s.GetFilter(PrintList, 0)->Field, "To");
    EXPECT_EQ(s.GetFilterCount(PrintList), 2);
    // Setting index 4 in a list of two grows it to five; the skipped entries 2 and 3 are blank.
    s.SetFilter(PrintList, 4, "x");
    EXPECT_EQ(s.GetFilterCount(PrintList), 5);
    EXPECT_EQ(s.GetFilter(PrintList, 3)->Text, "");
    // Indexes run from 0 to kMaxFilters - 1; a set outside that range changes nothing.
    s.SetFilter(PrintList, -1, "ignored");
    s.SetFilter(PrintList, Settings::kMaxFilters, "ignored");
    EXPECT_EQ(s.GetFilterCount(PrintList), 5);

    // A copy owns its lists.
    Settings copy = s;
    // Clearing is tried from both sides, first in the copy and then in the source, so shared
    // storage would show either way.
    copy.ClearFilters(PrintList);
    EXPECT_EQ(copy.GetFilterCount(PrintList), 0);
    EXPECT_EQ(s.GetFilterCount(PrintList), 5);
    s.ClearFilters(DontPrintList);
    EXPECT_EQ(s.GetFilterCount(DontPrintList), 0);
    EXPECT_EQ(copy.GetFilterCount(DontPrintList), 1);
}

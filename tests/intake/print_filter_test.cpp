/*
 * Checks the decision whether a message is printed, first with rules passed in directly, then with
 * rules saved in the settings. Mode 1 prints unless a rule matches and mode 0 prints only when one
 * does, so a single match turns the answer around. The table covers how the conditions compare
 * text; the last tests build a PrintFilter after the settings are saved, to see that it follows
 * the stored state.
 */
#include "app/retrieval/print_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/fax_list_entry.h"
#include "app/settings/settings.h"
#include "tests/support/temp_home.h"

namespace {

struct FilterCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    int mode;
    std::vector<std::string> rules;  // stored texts: field \t condition \t value
    std::string from;
    std::string subject;
    int expected;
};

std::vector<FilterEntry> Rules(const std::vector<std::string>& texts) {
    std::vector<FilterEntry> rules;
    for (const std::string& text : texts)
        rules.push_back(FilterEntry::FromText(text));
    return rules;
}

// An empty value depends on the condition: "starts with" matches any text, "includes" matches
// none, "is" matches only an empty field. Case folding differs too: "is" treats the UTF-8 bytes C3
// A9 and C3 89 as equal, while "includes" folds ASCII letters alone, so the same pair does not
// match there.
const FilterCase kCases[] = {
    {"NoRulesPrintAll", 1, {}, "a@example.org", "Hello", 1},
    {"NoRulesPrintOnly", 0, {}, "a@example.org", "Hello", 0},
    {"IncludesInvoiceAnyCase", 1, {"subject:\tincludes\tinvoice"}, "a@x", "Your INVOICE no. 5", 0},
    {"IncludesInvoiceOtherSubject", 1, {"subject:\tincludes\tinvoice"}, "a@x", "Receipt", 1},
    {"StartsWithJohnDisplayName", 0, {"from:\tstarts with\tjohn"}, "John Smith <js@example.org>", "Hi", 1},
    {"StartsWithJohnAddressFirst", 0, {"from:\tstarts with\tjohn"}, "<j.smith@example.org> John", "Hi", 0},
    {"StartsWithLongerThanField", 0, {"from:\tstarts with\tjohnny"}, "john", "Hi", 0},
    {"IsWholeField", 1, {"subject:\tis\thello"}, "a@x", "Hello", 0},
    {"IsNotPrefix", 1, {"subject:\tis\thello"}, "a@x", "Hello again", 1},
    {"IsFromWholeField", 0, {"from:\tis\tann@example.org"}, "ANN@example.org", "x", 1},
    {"IsFoldsBeyondAscii", 0, {"subject:\tis\tcaf\xC3\xA9"}, "a@x", "CAF\xC3\x89", 1},
    {"IncludesFoldsAsciiOnly", 0, {"subject:\tincludes\t\xC3\xA9t\xC3\xA9"}, "a@x", "\xC3\x89T\xC3\x89", 0},
    {"EmptyStartsWithMatchesAll", 0, {"subject:\tstarts with\t"}, "a@x", "anything", 1},
    {"EmptyIncludesMatchesNone", 0, {"subject:\tincludes\t"}, "a@x", "anything", 0},
    {"EmptyIsMatchesEmptyField", 0, {"from:\tis\t"}, "", "x", 1},
    {"EmptyIsNotOtherField", 0, {"from:\tis\t"}, "a@x", "x", 0},
    {"IncludesNeedsNonEmptyField", 0, {"from:\tincludes\ta"}, "", "a", 0},
    {"UnknownCondition", 0, {"subject:\tcontains\thello"}, "a@x", "hello", 0},
    {"UnknownField", 0, {"to:\tis\thello"}, "hello", "hello", 0},
    {"MissingParts", 0, {"subject:"}, "a@x", "", 0},
    {"WordsWithoutCase", 0, {"SUBJECT:\tStarts With\tURGENT"}, "a@x", "urgent: toner", 1},
    {"NoSubjectText", 0, {"subject:\tis\t(no subject)"}, "a@x", "(No Subject)", 1},
    {"OneOfSeveralMatches", 1, {"from:\tis\tnobody", "subject:\tincludes\tspam", "to:\tis\tx"}, "a@x",
     "cheap SPAM here", 0},
    {"SeveralMatchSameAnswer", 0, {"from:\tincludes\texample", "subject:\tstarts with\tre"}, "a@example.org",
     "Re: x", 1},
};

class PrintFilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PrintFilterTable, Decides) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(PrintFilter::ShouldPrint(c.from, c.subject, c.mode, Rules(c.rules)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintFilterTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

void StoreFilters(int mode, const std::vector<std::string>& rules) {
    Settings settings;
    settings.SetDefaultFilterPrint(mode);
    const int list = mode ? PrintList : DontPrintList;
    // Empties only the list that belongs to this mode, so a longer earlier list leaves no rules
    // behind and the other mode's list stays stored.
    settings.ClearFilters(list);
    for (std::size_t i = 0; i < rules.size(); ++i)
        settings.SetFilter(list, static_cast<int>(i), rules[i].c_str());
    settings.Save();
}

TEST(PrintFilter, ReadsTheStoredRulesAtEveryCall) {
    TempHome home;
    FaxListEntry entry;
    entry.SetFrom("Ann <ann@example.org>");
    entry.SetSubject("invoice 7");

    StoreFilters(1, {"subject:\tincludes\tinvoice"});
    EXPECT_EQ(PrintFilter().ShouldPrint(entry), 0);

    // The print list stays stored but is not in force in mode 0.
    StoreFilters(0, {"from:\tstarts with\tbob"});
    // The invoice rule stored before would match this subject and give 1; the 0 shows that only
    // the list of mode 0 was asked.
    EXPECT_EQ(PrintFilter().ShouldPrint(entry), 0);

    StoreFilters(0, {"from:\tstarts with\tbob", "from:\tincludes\tANN@"});
    EXPECT_EQ(PrintFilter().ShouldPrint(entry), 1);
}

TEST(PrintFilter, EmptyStoreMeansPrintAll) {
    TempHome home;
    FaxListEntry entry;
    entry.SetSubject("(No Subject)");
    // An empty store has to behave like mode 1 without rules, the first row of the table.
    EXPECT_EQ(PrintFilter().ShouldPrint(entry), 1);
}

}  // namespace

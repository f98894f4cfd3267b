// Hostile shapes of store: keys nested without end, and keys or values by
// the ten thousand.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <utility>

#include "platform/registry/registry.h"
#include "platform/registry/registry_format.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

using namespace platform;

namespace {

// levels names of length bytes each, joined by sep.
std::string Chain(std::size_t levels, std::size_t length, std::string_view sep = "/") {
    // Chain(3, 2) gives aa/bb/cc. The letters go round after z, so names recur further down the
    // path but never next to each other.
    std::string path;
    for (std::size_t i = 0; i < levels; ++i) {
        if (i > 0)
            path += sep;
        path += std::string(length, static_cast<char>('a' + i % 26));
    }
    return path;
}

// fits is the one answer that the path check, the tree and the reader must all give.
struct PathCase {
    const char* what;
    std::string path;
    bool fits;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }

class RegistryKeyPath : public testing::TestWithParam<PathCase> {};

// The same path goes through the size check, through a tree built by calls and through the parser.
// If one of them were laxer than the others, a tree could be made that its own text form does not
// give back.
TEST_P(RegistryKeyPath, ThatDoesNotFitIsRefusedWholeByTheTreeAndTheReader) {
    const PathCase& c = GetParam();
    EXPECT_EQ(RegistryKeyPathFits(c.path), c.fits);

    RegistryTree made;
    EXPECT_EQ(made.CreateKey(c.path), c.fits);
    EXPECT_EQ(made.SetString(c.path, "v", "1"), c.fits);
    EXPECT_EQ(made.KeyExists(c.path), c.fits);
    if (!c.fits) {
        EXPECT_EQ(made, RegistryTree()) << "not even the parents are made";
    }

    // The key's values go with it; the rest of the store is read.
    const std::string text = "[" + c.path + "]\ns v=1\nn w=2\n[Other]\ns x=y\n";
    std::size_t bad = 99;
    RegistryTree read = ParseRegistry(text, &bad);
    // Three lines are lost when the path does not fit: the key line and the two values under it,
    // which must not fall to the key before.
    EXPECT_EQ(bad, c.fits ? 0u : 3u);
    EXPECT_EQ(read.KeyExists(c.path), c.fits);
    EXPECT_EQ(read.FindValue(c.path, "w") != nullptr, c.fits);
    std::string x;
    // Asks in another letter case than written, since names match without regard to case.
    EXPECT_TRUE(read.GetString("other", "X", x));
    // A path that fits adds one top-level key beside Other, however deep it goes.
    EXPECT_EQ(read.Subkeys("").size(), c.fits ? 2u : 1u);
}

// Depth and name length are each tried at the limit and one past it. The half million levels make
// a path of 999999 bytes, 500000 letters and 499999 separators, which must be refused without a
// step that fails at such depth.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryKeyPath,
    testing::Values(PathCase{"as deep as allowed", Chain(kMaxRegistryKeyDepth, 1), true},
                    PathCase{"one level too deep", Chain(kMaxRegistryKeyDepth + 1, 1), false},
                    PathCase{"empty segments do not count", "/" + Chain(kMaxRegistryKeyDepth, 2, "//") + "/", true},
                    PathCase{"longest names", Chain(4, kMaxRegistryKeyNameLength), true},
                    PathCase{"a name one byte too long",
                             Chain(2, 3) + "/" + std::string(kMaxRegistryKeyNameLength + 1, 'n'), false},
                    PathCase{"half a million levels", Chain(500000, 1), false}),
    [](const testing::TestParamInfo<PathCase>& info) { return TestName(info.param.what); });

TEST(RegistryLimits, TheStoreRefusesAKeyThatDoesNotFitAndIsLeftUntouched) {
    TempHome home;
    // Gives the store a file with known content, so that a refused call which rewrites it would
    // show.
    ASSERT_TRUE(RegistrySetNumber(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvath\\Vellumo", "POPPort", 110));
    const std::string before = ReadFileBytes(RegistryStorePath(HKEY_LOCAL_MACHINE));
    for (const std::string& path : {Chain(kMaxRegistryKeyDepth + 1, 1),
                                    "SOFTWARE\\" + std::string(kMaxRegistryKeyNameLength + 1, 'k')}) {
        EXPECT_FALSE(RegistryCreateKey(HKEY_LOCAL_MACHINE, path));
        EXPECT_FALSE(RegistrySetString(HKEY_LOCAL_MACHINE, path, "s", "x"));
        EXPECT_FALSE(RegistrySetNumber(HKEY_LOCAL_MACHINE, path, "n", 1));
        EXPECT_FALSE(RegistrySetBytes(HKEY_LOCAL_MACHINE, path, "b", "x"));
        RegistryKey key;
        EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, path));
    }
    // The refusals must also leave no trace as a store problem: the path was at fault, not the
    // file.
    EXPECT_EQ(ReadFileBytes(RegistryStorePath(HKEY_LOCAL_MACHINE)), before);
    EXPECT_TRUE(RegistryProblem(HKEY_LOCAL_MACHINE).empty());
}

// tried_levels must reach at least the depth limit, or the loop ends before a refusal and the
// level count falls short.
struct ChainCase {
    const char* what;
    std::size_t name_length;
    std::size_t tried_levels;
};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.what; }

class RegistryChain : public testing::TestWithParam<ChainCase> {};

TEST_P(RegistryChain, BuiltAsDeepAsItGoesFormatsToASizeLinearInItsPath) {
    const ChainCase& c = GetParam();
    RegistryTree t;
    std::string path;
    std::size_t levels = 0;
    // Stops at the first refusal, so levels ends as the number of levels accepted and path as the
    // deepest one that was.
    for (; levels < c.tried_levels; ++levels) {
        const std::string deeper = Chain(levels + 1, c.name_length);
        // A value at every level: every key has lines of its own.
        if (!t.SetNumber(deeper, "v", static_cast<uint32_t>(levels)))
            break;
        path = deeper;
    }
    EXPECT_EQ(levels, kMaxRegistryKeyDepth);

    const std::string text = FormatRegistry(t);
    // The check line is left out of the sum, as it is there whatever the tree holds.
    const std::size_t check_line = text.find('\n') + 1;
    // Each key line repeats its path and its one value line is short, so the
    // depth limit is the factor between path and store.
    EXPECT_LE(text.size() - check_line, kMaxRegistryKeyDepth * (path.size() + 16));
    // The 16 spare bytes per level cover the brackets and newline of the key line (3) and "n v="
    // with its newline (5), which leaves room for a number of 8 digits.
    std::size_t bad = 99;
    EXPECT_EQ(ParseRegistry(text, &bad), t);
    EXPECT_EQ(bad, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryChain,
                         testing::Values(ChainCase{"ten thousand one-letter names", 1, 10000},
                                         ChainCase{"two hundred longest names", kMaxRegistryKeyNameLength, 200}),
                         [](const testing::TestParamInfo<ChainCase>& info) { return TestName(info.param.what); });

// The three functions let one test body serve keys and values alike. They are plain function
// pointers, so the lambdas given for them cannot capture anything.
struct SiblingCase {
    const char* what;
    std::string (*line)(int i);
    std::size_t (*count)(const RegistryTree& t);
    bool (*find)(const RegistryTree& t, const std::string& name);
    std::string last_name;  // in another case than written
};
void PrintTo(const SiblingCase& c, std::ostream* os) { *os << c.what; }

class RegistrySiblings : public testing::TestWithParam<SiblingCase> {};

constexpr int kSiblings = 40000;

// Counts name comparisons instead of measuring time, so the result does not depend on how fast the
// machine is.
TEST_P(RegistrySiblings, AreReadWithComparisonsGrowingAsNLogN) {
    const SiblingCase& c = GetParam();
    std::string text = "[K]\n";
    for (int i = 0; i < kSiblings; ++i)
        text += c.line(i);
    // The counter is a running total over the whole process, so only differences between two
    // readings mean anything.
    const std::size_t before = registry_testing::NameComparisons();
    std::size_t bad = 99;
    RegistryTree t = ParseRegistry(text, &bad);
    const std::size_t comparisons = registry_testing::NameComparisons() - before;
    RecordProperty("comparisons", std::to_string(comparisons));
    EXPECT_EQ(bad, 0u);

    // Each line finds its key and its name by halves, about log2 n
    // comparisons for each; a scan of the siblings would take n / 2.
    const double n = kSiblings;
    // log2 of 40000 is about 15.3, taken up to 16, so the bound is 4 * 40000 * 16 = 2560000.
    // Scanning half the siblings for each line would take some 800 million.
    EXPECT_LE(static_cast<double>(comparisons), 4 * n * std::ceil(std::log2(n)));

    EXPECT_EQ(c.count(t), static_cast<std::size_t>(kSiblings));
    const std::size_t lookup = registry_testing::NameComparisons();
    EXPECT_TRUE(c.find(t, c.last_name));
    // One lookup may take 64 comparisons by the same reckoning.
    EXPECT_LE(registry_testing::NameComparisons() - lookup, 4 * std::ceil(std::log2(n)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrySiblings,
    testing::Values(
        SiblingCase{"keys", [](int i) { return "[K/Key" + std::to_string(i) + "]\n"; },
                    [](const RegistryTree& t) { return t.Subkeys("K").size(); },
                    [](const RegistryTree& t, const std::string& name) { return t.KeyExists("k\\" + name); },
                    "KEY39999"},
        SiblingCase{"values", [](int i) { return "s Value" + std::to_string(i) + "=x\n"; },
                    [](const RegistryTree& t) { return t.Values("K").size(); },
                    [](const RegistryTree& t, const std::string& name) { return t.FindValue("k", name) != nullptr; },
                    "VALUE39999"}),
    [](const testing::TestParamInfo<SiblingCase>& info) { return TestName(info.param.what); });

// Enumeration order and lookup by name must agree after any change.
TEST(RegistryLimits, DeletesKeepLookupsAndTheOrderMade) {
    // Values and subkeys of K get the same names and the same changes, so one expected list serves
    // both. Deleting C and A leaves b, d, E, and the c set afterwards is new: it goes to the end
    // with its new spelling, giving b, d, E, c. Taking out A, the first, moves the place of every
    // entry after it, which a lookup must follow.
    RegistryTree t;
    for (const char* name : {"A", "b", "C", "d", "E"}) {
        t.SetString("K", name, name);
        t.SetString(std::string("K\\") + name, "me", name);
    }
    EXPECT_TRUE(t.DeleteValue("K", "c"));
    EXPECT_TRUE(t.DeleteKeyTree("k\\c"));
    EXPECT_TRUE(t.DeleteValue("K", "a"));
    EXPECT_TRUE(t.DeleteKeyTree("K\\A"));
    t.SetString("K", "c", "again");
    t.SetString("K\\c", "me", "again");

    const RegistryTree copy = t;
    // as_const makes both pointers the same type, which the braced list needs. The copy is checked
    // too, since it must answer just as the tree it was taken from.
    for (const RegistryTree* tree : {&std::as_const(t), &copy}) {
        std::vector<std::string> values;
        for (const RegistryValue& v : tree->Values("K"))
            values.push_back(v.name);
        EXPECT_EQ(values, (std::vector<std::string>{"b", "d", "E", "c"}));
        EXPECT_EQ(tree->Subkeys("K"), (std::vector<std::string>{"b", "d", "E", "c"}));
        // Each name is asked for in the other case than it was stored in, so the text found is
        // compared without regard to case as well.
        for (const char* name : {"B", "D", "e"}) {
            std::string text;
            EXPECT_TRUE(tree->GetString("K", name, text)) << name;
            EXPECT_TRUE(SameRegistryName(text, name)) << name;
            EXPECT_TRUE(tree->GetString(std::string("K\\") + name, "me", text)) << name;
            EXPECT_TRUE(SameRegistryName(text, name)) << name;
        }
        std::string text;
        EXPECT_TRUE(tree->GetString("K\\C", "me", text));
        EXPECT_EQ(text, "again");
        EXPECT_EQ(tree->FindValue("K", "a"), nullptr);
        EXPECT_FALSE(tree->KeyExists("K\\a"));
    }
}

}  // namespace

/*
 * Pins down how a RegistryTree looks up keys and values, tells value types apart, keeps their
 * order and deletes them. Each test builds its own tree, so none depends on what another wrote.
 * Data goes in through the setters or CreateKey and comes back through the typed getters,
 * FindValue and the listing calls, often under another spelling of the path, so name matching is
 * tested along the way.
 */
#include <gtest/gtest.h>

#include "platform/registry/registry_tree.h"

using platform::RegistryTree;
using platform::RegistryType;
using platform::RegistryValue;

namespace {

// Keeps the order of the input, so a test can check enumeration order without spelling out types
// and data.
std::vector<std::string> Names(const std::vector<RegistryValue>& values) {
    std::vector<std::string> names;
    for (const RegistryValue& v : values)
        names.push_back(v.name);
    return names;
}

}  // namespace

TEST(RegistryTree, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
    RegistryTree t;
    t.SetString("SOFTWARE\\Korvath\\Vellumo", "RealEMailAddress", "a@b.c");
    std::string text;
    ASSERT_TRUE(t.GetString("software\\KORVATH\\vellumo", "RealEmailAddress", text));
    EXPECT_EQ(text, "a@b.c");

    // Writing under another spelling replaces the value, not the name.
    t.SetString("Software\\Korvath\\Vellumo", "REALEMAILADDRESS", "x@y.z");
    std::vector<RegistryValue> values = t.Values("SOFTWARE\\Korvath\\Vellumo");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "RealEMailAddress");
    EXPECT_EQ(values[0].data, "x@y.z");
    // SOFTWARE, software and Software have all been used by now, yet the root, named by the empty
    // path, lists one subkey in its first spelling.
    EXPECT_EQ(t.Subkeys(""), std::vector<std::string>{"SOFTWARE"});
}

TEST(RegistryTree, OnlyAsciiLettersAreFolded) {
    RegistryTree t;
    t.SetNumber("K", "Ärger", 1);
    // Ä and ä lie outside ASCII and stay two different names, while the next lookup still finds K
    // through k.
    EXPECT_EQ(t.FindValue("K", "ärger"), nullptr);
    EXPECT_NE(t.FindValue("k", "Ärger"), nullptr);
}

TEST(RegistryTree, SlashAndBackslashBothSeparateAndEmptySegmentsVanish) {
    RegistryTree t;
    t.SetNumber("A/B\\C", "n", 7);
    uint32_t n = 0;
    // The leading separator, the doubled backslash and the trailing slash each give an empty
    // segment, so this path reads as a, b, c.
    EXPECT_TRUE(t.GetNumber("\\a\\\\b/c/", "N", n));
    EXPECT_EQ(n, 7u);
    EXPECT_TRUE(t.KeyExists("A"));
    EXPECT_TRUE(t.KeyExists("a/b"));
    // C sits under A\B; a path that skips the middle key must not find it.
    EXPECT_FALSE(t.KeyExists("A\\C"));
}

TEST(RegistryTree, GettersTellTypesApart) {
    RegistryTree t;
    t.SetString("K", "s", "1");
    t.SetNumber("K", "n", 1);
    // The explicit length of 2 keeps the zero byte; built from the literal alone, the string would
    // end after one byte.
    t.SetBytes("K", "b", std::string("\x01\0", 2));
    std::string text;
    uint32_t n = 0;
    // The text "1" is not converted to a number, and the number 1 is not converted to text.
    EXPECT_FALSE(t.GetNumber("K", "s", n));
    EXPECT_FALSE(t.GetString("K", "n", text));
    EXPECT_FALSE(t.GetString("K", "b", text));
    EXPECT_TRUE(t.GetBytes("K", "b", text));
    EXPECT_EQ(text, std::string("\x01\0", 2));
    // Setting a value of another type replaces it.
    t.SetNumber("K", "S", 5);
    EXPECT_TRUE(t.GetNumber("K", "s", n));
    EXPECT_EQ(n, 5u);
}

TEST(RegistryTree, EnumeratesValuesAndSubkeysInTheOrderMade) {
    RegistryTree t;
    t.SetString("K", "zeta", "1");
    t.SetString("K", "alpha", "2");
    t.SetString("K", "Mid", "3");
    t.CreateKey("K\\Second");
    t.CreateKey("K\\first");
    t.CreateKey("K\\Second\\Deep");
    EXPECT_EQ(Names(t.Values("k")), (std::vector<std::string>{"zeta", "alpha", "Mid"}));
    // Deep was made under Second, so it is no direct child of K and is not listed.
    EXPECT_EQ(t.Subkeys("K"), (std::vector<std::string>{"Second", "first"}));
    EXPECT_TRUE(t.Values("missing").empty());
    EXPECT_TRUE(t.Subkeys("missing").empty());
}

TEST(RegistryTree, CreateKeyReportsWhetherItWasNew) {
    RegistryTree t;
    EXPECT_TRUE(t.CreateKey("A\\B"));
    EXPECT_FALSE(t.CreateKey("a\\b"));
    // A came into being as the parent of A\B, so it is not new.
    EXPECT_FALSE(t.CreateKey("A"));
    EXPECT_TRUE(t.Values("A\\B").empty());
}

TEST(RegistryTree, DeleteValueRemovesOnlyThatValue) {
    RegistryTree t;
    t.SetString("K", "one", "1");
    t.SetString("K", "two", "2");
    EXPECT_TRUE(t.DeleteValue("k", "ONE"));
    EXPECT_FALSE(t.DeleteValue("K", "one"));
    EXPECT_FALSE(t.DeleteValue("missing", "two"));
    EXPECT_EQ(Names(t.Values("K")), std::vector<std::string>{"two"});
    // A key stays when values are deleted from it.
    EXPECT_TRUE(t.KeyExists("K"));
}

TEST(RegistryTree, DeleteKeyTreeTakesSubkeysAndValuesButNotSiblings) {
    RegistryTree t;
    t.SetString("SOFTWARE\\Korvath\\Vellumo", "FaxList", "/f");
    t.SetString("SOFTWARE\\Korvath\\Vellumo\\Sub", "x", "y");
    t.SetString("SOFTWARE\\Korvath\\Other", "keep", "me");
    EXPECT_TRUE(t.DeleteKeyTree("software\\korvath\\VELLUMO"));
    EXPECT_FALSE(t.KeyExists("SOFTWARE\\Korvath\\Vellumo"));
    EXPECT_FALSE(t.KeyExists("SOFTWARE\\Korvath\\Vellumo\\Sub"));
    EXPECT_NE(t.FindValue("SOFTWARE\\Korvath\\Other", "keep"), nullptr);
    EXPECT_FALSE(t.DeleteKeyTree("SOFTWARE\\Korvath\\Vellumo"));
    // An empty path and one made of separators alone both name the root, which is refused; the
    // last check shows that the tree is still there.
    EXPECT_FALSE(t.DeleteKeyTree(""));
    EXPECT_FALSE(t.DeleteKeyTree("\\/"));
    EXPECT_TRUE(t.KeyExists("SOFTWARE"));
}

/*
 * Tests Protect() and Unprotect(), which turn a password into a printable text beginning with
 * "v1:" and back, using a key file in the user's data folder. Protect() makes the key when it is
 * first needed, while Unprotect() only reads it. Protect() reports failure by an empty text,
 * Unprotect() by false and an emptied output. The key file is the state these calls share, so the
 * tests work in temporary homes where they can remove it, damage it or let several processes race
 * to create it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/protect/protect.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

using platform::Protect;
using platform::ProtectKeyPath;
using platform::ProtectKeyProblem;
using platform::Unprotect;
using namespace std::string_literals;

namespace {

mode_t ModeOf(const std::filesystem::path& p) {
    struct stat st;
    // 0 for a path that cannot be examined, which equals none of the modes expected below.
    return stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

TEST(Protect, EmptyStaysEmptyAndMakesNoKey) {
    TempHome home;
    EXPECT_EQ(Protect(""), "");
    // Filled beforehand to show that the output is cleared and not just left alone.
    std::string plain = "left over";
    EXPECT_TRUE(Unprotect("", plain));
    EXPECT_EQ(plain, "");
    EXPECT_FALSE(std::filesystem::exists(ProtectKeyPath()));
}

TEST(Protect, RoundTripsAnyBytesAsPrintableTextWithoutThePlainInIt) {
    TempHome home;
    // The s suffix keeps the full length; a plain literal turned into a std::string would end at
    // the zero byte in "nul\0inside".
    for (const std::string& pw : {"x"s, "hunter2"s, "Grüße 名前 ✓"s, "nul\0inside"s, std::string(259, 'p'),
                                  "v1:looks like a stored one"s, "\n\t\\="s}) {
        const std::string stored = Protect(pw);
        ASSERT_TRUE(stored.starts_with("v1:")) << stored;
        // Lets through neither spaces nor control characters. Bytes from 0x80 up fail as well: as
        // signed char they are negative, as unsigned they lie above 0x7F.
        for (char c : stored)
            EXPECT_TRUE(c > 0x20 && c < 0x7F) << stored;
        if (pw.size() >= 6) {  // a short one may turn up in base64 by chance
            EXPECT_EQ(stored.find(pw), std::string::npos);
        }
        std::string back;
        EXPECT_TRUE(Unprotect(stored, back));
        EXPECT_EQ(back, pw);
    }
}

TEST(Protect, EachProtectionUsesAFreshNonce) {
    TempHome home;
    // Equal results would reveal that two stored passwords are the same.
    EXPECT_NE(Protect("same"), Protect("same"));
}

TEST(Protect, TheKeyIsMadeOnceAndKeptPrivate) {
    TempHome home;
    EXPECT_EQ(ProtectKeyPath(), (home.Data() / "vellumo" / "key").string());
    const std::string stored = Protect("pw");
    const std::string key = ReadFileBytes(ProtectKeyPath());
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(ModeOf(ProtectKeyPath()), 0600u);
    EXPECT_EQ(ModeOf(home.Data() / "vellumo"), 0700u);
    // A second call must reuse the key; a new one would make the text stored before impossible to
    // open, which the last check would show.
    Protect("again");
    EXPECT_EQ(ReadFileBytes(ProtectKeyPath()), key);
    std::string plain;
    EXPECT_TRUE(Unprotect(stored, plain));
}

TEST(Protect, WithoutAnAbsoluteXdgDataHomeTheHomeShareFolderServes) {
    TempHome home;
    const char* old_home = std::getenv("HOME");
    // Copied, because setenv below may overwrite or free what getenv returned.
    const std::string saved = old_home ? old_home : "";
    setenv("HOME", home.Root().c_str(), 1);
    // A relative value counts as no value, so this gives the same path as the unset variable
    // below.
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(ProtectKeyPath(), (home.Root() / ".local" / "share" / "vellumo" / "key").string());
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(ProtectKeyPath(), (home.Root() / ".local" / "share" / "vellumo" / "key").string());
    if (old_home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(Protect, AnotherUsersKeyCannotOpenIt) {
    std::string stored;
    {
        TempHome first;
        stored = Protect("secret");
    }
    TempHome second;
    // Gives the second home a key, so that the refusal comes from the wrong key and not from a
    // missing one, which the next test covers.
    Protect("makes a key of its own");
    std::string plain = "x";
    EXPECT_FALSE(Unprotect(stored, plain));
    EXPECT_EQ(plain, "");
}

TEST(Protect, WithNoKeyNothingOpensAndNoKeyIsMade) {
    std::string stored;
    {
        TempHome first;
        stored = Protect("secret");
    }
    TempHome second;
    std::string plain;
    EXPECT_FALSE(Unprotect(stored, plain));
    // A key made at this point could not open the text anyway, as it was sealed with another.
    EXPECT_FALSE(std::filesystem::exists(ProtectKeyPath()));
}

TEST(Protect, ChangedCutOrForeignTextsAreRefused) {
    TempHome home;
    const std::string stored = Protect("secret");
    // Wrong or missing prefixes, bodies that are too short, cut or lengthened, stray white space
    // and characters foreign to base64. Four characters are one base64 group, so the cut text is
    // still well formed and must be refused for its content.
    std::vector<std::string> bad = {
        "secret", "v1:", "v1:AAAA", "v2:" + stored.substr(3), stored.substr(0, stored.size() - 4),
        stored + "AAAA", stored + "\n", " " + stored, "v1:" + std::string(100, '*'), stored.substr(0, 3) + "\xff\xfe",
    };
    // Every single changed character too.
    for (std::size_t i = 3; i < stored.size(); ++i) {
        std::string changed = stored;
        // Starts behind the three characters of "v1:". An 'A' becomes 'B' and anything else
        // becomes 'A', so each copy differs in exactly one place.
        changed[i] = changed[i] == 'A' ? 'B' : 'A';
        bad.push_back(changed);
    }
    for (const std::string& text : bad) {
        std::string plain = "x";
        EXPECT_FALSE(Unprotect(text, plain)) << text;
        EXPECT_EQ(plain, "");
    }
}

TEST(Protect, ADamagedKeyFileIsNeitherUsedNorReplaced) {
    TempHome home;
    WriteFileBytes(ProtectKeyPath(), "short");
    EXPECT_EQ(Protect("pw"), "");
    std::string plain;
    EXPECT_FALSE(Unprotect("v1:" + std::string(80, 'A'), plain));
    // Writing a new key over the file would shut out the texts sealed with the old one, even if
    // the user could restore it.
    EXPECT_EQ(ReadFileBytes(ProtectKeyPath()), "short");
}

struct KeyCase {
    // Free text with spaces. Test names may hold only letters, digits and underscores, so the
    // suite passes it through TestName().
    const char* what;
    std::function<void(const std::string& key)> make;
    const char* problem;  // after the file's name; empty when the key serves
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class KeyFile : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyFile, ItsProblemIsNamedAndItIsNeverReplaced) {
    TempHome home;
    std::filesystem::create_directories(home.Data() / "vellumo");
    GetParam().make(ProtectKeyPath());
    // For the short file this gives "password key file", the path, and then "is damaged (5 bytes,
    // not 32)". A key that serves gives an empty text.
    const std::string expected =
        *GetParam().problem ? "password key file " + ProtectKeyPath() + " " + GetParam().problem : "";
    EXPECT_EQ(ProtectKeyProblem(), expected);
    // A good key seals and a missing one is made on demand, so the refusal checked below applies
    // to neither.
    if (expected.empty() || expected.ends_with("is missing"))
        return;
    // A key that cannot serve seals nothing, and stays for the user to see.
    std::error_code ec;
    // Only a regular file is read back, since reading a fifo without a writer would block. The
    // check follows links, so the link to /dev/null does not count as regular either.
    const bool file = std::filesystem::is_regular_file(ProtectKeyPath(), ec);
    const std::string before = file ? ReadFileBytes(ProtectKeyPath()) : "";
    EXPECT_EQ(Protect("pw"), "");
    // Asked again to show that the failed Protect() did not change what is wrong with the file.
    EXPECT_EQ(ProtectKeyProblem(), expected);
    if (file) {
        EXPECT_EQ(ReadFileBytes(ProtectKeyPath()), before);
    }
}

// The size must match exactly: 0, 5 and 33 bytes are all refused against the 32 demanded. For a
// link the message names the link itself and not what it points to.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFile,
    testing::Values(
        KeyCase{"made by protect", [](const std::string&) { Protect("pw"); }, ""},
        KeyCase{"missing", [](const std::string&) {}, "is missing"},
        KeyCase{"short", [](const std::string& k) { WriteFileBytes(k, "short"); }, "is damaged (5 bytes, not 32)"},
        KeyCase{"long", [](const std::string& k) { WriteFileBytes(k, std::string(33, 'k')); },
                "is damaged (33 bytes, not 32)"},
        KeyCase{"empty", [](const std::string& k) { WriteFileBytes(k, ""); }, "is damaged (0 bytes, not 32)"},
        KeyCase{"a directory", [](const std::string& k) { std::filesystem::create_directory(k); }, "is a directory"},
        KeyCase{"a fifo", [](const std::string& k) { ASSERT_EQ(mkfifo(k.c_str(), 0600), 0); },
                "is not a regular file"},
        KeyCase{"a link", [](const std::string& k) { std::filesystem::create_symlink("/dev/null", k); },
                "is a symbolic link"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return TestName(info.param.what); });

TEST(Protect, ProcessesRacingForTheFirstKeyAllGetTheSameOne) {
    // A race goes wrong only now and then, so it is run eight times, each in a new home without a
    // key.
    for (int round = 0; round < 8; ++round) {
        TempHome home;
        constexpr int kKids = 4;
        int gate[2], out[2];
        ASSERT_EQ(pipe(gate), 0);
        ASSERT_EQ(pipe(out), 0);
        pid_t kids[kKids];
        for (int i = 0; i < kKids; ++i) {
            kids[i] = fork();
            ASSERT_GE(kids[i], 0);
            if (kids[i] == 0) {
                // Needed in every child: the read below ends only when no write end of the gate is
                // left open, its own copy included.
                close(gate[1]);
                // No byte is ever sent. The parent closes its write end after the last fork, and
                // the end of the pipe then releases the children at nearly the same moment.
                char c;
                (void)!read(gate[0], &c, 1);
                const std::string stored = Protect("pw" + std::to_string(i)) + "\n";
                // A pipe takes a write of up to PIPE_BUF bytes in one piece, so the short lines of
                // the children do not mix. _exit skips destructors, so no child cleans up the
                // shared home.
                _exit(write(out[1], stored.data(), stored.size()) == static_cast<ssize_t>(stored.size()) ? 0 : 1);
            }
        }
        close(gate[0]);
        close(gate[1]);
        // With this end open in the parent, the read loop below would never see the end of the
        // pipe.
        close(out[1]);
        // Waiting before reading works because four short lines fit into the pipe's buffer, so no
        // child blocks on its write.
        for (pid_t kid : kids) {
            int status = 0;
            ASSERT_EQ(waitpid(kid, &status, 0), kid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            all.append(buf, static_cast<std::size_t>(n));
        close(out[0]);

        int opened = 0;
        for (std::size_t pos = 0, end; (end = all.find('\n', pos)) != std::string::npos; pos = end + 1) {
            std::string plain;
            // Opens each text with the key that ended up on disk. A child that sealed with a key
            // of its own after losing the race would fail here.
            EXPECT_TRUE(Unprotect(all.substr(pos, end - pos), plain));
            EXPECT_TRUE(plain.starts_with("pw"));
            ++opened;
        }
        EXPECT_EQ(opened, kKids);
        // No temp files left beside the key.
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(home.Data() / "vellumo")) {
            (void)e;
            ++files;
        }
        EXPECT_EQ(files, 1);
    }
}

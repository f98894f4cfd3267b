/*
 * Checks the FileUtil helpers for names, folders, file access and opening against real files,
 * mostly in a TempHome of the test's own. Return values and the state of the disk are checked
 * separately, since a call can fail and still leave something behind. The running number behind
 * UniqueName is shared by the whole process, so a test that expects definite names sets it first.
 * Recorder stands in for the platform launcher, so the opening test starts no viewer.
 */
#include "app/core/file_util.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/shell/shell.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// UniqueName takes the next number without creating a file: the second call gives 001 although
// 000.txt was not written yet.
TEST(FileUtilUniqueName, CountsFromZeroSkipsExistingNamesAndGrowsPast999) {
    TempHome home;
    const std::string folder = home.Root().string();
    FileUtil::SetRunningNumberForTests(0);
    EXPECT_EQ(FileUtil::UniqueName(folder, "txt"), folder + "/000.txt");
    EXPECT_EQ(FileUtil::UniqueName(folder, "txt"), folder + "/001.txt");

    // A restart with 000.txt and 001.txt present goes on at 002.txt.
    WriteFileBytes(folder + "/000.txt", "a");
    WriteFileBytes(folder + "/001.txt", "b");
    FileUtil::SetRunningNumberForTests(0);
    EXPECT_EQ(FileUtil::UniqueName(folder, "txt"), folder + "/002.txt");

    // The number widens instead of wrapping: 999 is followed by 1000, not 000. The count also runs
    // on from txt to dat.
    FileUtil::SetRunningNumberForTests(999);
    EXPECT_EQ(FileUtil::UniqueName(folder, "txt"), folder + "/999.txt");
    EXPECT_EQ(FileUtil::UniqueName(folder, "dat"), folder + "/1000.dat");

    EXPECT_EQ(FileUtil::UniqueName("", "txt"), "");
    EXPECT_EQ(FileUtil::UniqueName(folder, ""), "");
}

// No file is written here, so a look at the disk cannot keep the names apart; the running number
// has to. One name given twice would leave 999 in the set instead of 1000.
TEST(FileUtilUniqueName, ThreadsNeverGetTheSameName) {
    TempHome home;
    const std::string folder = home.Root().string();
    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    // Sized in full before the threads start, so each thread appends to its own inner vector
    // without a lock.
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(FileUtil::UniqueName(folder, "txt"));
        });
    for (auto& th : threads)
        th.join();
    std::set<std::string> all;
    for (const auto& names : got)
        all.insert(names.begin(), names.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

// A dot in the last component marks it as a file name, so /A/B comes back whole and the dot in
// /A.B/C does not count. A bare b.txt has no slash to cut at and comes back unchanged.
TEST(FileUtilFolderOf, CutsAtTheLastSlashOnlyWhenTheLastComponentHasADot) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/A/b.txt", "/A"},
        {"/A/B", "/A/B"},
        {"/A.B/C", "/A.B/C"},
        {"/home/ann/.local/share/vellumo/messages", "/home/ann/.local/share/vellumo/messages"},
        {"/home/ann/.local/share/vellumo/messages/001.txt", "/home/ann/.local/share/vellumo/messages"},
        {"/b.txt", "/"},
        {"b.txt", "b.txt"},
        {"rel/dir/b.txt", "rel/dir"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileUtil::FolderOf(c.path), c.folder) << c.path;
}

// The bound comes from the largest 32-bit number, 4294967295: 244 bytes of folder plus 15 for
// slash and name make 259. The list's path field is 260 bytes wide, which leaves one for the NUL.
TEST(FileUtilMessagePaths, FitWhenTheLongestMessageNameFitsTheList) {
    // "/" + 10 digits + ".txt" after the folder: 259 bytes in all.
    EXPECT_TRUE(FileUtil::MessagePathsFit("/" + std::string(243, 'f')));
    EXPECT_FALSE(FileUtil::MessagePathsFit("/" + std::string(244, 'f')));
    EXPECT_EQ(("/" + std::string(243, 'f') + "/4294967295.txt").size(), FileUtil::kMaxPath);
}

// The cases share one root and run in order, so the second finds X/Y/Z already there and must
// still succeed. A last component without a dot is made as a folder too, as in /A.B/C.
TEST(FileUtilCreateFolders, MakesEachMissingFolderOfAnAbsolutePath) {
    TempHome home;
    const std::string root = home.Root().string();
    WriteFileBytes(root + "/plain", "x");
    const struct {
        std::string path;
        int result;
        std::vector<std::string> made;     // must exist afterwards
        std::vector<std::string> notMade;  // must not
    } cases[] = {
        {root + "/X/Y/Z/file.txt", 1, {root + "/X", root + "/X/Y", root + "/X/Y/Z"}, {root + "/X/Y/Z/file.txt"}},
        {root + "/X/Y/Z/again.txt", 1, {root + "/X/Y/Z"}, {}},
        {root + "/A.B/C", 1, {root + "/A.B/C"}, {}},
        {root + "/P//Q/r.txt", 1, {root + "/P/Q"}, {}},
        {root + "/NoDot/Folder", 1, {root + "/NoDot/Folder"}, {}},
        {root + "/plain/sub/f.txt", 0, {}, {root + "/plain/sub"}},
        {"relative/dir/f.txt", 0, {}, {"relative"}},
        {"", 0, {}, {}},
    };
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // A relative path that was wrongly accepted would be created under the working directory, so
    // the test moves to where its check for "relative" looks.
    ASSERT_EQ(chdir(root.c_str()), 0);
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtil::CreateFolders(c.path), c.result) << c.path;
        for (const auto& m : c.made)
            EXPECT_TRUE(fs::is_directory(m)) << c.path << ": " << m;
        for (const auto& m : c.notMade)
            EXPECT_FALSE(fs::exists(m)) << c.path << ": " << m;
    }
    // The working directory belongs to the whole process and must be put back. The loop uses
    // EXPECT, so a failed case still gets here.
    ASSERT_EQ(chdir(saved), 0);
}

TEST(FileUtilWholeFile, EmptyBlockCreatesNothing) {
    TempHome home;
    const std::string path = (home.Root() / "new" / "000.txt").string();
    EXPECT_EQ(FileUtil::WriteWholeFile(path, ""), 0);
    EXPECT_EQ(FileUtil::WriteWholeFile(path, nullptr, 5), 0);
    EXPECT_FALSE(fs::exists(home.Root() / "new"));
}

TEST(FileUtilWholeFile, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    TempHome home;
    const fs::path folder = home.Root() / "mail";
    const std::string path = (folder / "000.txt").string();
    const std::string first(70000, 'a');
    // The length is given because the constructor would otherwise stop at the NUL: 5 + 1 + 8 + 2
    // bytes make 16.
    const std::string second("short\0with NUL\r\n", 16);
    EXPECT_EQ(FileUtil::WriteWholeFile(path, first), 1);
    EXPECT_EQ(FileUtil::ReadWholeFile(path), first);
    EXPECT_EQ(FileUtil::WriteWholeFile(path, second), 1);
    EXPECT_EQ(FileUtil::ReadWholeFile(path), second);
    EXPECT_EQ(FileUtil::FileSize(path), 16u);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"000.txt"});
}

// By the dot rule of CreateFolders, README and LIST would become folders. The writers must make
// just the folders above and leave the last component to be the file.
TEST(FileUtilWholeFile, WritersMakeTheFoldersAboveAFileNameWithoutADot) {
    TempHome home;
    const fs::path folder = home.Root() / "new" / "deeper";
    const std::string whole = (folder / "README").string();
    const std::string at = (folder / "LIST").string();
    EXPECT_EQ(FileUtil::WriteWholeFile(whole, "text"), 1);
    EXPECT_EQ(FileUtil::WriteAt(at, "abc", 3, 0), 3u);
    EXPECT_TRUE(fs::is_regular_file(whole));
    EXPECT_TRUE(fs::is_regular_file(at));
    EXPECT_EQ(FileUtil::ReadWholeFile(whole), "text");
}

TEST(FileUtilWholeFile, FailedWriteLeavesNoTemporaryFile) {
    TempHome home;
    const fs::path folder = home.Root() / "mail";
    // A folder with something in it stands at the target path, so the text cannot take its place.
    fs::create_directories(folder / "000.txt" / "inside");
    EXPECT_EQ(FileUtil::WriteWholeFile((folder / "000.txt").string(), "text"), 0);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"000.txt"});
    EXPECT_TRUE(fs::is_directory(folder / "000.txt" / "inside"));
}

TEST(FileUtilWholeFile, ReadGivesNothingForMissingEmptyOrFolder) {
    TempHome home;
    WriteFileBytes(home.Root() / "empty", "");
    EXPECT_EQ(FileUtil::ReadWholeFile((home.Root() / "missing").string()), "");
    EXPECT_EQ(FileUtil::ReadWholeFile((home.Root() / "empty").string()), "");
    EXPECT_EQ(FileUtil::ReadWholeFile(home.Root().string()), "");
    EXPECT_EQ(FileUtil::ReadWholeFile(""), "");
}

TEST(FileUtilExists, FilesAndFoldersAndSizes) {
    TempHome home;
    WriteFileBytes(home.Root() / "f.txt", "12345");
    EXPECT_EQ(FileUtil::Exists((home.Root() / "f.txt").string()), 1);
    EXPECT_EQ(FileUtil::Exists(home.Root().string()), 1);
    EXPECT_EQ(FileUtil::Exists((home.Root() / "nope").string()), 0);
    EXPECT_EQ(FileUtil::Exists(""), 0);
    EXPECT_EQ(FileUtil::FileSize((home.Root() / "f.txt").string()), 5u);
    EXPECT_EQ(FileUtil::FileSize((home.Root() / "nope").string()), 0u);
    EXPECT_EQ(FileUtil::FileSize(home.Root().string()), 0u);
}

TEST(FileUtilAt, WritesAndReadsBlocksAtOffsets) {
    TempHome home;
    const std::string path = (home.Root() / "deep" / "er" / "f.bin").string();
    EXPECT_EQ(FileUtil::WriteAt(path, "abcd", 4, 10), 4u);
    EXPECT_EQ(ReadFileBytes(path), std::string(10, '\0') + "abcd");
    // Writes in place without cutting the file: it stays 14 bytes long, with XY, eight zeros, then
    // abcd.
    EXPECT_EQ(FileUtil::WriteAt(path, "XY", 2, 0), 2u);

    std::string block;
    EXPECT_EQ(FileUtil::ReadAt(path, 10, 4, block), 4u);
    EXPECT_EQ(block, "abcd");
    EXPECT_EQ(FileUtil::ReadAt(path, 0, 3, block), 3u);
    EXPECT_EQ(block, std::string("XY\0", 3));
    // Past the end: the zero-filled block, but nothing counted.
    EXPECT_EQ(FileUtil::ReadAt(path, 12, 4, block), 0u);
    // Bytes 12 to 15 are asked for and the file ends after byte 13. The count is 0 although two
    // real bytes arrived, so callers must go by the count, not the block.
    EXPECT_EQ(block.size(), 4u);
    EXPECT_EQ(block.substr(0, 2), "cd");
    EXPECT_EQ(block.substr(2), std::string(2, '\0'));
    // Missing file: nothing at all.
    EXPECT_EQ(FileUtil::ReadAt((home.Root() / "nope").string(), 0, 4, block), 0u);
    EXPECT_TRUE(block.empty());
}

// Installs a recording launcher for its own lifetime and puts the earlier one back at the end. The
// launcher holds a pointer to this object, so a Recorder must not be copied or moved while
// installed.
class Recorder {
public:
    explicit Recorder(int fileResult) : fileResult_(fileResult) {
        previous_ = platform::SetLauncher([this](const std::vector<std::string>& argv) {
            // Stored before the size is tested, so size 1 means the first start, which gets the
            // case's result; later ones get 0.
            opened.push_back(argv.at(1));
            return opened.size() == 1 ? fileResult_ : 0;
        });
    }
    ~Recorder() { platform::SetLauncher(std::move(previous_)); }
    std::vector<std::string> opened;

private:
    int fileResult_;
    platform::Launcher previous_;
};

// With run 0 the folder is opened at once; otherwise it is the fallback for a missing file or a
// failed start. The code is 33 either way, so it does not tell which of the two opened.
TEST(FileUtilOpen, OpensTheFileOrElseItsFolder) {
    TempHome home;
    const std::string folder = home.Root().string();
    const std::string file = folder + "/000.txt";
    WriteFileBytes(file, "x");
    const struct {
        std::string path;
        int run;
        int launcherResult;  // of the first start
        std::vector<std::string> opened;
        int code;
    } cases[] = {
        {file, 1, 0, {file}, 33},
        {file, 0, 0, {folder}, 33},
        {file, 1, 2 /* ENOENT: no viewer */, {file, folder}, 33},
        {folder + "/missing.txt", 1, 0, {folder}, 33},
        {"", 1, 0, {}, 0},
    };
    for (const auto& c : cases) {
        Recorder recorder(c.launcherResult);
        EXPECT_EQ(FileUtil::OpenFileOrFolder(c.path, c.run), c.code) << c.path << " run " << c.run;
        EXPECT_EQ(recorder.opened, c.opened) << c.path << " run " << c.run;
    }
}

TEST(FileUtilOpen, HelpPageSitsBesideTheProgram) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    // readlink adds no NUL, so the path is built from the returned length.
    fs::path program(std::string(exe, static_cast<std::size_t>(n)));
    EXPECT_EQ(FileUtil::HelpPagePath(), (program.parent_path() / "help.htm").string());
}

// Beside the program in the build tree; under share/vellumo once installed;
// beside the program again when neither is there.
TEST(FileUtilOpen, HelpPageBesideTheProgramOrWhereAnInstallPutsIt) {
    TempHome home;
    const fs::path prefix = home.Root() / "prefix";
    const fs::path bin = prefix / "bin";
    // The order of the steps matters: no page, then one under share, then a second beside the
    // program, which must win.
    fs::create_directories(bin);
    EXPECT_EQ(FileUtil::HelpPagePathFor(bin.string()), (bin / "help.htm").string());
    fs::create_directories(prefix / "share" / "vellumo");
    std::ofstream(prefix / "share" / "vellumo" / "help.htm") << "<html></html>";
    EXPECT_EQ(FileUtil::HelpPagePathFor(bin.string()), (prefix / "share" / "vellumo" / "help.htm").string());
    std::ofstream(bin / "help.htm") << "<html></html>";
    EXPECT_EQ(FileUtil::HelpPagePathFor(bin.string()), (bin / "help.htm").string());
}

}  // namespace

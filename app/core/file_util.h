#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Stateless file operations used all over the program; any thread may call
// them. A missing or empty path makes every operation do nothing and give
// its "nothing" result. Paths use "/"; only absolute paths get folders made.
class FileUtil {
public:
    // 1 when a file or folder of that name exists, else 0.
    static int Exists(const std::string& path);
    // Size in bytes of a file; 0 when missing or not a plain file.
    static uint64_t FileSize(const std::string& path);
    // The whole file; empty when it is missing, empty or cannot be read whole.
    static std::string ReadWholeFile(const std::string& path);
    // Makes the folders, then replaces the file as a whole: the bytes go to a
    // temporary file in the same folder, are flushed to disk and renamed over
    // the path, so the file is never seen half written. An empty block writes
    // nothing and creates nothing. 1 when the file holds the block, else 0
    // with errno saying why.
    static int WriteWholeFile(const std::string& path, std::string_view bytes);
    static int WriteWholeFile(const std::string& path, const void* bytes, std::size_t length);
    // The first half of WriteWholeFile: makes the folders and writes the
    // bytes, flushed to disk, to a new hidden temporary file beside path
    // (".NAME.tmp-PID-N"), named in temp. 1 on success; on failure nothing is
    // left behind and errno says why. An empty block makes an empty file.
    static int StageFile(const std::string& path, const void* bytes, std::size_t length, std::string& temp);
    // The second half: gives the staged file its name, unless a file of that
    // name exists already (then 0 with EEXIST and the staged file is gone),
    // and flushes the folder. 1 when the file is durable under its name.
    static int CommitStaged(const std::string& temp, const std::string& path);
    // Flushes the folder that holds path, so that a rename or a new file in
    // it survives a power cut. 1 on success; errno says why not.
    static int SyncFolderOf(const std::string& path);
    // buffer becomes length zero bytes filled from the offset; the result is
    // length when the whole block was read, else 0. When the file cannot be
    // opened the buffer is left empty.
    static std::size_t ReadAt(const std::string& path, uint64_t offset, std::size_t length, std::string& buffer);
    // Makes the folders, opens (creating) the file and writes the block at
    // the offset, flushed to disk; the count written, 0 on failure.
    static std::size_t WriteAt(const std::string& path, const void* bytes, std::size_t length, uint64_t offset);
    // The path itself when its last component has no dot; otherwise cut
    // before its last "/" ("/" for a name right under the root; unchanged
    // without a "/").
    static std::string FolderOf(const std::string& path);
    // The last component of a path (after its last "/"); the path itself
    // without a "/".
    static std::string NameOf(const std::string& path);
    // Creates every missing folder of FolderOf(path) from the root down; 1 when
    // that folder exists afterwards, else 0. Relative paths are never created.
    static int CreateFolders(const std::string& path);
    // "folder/NNN.ext" with the process-wide running number (at least three
    // digits), skipping names that exist; empty when folder or extension is.
    static std::string UniqueName(const std::string& folder, const std::string& extension);
    // A message's path must fit the list's 259 bytes whole: a cut one names
    // another file. True when every "NNN.txt" UniqueName can make in the
    // folder fits.
    static bool MessagePathsFit(const std::string& folder);
    static constexpr std::size_t kMaxPath = 259;
    // The longest running number (32 bits) and ".txt".
    static constexpr std::size_t kMaxMessageFileName = 10 + 4;
    // Opens with the desktop's default program; the shell's code (> 32 = ok).
    static int OpenWithShell(const std::string& path);
    // Opens the file when run is set; when not asked or that failed, opens
    // the folder that holds it. The last shell code.
    static int OpenFileOrFolder(const std::string& path, int run);
    // Opens the help page, help.htm.
    static void OpenHelpPage();
    // The page OpenHelpPage opens (HelpPagePathFor the program's folder).
    static std::string HelpPagePath();
    // help.htm beside the program, as in the build tree; else where an
    // install puts it, "<folder>/../share/vellumo/help.htm", when it is
    // there; else the one beside the program.
    static std::string HelpPagePathFor(const std::string& programFolder);
    // The folder of the running program's file; empty when unknown.
    static std::string ProgramFolder();

    // Tests only: sets the running number (it otherwise starts at 0 and is
    // never reset).
    static void SetRunningNumberForTests(unsigned value);
};

/*
 * The private home is made lazily. The first call to Home() creates the directory, redirects the
 * XDG variables into it and registers its removal, while later calls just return the shared
 * g_root. Folder() goes through Home(), so a target that asks for its folder first has the
 * environment redirected before the code under test can read it.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

namespace {

std::string g_root;

void RemoveHome() {
    if (g_root.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
}

}  // namespace

const std::string& Home() {
    static const bool made = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vellumo-fuzz-XXXXXX";
        // mkdtemp replaces the X's inside pattern itself, so g_root can take the final path only
        // after this call.
        if (!mkdtemp(pattern.data())) {
            std::perror("vellumo fuzz: no private home");
            std::abort();
        }
        g_root = pattern;
        // Exit handlers do not run on abort(), so a run stopped by Broken() leaves its home on
        // disk.
        std::atexit(RemoveHome);
        const char* vars[4][2] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                  {"XDG_RUNTIME_DIR", "runtime"}, {"XDG_CACHE_HOME", "cache"}};
        for (auto& [var, leaf] : vars) {
            const std::string dir = g_root + "/" + leaf;
            mkdir(dir.c_str(), 0700);
            setenv(var, dir.c_str(), 1);
        }
        return true;
    }();
    (void)made;
    return g_root;
}

std::string Folder(const std::string& name) {
    const std::string path = Home() + "/" + name;
    mkdir(path.c_str(), 0700);
    return path;
}

void EmptyFolder(const std::string& folder) {
    std::error_code ec;
    // With the error_code form, a folder that cannot be opened yields an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "vellumo fuzz: %s:%d: broken: %s\n", file, line, what);
    std::abort();
}

}  // namespace fuzz

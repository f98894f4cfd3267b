/*
 * Points the four XDG variables at folders under a fresh temporary root for the lifetime of a
 * TempHome, then puts the old values back and deletes the root. The file helpers read and write
 * whole files as raw bytes.
 */
#include "tests/support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The index ties each name to its entry in dirs, saved_ and had_, so all four must keep this
// order.
const char* const kVars[4] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
}

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vellumo-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    root_ = made ? std::filesystem::path(made) : std::filesystem::path(pattern);
    const std::filesystem::path dirs[4] = {Config(), Data(), Runtime(), Cache()};
    for (int i = 0; i < 4; ++i) {
        std::filesystem::create_directories(dirs[i]);
        if (const char* old = std::getenv(kVars[i])) {
            // Copied before setenv, which may invalidate the pointer; had_ tells a variable set to
            // empty from one not set.
            saved_[i] = old;
            had_[i] = true;
        }
        setenv(kVars[i], dirs[i].c_str(), 1);
    }
    chmod(Runtime().c_str(), 0700);
}

TempHome::~TempHome() {
    for (int i = 0; i < 4; ++i) {
        if (had_[i])
            setenv(kVars[i], saved_[i].c_str(), 1);
        else
            unsetenv(kVars[i]);
    }
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

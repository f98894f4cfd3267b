#pragma once
#include <filesystem>
#include <string>

// A private home for one test: fresh XDG config, data, runtime and cache folders,
// removed again at the end, so no test touches the user's real store.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Config() const { return root_ / "config"; }
    std::filesystem::path Data() const { return root_ / "data"; }
    std::filesystem::path Runtime() const { return root_ / "runtime"; }
    std::filesystem::path Cache() const { return root_ / "cache"; }

private:
    std::filesystem::path root_;
    std::string saved_[4];
    bool had_[4] = {false, false, false, false};
};

// Reads a whole file as bytes; empty when it is missing.
std::string ReadFileBytes(const std::filesystem::path& path);
// Writes bytes to a file, creating its folders.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

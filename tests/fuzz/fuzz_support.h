#pragma once
// What the fuzz targets share: a private home made once per process (the
// XDG folders point into it, so no target touches the user's files), empty
// folders inside it, and a check that stops the run on a broken promise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// The private home: $TMPDIR (or /tmp) /vellumo-fuzz-XXXXXX with config,
// data, runtime and cache folders, removed again when the process exits.
const std::string& Home();
// A folder of the home (mode 0700), made on first use.
std::string Folder(const std::string& name);
// Removes everything inside the folder, leaving it empty.
void EmptyFolder(const std::string& folder);
// Writes the bytes as the whole file.
void WriteFile(const std::string& path, std::string_view bytes);

// Aborts with the text when a promise of the code under test is broken.
[[noreturn]] void Broken(const char* what, const char* file, int line);

inline std::string_view Bytes(const uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::fuzz::Broken(#condition, __FILE__, __LINE__))

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

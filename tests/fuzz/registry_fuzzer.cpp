// A registry store file as it is read at every settings load, written out
// again and read back: the tree must come back the same and intact.
#include <string>

#include "platform/registry/registry_format.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::Bytes(data, size);
    const platform::RegistryCheck check = platform::CheckRegistryText(text);
    FUZZ_CHECK(check == platform::RegistryCheck::Intact || check == platform::RegistryCheck::Legacy ||
               check == platform::RegistryCheck::Damaged);
    std::size_t bad = 0;
    const platform::RegistryTree tree = platform::ParseRegistry(text, &bad);

    const std::string written = platform::FormatRegistry(tree);
    FUZZ_CHECK(platform::CheckRegistryText(written) == platform::RegistryCheck::Intact);
    std::size_t badAgain = 1;
    const platform::RegistryTree again = platform::ParseRegistry(written, &badAgain);
    FUZZ_CHECK(badAgain == 0);
    FUZZ_CHECK(again == tree);
    FUZZ_CHECK(platform::FormatRegistry(again) == written);
    return 0;
}

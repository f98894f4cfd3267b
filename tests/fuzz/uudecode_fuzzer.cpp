// A body searched for a uuencoded block, as decoding does with parts of an
// unknown or binary transfer encoding.
#include "app/retrieval/uudecode.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::Bytes(data, size);
    const UudecodedBlock block = DecodeUuencodedBlock(body);
    if (!block.found)
        FUZZ_CHECK(block.bytes.empty() && block.name.empty());
    else
        FUZZ_CHECK(!block.name.empty());
    FUZZ_CHECK(block.name.size() <= 259);
    // Four characters give at most three bytes.
    FUZZ_CHECK(block.bytes.size() <= size * 3 / 4 + 3);
    return 0;
}

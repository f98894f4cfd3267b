// A "winmail.dat" container as decoding unpacks it: read from a file, and
// the same bytes from memory, which must agree.
#include <string>

#include "app/retrieval/tnef_reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::Folder("tnef") + "/winmail.dat";
    const std::string bytes(fuzz::Bytes(data, size));
    fuzz::WriteFile(path, bytes);

    TnefReader fromFile(path);
    const int fileResult = fromFile.ParseFile();
    TnefReader fromMemory(std::string{});
    const int memoryResult = fromMemory.ParseBytes(bytes);

    FUZZ_CHECK(fileResult == 0 || fileResult == 1);
    FUZZ_CHECK(fileResult == memoryResult);
    FUZZ_CHECK(fromFile.GetCount() == fromMemory.GetCount());
    std::size_t total = 0;
    for (int i = 0; i < fromFile.GetCount(); ++i) {
        TnefAttachment a, b;
        FUZZ_CHECK(fromFile.GetAttachment(i, a) == 1 && fromMemory.GetAttachment(i, b) == 1);
        FUZZ_CHECK(a.name == b.name && a.data == b.data);
        FUZZ_CHECK(a.data.size() == a.length);
        FUZZ_CHECK(a.name.find('\0') == std::string::npos);
        total += a.data.size();
    }
    // Every entry is a piece of the input.
    FUZZ_CHECK(total <= size);
    TnefAttachment past;
    FUZZ_CHECK(fromFile.GetAttachment(fromFile.GetCount(), past) == 0);
    FUZZ_CHECK(fromFile.GetAttachment(-1, past) == 0);
    return 0;
}

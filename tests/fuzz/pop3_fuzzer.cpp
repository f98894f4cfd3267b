// The POP3 client reading whatever a server sends. The input's first line
// names the commands to give, one letter each (O open, U user, P pass,
// S stat, L list, T top, R retr, D dele, N noop, X rset, Q quit) and, as a
// digit, the size of the pieces the bytes come in (2^digit); the rest is
// the server's output. A first line without a letter gives every command.
#include <memory>
#include <string>

#include "libs/internet/pop_client.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_transport.h"

namespace {

constexpr std::string_view kAll = "OUPSLTRDNXRTQ";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::Bytes(data, size);
    const std::size_t lf = input.find('\n');
    std::string_view script = lf == std::string_view::npos ? std::string_view() : input.substr(0, std::min<std::size_t>(lf, 64));
    auto source = std::make_shared<ReplayTransport::Source>();
    source->bytes = std::string(lf == std::string_view::npos ? input : input.substr(lf + 1));

    std::size_t piece = 4096;
    bool letters = false;
    for (char c : script) {
        if (c >= '0' && c <= '9')
            piece = std::size_t{1} << (c - '0');
        letters = letters || (c >= 'A' && c <= 'Z');
    }
    if (!letters)
        script = kAll;

    CPopClient client(std::make_unique<ReplayTransport>(source, piece));
    client.SetMaxLineLength(512);
    client.SetMaxDataSize(1 << 20);
    int message = 1;
    for (char c : script) {
        int code = -1;
        switch (c) {
        case 'O': code = client.Open("pop.example.org", 110); break;
        case 'U': code = client.User("user"); break;
        case 'P': code = client.Pass("pass"); break;
        case 'S':
            code = client.Stat();
            FUZZ_CHECK(client.MessageCount() >= 0);
            break;
        case 'L': code = client.List(message); break;
        case 'T': code = client.Top(message, 0); break;
        case 'R': code = client.Retr(message++); break;
        case 'D': code = client.Dele(message); break;
        case 'N': code = client.Noop(); break;
        case 'X': code = client.Rset(); break;
        case 'Q': code = client.Quit(); break;
        default: continue;
        }
        FUZZ_CHECK(code == 0 || code == '+' || code == '-');
        FUZZ_CHECK(code == client.ReplyCode());
        if (code != 0)
            FUZZ_CHECK(!client.SingleLineResponse().empty() && client.SingleLineResponse()[0] == code);
        // A reply that broke off leaves no data behind.
        if (code == 0 && (c == 'T' || c == 'R'))
            FUZZ_CHECK(client.MultiLineResponse().empty());
        FUZZ_CHECK(client.MultiLineResponse().size() <= source->bytes.size());
        FUZZ_CHECK(client.SingleLineResponse().find('\n') == std::string::npos);
    }
    return 0;
}

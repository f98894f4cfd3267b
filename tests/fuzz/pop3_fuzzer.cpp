// The POP3 client reading whatever a server sends, as client_script.h
// reads it. The commands, one letter each (O open, U user, P pass,
// S stat, L list, T top, R retr, D dele, N noop, X rset, Q quit).
#include <memory>
#include <string>

#include "libs/internet/pop_client.h"
#include "tests/fuzz/client_script.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_transport.h"

namespace {

constexpr std::string_view kAll = "OUPSLTRDNXRTQ";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::ClientScript input = fuzz::ReadClientScript(fuzz::Bytes(data, size), kAll);
    const auto& source = input.server;
    const std::size_t piece = input.piece;
    const std::string_view script = input.commands;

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

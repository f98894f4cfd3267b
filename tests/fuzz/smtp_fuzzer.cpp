// The SMTP client reading whatever a server sends. The input's first line
// names the commands to give, one letter each (O open, H helo, E ehlo,
// M mail, R rcpt, D data, S the message, X rset, N noop, Q quit) and, as a
// digit, the size of the pieces the bytes come in (2^digit); the rest is
// the server's output. A first line without a letter gives every command.
#include <algorithm>
#include <memory>
#include <string>

#include "libs/internet/smtp_client.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_transport.h"

namespace {

constexpr std::string_view kAll = "OEHMRRDSXNQ";
constexpr std::string_view kMessage = "From: a@example.org\r\nTo: b@example.org\r\nSubject: x\r\n\r\n.dot\r\nbody\n";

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

    const std::size_t lineEnds = static_cast<std::size_t>(std::count(source->bytes.begin(), source->bytes.end(), '\n'));
    CSmtpClient client(std::make_unique<ReplayTransport>(source, piece));
    client.SetMaxLineLength(512);
    for (char c : script) {
        int code = -1;
        switch (c) {
        case 'O': code = client.Open("smtp.example.org", 25); break;
        case 'H': code = client.Helo("station.example.org"); break;
        case 'E': code = client.Ehlo("station.example.org"); break;
        case 'M': code = client.Mail("Ann <ann@example.org>"); break;
        case 'R': code = client.Rcpt("bob@example.org"); break;
        case 'D': code = client.Data(); break;
        case 'S': code = client.SendData(std::string(kMessage)); break;
        case 'X': code = client.Rset(); break;
        case 'N': code = client.Noop(); break;
        case 'Q': code = client.Quit(); break;
        default: continue;
        }
        FUZZ_CHECK(code == client.ReplyCode());
        FUZZ_CHECK(code == 0 || (code >= 0 && code <= 999));
        if (code != 0)
            FUZZ_CHECK(client.Response().size() >= 3);
        // Lines are joined by CRLF whatever ended them.
        FUZZ_CHECK(client.Response().size() <= source->bytes.size() + lineEnds);
    }
    return 0;
}

// The SMTP client reading whatever a server sends, as client_script.h
// reads it. The commands, one letter each (O open, H helo, E ehlo,
// M mail, R rcpt, D data, S the message, X rset, N noop, Q quit).
#include <algorithm>
#include <memory>
#include <string>

#include "libs/internet/smtp_client.h"
#include "tests/fuzz/client_script.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/memory_transport.h"

namespace {

constexpr std::string_view kAll = "OEHMRRDSXNQ";
constexpr std::string_view kMessage = "From: a@example.org\r\nTo: b@example.org\r\nSubject: x\r\n\r\n.dot\r\nbody\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::ClientScript input = fuzz::ReadClientScript(fuzz::Bytes(data, size), kAll);
    const auto& source = input.server;
    const std::size_t piece = input.piece;
    const std::string_view script = input.commands;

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

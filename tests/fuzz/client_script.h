#pragma once
// The input of the mail client targets: its first line names the commands
// to give, one letter each, and, as a digit, the size of the pieces the
// server's bytes come in (2^digit); the rest is the server's output. A first
// line without a letter gives every command.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/memory_transport.h"

namespace fuzz {

struct ClientScript {
    std::string_view commands;
    std::shared_ptr<ReplayTransport::Source> server;
    std::size_t piece = 4096;
};

inline ClientScript ReadClientScript(std::string_view input, std::string_view allCommands) {
    ClientScript script;
    const std::size_t lf = input.find('\n');
    std::string_view first = lf == std::string_view::npos ? std::string_view() : input.substr(0, std::min<std::size_t>(lf, 64));
    script.server = std::make_shared<ReplayTransport::Source>();
    script.server->bytes = std::string(lf == std::string_view::npos ? input : input.substr(lf + 1));
    bool letters = false;
    for (char c : first) {
        if (c >= '0' && c <= '9')
            script.piece = std::size_t{1} << (c - '0');
        letters = letters || (c >= 'A' && c <= 'Z');
    }
    script.commands = letters ? first : allCommands;
    return script;
}

}  // namespace fuzz

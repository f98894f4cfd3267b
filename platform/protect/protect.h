#pragma once
#include <string>
#include <string_view>

namespace platform {

// Per-user protection of passwords: libsodium secretbox with a 32-byte key of
// this user, made on first use in $XDG_DATA_HOME/vellumo/key (mode 0600;
// $HOME/.local/share when XDG_DATA_HOME is not set). The protected form is
// text: "v1:" and the base64 of nonce and sealed box.

// Empty in, empty out. Also empty when no key could be had: the caller must
// then not store anything for a non-empty plain text.
std::string Protect(std::string_view plain);

// False (plain cleared) when stored was not made by Protect with this user's
// key: wrong key, changed, cut or garbage. An empty stored gives an empty
// plain and true.
bool Unprotect(std::string_view stored, std::string& plain);

// Where the key lives.
std::string ProtectKeyPath();

// Why the key file cannot open stored passwords: empty when it is a readable
// file of the right size, else one line naming the file and the reason
// ("... is missing", "... is damaged (5 bytes, not 32)", "... is a directory",
// "... cannot be read: <reason>"). Missing counts: a new key would open
// nothing stored before.
std::string ProtectKeyProblem();

}  // namespace platform

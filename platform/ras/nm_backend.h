#pragma once
#include <memory>

#include "platform/ras/backend.h"

namespace platform::ras {

// The remote access service on NetworkManager, driven through nmcli: the
// phone book is the connection profiles of dial types, dialling brings one
// up (its password handed over in a passwd-file of mode 0600, never on a
// command line), hanging up brings it down.
std::unique_ptr<Backend> MakeNetworkManagerBackend();

}  // namespace platform::ras

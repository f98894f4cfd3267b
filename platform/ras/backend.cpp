#include "platform/ras/backend.h"

#include <cstdlib>
#include <cstring>

#include "platform/ras/fake_backend.h"
#include "platform/ras/nm_backend.h"

namespace platform::ras {

std::shared_ptr<Backend> CurrentBackend() {
    // One NetworkManager backend per process (per module): it keeps the
    // handles it gave out.
    static const std::shared_ptr<Backend> network_manager = MakeNetworkManagerBackend();
    const char* choice = std::getenv(kBackendVariable);
    if (choice != nullptr && std::strncmp(choice, "fake:", 5) == 0 && choice[5] != '\0')
        return MakeFakeBackend(choice + 5);
    return network_manager;
}

}  // namespace platform::ras

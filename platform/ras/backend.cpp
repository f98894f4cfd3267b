/*
 * Hands out the backend to work with: one shared NetworkManager backend, unless a factory set at
 * run time supplies another.
 */
#include "platform/ras/backend.h"

#include <mutex>

#include "platform/ras/nm_backend.h"

namespace platform::ras {
namespace {

std::mutex& FactoryMutex() {
    static std::mutex m;
    return m;
}
BackendFactory& Factory() {
    static BackendFactory f;
    return f;
}

}  // namespace

std::shared_ptr<Backend> CurrentBackend() {
    // One per process (per module): it keeps the handles it gave out.
    static const std::shared_ptr<Backend> network_manager = MakeNetworkManagerBackend();
    BackendFactory factory;
    {
        std::lock_guard<std::mutex> lock(FactoryMutex());
        // Copied under the lock but called outside it, so that a factory may call
        // SetBackendFactory without deadlocking.
        factory = Factory();
    }
    if (factory)
        if (std::shared_ptr<Backend> replaced = factory())
            return replaced;
    return network_manager;
}

void SetBackendFactory(BackendFactory factory) {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    Factory() = std::move(factory);
}

}  // namespace platform::ras

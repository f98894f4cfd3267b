#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ras/ras.h"

namespace platform::ras {

// One active connection as a backend sees it.
struct ActiveConnection {
    HRASCONN Handle = 0;
    std::string Entry;
    std::string DeviceType;
    std::string DeviceName;
};

// What stands behind the service calls of ras.h. Results are the service's
// codes (0 or ERROR_...).
class Backend {
public:
    virtual ~Backend() = default;

    virtual bool Installed() = 0;
    virtual uint32_t Dial(const std::string& entry, const std::string& user,
                          const std::string& password, HRASCONN* handle) = 0;
    virtual uint32_t HangUp(HRASCONN handle) = 0;
    virtual uint32_t ListEntries(std::vector<std::string>& names) = 0;
    virtual uint32_t ListConnections(std::vector<ActiveConnection>& connections) = 0;
    // 0 with the state while the connection exists, ERROR_INVALID_HANDLE after.
    virtual uint32_t ConnectionState(HRASCONN handle, uint32_t& state) = 0;

    virtual int64_t NowMs() = 0;
    virtual void SleepMs(int64_t ms) = 0;
};

// The backend of this process (of this module, for the dial-up library):
// NetworkManager, unless a test put another in its place.
std::shared_ptr<Backend> CurrentBackend();

// For tests: asked on every call of CurrentBackend; what it gives (when not
// null) stands in for NetworkManager. An empty function removes it.
using BackendFactory = std::function<std::shared_ptr<Backend>()>;
void SetBackendFactory(BackendFactory factory);

}  // namespace platform::ras

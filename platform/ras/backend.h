#pragma once
#include <cstdint>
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

// The environment variable that selects a backend: "fake:PATH" picks the
// fake of fake_backend.h on the state file PATH; anything else (or nothing)
// picks NetworkManager.
inline constexpr const char* kBackendVariable = "VELLUMO_RAS_BACKEND";

// Looked up on every call, so that each test can name its own state file.
std::shared_ptr<Backend> CurrentBackend();

}  // namespace platform::ras

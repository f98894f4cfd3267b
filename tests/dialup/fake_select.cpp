// Puts the fake service in place of NetworkManager, in the test program and
// in the test dial-up module alike, whenever a test names its state file.
#include <cstdlib>

#include "platform/ras/backend.h"
#include "tests/dialup/fake_backend.h"

namespace {

const bool kFakeSelected = [] {
    platform::ras::SetBackendFactory([]() -> std::shared_ptr<platform::ras::Backend> {
        const char* state = std::getenv(platform::ras::kFakeStateVariable);
        if (state == nullptr || *state == '\0')
            return nullptr;
        return platform::ras::MakeFakeBackend(state);
    });
    return true;
}();

}  // namespace

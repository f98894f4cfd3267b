/*
 * Gives the dial-up tests a fake service kept in a state file, and access to the library through
 * its factory. An environment variable names the state file, and Edit loads it, changes it and
 * writes it back whole. Objects from Make must be destroyed before their DialupModule, which
 * closes the library.
 */
#include "tests/dialup/dialup_test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

using platform::ras::FakeState;

FakeService::FakeService() : state_(home_.Root() / "ras-state") {
    Write(FakeState());
    setenv(platform::ras::kFakeStateVariable, state_.c_str(), 1);
}

FakeService::~FakeService() {
    unsetenv(platform::ras::kFakeStateVariable);
}

FakeState FakeService::Read() const {
    FakeState state;
    EXPECT_TRUE(FakeState::Load(state_, state));
    return state;
}

void FakeService::Write(const FakeState& state) const {
    EXPECT_TRUE(state.Save(state_));
}

void FakeService::Edit(const std::function<void(FakeState&)>& edit) const {
    FakeState state = Read();
    edit(state);
    Write(state);
}

DialupModule::DialupModule(const char* path) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr)
        create_ = reinterpret_cast<CreateDialupFunction>(dlsym(handle_, kDialupFactoryName));
}

DialupModule::~DialupModule() {
    if (handle_ != nullptr)
        dlclose(handle_);
}

std::unique_ptr<Dialup> DialupModule::Make(int32_t direct) const {
    std::unique_ptr<Dialup> object(create_ != nullptr ? create_() : nullptr);
    if (object)
        object->Init(direct);
    return object;
}

bool IsLoaded(const std::filesystem::path& path) {
    // RTLD_NOLOAD gives a handle only if the library is already loaded. That handle counts as a
    // reference, so it must be closed again.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

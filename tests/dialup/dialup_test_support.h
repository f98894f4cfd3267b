#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "libs/dialup/dialup.h"
#include "tests/dialup/fake_backend.h"
#include "tests/support/temp_home.h"

// A private home with the fake remote access service selected for this
// process; its state lives in a file the test reads and changes.
class FakeService {
public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    platform::ras::FakeState Read() const;
    void Write(const platform::ras::FakeState& state) const;
    void Edit(const std::function<void(platform::ras::FakeState&)>& edit) const;

    const std::filesystem::path& StatePath() const { return state_; }
    const TempHome& Home() const { return home_; }

private:
    TempHome home_;
    std::filesystem::path state_;
};

// The built dial-up library, loaded for the length of a test.
class DialupModule {
public:
    explicit DialupModule(const char* path = DIALUP_MODULE);
    ~DialupModule();
    DialupModule(const DialupModule&) = delete;
    DialupModule& operator=(const DialupModule&) = delete;

    bool Loaded() const { return create_ != nullptr; }
    // A new object after Init(direct).
    std::unique_ptr<Dialup> Make(int32_t direct) const;

private:
    void* handle_ = nullptr;
    CreateDialupFunction create_ = nullptr;
};

// True while the library file at path is loaded in this process.
bool IsLoaded(const std::filesystem::path& path);

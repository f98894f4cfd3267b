#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ras/backend.h"

namespace platform::ras {

// Names the fake's state file for every backend selection of a test build
// (this process and the test dial-up module it loads).
inline constexpr const char* kFakeStateVariable = "VELLUMO_TEST_RAS_STATE";

// A remote access service for tests. Its whole state lives in a small text
// file, so that the dial-up library, a module loaded at run time with its
// own copy of this code, and the test that checks it share one service.
struct FakeConnection {
    HRASCONN Handle = 0;
    std::string Entry;
    // "up", "dialling" (a dial that failed half-way and was not hung up) or
    // "closing" (hung up, still being torn down).
    std::string State = "up";
    // For "closing": status queries it still answers before it is gone.
    int PollsLeft = 0;
};

struct FakeState {
    bool Installed = true;
    // Status queries a hung-up connection answers before it is gone; -1: never.
    int TeardownPolls = 0;
    // Results of the next dials, first first; a dial past the end succeeds.
    std::deque<uint32_t> DialResults;
    std::vector<std::string> Entries;
    std::vector<FakeConnection> Connections;
    HRASCONN NextHandle = 1;
    int64_t ClockMs = 0;  // advanced only by sleeps
    int SleepScale = 1;   // a sleep of n ms advances the clock by n * SleepScale

    // Calls counted.
    int InstalledChecks = 0;
    int Dials = 0;
    int HangUps = 0;
    int StatusPolls = 0;
    int EntryEnums = 0;
    int ConnectionEnums = 0;
    int Sleeps = 0;

    // What the last dial was given.
    std::string LastEntry;
    std::string LastUser;
    std::string LastPassword;

    // The connection with this handle, or null.
    FakeConnection* Find(HRASCONN handle);
    // Adds a connection that is up (made by someone else) and returns its handle.
    HRASCONN AddConnection(const std::string& entry);

    // One line per fact: "key value", texts to the end of the line.
    std::string ToText() const;
    // Unknown lines are skipped; false when a known line is damaged.
    static bool FromText(const std::string& text, FakeState& state);

    // Atomic: a temp file next to it renamed over it.
    bool Save(const std::filesystem::path& path) const;
    static bool Load(const std::filesystem::path& path, FakeState& state);
};

// The backend on a state file; every call reads, changes and writes the file
// under a lock.
std::unique_ptr<Backend> MakeFakeBackend(const std::filesystem::path& state_file);

}  // namespace platform::ras

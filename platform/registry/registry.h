#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_tree.h"

namespace platform {

// Our stand-in for the system registry: one text file per root,
// $XDG_CONFIG_HOME/vellumo/machine.reg and .../user.reg ($HOME/.config when
// XDG_CONFIG_HOME is not set).
enum class RegistryRoot { LocalMachine, CurrentUser };
inline constexpr RegistryRoot HKEY_LOCAL_MACHINE = RegistryRoot::LocalMachine;
inline constexpr RegistryRoot HKEY_CURRENT_USER = RegistryRoot::CurrentUser;

std::filesystem::path RegistryStorePath(RegistryRoot root);

// One read of the whole store, without the lock (writers replace the file by
// rename, so a reader sees the old or the new content). A missing or
// unreadable store reads as empty; a damaged one as far as it goes, damaged
// lines skipped. problem, when given, gets RegistryProblem's line for this
// read.
RegistryTree ReadRegistry(RegistryRoot root, std::string* problem = nullptr);

// Empty when the store could be read whole, or is missing (the first run).
// Otherwise one line naming the file and why: "... is damaged (cut or changed
// outside Vellumo)", "... is a directory", "... cannot be read: <reason>".
std::string RegistryProblem(RegistryRoot root);

// Runs edit on the current content and writes the result back, all under the
// store's lock: many changes make one read-modify-write. The new content goes
// to a temp file next to the store, is synced and renamed over the store.
// Nothing is written when edit changes nothing. False when the store could
// not be read whole (RegistryProblem says why) or written; the store is then
// as it was. A damaged store is kept for the user to look at, never replaced
// by the part of it that could be read.
bool UpdateRegistry(RegistryRoot root, const std::function<void(RegistryTree&)>& edit);

// A key opened for reading: a snapshot of the store taken by Open.
class RegistryKey {
public:
    // False when the key does not exist.
    bool Open(RegistryRoot root, std::string_view path);
    bool IsOpen() const { return open_; }
    // RegistryProblem's line for the read made by Open.
    const std::string& Problem() const { return problem_; }

    const RegistryValue* FindValue(std::string_view name) const;
    bool GetString(std::string_view name, std::string& text) const;
    bool GetNumber(std::string_view name, uint32_t& number) const;
    bool GetBytes(std::string_view name, std::string& bytes) const;
    std::vector<RegistryValue> Values() const;
    std::vector<std::string> Subkeys() const;

private:
    RegistryTree tree_;
    std::string path_;
    std::string problem_;
    bool open_ = false;
};

// Single changes, each its own locked read-modify-write. False when the store
// could not be written, (creates and sets) when the path does not fit
// (RegistryKeyPathFits; the store is then not touched), or (deletes) when the
// value or key was missing.
bool RegistryCreateKey(RegistryRoot root, std::string_view path);
bool RegistrySetString(RegistryRoot root, std::string_view path, std::string_view name, std::string_view text);
bool RegistrySetNumber(RegistryRoot root, std::string_view path, std::string_view name, uint32_t number);
bool RegistrySetBytes(RegistryRoot root, std::string_view path, std::string_view name, std::string_view bytes);
bool RegistryDeleteValue(RegistryRoot root, std::string_view path, std::string_view name);
bool RegistryDeleteKeyTree(RegistryRoot root, std::string_view path);

namespace registry_testing {
// The steps of one store rewrite, in order; Chunk comes once per write to
// the temp file.
enum class WriteStep { Locked, Read, Chunk, Synced, Renamed, FolderSynced };
// Called at each step, so that a test can count rewrites or stop a writer at
// a chosen step. Null by default.
using StepHook = void (*)(WriteStep step);
void SetWriteStepHook(StepHook hook);
}  // namespace registry_testing

}  // namespace platform

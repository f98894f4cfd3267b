#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The private folder that decoded attachments are written to:
// $XDG_RUNTIME_DIR/vellumo/tmp when the runtime folder is usable, else
// /tmp/vellumo-<uid> ($TMPDIR in place of /tmp when set). Made with mode
// 0700; a folder that is there already is used only when it is a real folder
// of ours with mode 0700. Empty when no such folder can be had: the shared
// temporary folder itself is never used.
std::string TempFolder();

// The same, with the runtime folder (may be empty) and the shared temporary
// folder given.
std::string TempFolderIn(const std::string& runtimeDir, const std::string& sharedTmp);

inline constexpr std::size_t kMaxAttachmentName = 200;

// A file name from mail reduced to something that can only name a file in the
// folder it is placed in: its last path component (after the last "\", "/" or
// ":"), control characters replaced by "_", leading dots removed, at most
// kMaxAttachmentName bytes (the extension kept, UTF-8 never split). Empty
// when nothing usable is left: then the name counts as no name.
std::string SafeAttachmentName(std::string_view name);

// A folder of its own inside the private temporary folder for one use of
// decoded files (counting a message's attachments, printing it, showing it),
// removed with everything in it when the use ends. Uses never share a file,
// so none deletes what another still reads. The folder holds a lock on
// itself for its life: the sweep at start-up removes only the folders of
// uses that ended without cleaning up (a crash), never those of a use
// running in another process.
class DecodeScope {
public:
    // In TempFolder(); in parent when given.
    DecodeScope();
    explicit DecodeScope(const std::string& parent);
    ~DecodeScope();
    DecodeScope(const DecodeScope&) = delete;
    DecodeScope& operator=(const DecodeScope&) = delete;

    // Empty when no folder could be made.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int lock_ = -1;
};

// Removes what uses that are gone left in the private temporary folder
// (TempFolder() when parent is empty): their folders, and files that
// decodes of earlier versions left there loose. Gives the number of entries
// removed.
int SweepDecodeLeftovers(const std::string& parent = std::string());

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

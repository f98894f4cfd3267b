#include "app/retrieval/temp_folder.h"

#include "platform/text/text.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxKeptExtension = 16;

enum class Need { Exact0700, NotWritableByOthers };

bool IsOurs(const struct stat& st, Need need) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if (need == Need::Exact0700)
        return (st.st_mode & 07777) == 0700;
    return (st.st_mode & 022) == 0;
}

// Makes the folder (mode 0700) when it is missing, then checks what is there
// without following a link.
bool MakePrivateFolder(const std::string& path, Need need) {
    if (mkdir(path.c_str(), 0700) == 0) {
        // The umask may have taken bits away; never adds any others.
        if (chmod(path.c_str(), 0700) != 0)
            return false;
    } else if (errno != EEXIST) {
        return false;
    }
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && IsOurs(st, need);
}

bool UsableRuntime(const std::string& dir) {
    if (dir.empty() || dir.front() != '/')
        return false;
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && IsOurs(st, Need::NotWritableByOthers) &&
           access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

std::string TempFolderIn(const std::string& runtimeDir, const std::string& sharedTmp) {
    std::string runtime = WithoutTrailingSlash(runtimeDir);
    if (UsableRuntime(runtime)) {
        std::string own = runtime + "/vellumo";
        std::string tmp = own + "/tmp";
        if (MakePrivateFolder(own, Need::NotWritableByOthers) && MakePrivateFolder(tmp, Need::Exact0700))
            return tmp;
    }
    std::string shared = WithoutTrailingSlash(sharedTmp);
    if (shared.empty() || shared.front() != '/')
        return {};
    std::string mine = (shared == "/" ? "" : shared) + "/vellumo-" + std::to_string(geteuid());
    if (MakePrivateFolder(mine, Need::Exact0700))
        return mine;
    return {};
}

std::string TempFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* shared = std::getenv("TMPDIR");
    if (!shared || shared[0] != '/')
        shared = "/tmp";
    return TempFolderIn(runtime ? runtime : "", shared);
}

std::string SafeAttachmentName(std::string_view name) {
    std::size_t cut = name.find_last_of("\\/:");
    if (cut != std::string_view::npos)
        name.remove_prefix(cut + 1);
    std::size_t first = name.find_first_not_of('.');
    if (first == std::string_view::npos)
        return {};
    name.remove_prefix(first);

    std::string safe(name);
    for (char& c : safe) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = '_';
    }
    if (safe.size() <= kMaxAttachmentName)
        return safe;
    // Too long for a file name: shorten the stem so the type stays visible.
    std::size_t dot = safe.rfind('.');
    if (dot != std::string::npos && dot > 0 && safe.size() - dot <= kMaxKeptExtension) {
        std::string ext = safe.substr(dot);
        return CutText(std::string_view(safe).substr(0, dot), kMaxAttachmentName - ext.size()) + ext;
    }
    return CutText(safe, kMaxAttachmentName);
}

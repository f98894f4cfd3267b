/*
 * Seals short texts with libsodium's secretbox under a key kept in the user's data directory, and
 * opens them again. Protect and Unprotect both get the key through GetKey, but only Protect lets
 * it make a missing one. ReadKey checks the file and sorts the outcome into usable, missing or
 * bad, which also serves ProtectKeyProblem. The key is read from disk on each call and wiped
 * afterwards.
 */
#include "platform/protect/protect.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kPrefix = "v1:";
constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;

bool SodiumReady() {
    // sodium_init gives 1 when the library was already initialised, so anything not negative
    // counts as ready. The static makes it run once, also with several threads calling.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::filesystem::path DataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is passed over, as it would make the key's place depend on the working
    // directory.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        // Without a usable HOME the directory comes from the password database, and "/" stands in
        // when the user has no entry there.
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "/";
    }
    return std::filesystem::path(home) / ".local" / "share";
}

// Wipes the key when it goes out of scope.
struct Key {
    unsigned char bytes[kKeyBytes];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

enum class KeyState { Ok, Missing, Bad };

bool ReadExact(int fd, unsigned char* buf, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file (0) fails without touching errno; ReadKey tells it from a real error by
        // that.
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteExact(int fd, const unsigned char* buf, std::size_t size) {
    std::size_t put = 0;
    while (put < size) {
        ssize_t n = write(fd, buf + put, size - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        put += static_cast<std::size_t>(n);
    }
    return true;
}

// why, when given, gets the reason a key that is not Ok cannot be used.
KeyState ReadKey(const std::filesystem::path& path, Key& key, std::string* why = nullptr) {
    auto bad = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return KeyState::Bad;
    };
    auto failed = [](int error) { return "cannot be read: " + std::error_code(error, std::generic_category()).message(); };
    // Non-blocking, so that a FIFO in the key's place cannot stall us.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            if (why)
                *why = "is missing";
            return KeyState::Missing;
        }
        // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link; links in
        // the directories above it are still followed.
        return bad(error == ELOOP ? "is a symbolic link" : failed(error));
    }
    struct stat st;
    KeyState state = KeyState::Ok;
    errno = 0;  // tells a failed read from one that ended early
    // The checks go by the open descriptor, so they describe the very file that is read, even if
    // the path is replaced meanwhile.
    if (fstat(fd, &st) != 0)
        state = bad(failed(errno));
    else if (S_ISDIR(st.st_mode))
        state = bad("is a directory");
    else if (!S_ISREG(st.st_mode))
        state = bad("is not a regular file");
    else if (st.st_size != static_cast<off_t>(kKeyBytes))
        state = bad("is damaged (" + std::to_string(st.st_size) + " bytes, not " + std::to_string(kKeyBytes) + ")");
    else if (!ReadExact(fd, key.bytes, kKeyBytes))
        state = bad(errno != 0 ? failed(errno) : "is damaged (shorter than it claims)");
    close(fd);
    return state;
}

// The user's key; made when missing and create is set. A key file of the
// wrong size is left alone: replacing it would not bring back what it sealed.
bool GetKey(bool create, Key& key) {
    const std::filesystem::path path = ProtectKeyPath();
    KeyState state = ReadKey(path, key);
    if (state != KeyState::Missing || !create)
        return state == KeyState::Ok;

    const std::filesystem::path dir = path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    // Made apart from its parents so that it gets mode 0700. It also catches a failure of the call
    // above, whose error is dropped: without the parent, mkdir fails too.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;

    // Written whole under a private name, then linked into place: a racing
    // process either wins or reads the winner's complete key.
    Key fresh;
    randombytes_buf(fresh.bytes, sizeof fresh.bytes);
    std::string temp = (dir / ".key.XXXXXX").string();
    // mkostemp writes the real name into temp. The file sits beside its goal because link cannot
    // cross file systems.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = fchmod(fd, 0600) == 0 && WriteExact(fd, fresh.bytes, kKeyBytes) && fsync(fd) == 0;
    close(fd);
    // link fails with EEXIST where rename would replace the file, so a key already in place is
    // never overwritten.
    bool linked = written && link(temp.c_str(), path.c_str()) == 0;
    // Saved at once, as unlink may change errno.
    int link_error = errno;
    unlink(temp.c_str());
    if (linked) {
        int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            // Syncing the directory makes the new name last through a crash, not just the file's
            // content.
            fsync(dfd);
            close(dfd);
        }
        std::copy(std::begin(fresh.bytes), std::end(fresh.bytes), key.bytes);
        return true;
    }
    // Another process was first: fresh is dropped and the winner's key used, so both seal with the
    // same one.
    if (written && link_error == EEXIST)
        return ReadKey(path, key) == KeyState::Ok;
    return false;
}

}  // namespace

std::string ProtectKeyPath() { return (DataHome() / "vellumo" / "key").string(); }

std::string ProtectKeyProblem() {
    const std::string path = ProtectKeyPath();
    Key key;
    std::string why;
    if (ReadKey(path, key, &why) == KeyState::Ok)
        return std::string();
    return "password key file " + path + " " + why;
}

std::string Protect(std::string_view plain) {
    if (plain.empty() || !SodiumReady())
        return std::string();
    Key key;
    if (!GetKey(true, key))
        return std::string();

    // Nonce, MAC and cipher text in one buffer: 24 + 16 + 8 = 48 bytes for an 8-byte password,
    // which makes 64 base64 characters, 67 with the prefix.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = box.data();
    // A new nonce for each call: one nonce must not serve two texts under the same key. So the
    // same password gives a different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                              key.bytes) != 0)
        return std::string();

    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string text(sodium_base64_encoded_len(box.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), variant);
    text.resize(text.size() - 1);  // the encoder's terminating NUL
    return std::string(kPrefix) + text;
}

bool Unprotect(std::string_view stored, std::string& plain) {
    plain.clear();
    if (stored.empty())
        return true;
    if (!stored.starts_with(kPrefix) || !SodiumReady())
        return false;
    std::string_view b64 = stored.substr(kPrefix.size());

    // An upper bound, with 3 more for an incomplete last group: 64 characters get 51 bytes, of
    // which 48 are used.
    std::vector<unsigned char> box(b64.size() / 4 * 3 + 3);
    std::size_t box_len = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at the first foreign character and still succeeds,
    // so end must be compared to refuse trailing garbage.
    if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &box_len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != b64.data() + b64.size())
        return false;
    // Below 40 bytes the subtractions further down would wrap round to huge sizes.
    if (box_len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;

    Key key;
    if (!GetKey(false, key))
        return false;
    const unsigned char* nonce = box.data();
    const unsigned char* sealed = nonce + crypto_secretbox_NONCEBYTES;
    std::size_t sealed_len = box_len - crypto_secretbox_NONCEBYTES;
    std::string out(sealed_len - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), sealed, sealed_len, nonce,
                                   key.bytes) != 0) {
        sodium_memzero(out.data(), out.size());
        return false;
    }
    // Reached only after the MAC has been verified; on every failure plain stays empty.
    plain = std::move(out);
    return true;
}

}  // namespace platform

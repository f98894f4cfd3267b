/*
 * Keeps an append-only file of checksummed records that can be read back after the process was
 * killed. Append encodes a record, opens the file on first use and flushes it; Read accepts
 * records from the front and cuts the file at the first that does not check out; Clear closes and
 * removes it. Appends share the descriptor fd_, while Read opens its own. Read has to come before
 * the first Append of a run, since a record written behind a torn tail could not be reached. With
 * an empty path, Read and Clear succeed without doing anything and Append fails.
 */
#include "app/retrieval/cycle_journal.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/file_util.h"

namespace {

// Read compares all four bytes, so a different version byte ends the reading just as damage does.
constexpr char kMagic[4] = {'V', 'J', '1', 1};
constexpr std::size_t kHeadSize = 12;
constexpr std::size_t kDigestSize = 8;
// A ledger key is one Message-ID; anything longer is damage.
constexpr uint32_t kMaxKey = 64 * 1024;

bool Digest(const char* data, std::size_t size, unsigned char* out) {
    unsigned char full[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, full, &length, EVP_sha256(), nullptr) != 1 || length < kDigestSize)
        return false;
    std::memcpy(out, full, kDigestSize);
    return true;
}

// Reads errno, so it must run before close or another call that could overwrite the failure's
// code.
std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// Trailing slashes are dropped, so "/a/b//" gives "/a/b/MessageList.journal"; a lone "/" is kept.
// An empty folder leaves path_ empty.
CycleJournal::CycleJournal(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty())
        path_ = folder + "/" + kFileName;
}

CycleJournal::~CycleJournal() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The digest is computed last, over head, entry and key together, so damage in any of them shows.
// An empty result means the digest failed; a good record is never empty.
std::string CycleJournal::Encode(const Record& record) {
    std::string bytes(kHeadSize, '\0');
    std::memcpy(bytes.data(), kMagic, 4);
    bytes[4] = static_cast<char>(record.stage);
    bytes[5] = static_cast<char>(record.deleteWanted ? 1 : 0);
    const uint32_t keySize = static_cast<uint32_t>(record.key.size());
    // Writes the length byte by byte, independent of the host's byte order: a key of 300 bytes is
    // stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = static_cast<char>((keySize >> (8 * i)) & 0xFF);
    bytes.append(reinterpret_cast<const char*>(record.entry), list_record::kSize);
    bytes += record.key;
    unsigned char digest[kDigestSize];
    if (!Digest(bytes.data(), bytes.size(), digest))
        return std::string();
    bytes.append(reinterpret_cast<const char*>(digest), kDigestSize);
    return bytes;
}

bool CycleJournal::Read(std::vector<Record>& records, std::string& error) {
    records.clear();
    if (path_.empty())
        return true;
    int fd;
    do {
        // Opened for writing as well because a damaged tail is cut through this descriptor.
        // O_NOFOLLOW makes the open fail if the journal's name is a symbolic link.
        fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A missing journal is the normal state after Clear: no records and no error.
        if (errno == ENOENT)
            return true;
        error = Reason("Cannot read", path_);
        return false;
    }
    std::string data;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = Reason("Cannot read", path_);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t pos = 0;
    // The smallest record, with an empty key, takes 12 + 516 + 8 = 536 bytes; a shorter rest
    // cannot hold one. pos never passes data.size(), so the subtraction cannot wrap.
    while (data.size() - pos >= kHeadSize + list_record::kSize + kDigestSize) {
        const char* head = data.data() + pos;
        if (std::memcmp(head, kMagic, 4) != 0)
            break;
        uint32_t keySize = 0;
        for (int i = 0; i < 4; ++i)
            keySize |= static_cast<uint32_t>(static_cast<unsigned char>(head[8 + i])) << (8 * i);
        if (keySize > kMaxKey)
            break;
        const std::size_t body = kHeadSize + list_record::kSize + keySize;
        // The length field is not yet verified here, so it is checked against the bytes present
        // before the digest reads that far.
        if (data.size() - pos < body + kDigestSize)
            break;
        unsigned char digest[kDigestSize];
        if (!Digest(head, body, digest) || std::memcmp(digest, head + body, kDigestSize) != 0)
            break;
        const auto stage = static_cast<uint8_t>(head[4]);
        if (stage != kStored && stage != kDone)
            break;
        Record record;
        record.stage = static_cast<Stage>(stage);
        record.deleteWanted = head[5] != 0;
        std::memcpy(record.entry, head + kHeadSize, list_record::kSize);
        record.key.assign(head + kHeadSize + list_record::kSize, keySize);
        records.push_back(std::move(record));
        // Moves on only after a record has passed every test, so pos marks the end of the last
        // good one and is where the file gets cut.
        pos += body + kDigestSize;
    }
    // A tail cut by a kill would hide every record appended after it.
    if (pos < data.size() && ::ftruncate(fd, static_cast<off_t>(pos)) != 0) {
        error = Reason("Cannot repair", path_);
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

bool CycleJournal::Open(std::string& error) {
    if (fd_ >= 0)
        return true;
    if (path_.empty()) {
        error = "No message folder is set";
        return false;
    }
    do {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        error = Reason("Cannot write", path_);
        return false;
    }
    // The file's own name must survive a power cut too.
    if (FileUtil::SyncFolderOf(path_) != 1) {
        error = Reason("Cannot write", path_);
        return false;
    }
    return true;
}

bool CycleJournal::Append(const Record& record, std::string& error) {
    const std::string bytes = Encode(record);
    if (bytes.empty()) {
        error = "Cannot make a journal record for " + path_;
        return false;
    }
    if (!Open(error))
        return false;
    struct stat st;
    // The size before writing is the point to roll back to if the write fails halfway; -1 means it
    // is unknown and no rollback is tried.
    const off_t before = ::fstat(fd_, &st) == 0 ? st.st_size : -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the message to name a
            // reason.
            if (n == 0)
                errno = ENOSPC;
            error = Reason("Cannot write", path_);
            const int saved = errno;
            // A half record would end every later reading before the next
            // good one.
            if (before >= 0 && ::ftruncate(fd_, before) != 0) {
                ::close(fd_);
                fd_ = -1;
            }
            errno = saved;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // fdatasync also flushes the new file size, without which the appended bytes could not be read
    // back; only metadata such as timestamps may lag.
    if (::fdatasync(fd_) != 0) {
        error = Reason("Cannot write", path_);
        return false;
    }
    return true;
}

bool CycleJournal::Clear(std::string& error) {
    // Closing first makes the next Append create a new file; through the old descriptor it would
    // write into the removed one and the record would be lost.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (path_.empty())
        return true;
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        error = Reason("Cannot remove", path_);
        return false;
    }
    return true;
}

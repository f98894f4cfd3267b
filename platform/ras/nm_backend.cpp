/*
 * Carries out the remote access calls by running nmcli and turning its exit code and output into
 * the service's codes. A table ties the handles given to callers to profile UUIDs: Dial enters a
 * handle before it brings the profile up, while ListConnections and ConnectionState compare the
 * table with nmcli's active list and drop what is gone. The mutex guards that table and the handle
 * counter, and is not held while nmcli runs, so a long dial does not block the other calls.
 */
#include "platform/ras/nm_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ras/nmcli.h"
#include "platform/ras/process.h"

namespace platform::ras {
namespace {

constexpr int kDialWaitSeconds = 90;
// 120 seconds against the 90 that nmcli is told to wait: nmcli gives up first and reports its own
// exit code, and is killed only when it hangs.
constexpr int64_t kDialLimitMs = (kDialWaitSeconds + 30) * 1000;
constexpr int64_t kQueryLimitMs = 15 * 1000;

// A private file holding the secrets line for one nmcli run; removed (and
// its text wiped) when it goes.
class SecretsFile {
public:
    explicit SecretsFile(std::string text) : text_(std::move(text)) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string dir = runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp";
        std::string pattern = dir + "/vellumo-ras-XXXXXX";
        int fd = mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
        // path_ stays empty on failure, which is how Dial learns that there is no file.
        if (fd < 0)
            return;
        fchmod(fd, 0600);
        bool written = write(fd, text_.data(), text_.size()) == static_cast<ssize_t>(text_.size());
        close(fd);
        path_ = pattern;
        // A short write counts as a failure, so nmcli is never given a cut password.
        if (!written) {
            unlink(path_.c_str());
            path_.clear();
        }
    }
    ~SecretsFile() {
        if (!path_.empty())
            unlink(path_.c_str());
        explicit_bzero(text_.data(), text_.size());
    }
    SecretsFile(const SecretsFile&) = delete;
    SecretsFile& operator=(const SecretsFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string text_;
    std::string path_;
};

// The failure code of an nmcli run, 0 when it succeeded.
uint32_t RunError(const ProcessResult& r) {
    // A run that did not start or was killed has no exit code worth reading, so both cases are
    // settled before DialError.
    if (!r.Started)
        return ERROR_RASMAN_CANNOT_INITIALIZE;
    if (r.TimedOut)
        return ERROR_NO_ANSWER;
    return nmcli::DialError(r.ExitCode, r.Errors);
}

class NetworkManagerBackend : public Backend {
public:
    bool Installed() override {
        const char* path = std::getenv("PATH");
        return nmcli::FindOnPath("nmcli", path != nullptr ? path : "");
    }

    uint32_t Dial(const std::string& entry, const std::string& user, const std::string& password,
                  HRASCONN* handle) override {
        std::vector<nmcli::Profile> profiles;
        if (uint32_t r = Profiles(profiles))
            return r;
        const nmcli::Profile* profile = nullptr;
        // Several profiles may bear the same name; the last one in nmcli's order is taken. From
        // here on the UUID identifies it.
        for (const nmcli::Profile& p : profiles)
            if (p.Name == entry)
                profile = &p;
        if (profile == nullptr)
            return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;

        if (!user.empty()) {
            std::vector<std::string> argv = nmcli::SetUserArgv(*profile, user);
            // An empty vector means that the type keeps no user name, and the step is skipped. A
            // failed change ends the call before a handle is made.
            if (!argv.empty())
                if (uint32_t r = RunError(RunProcess(argv, kQueryLimitMs)))
                    return r;
        }
        // Declared at this level so that the file lasts until Dial returns: nmcli reads it during
        // the run below.
        std::unique_ptr<SecretsFile> secrets;
        if (!password.empty()) {
            std::optional<std::string> text = nmcli::SecretsText(profile->Type, password);
            if (!text)
                return ERROR_INVALID_PARAMETER;
            secrets = std::make_unique<SecretsFile>(std::move(*text));
            explicit_bzero(text->data(), text->size());
            if (secrets->Path().empty())
                return ERROR_NOT_ENOUGH_MEMORY;
        }
        *handle = Remember(profile->Uuid);
        // The caller's handle is already written, so another thread can ask for the state or hang
        // up during this long wait. It stays written when the dial fails.
        const uint32_t result = RunError(RunProcess(
            nmcli::UpArgv(profile->Uuid, secrets ? secrets->Path() : std::string(), kDialWaitSeconds), kDialLimitMs));
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(*handle);
        // Until now Dialling kept the record in the table. From here it goes as soon as the
        // profile is not active, which also clears up after a failed dial.
        if (it != handles_.end())
            it->second.Dialling = false;
        return result;
    }

    uint32_t HangUp(HRASCONN handle) override {
        std::string uuid;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = handles_.find(handle);
            if (it == handles_.end())
                return ERROR_INVALID_HANDLE;
            // A second hang-up must not take down what someone brought up since.
            if (it->second.HungUp)
                return ERROR_SUCCESS;
            // Set before nmcli runs, so a second call arriving meanwhile returns at once.
            it->second.HungUp = true;
            uuid = it->second.Uuid;
        }
        // Failure here mostly means the profile was no longer active.
        RunProcess(nmcli::DownArgv(uuid), kQueryLimitMs);
        return ERROR_SUCCESS;
    }

    uint32_t ListEntries(std::vector<std::string>& names) override {
        std::vector<nmcli::Profile> profiles;
        if (uint32_t r = Profiles(profiles))
            return r;
        names.clear();
        for (const nmcli::Profile& p : profiles)
            names.push_back(p.Name);
        return ERROR_SUCCESS;
    }

    uint32_t ListConnections(std::vector<ActiveConnection>& connections) override {
        std::vector<nmcli::Active> active;
        if (uint32_t r = Actives(active))
            return r;
        std::lock_guard<std::mutex> lock(mutex_);
        // Handles of connections that are gone are dropped, so the table stays
        // small; one being dialled is not active yet, and its dialler still
        // needs it to hang up.
        std::erase_if(handles_, [&](const auto& h) {
            if (h.second.Dialling)
                return false;
            // The UUID alone decides: a handle already hung up is kept too while its profile is
            // listed.
            for (const nmcli::Active& a : active)
                if (a.Uuid == h.second.Uuid)
                    return false;
            return true;
        });
        connections.clear();
        for (const nmcli::Active& a : active)
            connections.push_back({HandleFor(a.Uuid), a.Name, a.Type, a.Device});
        return ERROR_SUCCESS;
    }

    uint32_t ConnectionState(HRASCONN handle, uint32_t& state) override {
        std::string uuid;
        bool hung_up = false;
        bool dialling = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = handles_.find(handle);
            if (it == handles_.end())
                return ERROR_INVALID_HANDLE;
            uuid = it->second.Uuid;
            hung_up = it->second.HungUp;
            dialling = it->second.Dialling;
        }
        std::vector<nmcli::Active> active;
        // When the query itself fails the record stays, so a passing nmcli failure does not cost
        // the caller the handle.
        if (uint32_t r = Actives(active))
            return r;
        for (const nmcli::Active& a : active) {
            if (a.Uuid != uuid)
                continue;
            // A profile on its way down is still listed, and "deactivating" reads as disconnected,
            // so a caller waiting after HangUp sees that state before the handle becomes invalid.
            state = nmcli::StateCode(a.State);
            // Up again after our hang-up: someone else's connection now.
            if (!hung_up || state == RASCS_Disconnected)
                return ERROR_SUCCESS;
        }
        // nmcli may not list the profile yet; reporting an invalid handle here would look like a
        // lost connection to a caller polling during the dial.
        if (dialling) {
            state = RASCS_OpenPort;
            return ERROR_SUCCESS;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock was open during the query, so another thread may have removed the record
        // already; erasing by key then does nothing.
        handles_.erase(handle);
        return ERROR_INVALID_HANDLE;
    }

    int64_t NowMs() override {
        // The steady clock does not jump when the system time is set. Its values serve for
        // differences, not as a time of day.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void SleepMs(int64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    struct Record {
        std::string Uuid;
        bool HungUp = false;
        bool Dialling = false;
    };

    uint32_t Profiles(std::vector<nmcli::Profile>& profiles) {
        ProcessResult r = RunProcess(nmcli::ProfilesArgv(), kQueryLimitMs);
        // A missing service keeps its own code; other failures become one phone book error. A
        // query killed after 15 seconds, ERROR_NO_ANSWER from RunError, thus comes out as
        // ERROR_CANNOT_OPEN_PHONEBOOK.
        if (uint32_t e = RunError(r))
            return e == ERROR_RASMAN_CANNOT_INITIALIZE ? e : ERROR_CANNOT_OPEN_PHONEBOOK;
        profiles = nmcli::ParseProfiles(r.Output);
        return ERROR_SUCCESS;
    }

    uint32_t Actives(std::vector<nmcli::Active>& active) {
        ProcessResult r = RunProcess(nmcli::ActiveArgv(), kQueryLimitMs);
        if (uint32_t e = RunError(r))
            return e;
        active = nmcli::ParseActive(r.Output);
        return ERROR_SUCCESS;
    }

    HRASCONN Remember(const std::string& uuid) {
        std::lock_guard<std::mutex> lock(mutex_);
        HRASCONN handle = next_++;
        // 0 is never given out, also after the counter wraps; ActiveConnection uses it as its
        // empty value.
        if (next_ == 0)
            next_ = 1;
        // A dial gets a new handle even when the profile already has a live one.
        handles_[handle] = {uuid, false, true};
        return handle;
    }

    // Under the lock: the live handle of a profile, made when there is none.
    HRASCONN HandleFor(const std::string& uuid) {
        // The lowest live handle wins, as the map is ordered. Hung-up ones are passed over: if
        // handle 1 was hung up and the profile is up again, it is listed under a new handle, say
        // 2.
        for (const auto& [handle, record] : handles_)
            if (record.Uuid == uuid && !record.HungUp)
                return handle;
        HRASCONN handle = next_++;
        if (next_ == 0)
            next_ = 1;
        handles_[handle] = {uuid, false};
        return handle;
    }

    std::mutex mutex_;
    std::map<HRASCONN, Record> handles_;
    HRASCONN next_ = 1;
};

}  // namespace

std::unique_ptr<Backend> MakeNetworkManagerBackend() {
    return std::make_unique<NetworkManagerBackend>();
}

}  // namespace platform::ras

/*
 * Plays a remote access service out of one text file instead of real hardware. A backend call
 * takes StateLock, loads the file into a FakeState, works on that copy and, except for the clock
 * reading, saves it back before the lock is released. ToText and FromText define the file format
 * and must change together; kNumbers and kTexts serve both directions. No state is kept in memory
 * between calls, so a test can script dial results or edit connections between two calls, and the
 * next call sees the change.
 */
#include "tests/dialup/fake_backend.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform::ras {
namespace {

// Texts stay on one line: backslash and line breaks are escaped.
std::string Escape(const std::string& text) {
    // The backslash is escaped too, so that Unescape can tell a real line break from a backslash
    // followed by the letter n. Spaces stay as they are, which is why a text has to be the last
    // item on its line.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Reverses Escape. Reading a pair consumes both characters, so a doubled backslash followed by n
// gives one backslash and the letter n, not a line break. A single backslash at the very end has
// no partner and is kept.
std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Accepts a number only if it fills the whole text: "3x", an empty text, a leading space and a
// value too large for the type all give false.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Splits off the first space-separated word of rest.
std::string_view NextWord(std::string_view& rest) {
    // Exactly one space is removed, so further spaces belong to the value: "entry Name with
    // spaces" leaves "Name with  spaces" intact. Without a space the whole text is the word and
    // rest becomes empty.
    size_t space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return word;
}

// Ties a key in the file to an int member. ToText and ParseLine both walk the table, so a counter
// added here is saved and read back without further code.
struct Number {
    const char* Key;
    int FakeState::*Field;
};
constexpr Number kNumbers[] = {
    {"installed_checks", &FakeState::InstalledChecks},
    {"dials", &FakeState::Dials},
    {"hangups", &FakeState::HangUps},
    {"status_polls", &FakeState::StatusPolls},
    {"entry_enums", &FakeState::EntryEnums},
    {"connection_enums", &FakeState::ConnectionEnums},
    {"sleeps", &FakeState::Sleeps},
    {"teardown_polls", &FakeState::TeardownPolls},
    {"sleep_scale", &FakeState::SleepScale},
};

struct TextField {
    const char* Key;
    std::string FakeState::*Field;
};
constexpr TextField kTexts[] = {
    {"last_entry", &FakeState::LastEntry},
    {"last_user", &FakeState::LastUser},
    {"last_password", &FakeState::LastPassword},
};

// Returns false just for a known key with a bad value. Keys that repeat, such as entry and
// dial_result, append in file order, which is the order in which dials consume their results.
bool ParseLine(std::string_view key, std::string_view rest, FakeState& state) {
    for (const Number& c : kNumbers)
        if (key == c.Key)
            return ParseNumber(rest, state.*c.Field);
    for (const TextField& t : kTexts)
        if (key == t.Key) {
            state.*t.Field = Unescape(rest);
            return true;
        }
    if (key == "installed") {
        int value = 0;
        if (!ParseNumber(rest, value))
            return false;
        state.Installed = value != 0;
        return true;
    }
    // Parsed as unsigned, so a minus sign is refused and "dial_result -5" makes the whole load
    // fail.
    if (key == "dial_result") {
        uint32_t value = 0;
        if (!ParseNumber(rest, value))
            return false;
        state.DialResults.push_back(value);
        return true;
    }
    if (key == "entry") {
        state.Entries.push_back(Unescape(rest));
        return true;
    }
    if (key == "next_handle")
        return ParseNumber(rest, state.NextHandle);
    if (key == "clock_ms")
        return ParseNumber(rest, state.ClockMs);
    // The entry name may hold spaces, so the three plain words are taken off first and the
    // remainder is the name: "connection 2 closing 4 Home" gives handle 2, state closing, 4 polls
    // and entry Home. The connection is added after all checks have passed.
    if (key == "connection") {
        FakeConnection c;
        std::string_view handle = NextWord(rest);
        c.State = std::string(NextWord(rest));
        std::string_view polls = NextWord(rest);
        c.Entry = Unescape(rest);
        return ParseNumber(handle, c.Handle) && ParseNumber(polls, c.PollsLeft) &&
               (c.State == "up" || c.State == "dialling" || c.State == "closing") &&
               (state.Connections.push_back(c), true);
    }
    return true;
}

// Serialises the backend's read-change-write turns between threads and
// processes: an flock on a lock file beside the state (the state file itself
// is replaced by rename, so it cannot carry the lock).
class StateLock {
public:
    // Each lock opens the file anew, and flock treats separate opens as rivals even within one
    // process; that is what keeps threads apart. It also means that taking a second lock on the
    // same state while holding one would block forever. O_CLOEXEC keeps a started program from
    // inheriting the descriptor and holding the lock on.
    explicit StateLock(const std::filesystem::path& state) {
        std::string path = state.string() + ".lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
    }
    // Closing the descriptor also releases the flock, as no other descriptor shares this open.
    ~StateLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int fd_ = -1;
};

class FakeBackend : public Backend {
public:
    explicit FakeBackend(std::filesystem::path path) : path_(std::move(path)) {}

    bool Installed() override {
        bool installed = false;
        Change([&](FakeState& s) {
            ++s.InstalledChecks;
            installed = s.Installed;
            return ERROR_SUCCESS;
        });
        return installed;
    }

    // An unknown entry returns early: no scripted result is used up and the handle is not set.
    // Otherwise a connection is added even when the scripted result is an error; it stays in state
    // "dialling" until the caller hangs it up, which lets tests check for that clean-up.
    uint32_t Dial(const std::string& entry, const std::string& user, const std::string& password,
                  HRASCONN* handle) override {
        return Change([&](FakeState& s) {
            ++s.Dials;
            s.LastEntry = entry;
            s.LastUser = user;
            s.LastPassword = password;
            if (std::find(s.Entries.begin(), s.Entries.end(), entry) == s.Entries.end())
                return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
            uint32_t result = ERROR_SUCCESS;
            if (!s.DialResults.empty()) {
                result = s.DialResults.front();
                s.DialResults.pop_front();
            }
            *handle = s.AddConnection(entry);
            if (result != ERROR_SUCCESS)
                s.Find(*handle)->State = "dialling";
            return result;
        });
    }

    // Starts the teardown; a second hang-up does not restart the count. With TeardownPolls 0 the
    // connection is gone at once, otherwise it stays until ConnectionState has counted it down.
    uint32_t HangUp(HRASCONN handle) override {
        return Change([&](FakeState& s) {
            ++s.HangUps;
            FakeConnection* c = s.Find(handle);
            if (c == nullptr)
                return ERROR_INVALID_HANDLE;
            if (c->State != "closing") {
                c->State = "closing";
                c->PollsLeft = s.TeardownPolls;
            }
            if (c->PollsLeft == 0)
                std::erase_if(s.Connections, [&](const FakeConnection& x) { return x.Handle == handle; });
            return ERROR_SUCCESS;
        });
    }

    uint32_t ListEntries(std::vector<std::string>& names) override {
        return Change([&](FakeState& s) {
            ++s.EntryEnums;
            names = s.Entries;
            return ERROR_SUCCESS;
        });
    }

    // Connections being torn down are left out, while half-dialled ones are listed.
    uint32_t ListConnections(std::vector<ActiveConnection>& connections) override {
        return Change([&](FakeState& s) {
            ++s.ConnectionEnums;
            connections.clear();
            for (const FakeConnection& c : s.Connections)
                if (c.State != "closing")
                    connections.push_back({c.Handle, c.Entry, "modem", "Fake Modem"});
            return ERROR_SUCCESS;
        });
    }

    // Counts a closing connection down. With TeardownPolls 2, two queries answer
    // RASCS_Disconnected (2 to 1, 1 to 0), and the third removes it and returns
    // ERROR_INVALID_HANDLE. A count of -1 is never lowered, so such a connection never goes away.
    uint32_t ConnectionState(HRASCONN handle, uint32_t& state) override {
        return Change([&](FakeState& s) {
            ++s.StatusPolls;
            FakeConnection* c = s.Find(handle);
            if (c == nullptr)
                return ERROR_INVALID_HANDLE;
            if (c->State != "closing") {
                state = c->State == "up" ? RASCS_Connected : RASCS_OpenPort;
                return ERROR_SUCCESS;
            }
            if (c->PollsLeft == 0) {
                std::erase_if(s.Connections, [&](const FakeConnection& x) { return x.Handle == handle; });
                return ERROR_INVALID_HANDLE;
            }
            if (c->PollsLeft > 0)
                --c->PollsLeft;
            state = RASCS_Disconnected;
            return ERROR_SUCCESS;
        });
    }

    // Reads without saving, and the reading is not counted.
    int64_t NowMs() override {
        StateLock lock(path_);
        FakeState s;
        if (FakeState::Load(path_, s))
            return s.ClockMs;
        // A broken state file must not stop the clock of a time limit.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Returns at once and moves the stored clock instead: 250 ms with SleepScale 4 adds 1000 ms,
    // so time limits can be tested without waiting.
    void SleepMs(int64_t ms) override {
        Change([&](FakeState& s) {
            ++s.Sleeps;
            s.ClockMs += ms * s.SleepScale;
            return ERROR_SUCCESS;
        });
    }

private:
    // Saves the state whatever code the edit returns, so failed calls are counted too. A load or
    // save failure replaces the edit's own result. The edit must not call another backend method,
    // as that would wait for the lock held here.
    template <typename Edit>
    uint32_t Change(Edit edit) {
        StateLock lock(path_);
        FakeState s;
        if (!FakeState::Load(path_, s))
            return ERROR_CANNOT_OPEN_PHONEBOOK;
        uint32_t result = edit(s);
        if (!s.Save(path_))
            return ERROR_CANNOT_OPEN_PHONEBOOK;
        return result;
    }

    std::filesystem::path path_;
};

}  // namespace

// The pointer refers into Connections and is invalid once a connection is added or removed.
FakeConnection* FakeState::Find(HRASCONN handle) {
    for (FakeConnection& c : Connections)
        if (c.Handle == handle)
            return &c;
    return nullptr;
}

// NextHandle is stored in the file, so handles of removed connections are not given out again.
HRASCONN FakeState::AddConnection(const std::string& entry) {
    FakeConnection c;
    c.Handle = NextHandle++;
    c.Entry = entry;
    Connections.push_back(c);
    return c.Handle;
}

std::string FakeState::ToText() const {
    std::ostringstream out;
    out << "installed " << (Installed ? 1 : 0) << '\n';
    for (uint32_t r : DialResults)
        out << "dial_result " << r << '\n';
    for (const std::string& e : Entries)
        out << "entry " << Escape(e) << '\n';
    for (const FakeConnection& c : Connections)
        out << "connection " << c.Handle << ' ' << c.State << ' ' << c.PollsLeft << ' '
            << Escape(c.Entry) << '\n';
    out << "next_handle " << NextHandle << '\n';
    out << "clock_ms " << ClockMs << '\n';
    for (const Number& c : kNumbers)
        out << c.Key << ' ' << this->*c.Field << '\n';
    for (const TextField& t : kTexts)
        out << t.Key << ' ' << Escape(this->*t.Field) << '\n';
    return out.str();
}

// Starts from defaults, so a key absent from the text keeps its default and an empty text is
// valid. After a failure, state holds the lines read before the damaged one.
bool FakeState::FromText(const std::string& text, FakeState& state) {
    state = FakeState();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::string_view rest(line);
        std::string_view key = NextWord(rest);
        if (!ParseLine(key, rest, state))
            return false;
    }
    return true;
}

// The stream is flushed, checked and closed before the rename, so a failed write leaves the old
// file in place. Neither Save nor Load takes StateLock; the backend holds it around both.
bool FakeState::Save(const std::filesystem::path& path) const {
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << ToText();
        out.flush();
        if (!out)
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

bool FakeState::Load(const std::filesystem::path& path, FakeState& state) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return FromText(text, state);
}

std::unique_ptr<Backend> MakeFakeBackend(const std::filesystem::path& state_file) {
    return std::make_unique<FakeBackend>(state_file);
}

}  // namespace platform::ras

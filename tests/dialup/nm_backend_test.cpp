// The NetworkManager backend against a stand-in nmcli on PATH that logs
// what it is given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ras/nm_backend.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
namespace ras = platform::ras;

namespace {

// Logs each argument as an "arg" line and closes a run with "end", the format Runs() reads. The
// first matching case wins, so the --active listing must stand before the plain "connection show".
// Files beside the bin folder steer it: "down" hides the active line, "busy" makes a dial fail,
// and a pipe named "go" holds a dial until the test writes to it. With none of them present,
// Mobile is listed as active even before a dial. Unknown commands exit with 1.
const char* const kScript = R"SH(#!/bin/sh
dir=$(dirname "$0")/..
log="$dir/log"
for a in "$@"; do printf 'arg %s\n' "$a" >> "$log"; done
printf 'end\n' >> "$log"
case "$*" in
*"connection show --active"*)
    if [ ! -e "$dir/down" ] && { [ ! -p "$dir/go" ] || [ -e "$dir/up" ]; }; then
        printf '%s\n' 'Mobile:u-mobile:gsm:ttyUSB0:activated'
    fi
    exit 0;;
*"connection show"*)
    printf '%s\n' 'Wired:u-wired:802-3-ethernet' 'Mobile:u-mobile:gsm' 'Office VPN:u-vpn:vpn'
    exit 0;;
*"connection modify"*)
    exit 0;;
*"connection up"*)
    prev=
    for a in "$@"; do
        if [ "$prev" = passwd-file ]; then
            printf '%s\n' "$a" > "$dir/secrets-path"
            printf 'mode %s\n' "$(stat -c %a "$a")" >> "$log"
            while IFS= read -r line; do printf 'secret %s\n' "$line"; done < "$a" >> "$log"
        fi
        prev=$a
    done
    # A slow line: active only once the test says go.
    if [ -p "$dir/go" ]; then
        echo dialling > "$dir/started"
        read -r word < "$dir/go"
        : > "$dir/up"
    fi
    if [ -e "$dir/busy" ]; then
        echo 'Error: Connection activation failed: The line is busy.' >&2
        exit 4
    fi
    exit 0;;
*"connection down"*)
    : > "$dir/down"
    exit 0;;
esac
exit 1
)SH";

// Gives each test its own home, script and log, so marker files and logged runs do not leak from
// one test into the next.
class NetworkManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        WriteFileBytes(Bin() / "nmcli", kScript);
        // The script has to be executable to be found and run as a command.
        chmod((Bin() / "nmcli").c_str(), 0755);
        // Tests point PATH at this folder to make nmcli disappear.
        fs::create_directories(home_.Root() / "empty");
        // The stand-in needs the usual tools after its own folder.
        setenv("PATH", (Bin().string() + ":/usr/bin:/bin").c_str(), 1);
        backend_ = ras::MakeNetworkManagerBackend();
    }
    // PATH belongs to the whole process, so later tests would otherwise search a folder of this
    // test's home.
    void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

    fs::path Bin() const { return home_.Root() / "bin"; }
    fs::path Marker(const char* name) const { return home_.Root() / name; }
    std::string Log() const { return ReadFileBytes(home_.Root() / "log"); }

    // The arguments of every nmcli run, one list per run.
    std::vector<std::vector<std::string>> Runs() const {
        // Begins with one open list, and each "end" opens the next. Two runs therefore give three
        // lists, the last of them empty, and the final pop_back removes it; an empty log gives no
        // runs. The program name is not in the lists, because the script logs its arguments alone.
        std::vector<std::vector<std::string>> runs(1);
        std::istringstream in(Log());
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("arg ", 0) == 0)
                runs.back().push_back(line.substr(4));
            else if (line == "end")
                runs.emplace_back();
        }
        runs.pop_back();
        return runs;
    }

    TempHome home_;
    std::string saved_path_;
    std::unique_ptr<ras::Backend> backend_;
};

// PATH changes after the backend was made, so the answer must come from a fresh search and not
// from one remembered at creation.
TEST_F(NetworkManagerTest, InstalledMeansNmcliOnPath) {
    EXPECT_TRUE(backend_->Installed());
    setenv("PATH", (home_.Root() / "empty").c_str(), 1);
    EXPECT_FALSE(backend_->Installed());
}

TEST_F(NetworkManagerTest, WithoutNmcliNothingWorks) {
    setenv("PATH", (home_.Root() / "empty").c_str(), 1);
    std::vector<std::string> names;
    EXPECT_EQ(backend_->ListEntries(names), ras::ERROR_RASMAN_CANNOT_INITIALIZE);
    ras::HRASCONN handle = 0;
    EXPECT_EQ(backend_->Dial("Mobile", "", "", &handle), ras::ERROR_RASMAN_CANNOT_INITIALIZE);
    std::vector<ras::ActiveConnection> connections;
    EXPECT_NE(backend_->ListConnections(connections), 0u);
}

// The script also lists Wired, whose type is 802-3-ethernet; it must be filtered out, and the
// order of the others kept.
TEST_F(NetworkManagerTest, PhoneBookIsTheDialProfiles) {
    std::vector<std::string> names;
    ASSERT_EQ(backend_->ListEntries(names), 0u);
    EXPECT_EQ(names, (std::vector<std::string>{"Mobile", "Office VPN"}));
}

// The user name may travel as an argument, the password may not: it must appear in the file named
// by passwd-file and in no argument of any run.
TEST_F(NetworkManagerTest, DialHandsThePasswordOverInAPrivateFile) {
    ras::HRASCONN handle = 0;
    ASSERT_EQ(backend_->Dial("Mobile", "joe", "s3cret", &handle), 0u);
    EXPECT_NE(handle, 0u);

    const std::string log = Log();
    EXPECT_NE(log.find("mode 600\n"), std::string::npos) << log;
    EXPECT_NE(log.find("secret gsm.password:s3cret\n"), std::string::npos) << log;
    bool set_user = false;
    for (const std::vector<std::string>& run : Runs()) {
        for (const std::string& arg : run)
            EXPECT_EQ(arg.find("s3cret"), std::string::npos) << "password on a command line";
        // The size check comes first because run[1] does not exist in a very short run.
        if (run.size() > 3 && run[1] == "modify")
            set_user = run == std::vector<std::string>{"connection", "modify", "--temporary", "uuid",
                                                       "u-mobile", "gsm.username", "joe"};
    }
    EXPECT_TRUE(set_user) << log;

    std::string secrets = ReadFileBytes(home_.Root() / "secrets-path");
    ASSERT_FALSE(secrets.empty());
    // The script wrote the path with a line break after it, which must go before the path can be
    // compared. The assertion above keeps pop_back off an empty string.
    secrets.pop_back();
    EXPECT_EQ(fs::path(secrets).parent_path(), home_.Runtime());
    EXPECT_FALSE(fs::exists(secrets)) << "secrets file left behind";
}

// Wired exists but is no dial profile, so it gets the same answer as an unknown name. The password
// with a line break is refused as a bad parameter.
TEST_F(NetworkManagerTest, DialOutcomes) {
    ras::HRASCONN handle = 0;
    EXPECT_EQ(backend_->Dial("Nowhere", "", "", &handle), ras::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
    EXPECT_EQ(backend_->Dial("Wired", "", "", &handle), ras::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
    EXPECT_EQ(backend_->Dial("Mobile", "", "two\nlines", &handle), ras::ERROR_INVALID_PARAMETER);

    WriteFileBytes(Marker("busy"), "");
    EXPECT_EQ(backend_->Dial("Mobile", "", "pw", &handle), ras::ERROR_LINE_BUSY);
    // A dial that got as far as the line still hands out a handle on failure, so the caller has
    // something to hang up. The secrets file must be gone on this path as well.
    EXPECT_NE(handle, 0u);
    std::string secrets = ReadFileBytes(home_.Root() / "secrets-path");
    ASSERT_FALSE(secrets.empty());
    secrets.pop_back();
    EXPECT_FALSE(fs::exists(secrets));
}

// Hanging up makes the script create "down", so the next state query finds no active line and the
// handle ends. Because that query comes between the two hang-ups, the second one is expected to
// fail; 12345 was never given out.
TEST_F(NetworkManagerTest, ConnectionLifeCycle) {
    ras::HRASCONN dialled = 0;
    ASSERT_EQ(backend_->Dial("Mobile", "", "", &dialled), 0u);

    std::vector<ras::ActiveConnection> connections;
    ASSERT_EQ(backend_->ListConnections(connections), 0u);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].Handle, dialled);
    EXPECT_EQ(connections[0].Entry, "Mobile");
    EXPECT_EQ(connections[0].DeviceName, "ttyUSB0");

    uint32_t state = 0;
    EXPECT_EQ(backend_->ConnectionState(dialled, state), 0u);
    EXPECT_EQ(state, ras::RASCS_Connected);

    EXPECT_EQ(backend_->HangUp(dialled), 0u);
    EXPECT_EQ(Runs().back(), (std::vector<std::string>{"connection", "down", "uuid", "u-mobile"}));
    EXPECT_EQ(backend_->ConnectionState(dialled, state), ras::ERROR_INVALID_HANDLE);
    EXPECT_EQ(backend_->HangUp(dialled), ras::ERROR_INVALID_HANDLE);
    EXPECT_EQ(backend_->HangUp(12345), ras::ERROR_INVALID_HANDLE);
}

// Another thread lists the connections while the line is still being
// dialled: the dialler must keep its handle, or it could never hang up.
TEST_F(NetworkManagerTest, AListingWhileDiallingKeepsTheDiallersHandle) {
    // Both pipes must exist before the dial starts, as the script waits only if it finds "go" to
    // be a pipe.
    ASSERT_EQ(mkfifo(Marker("go").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(Marker("started").c_str(), 0600), 0);
    ras::HRASCONN dialled = 0;
    // Starts as a failure value, so success must really have come from Dial.
    uint32_t result = 1;
    std::thread dial([&] { result = backend_->Dial("Mobile", "", "", &dialled); });
    {
        // Opens once the stand-in is inside "connection up".
        const int started = open(Marker("started").c_str(), O_RDONLY);
        char word[16];
        // The script writes its word from inside "connection up", so once this read returns the
        // dial is certainly under way.
        EXPECT_GT(read(started, word, sizeof word), 0);
        close(started);
    }
    std::vector<ras::ActiveConnection> connections;
    EXPECT_EQ(backend_->ListConnections(connections), 0u);
    // With "go" present and "up" not yet created, the script lists no active line.
    EXPECT_TRUE(connections.empty());
    uint32_t state = 99;
    // Asks for handle 1, the first one expected, because the dialling thread may still be writing
    // to dialled.
    EXPECT_EQ(backend_->ConnectionState(1, state), 0u);
    EXPECT_EQ(state, ras::RASCS_OpenPort);
    {
        // Opening for writing waits until the script opens its reading end. The word lets it
        // create "up" and finish the dial.
        const int go = open(Marker("go").c_str(), O_WRONLY);
        EXPECT_EQ(write(go, "go\n", 3), 3);
        close(go);
    }
    // result and dialled may be read only after the join, since the other thread writes them.
    dial.join();
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(backend_->ConnectionState(dialled, state), 0u);
    EXPECT_EQ(state, ras::RASCS_Connected);
    EXPECT_EQ(backend_->HangUp(dialled), 0u);
    EXPECT_EQ(Runs().back(), (std::vector<std::string>{"connection", "down", "uuid", "u-mobile"}));
}

// Calls HangUp twice with no state query between, so the backend has not yet seen the line go.
// Deleting "down" makes the script list Mobile as active again.
TEST_F(NetworkManagerTest, SecondHangUpLeavesARestartedProfileAlone) {
    ras::HRASCONN dialled = 0;
    ASSERT_EQ(backend_->Dial("Mobile", "", "", &dialled), 0u);
    EXPECT_EQ(backend_->HangUp(dialled), 0u);
    // The profile is brought up again by someone else.
    fs::remove(Marker("down"));
    // An unchanged count shows that the second hang-up started no nmcli at all, not even a
    // listing.
    const size_t runs = Runs().size();
    EXPECT_EQ(backend_->HangUp(dialled), 0u);
    EXPECT_EQ(Runs().size(), runs) << "hung up a line it no longer owns";
    uint32_t state = 0;
    // The profile is active again, yet the old handle must not come back to life with it.
    EXPECT_EQ(backend_->ConnectionState(dialled, state), ras::ERROR_INVALID_HANDLE);
}

}  // namespace

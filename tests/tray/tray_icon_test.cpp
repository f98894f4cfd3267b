/*
 * Checks which icon calls a tray passes to its host: their order, their tips, and that they never
 * overlap. The constructor adds the icon and the destructor removes it, so tests that expect the
 * removal put the tray in an inner scope and look at the host afterwards. A host is declared
 * before its tray, because the tray still calls it while being destroyed. Most tests compare the
 * calls a recording host kept; the others use a host that detects overlapping calls and one that
 * writes text lines to a stream.
 */
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/recording_tray_host.h"
#include "app/tray/tray_menu.h"

namespace {

using Call = RecordingTrayHost::Call;

// Reads what a FILE received.
std::string Contents(std::FILE* f) {
    std::fflush(f);
    // The stream stands at its end after writing, so without going back the first read would find
    // nothing.
    std::rewind(f);
    std::string out;
    char buffer[256];
    std::size_t n;
    // The last block is usually short, so only the n bytes read are appended; a count of 0 ends
    // the loop.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    return out;
}

// A change without a tip, or with a null one, shows the default tip even with the error icon.
TEST(TrayIcon, LifeOfTheIconReachesTheHostInOrder) {
    RecordingTrayHost host;
    {
        TrayMenu tray(host, nullptr);
        tray.SetTrayIcon(kTrayChange, icon_id::kConnecting, "Connecting...");
        tray.SetTrayIcon(kTrayChange, icon_id::kCheck, "Retrieving...");
        tray.SetTrayIcon(kTrayChange, icon_id::kIdle);
        tray.SetTrayIcon(kTrayChange, icon_id::kError, nullptr);
    }
    std::vector<Call> expected = {
        {Call::kAdd, 175, "Vellumo"},
        {Call::kChange, 198, "Connecting..."},
        {Call::kChange, 188, "Retrieving..."},
        {Call::kChange, 175, "Vellumo"},
        {Call::kChange, 200, "Vellumo"},
        {Call::kRemove, 0, ""},
    };
    EXPECT_EQ(host.Calls(), expected);
}

// When byte 63 falls inside a character, the cut moves back to where that character starts. 62
// letters and a two-byte character make 64 bytes and leave 62; 61 letters and a three-byte one
// leave 61. In the last case 21 letters and 15 three-byte characters make 66 bytes, and dropping
// one whole character leaves exactly 63.
TEST(TrayIcon, TipIsCutTo63BytesNeverInsideACharacter) {
    const std::string e = "\xC3\xA9";                   // 2 bytes
    const std::string euro = "\xE2\x82\xAC";            // 3 bytes
    const std::string smile = "\xF0\x9F\x98\x80";       // 4 bytes
    struct Case {
        std::string tip;
        std::string shown;
    } cases[] = {
        {std::string(63, 'a'), std::string(63, 'a')},
        {std::string(64, 'a'), std::string(63, 'a')},
        {std::string(100, 'b'), std::string(100, 'b').substr(0, 63)},
        {std::string(61, 'a') + e, std::string(61, 'a') + e},
        {std::string(62, 'a') + e, std::string(62, 'a')},
        {std::string(60, 'a') + euro, std::string(60, 'a') + euro},
        {std::string(61, 'a') + euro + "z", std::string(61, 'a')},
        {std::string(62, 'a') + euro, std::string(62, 'a')},
        {std::string(60, 'a') + smile, std::string(60, 'a')},
        {std::string(59, 'a') + smile, std::string(59, 'a') + smile},
        {std::string(21, 'a') + euro + euro + euro + euro + euro + euro + euro + euro + euro + euro + euro + euro +
             euro + euro + euro,
         std::string(21, 'a') + euro + euro + euro + euro + euro + euro + euro + euro + euro + euro + euro + euro +
             euro + euro},
    };
    RecordingTrayHost host;
    TrayMenu tray(host, nullptr);
    for (const Case& c : cases) {
        tray.SetTrayIcon(kTrayChange, 188, c.tip.c_str());
        EXPECT_EQ(host.Last().tip, c.shown) << c.tip.size() << " bytes";
        EXPECT_LE(host.Last().tip.size(), 63u);
        // The std::string form has to cut the same way as the pointer form above.
        tray.SetTrayIcon(kTrayChange, 188, c.tip);
        EXPECT_EQ(host.Last().tip, c.shown);
    }
}

// An empty tip counts as missing, so null and "" both fall back to the default. A null default
// acts as an empty one, and then the icon has no tip at all.
TEST(TrayIcon, MissingOrEmptyTipShowsTheDefaultTip) {
    struct Case {
        const char* defaultTip;
        std::string shown;
    } cases[] = {
        {"Vellumo", "Vellumo"},
        {nullptr, ""},
        {"", ""},
        // Kept to 259 bytes, shown to 63.
        {"A much longer default tip that goes on well past the sixty-three bytes of a tip",
         "A much longer default tip that goes on well past the sixty-thre"},
    };
    for (const Case& c : cases) {
        RecordingTrayHost host;
        TrayMenu tray(host, nullptr, 175, 192, c.defaultTip);
        EXPECT_EQ(host.Last(), (Call{Call::kAdd, 175, c.shown}));
        tray.SetTrayIcon(kTrayChange, 189, nullptr);
        EXPECT_EQ(host.Last(), (Call{Call::kChange, 189, c.shown}));
        tray.SetTrayIcon(kTrayChange, 188, "");
        EXPECT_EQ(host.Last(), (Call{Call::kChange, 188, c.shown}));
    }
    RecordingTrayHost host;
    // The temporary string is gone after this statement, so the checks below hold only if the tray
    // keeps its own copy of the tip.
    TrayMenu tray(host, nullptr, 175, 192, std::string(300, 'v').c_str());
    // Two limits apply in turn: the default is stored up to 259 bytes, then cut to 63 each time it
    // is shown.
    EXPECT_EQ(tray.DefaultTip(), std::string(259, 'v'));
    EXPECT_EQ(host.Last().tip, std::string(63, 'v'));
}

// The tray tracks whether its icon is showing and chooses the host call by that, not by the action
// alone. An add while showing becomes a change, and after a removal changes and further removals
// are dropped until the next add.
TEST(TrayIcon, HostSeesAddOnlyWithoutIconAndChangesOnlyWithOne) {
    RecordingTrayHost host;
    TrayMenu tray(host, nullptr);
    tray.SetTrayIcon(kTrayAdd, 176, "again");     // already showing: a change
    tray.SetTrayIcon(3, 177, "bad action");       // ignored
    tray.SetTrayIcon(-1, 177, "bad action");      // ignored
    tray.SetTrayIcon(kTrayRemove, 199);
    tray.SetTrayIcon(kTrayRemove, 199);           // nothing left to remove
    tray.SetTrayIcon(kTrayChange, 188, "late");   // a worker after removal
    // The reply is still judged as bad and 1 is returned, though there is no icon to show the
    // error on.
    EXPECT_EQ(tray.ReportStatus(kStatusPop, "-ERR", "+OK"), 1);
    tray.SetTrayIcon(kTrayAdd, 175);
    std::vector<Call> expected = {
        {Call::kAdd, 175, "Vellumo"},
        {Call::kChange, 176, "again"},
        {Call::kRemove, 0, ""},
        {Call::kAdd, 175, "Vellumo"},
    };
    // The tray is still alive here, so the removal made by its destructor isn't in the list.
    EXPECT_EQ(host.Calls(), expected);
}

TEST(TrayIcon, OwnerAndIconsAreKept) {
    RecordingTrayHost host;
    // Any object will do as the owner, since only its address is compared.
    int window = 0;
    TrayMenu tray(host, &window, 300, 301, "Tip");
    EXPECT_EQ(tray.Owner(), &window);
    EXPECT_EQ(tray.IdleIcon(), 300u);
    EXPECT_EQ(tray.MenuIcon(), 301u);
    EXPECT_EQ(host.Last(), (Call{Call::kAdd, 300, "Tip"}));
}

// A host that notices when two calls overlap.
class OverlapHost : public TrayHost {
public:
    // Goes through the same check as Change, so the add made by the tray's constructor counts as
    // one call.
    void Add(uint32_t icon, const std::string& tip) override { Enter(icon, tip); }
    void Change(uint32_t icon, const std::string& tip) override { Enter(icon, tip); }
    void Remove() override {}

    // Atomic, as it must count correctly exactly when calls do overlap. The plain fields below
    // have no protection of their own and rely on the tray letting in one caller at a time.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int calls = 0;
    uint32_t lastIcon = 0;
    std::string lastTip;

private:
    void Enter(uint32_t icon, const std::string& tip) {
        // fetch_add returns the value from before, so anything but 0 means another caller is
        // already inside.
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        // Stay inside a little, so that an unguarded second caller arrives.
        for (int i = 0; i < 5; ++i)
            std::this_thread::yield();
        // Looks again after the wait, to notice a caller that came in meanwhile.
        if (inside.load() != 1)
            overlapped = true;
        ++calls;
        lastIcon = icon;
        lastTip = tip;
        inside.fetch_sub(1);
    }
};

TEST(TrayIcon, ChangesFromManyThreadsReachTheHostOneAtATime) {
    OverlapHost host;
    {
        TrayMenu tray(host, nullptr);
        const int kThreads = 4, kChanges = 500;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&tray, t] {
                // t is captured by value because the loop changes it while the threads run; the
                // tray is shared by reference.
                const std::string tip = "thread " + std::to_string(t);
                for (int i = 0; i < kChanges; ++i) {
                    tray.SetTrayIcon(kTrayChange, 180 + t, tip);
                    // "500 no" doesn't match "250", so each round makes a second change, to the
                    // error icon.
                    tray.ReportStatus(kStatusSmtp, "500 no", "250");
                }
            });
        for (auto& th : threads)
            th.join();
        // Read only after every join, so no thread can still be writing to the host's plain
        // fields.
        EXPECT_FALSE(host.overlapped);
        // One add and 4 * 500 * 2 changes make 4001; a lost or doubled call would show here.
        EXPECT_EQ(host.calls, 1 + kThreads * kChanges * 2);
        // Every thread ended on an error report, so that is what shows.
        EXPECT_EQ(host.lastIcon, 200u);
        EXPECT_EQ(host.lastTip, "SMTP Error");
    }
}

TEST(StderrTrayHost, OneStableLinePerChange) {
    std::FILE* out = std::tmpfile();
    // Stops the test at once, as the host and the reads below need a real stream.
    ASSERT_NE(out, nullptr);
    StderrTrayHost host(out);
    {
        TrayMenu tray(host, nullptr);
        tray.SetTrayIcon(kTrayChange, icon_id::kConnecting, "Connecting...");
        tray.ReportStatus(kStatusPop, "-ERR no such user", "+OK");
        // Quotes and backslashes get a backslash, and control bytes and 0x7F become \x with two
        // hex digits, so a tip with a line break still takes one line. The two bytes of the
        // accented letter pass unchanged.
        tray.SetTrayIcon(kTrayChange, 188, "say \"hi\"\\\n\tnow\x7F\xC3\xA9");
    }
    // Read after the inner scope has closed, so that the line for the removal is already there.
    EXPECT_EQ(Contents(out),
              "tray: add 175 \"Vellumo\"\n"
              "tray: icon 198 \"Connecting...\"\n"
              "tray: icon 200 \"POP Error\"\n"
              "tray: icon 188 \"say \\\"hi\\\"\\\\\\x0A\\x09now\\x7F\xC3\xA9\"\n"
              "tray: remove\n");
    // The test opened the stream and closes it itself; closing also deletes the temporary file.
    std::fclose(out);
}

}  // namespace

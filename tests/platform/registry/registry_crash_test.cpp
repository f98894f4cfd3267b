// A writer killed at any point leaves the old store or the new one.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/registry/registry_format.h"
#include "tests/support/temp_home.h"

using namespace platform;
using registry_testing::WriteStep;

namespace {

// Large enough that one rewrite takes several writes to the temp file.
constexpr int kBulkValues = 150;

std::string BulkText(int j, uint32_t generation) {
    return std::string(1000, static_cast<char>('a' + j % 26)) + " generation " + std::to_string(generation);
}

// One rewrite: the next generation of every value.
bool Rewrite() {
    return UpdateRegistry(HKEY_LOCAL_MACHINE, [](RegistryTree& t) {
        uint32_t g = 0;
        t.GetNumber("Bulk", "Generation", g);
        ++g;
        t.SetNumber("Bulk", "Generation", g);
        for (int j = 0; j < kBulkValues; ++j)
            t.SetString("Bulk", "v" + std::to_string(j), BulkText(j, g));
    });
}

// The store must parse cleanly and hold one whole generation; gives it.
uint32_t CheckWholeGeneration() {
    const std::string text = ReadFileBytes(RegistryStorePath(HKEY_LOCAL_MACHINE));
    std::size_t bad = 99;
    RegistryTree t = ParseRegistry(text, &bad);
    EXPECT_EQ(bad, 0u);
    uint32_t g = 0;
    EXPECT_TRUE(t.GetNumber("Bulk", "Generation", g));
    EXPECT_EQ(t.Values("Bulk").size(), static_cast<std::size_t>(kBulkValues + 1));
    for (int j = 0; j < kBulkValues; ++j) {
        std::string v;
        EXPECT_TRUE(t.GetString("Bulk", "v" + std::to_string(j), v));
        EXPECT_EQ(v, BulkText(j, g)) << "value " << j;
    }
    return g;
}

bool HasTempFile(const std::filesystem::path& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".machine.reg.tmp-"))
            return true;
    return false;
}

// The child's ends of the two pipes: it reports each step and waits for
// leave to go on, so the parent can kill it at exactly that step.
int g_report = -1;
int g_go_on = -1;

void ReportAndWait(WriteStep step) {
    const char c = static_cast<char>(step);
    (void)!write(g_report, &c, 1);
    char ack;
    if (read(g_go_on, &ack, 1) != 1)
        _exit(2);  // the parent is gone
}

void ReadByte(int fd, char& c) { ASSERT_EQ(read(fd, &c, 1), 1); }

}  // namespace

TEST(RegistryCrash, AWriterKilledAtEachStepLeavesTheOldOrTheNewStore) {
    TempHome home;
    ASSERT_TRUE(Rewrite());
    uint32_t generation = CheckWholeGeneration();
    const auto dir = home.Config() / "vellumo";

    constexpr int kStepsPerRewrite = 8;  // Locked, Read, 3 chunks, Synced, Renamed, FolderSynced
    std::set<int> steps_hit;
    bool saw_half_written_temp = false;
    for (int stop_at = 1; stop_at <= 2 * kStepsPerRewrite + 1; ++stop_at) {
        int report[2], go_on[2];
        ASSERT_EQ(pipe(report), 0);
        ASSERT_EQ(pipe(go_on), 0);
        pid_t kid = fork();
        ASSERT_GE(kid, 0);
        if (kid == 0) {
            close(report[0]);
            close(go_on[1]);
            g_report = report[1];
            g_go_on = go_on[0];
            registry_testing::SetWriteStepHook(ReportAndWait);
            while (Rewrite()) {
            }
            _exit(1);
        }
        close(report[1]);
        close(go_on[0]);
        char step = 0;
        int rewrites_done = 0;
        for (int i = 1; i <= stop_at; ++i) {
            ReadByte(report[0], step);
            if (i < stop_at) {
                if (static_cast<WriteStep>(step) == WriteStep::FolderSynced)
                    ++rewrites_done;
                ASSERT_EQ(write(go_on[1], "g", 1), 1);
            }
        }
        const WriteStep at = static_cast<WriteStep>(step);
        if (at == WriteStep::Chunk && HasTempFile(dir))
            saw_half_written_temp = true;
        kill(kid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        ASSERT_TRUE(WIFSIGNALED(status));
        close(report[0]);
        close(go_on[1]);
        steps_hit.insert(step);

        // The store changes exactly when the rename has been made.
        const bool renamed = at == WriteStep::Renamed || at == WriteStep::FolderSynced;
        const uint32_t now = CheckWholeGeneration();
        EXPECT_EQ(now, generation + static_cast<uint32_t>(rewrites_done) + (renamed ? 1 : 0))
            << "killed at step " << stop_at;
        generation = now;
    }
    EXPECT_EQ(steps_hit.size(), 6u);
    EXPECT_TRUE(saw_half_written_temp);

    // The lock died with the writer; the next write also sweeps its temp file.
    ASSERT_TRUE(Rewrite());
    EXPECT_EQ(CheckWholeGeneration(), generation + 1);
    EXPECT_FALSE(HasTempFile(dir));
}

TEST(RegistryCrash, AWriterKilledAfterVaryingAmountsOfWorkNeverLeavesABrokenStore) {
    TempHome home;
    ASSERT_TRUE(Rewrite());
    uint32_t generation = CheckWholeGeneration();
    for (int round = 0; round < 12; ++round) {
        const int wanted = 1 + round % 4;
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        pid_t kid = fork();
        ASSERT_GE(kid, 0);
        if (kid == 0) {
            close(report[0]);
            // Free-running: the kill lands wherever the next rewrite is.
            while (Rewrite())
                (void)!write(report[1], "r", 1);
            _exit(1);
        }
        close(report[1]);
        char c;
        for (int i = 0; i < wanted; ++i)
            ReadByte(report[0], c);
        kill(kid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        close(report[0]);

        const uint32_t now = CheckWholeGeneration();
        EXPECT_GE(now, generation + static_cast<uint32_t>(wanted));
        // The report pipe may hold a few more finished rewrites than were read.
        generation = now;
    }
}

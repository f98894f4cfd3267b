// The print thread of a check: messages print one after another in the
// order given, and every one comes back, printed or with the reason it was
// not.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/retrieval/print_pipeline.h"
#include "libs/internet/multipart_message.h"

namespace {

TEST(PrintPipelineTest, PrintsInOrderAndGivesEveryMessageBack) {
    std::mutex mutex;
    std::vector<int> printed;
    PrintPipeline pipeline(
        [&](PrintTask& task) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                printed.push_back(task.n);
            }
            if (task.n == 7)
                throw std::runtime_error("the printer caught fire");
            return PrintOutcome{};
        },
        2);
    std::vector<int> back;
    for (int n = 1; n <= 20; ++n) {
        PrintTask task;
        task.n = n;
        pipeline.Add(std::move(task));
        for (PrintTask& done : pipeline.TakeDone(false))
            back.push_back(done.n);
    }
    std::vector<PrintTask> rest = pipeline.TakeDone(true);
    for (PrintTask& done : rest) {
        back.push_back(done.n);
        if (done.n == 7) {
            ASSERT_EQ(done.outcome.problems.size(), 1u);
        }
    }
    EXPECT_EQ(pipeline.Pending(), 0u);
    std::vector<int> all(20);
    for (int i = 0; i < 20; ++i)
        all[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(printed, all);
    EXPECT_EQ(back, all);
}

}  // namespace

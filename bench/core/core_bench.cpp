// MessageList Save/Load of 10,000 entries and ParseMailDate.
// "core_bench --save-load-ms FOLDER" prints the milliseconds of one Save and
// one Load of 10,000 entries in FOLDER (used by run-list-vs-dd.sh); any
// other arguments go to Google Benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/core/dates.h"
#include "app/core/message_list.h"

namespace {

constexpr int kEntries = 10000;

// The callback keeps its own copy of the folder name, so it does not depend on the caller's
// string.
std::unique_ptr<MessageList> MakeList(const std::string& folder) {
    return std::make_unique<MessageList>([folder] { return folder; }, 350);
}

void Fill(MessageList& list) {
    // Fields run year, month, weekday, day, hour, minute, second, millisecond: Tuesday 13 April
    // 1999, 14:23:05. Fixed values give each run the same data.
    SYSTEMTIME sent{1999, 4, 2, 13, 14, 23, 5, 0};
    for (int i = 0; i < kEntries; ++i) {
        FaxListEntry* e = list.Add();
        e->SetFrom("Some Sender <sender@example.org>");
        e->SetSubject("Quarterly report, please print two copies");
        e->SetFilePath("/home/user/.local/share/vellumo/mail/" + std::to_string(i) + ".txt");
        e->SetDateSent(&sent);
        e->SetDateReceived(&sent);
        e->SetPrinted(1);
    }
}

std::string TempFolder() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vellumo-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "/tmp";
}

void RemoveFolder(const std::string& folder) {
    // rmdir removes only an empty folder, so the list file has to go first.
    std::string list = folder + "/MessageList.fl";
    unlink(list.c_str());
    rmdir(folder.c_str());
}

void BM_ListSave(benchmark::State& state) {
    std::string folder = TempFolder();
    auto list = MakeList(folder);
    Fill(*list);
    for (auto _ : state)
        benchmark::DoNotOptimize(list->Save());
    // Runs after the timed loop and before the list is destroyed; the folder is removed only once
    // the list is gone.
    list->SkipPruning();
    list.reset();
    RemoveFolder(folder);
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListSave)->Unit(benchmark::kMillisecond);

void BM_ListLoad(benchmark::State& state) {
    std::string folder = TempFolder();
    {
        // The inner block destroys the list that wrote the file before the first timed load
        // begins.
        auto list = MakeList(folder);
        Fill(*list);
        list->Save();
        list->SkipPruning();
    }
    for (auto _ : state) {
        // Each round loads into a new list, so making and destroying that list count in the time
        // as well.
        auto list = MakeList(folder);
        benchmark::DoNotOptimize(list->Load());
        list->SkipPruning();
    }
    RemoveFolder(folder);
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListLoad)->Unit(benchmark::kMillisecond);

void BM_ParseMailDate(benchmark::State& state) {
    // The rounds take the three date forms in turn, so the result is an average over them.
    const char* texts[] = {"Tue, 13 Apr 1999 14:23:05 -0700", "Tuesday, 13-Apr-99 14:23:05 GMT",
                           "Tue Apr 13 14:23:05 1999"};
    std::size_t i = 0;
    for (auto _ : state) {
        SYSTEMTIME d;
        ParseMailDate(texts[i++ % 3], d);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_ParseMailDate);

int SaveLoadMilliseconds(const std::string& folder) {
    auto list = MakeList(folder);
    Fill(*list);
    auto start = std::chrono::steady_clock::now();
    if (list->Save() != 1) {
        std::fprintf(stderr, "save failed in %s\n", folder.c_str());
        return 1;
    }
    // A second, empty list does the loading, so the count below can come only from what was read
    // back. Making it falls inside the measured time.
    auto loaded = MakeList(folder);
    loaded->Load();
    auto end = std::chrono::steady_clock::now();
    int count = 0;
    // Counted after the clock has stopped, so the walk does not add to the result.
    for (FaxListEntry* e = loaded->Head(); e; e = loaded->Next(e))
        ++count;
    if (count != kEntries) {
        std::fprintf(stderr, "loaded %d entries, not %d\n", count, kEntries);
        return 1;
    }
    // Only the number goes to standard output; failures go to stderr with exit status 1, so a
    // calling script can tell them apart.
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(end - start).count());
    list->SkipPruning();
    loaded->SkipPruning();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before Google Benchmark sees the arguments, since it would report this option as
    // unrecognized.
    if (argc == 3 && std::strcmp(argv[1], "--save-load-ms") == 0)
        return SaveLoadMilliseconds(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

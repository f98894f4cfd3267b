// Reading and writing a settings store of N keys, or of N values in one key,
// for N = 1,000, 10,000 and 40,000: the time per item should stay flat
// (Google Benchmark's fitted complexity is printed last).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/registry/registry_format.h"

namespace {

using platform::RegistryTree;

constexpr const char* kKey = "SOFTWARE\\Korvath\\Vellumo\\Bench";

// N sibling keys with two values each.
RegistryTree ManyKeys(int n) {
    RegistryTree t;
    for (int i = 0; i < n; ++i) {
        const std::string key = std::string(kKey) + "\\Entry" + std::to_string(i);
        t.SetString(key, "Address", "someone" + std::to_string(i) + "@example.org");
        t.SetNumber(key, "Count", static_cast<uint32_t>(i));
    }
    return t;
}

// N values in one key.
RegistryTree ManyValues(int n) {
    RegistryTree t;
    for (int i = 0; i < n; ++i)
        t.SetString(kKey, "FilterPrint" + std::to_string(i), "from:someone" + std::to_string(i) + "@example.org");
    return t;
}

template <RegistryTree (*Make)(int)>
void BM_Parse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = platform::FormatRegistry(Make(n));
    for (auto _ : state) {
        std::size_t bad = 0;
        RegistryTree t = platform::ParseRegistry(text, &bad);
        benchmark::DoNotOptimize(t);
        if (bad != 0)
            state.SkipWithError("bad lines in a written store");
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.SetComplexityN(n);
}

template <RegistryTree (*Make)(int)>
void BM_Format(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RegistryTree t = Make(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::FormatRegistry(t));
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}

BENCHMARK(BM_Parse<ManyKeys>)->Apply(Sizes);
BENCHMARK(BM_Parse<ManyValues>)->Apply(Sizes);
BENCHMARK(BM_Format<ManyKeys>)->Apply(Sizes);
BENCHMARK(BM_Format<ManyValues>)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();

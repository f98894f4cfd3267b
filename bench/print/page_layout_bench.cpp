// The text layout of a printed message for bodies of 1 MB and 10 MB: the
// cover sheet text and the pages must grow no faster than the body.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "libs/print/page_layout.h"

namespace {

// Repeats a 69-byte line and cuts the result to exactly the size asked for. For 1,048,576 bytes
// that is 15,197 lines, 1,048,593 bytes, less 17, so the body ends in the middle of a line.
std::string MakeBody(std::size_t bytes) {
    const std::string line = "The quick brown fox jumps over the lazy dog; the dog sleeps on.\tEnd\r\n";
    std::string body;
    // The loop can overshoot by almost one line before the cut, and the extra room avoids a
    // reallocation then.
    body.reserve(bytes + line.size());
    while (body.size() < bytes)
        body += line;
    body.resize(bytes);
    return body;
}

// The headers are the same for both sizes, so growth in the time comes from the body. The strlen
// is inside the loop and counts too; the body holds no NUL, so the view covers all of it.
void BM_BuildCoverSheet(benchmark::State& state) {
    const std::string body = MakeBody(static_cast<std::size_t>(state.range(0)));
    print_layout::CoverHeaders headers;
    headers.date = "Tue, 2 Jun 2026 09:30:00 +0000";
    headers.from = "Ann <ann@example.org>";
    headers.to = "print@example.org";
    headers.subject = "Quarterly figures";
    for (auto _ : state) {
        // As Print does: the body is a NUL-terminated text.
        std::string_view view(body.c_str(), std::strlen(body.c_str()));
        int32_t full = 0;
        std::string text = print_layout::BuildCoverSheetText(headers, view, full);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    // Gives the body size as N to the complexity fit requested at registration.
    state.SetComplexityN(state.range(0));
}

void BM_PaginateBody(benchmark::State& state) {
    const std::string body = MakeBody(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string_view> pages = print_layout::PaginateBody(body);
        benchmark::DoNotOptimize(pages.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}

// Pagination plus the per-page text preparation that drawing does.
void BM_PaginateAndPrepare(benchmark::State& state) {
    const std::string body = MakeBody(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Adding up the sizes gives each prepared text a use, so the compiler cannot drop the
        // work.
        std::size_t total = 0;
        for (std::string_view page : print_layout::PaginateBody(body))
            total += print_layout::DrawableText(page).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}

constexpr int64_t kOneMB = 1 << 20;

}  // namespace

// The fit to a straight line is only reported: growth faster than the body shows as a larger RMS
// error, not as a failed run.
BENCHMARK(BM_BuildCoverSheet)->Arg(kOneMB)->Arg(10 * kOneMB)->Complexity(benchmark::oN);
BENCHMARK(BM_PaginateBody)->Arg(kOneMB)->Arg(10 * kOneMB)->Complexity(benchmark::oN);
BENCHMARK(BM_PaginateAndPrepare)->Arg(kOneMB)->Arg(10 * kOneMB)->Complexity(benchmark::oN);

BENCHMARK_MAIN();

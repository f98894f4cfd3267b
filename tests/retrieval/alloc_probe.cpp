/*
 * Replaces global operator new and delete with malloc and free and, while switched on, keeps the
 * largest size asked for. Probes share one switch and one maximum, so starting a second resets the
 * first, and whichever dies first stops the recording for both.
 */
#include "tests/retrieval/alloc_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_on{false};
std::atomic<std::size_t> g_largest{0};

void Record(std::size_t n) {
    if (!g_on.load(std::memory_order_relaxed))
        return;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once the stored maximum has reached n.
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
}

void* Allocate(std::size_t n) {
    Record(n);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
}  // namespace

AllocProbe::AllocProbe() {
    g_largest = 0;
    g_on = true;
}
AllocProbe::~AllocProbe() { g_on = false; }
std::size_t AllocProbe::Largest() const { return g_largest.load(); }

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

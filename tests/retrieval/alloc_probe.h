#pragma once
#include <cstddef>

// Records the largest single allocation made through operator new while a
// probe is alive, so a test can show that a length read from input was not
// trusted with memory.
class AllocProbe {
public:
    AllocProbe();
    ~AllocProbe();
    std::size_t Largest() const;
};

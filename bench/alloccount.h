// Counts what is allocated while a request runs. The program replaces the C
// allocation functions (and so everything operator new does through them)
// and exports them, so the dlopen'ed plugin's allocations come here too.
#pragma once

#include <cstdint>

namespace Bench {

struct TAllocCount {
    uint64_t Bytes = 0;  // requested in total, freed or not
    uint64_t Calls = 0;
};

// Starts counting from zero; only the calling thread's window is meant.
void BeginCounting();
// Stops counting and returns what was allocated since BeginCounting.
TAllocCount EndCounting();

}  // namespace Bench

#pragma once

// Heap allocations counted by the benchmark binary's own global operator new. Counting is
// always on and per thread, so a benchmark reads the count before and after the code it
// measures and takes the difference.

#include <cstdint>

namespace bench {

// Allocations made by the calling thread since it started, through any form of operator
// new (plain, array, nothrow, aligned).
std::uint64_t allocationCount();

}

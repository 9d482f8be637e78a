// The steady status scan timed by the clock alone, without Google Benchmark, so that the
// same program runs in the Linux tree and, through Wine, in the Windows tree: `make
// bench-windows` runs both in one go and gives the ratio.
//
//   scan_clock [SCANS]     prints "steady scan: N ns" (the best of five rounds of SCANS)

#include "bench/line_world.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const long scans = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 200000;
    bench::LineScreen line;
    line.createAndShow();
    // Nothing piles up in the trace while the clock runs.
    line.world().trace().setRecording(false);
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < scans; ++i)
            line.screen().Timer_Timer();
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        const double perScan = took.count() / static_cast<double>(scans);
        best = round == 0 ? perScan : std::min(best, perScan);
    }
    std::printf("steady scan: %.0f ns\n", best);
    return 0;
}

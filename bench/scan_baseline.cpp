/*
 * Replays the host calls of one status scan as a fixed sequence that never branches on an answer,
 * which gives the benchmark a floor to measure the scan against. Both entry points share one
 * template, whose flag settles at compile time whether a colour read is followed by a write. The
 * benchmark compares the traced calls with the scan's and skips the run on a difference, so order,
 * arguments and repeats must all match.
 */
#include "bench/scan_baseline.h"

#include "bench/line_world.h"

#include <benchmark/benchmark.h>

namespace bench {

namespace {

// The results are used, as the scan uses them, so that no call could be dropped.
void keep(auto value)
{
    benchmark::DoNotOptimize(value);
}

template<bool writeColours> void scanBaseline(ScanHost& host, const std::string& lineBitsVariable)
{
    auto& footer = host.footer;
    auto& screens = host.screenHost;
    int32_t faults = 0;
    int32_t warnings = 0;

    auto colour = [&](int16_t key) {
        keep(footer.KeyColorState(key));
        if constexpr (writeColours)
            footer.setKeyColor(static_cast<uint8_t>(key), steadyColour(key));
    };
    // Key 4 reads its enabled state, then screen 1100 + 4 = 1104, then its colour.
    auto singleScreen = [&](int16_t key) {
        keep(footer.KeyEnabledState(key));
        keep(screens.GetScreenAlarmState(1100 + key, 0, faults, warnings));
        colour(key);
    };

    singleScreen(4);
    singleScreen(5);
    singleScreen(7);
    singleScreen(8);
    singleScreen(9);
    keep(screens.GetScreenAlarmState(1102, 0, faults, warnings));
    keep(screens.GetScreenAlarmState(1106, 0, faults, warnings));
    keep(host.variables.ReadVariable(lineBitsVariable));
    keep(screens.GetScreenAlarmState(0, 2, faults, warnings));
    keep(screens.GetScreenAlarmState(0, 1, faults, warnings));
    colour(10);
    keep(screens.GetScreenAlarmState(0, 0, faults, warnings));
    footer.setKeyEnabled(3, true);
    keep(screens.GetScreenAlarmState(1106, 0, faults, warnings));
    colour(6);
    footer.setKeyEnabled(6, true);
    keep(faults + warnings);
}

}

void steadyScanBaseline(ScanHost& host, const std::string& lineBitsVariable)
{
    scanBaseline<false>(host, lineBitsVariable);
}

void changingScanBaseline(ScanHost& host, const std::string& lineBitsVariable)
{
    scanBaseline<true>(host, lineBitsVariable);
}

}

#pragma once

// The host's alarm counts the status scan asks for, in the order it asks, each with the step
// of the scan that asks and the footer key its answer drives. The scan walks this list; a
// front end that answers for the host (the panel's bench, the demo line) reads it too.

#include <bobbin/host/language_standard.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace screen {

enum class ScanStep {
    KeyScreen, // a screen of its own key: colours it while enabled, counts into the sums
    CountedScreen, // counts into the sums, whatever any key shows
    Standstill, // the machine's standstill count: whether key 6 is enabled
    UnaccountedAlarms, // the machine's totals against the sums: key 10's colour
    TestSteps, // the machine's alarms: the number of test steps and key 3
    StandstillScreen, // the standstill screen's alarms: key 6's colour, while manual standstill
};

struct ScanQuery {
    int16_t screen { 0 }; // 0 is the machine as a whole
    int16_t mode { 0 };
    ScanStep step { ScanStep::KeyScreen };
    int16_t key { 0 }; // the footer key the answer colours or enables; 0 for none
};

inline constexpr std::array kScanQueries {
    ScanQuery { 1104, 0, ScanStep::KeyScreen, 4 },
    ScanQuery { 1105, 0, ScanStep::KeyScreen, 5 },
    ScanQuery { 1107, 0, ScanStep::KeyScreen, 7 },
    ScanQuery { 1108, 0, ScanStep::KeyScreen, 8 },
    ScanQuery { 1109, 0, ScanStep::KeyScreen, 9 },
    ScanQuery { 1102, 0, ScanStep::CountedScreen, 0 },
    ScanQuery { 1106, 0, ScanStep::CountedScreen, 0 },
    ScanQuery { 0, 2, ScanStep::Standstill, 6 },
    ScanQuery { 0, 1, ScanStep::UnaccountedAlarms, 10 },
    ScanQuery { 0, 0, ScanStep::TestSteps, 3 },
    ScanQuery { 1106, 0, ScanStep::StandstillScreen, 6 },
};

// Whether the counts of a query of `step` go into the sums that key 10 is compared against.
constexpr bool countsIntoSums(ScanStep step)
{
    return step == ScanStep::KeyScreen || step == ScanStep::CountedScreen;
}

// Whether `query`, an entry of kScanQueries, is the first to ask its screen and mode: a front
// end that answers each query once reads only these.
constexpr bool firstToAsk(const ScanQuery& query)
{
    return &*std::find_if(kScanQueries.begin(), kScanQueries.end(), [&](const ScanQuery& earlier) {
        return earlier.screen == query.screen && earlier.mode == query.mode;
    }) == &query;
}

// The one query of a step that asks once.
constexpr const ScanQuery& scanQuery(ScanStep step)
{
    return *std::find_if(kScanQueries.begin(), kScanQueries.end(),
        [step](const ScanQuery& query) { return query.step == step; });
}

namespace detail {
constexpr std::size_t stepCount(ScanStep step)
{
    return static_cast<std::size_t>(std::count_if(kScanQueries.begin(), kScanQueries.end(),
        [step](const ScanQuery& query) { return query.step == step; }));
}
}
static_assert(detail::stepCount(ScanStep::Standstill) == 1
        && detail::stepCount(ScanStep::UnaccountedAlarms) == 1 && detail::stepCount(ScanStep::TestSteps) == 1
        && detail::stepCount(ScanStep::StandstillScreen) == 1,
    "the steps on the machine's totals and the standstill screen's colour ask once each");

}

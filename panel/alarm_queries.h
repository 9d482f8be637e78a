#pragma once

// The alarm queries the status scan makes, as the test bench offers to answer them.

#include "wire/alarm_answer.h"

#include <cstdint>
#include <vector>

namespace panel {

// One (screen, mode) pair that the status scan asks the host for.
struct AlarmQuery {
    int32_t screen { 0 };
    int32_t mode { 0 };
    auto operator<=>(const AlarmQuery&) const = default;
};

using wire::AlarmAnswer;

class AlarmAnswers {
public:
    // The queries of the scan: screens 1104 to 1109 and 1102 in mode 0, screen 0 in modes
    // 0, 1 and 2.
    static const std::vector<AlarmQuery>& queries();
    static bool isQuery(AlarmQuery query);
};

}

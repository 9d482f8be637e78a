#pragma once

// The alarm queries the status scan makes, as the test bench offers to answer them.

#include <bobbin/wire/alarm_answer.h>

#include <cstdint>
#include <vector>

namespace panel {

using wire::AlarmAnswer;
using wire::AlarmQuery;

class AlarmAnswers {
public:
    // The queries of the scan: screens 1104 to 1109 and 1102 in mode 0, screen 0 in modes
    // 0, 1 and 2.
    static const std::vector<AlarmQuery>& queries();
    static bool isQuery(AlarmQuery query);
};

}

#pragma once

// The alarm queries the status scan makes, as the test bench offers to answer them.

#include <bobbin/wire/alarm_answer.h>

#include <cstdint>
#include <string>
#include <vector>

namespace panel {

using wire::AlarmAnswer;
using wire::AlarmQuery;

// What the answer to one query drives on the screen.
struct AlarmQueryUse {
    std::vector<int> keys; // the footer keys it colours or enables
    bool sums { false }; // whether its counts go into the sums that key 10 is compared against
};

class AlarmAnswers {
public:
    // The scan's queries, each once, as the bench lists them: the screens of a key of their
    // own by number, then the screen that only counts, then the machine as a whole by mode.
    static const std::vector<AlarmQuery>& queries();
    static bool isQuery(AlarmQuery query);
    static AlarmQueryUse use(AlarmQuery query);

    // For a refusal: the screens asked for ("0, 1102 and 1104 to 1109"), and the modes asked
    // for on `screen` ("0, 1 or 2").
    static std::string screensInWords();
    static std::string modesInWords(int32_t screen);
};

}

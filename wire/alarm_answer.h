#pragma once

// What a query of the status scan is set to answer, as the bench's requests and the line's
// messages both set it.

#include <cstdint>

namespace wire {

struct AlarmAnswer {
    // Default: as a pair never set (answered, 0 and 0); Unanswered: the caller's counts stay.
    enum class Kind { Default, Answered, Unanswered };
    Kind kind { Kind::Default };
    int32_t faults { 0 };
    int32_t warnings { 0 };
    bool operator==(const AlarmAnswer&) const = default;
};

}

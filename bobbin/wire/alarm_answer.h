#pragma once

// A query of the status scan, and what it is set to answer, as the bench's requests and
// the line's messages both set it.

#include <compare>
#include <cstdint>

namespace wire {

// One (screen, mode) pair that the status scan asks the host for.
struct AlarmQuery {
    int32_t screen { 0 };
    int32_t mode { 0 };
    auto operator<=>(const AlarmQuery&) const = default;
};

struct AlarmAnswer {
    // Default: as a pair never set (answered, 0 and 0); Unanswered: the caller's counts stay.
    enum class Kind { Default, Answered, Unanswered };
    Kind kind { Kind::Default };
    int32_t faults { 0 };
    int32_t warnings { 0 };
    bool operator==(const AlarmAnswer&) const = default;
};

}

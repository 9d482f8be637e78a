#pragma once

// The child controls' events as the bench's requests and the line's messages both raise
// them: the header's, and the alarm-information control's.

#include <cstdint>
#include <string>

namespace wire {

struct HeaderEvent {
    enum class Kind { Present, Absent, HighAlarm };
    Kind kind { Kind::Present };
    // A high alarm's.
    int16_t number { 0 };
    int16_t machine { 0 };
    bool operator==(const HeaderEvent&) const = default;
};

struct AlarmInfoEvent {
    enum class Kind { EndTest, Symbol, Parent };
    Kind kind { Kind::EndTest };
    // A symbol's.
    std::string name;
    // A parent's; 0 when the event gives none.
    int32_t handle { 0 };
    bool operator==(const AlarmInfoEvent&) const = default;
};

}

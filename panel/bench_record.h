#pragma once

// What the test bench offers: the alarm queries the scan makes, the faults it arms, and the
// HMI variables it knows by name.

#include "host/value.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panel {

// One (screen, mode) pair that the status scan asks the host for.
struct AlarmQuery {
    int32_t screen { 0 };
    int32_t mode { 0 };
    auto operator<=>(const AlarmQuery&) const = default;
};

struct AlarmAnswer {
    enum class Kind { Default, Answered, Unanswered };
    Kind kind { Kind::Default };
    int32_t faults { 0 };
    int32_t warnings { 0 };
};

class AlarmAnswers {
public:
    // The queries of the scan: screens 1104 to 1109 and 1102 in mode 0, screen 0 in modes
    // 0, 1 and 2.
    static const std::vector<AlarmQuery>& queries();
    static bool isQuery(AlarmQuery query);
};

struct ArmedFault {
    std::string member;
    std::optional<std::string> firstArg;
    bool once { false };
};

// The HMI variables the bench offers: those the panel starts with, the names the screen
// may read whether set or not, and every name written since.
class VariableNames {
public:
    VariableNames();

    void add(const std::string& name);
    bool contains(const std::string& name) const { return m_known.count(name) > 0; }
    // In the order they became known.
    const std::vector<std::string>& names() const { return m_order; }

private:
    std::vector<std::string> m_order;
    std::set<std::string> m_known;
};

}

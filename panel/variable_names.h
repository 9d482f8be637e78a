#pragma once

// The HMI variables the test bench offers: those the panel starts with, the names the
// screen may read whether set or not, and every name written since.

#include <set>
#include <string>
#include <vector>

namespace panel {

class VariableNames {
public:
    VariableNames();

    void add(const std::string& name);
    // In the order they became known.
    const std::vector<std::string>& names() const { return m_order; }

private:
    std::vector<std::string> m_order;
    std::set<std::string> m_known;
};

}

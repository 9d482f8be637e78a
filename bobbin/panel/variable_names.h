#pragma once

// The HMI variables the test bench offers: those the panel starts with, the names the
// screen may read whether set or not, and every name written since.

#include <string>
#include <unordered_set>
#include <vector>

namespace panel {

class VariableNames {
public:
    VariableNames();

    void add(const std::string& name);
    // Forgets a name the panel did not start with; one it did stays.
    void remove(const std::string& name);
    // Whether the panel offers the name of its own, written or not.
    bool own(const std::string& name) const { return m_own.count(name) > 0; }
    // In the order they became known.
    const std::vector<std::string>& names() const { return m_order; }

private:
    std::vector<std::string> m_order;
    std::unordered_set<std::string> m_known;
    std::unordered_set<std::string> m_own;
};

}

#pragma once

// A journal in memory: a played scenario's, and the tests'.

#include <bobbin/journal/sink.h>

#include <cstdint>
#include <vector>

namespace journal {

class MemoryLog final : public Sink {
public:
    int64_t add(Entry entry) override
    {
        entry.sequence = static_cast<int64_t>(m_entries.size()) + 1;
        m_entries.push_back(std::move(entry));
        return m_entries.back().sequence;
    }
    // Oldest first.
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

}

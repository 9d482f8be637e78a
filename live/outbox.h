#pragma once

// What the panel has to publish while the broker is away, in the order it happened. It
// holds kCapacity messages at the most; beyond that the oldest goes, and is counted.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace live {

struct Publication {
    std::string topic;
    std::string payload;
    bool retained { false };
};

class Outbox {
public:
    static constexpr std::size_t kCapacity = 10000;

    void push(Publication publication)
    {
        m_waiting.push_back(std::move(publication));
        if (m_waiting.size() > kCapacity) {
            m_waiting.pop_front();
            ++m_dropped;
        }
    }

    bool empty() const { return m_waiting.empty(); }
    std::size_t size() const { return m_waiting.size(); }
    const Publication& front() const { return m_waiting.front(); }
    void pop() { m_waiting.pop_front(); }
    uint64_t dropped() const { return m_dropped; }

private:
    std::deque<Publication> m_waiting;
    uint64_t m_dropped { 0 };
};

}

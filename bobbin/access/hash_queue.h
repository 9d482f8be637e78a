#pragma once

// The password checks of logins, on a small pool of their own with a bounded queue, apart
// from the answers that take long to build: a flood of logins holds up no trace, and no
// trace holds up a login. The queue itself lives on the server's one thread; only the
// checks run on the pool, at a lower CPU priority than the rest of the panel. A check
// ranked lower goes first (fewer recent attempts from its address), and of equal ranks
// the newest, so that a flood cannot hold a newcomer behind it. With the queue full a new
// check takes the place of the one of the highest rank that has waited longest, if that
// rank is not lower than its own; else it is refused.

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace panel {

class HashQueue {
public:
    HashQueue(boost::asio::io_context& io, std::size_t threads, std::size_t queued);
    // Waits for the checks running; those waiting are dropped unrun.
    ~HashQueue();

    HashQueue(const HashQueue&) = delete;
    HashQueue& operator=(const HashQueue&) = delete;

    // `check` runs on the pool; `refused` on this thread when the check never will (the
    // queue is full, or it lost its place). False when refused at once.
    bool submit(std::size_t rank, std::function<void()> check, std::function<void()> refused);

    std::size_t waiting() const { return m_waiting.size(); }
    std::size_t running() const { return m_running; }

private:
    struct Job {
        std::function<void()> check;
        std::function<void()> refused;
    };
    void dispatch();

    boost::asio::io_context& m_io;
    std::size_t m_threads;
    std::size_t m_queued;
    std::size_t m_running { 0 };
    uint64_t m_arrivals { 0 };
    // By rank, then the newest first.
    std::map<std::pair<std::size_t, uint64_t>, Job> m_waiting;
    boost::asio::thread_pool m_pool;
};

}

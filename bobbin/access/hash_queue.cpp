#include <bobbin/access/hash_queue.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace panel {

namespace {

// A check is a tenth of a second of one core at full use: below the network thread and
// the screen, so that during a flood of logins a TLS handshake or an answer never waits
// behind hashes for its core. Alone on a core a check runs as fast as before.
constexpr int kNiceness = 5;

void yieldToOthers()
{
    thread_local bool lowered = false;
    if (std::exchange(lowered, true))
        return;
    // On Linux a thread has a niceness of its own, set by its id.
    auto self = static_cast<id_t>(gettid());
    errno = 0;
    int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        setpriority(PRIO_PROCESS, self, std::min(now + kNiceness, 19));
}

}

HashQueue::HashQueue(boost::asio::io_context& io, std::size_t threads, std::size_t queued)
    : m_io(io)
    , m_threads(threads)
    , m_queued(queued)
    , m_pool(threads)
{
}

HashQueue::~HashQueue()
{
    m_waiting.clear();
    m_pool.join();
}

bool HashQueue::submit(std::size_t rank, std::function<void()> check, std::function<void()> refused)
{
    if (m_waiting.size() >= m_queued) {
        // The last: of the highest rank, the one that has waited longest.
        auto last = std::prev(m_waiting.end());
        if (last->first.first < rank)
            return false;
        auto displaced = std::move(last->second.refused);
        m_waiting.erase(last);
        if (displaced)
            displaced();
    }
    // Newest first within a rank: a flood cannot hold a newcomer behind it.
    m_waiting.emplace(
        std::pair { rank, UINT64_MAX - ++m_arrivals }, Job { std::move(check), std::move(refused) });
    dispatch();
    return true;
}

void HashQueue::dispatch()
{
    while (m_running < m_threads && !m_waiting.empty()) {
        auto job = std::move(m_waiting.begin()->second.check);
        m_waiting.erase(m_waiting.begin());
        ++m_running;
        boost::asio::post(m_pool, [this, job = std::move(job)] {
            yieldToOthers();
            job();
            boost::asio::post(m_io, [this] {
                --m_running;
                dispatch();
            });
        });
    }
}

}

#include <bobbin/host/sequence_checker.h>

#include <cstdio>
#include <cstdlib>

namespace host {

bool SequenceChecker::onOwnThread() const
{
    auto caller = std::this_thread::get_id();
    auto expected = std::thread::id();
    // The first caller takes the object; later ones must be that thread.
    return m_thread.compare_exchange_strong(expected, caller) || expected == caller;
}

void SequenceChecker::check() const
{
#ifndef NDEBUG
    if (!onOwnThread()) {
        std::fprintf(stderr, "%s used from a thread that does not own it\n", m_owner);
        std::abort();
    }
#endif
}

}

#pragma once

// The one-thread rule of the screen, the shell and the simulated runtime, checked: an object
// with a SequenceChecker belongs to the thread that first calls check() on it, and in a
// debug build (without NDEBUG) a call from any other thread stops the program at once with
// the object's name. An owner that hands the object to another thread calls detach() just
// before; the next check() binds it anew. A release build checks nothing.
//
// The object's layout is the same in both builds; only the library's check() differs.

#include <atomic>
#include <thread>

namespace host {

class SequenceChecker {
public:
    explicit SequenceChecker(const char* owner)
        : m_owner(owner)
    {
    }

    SequenceChecker(const SequenceChecker&) = delete;
    SequenceChecker& operator=(const SequenceChecker&) = delete;

    void check() const;
    void detach() { m_thread.store(std::thread::id()); }

    // Whether the caller's thread is the one the object belongs to (or none yet).
    bool onOwnThread() const;

private:
    const char* m_owner;
    mutable std::atomic<std::thread::id> m_thread {};
};

}

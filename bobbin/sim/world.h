#pragma once

// The simulated HMI runtime: one service per host interface, each owning its state, around
// one call log that every member call of the screen goes through (on the services and on
// the simulated child controls alike). Tests and front ends reach each service for its
// own side: setting variables, alarm answers, files, the platform's values.

#include <bobbin/sim/call_log.h>
#include <bobbin/sim/platform.h>
#include <bobbin/sim/screen_host.h>
#include <bobbin/sim/sources.h>
#include <bobbin/sim/variables.h>

#include <cstddef>
#include <filesystem>

namespace sim {

class World {
public:
    explicit World(const std::filesystem::path& projectDir);

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    CallLog& log() { return m_log; }
    Trace& trace() { return m_log.trace(); }
    const Trace& trace() const { return m_log.trace(); }
    Faults& faults() { return m_log.faults(); }
    const Faults& faults() const { return m_log.faults(); }

    SimVariables& variables() { return m_variables; }
    const SimVariables& variables() const { return m_variables; }
    SimScreenHost& screenHost() { return m_screenHost; }
    const SimScreenHost& screenHost() const { return m_screenHost; }
    SimPlatform& platform() { return m_platform; }
    const SimPlatform& platform() const { return m_platform; }

    // Drops all but the latest `keep` message texts, reports and selected screens, for a
    // front end that runs for months and counts what it has seen itself.
    void forgetOldRecords(std::size_t keep);

    // Before the world moves to another thread: the next call binds it there.
    void detachFromThread() { m_log.detachFromThread(); }

    // Gives the next screen instance its creation number, counted from 1.
    int takeInstanceNumber() { return ++m_instancesCreated; }

private:
    CallLog m_log;
    SimVariables m_variables { m_log };
    SimScreenHost m_screenHost;
    SimPlatform m_platform { m_log };
    int m_instancesCreated { 0 };
};

}

#pragma once

// What this host gives the shell: its runtime's services, a site in memory for each new
// instance, and word of every variable write.

#include "memory_controls.h"
#include "memory_runtime.h"

#include <bobbin/shell/shell.h>

#include <memory>

namespace embed {

class MemoryContainer final : public shell::Container {
public:
    MemoryContainer(MemoryVariables& variables, MemoryScreenHost& screenHost, MemoryPlatform& platform)
        : m_variables(variables)
        , m_screenHost(screenHost)
        , m_platform(platform)
    {
    }

    host::HmiVariables& variables() override { return m_variables; }
    host::ScreenHost& screenHost() override { return m_screenHost; }
    host::Platform& platform() override { return m_platform; }
    std::unique_ptr<shell::InstanceSite> newSite() override
    {
        return std::make_unique<MemorySite>(m_variables);
    }
    host::Subscription watchVariables(WriteListener written) override
    {
        return m_variables.watch(std::move(written));
    }

    // The site of an instance this container's shell created.
    static MemorySite& site(shell::Shell::Instance& instance)
    {
        return static_cast<MemorySite&>(instance.site());
    }

private:
    MemoryVariables& m_variables;
    MemoryScreenHost& m_screenHost;
    MemoryPlatform& m_platform;
};

}

#pragma once

// The shell on the simulated runtime: the world's services, a simulated site for each
// instance with the design overrides in force when it is created, the world's variable
// writes, and every event recorded in the world's trace with its arguments and answer.

#include <bobbin/shell/shell.h>

#include <bobbin/sim/site.h>
#include <bobbin/sim/world.h>

#include <memory>
#include <optional>
#include <string>

namespace shell_sim {

// The site of an instance made on a SimContainer.
class SimSite final : public shell::InstanceSite {
public:
    SimSite(sim::World& world, int instanceNumber, sim::DesignOverrides overrides);

    host::Composition compose(const host::CompositionDesign& design) override;
    bool timerEnabled() const override;
    std::string followedVariable() const override;
    void resize(std::optional<float> height, std::optional<float> width) override;

    sim::Site& sim() { return m_site; }
    const sim::Site& sim() const { return m_site; }

private:
    sim::Site m_site;
};

class SimContainer final : public shell::Container {
public:
    // The world must outlive the container and its shell.
    explicit SimContainer(sim::World& world);

    host::HmiVariables& variables() override;
    host::ScreenHost& screenHost() override;
    host::Platform& platform() override;
    std::unique_ptr<shell::InstanceSite> newSite() override;
    host::Subscription watchVariables(WriteListener written) override;
    std::size_t eventBegins(shell::Event event, const shell::EventArgs& args) override;
    void eventAnswered(std::size_t token, shell::Event event, const shell::EventArgs& args) override;

    // Design settings for the instances created from now on.
    sim::DesignOverrides& designOverrides() { return m_overrides; }

private:
    sim::World& m_world;
    sim::DesignOverrides m_overrides;
};

// The simulated children of an instance that a SimContainer's shell created;
// std::logic_error for an instance of another container.
sim::Site& site(shell::Shell::Instance& instance);
const sim::Site& site(const shell::Shell::Instance& instance);

// The container and its shell on one world, as the scenario runner and the panel use them.
class SimShell {
public:
    explicit SimShell(sim::World& world)
        : m_container(world)
        , m_shell(m_container)
    {
    }

    shell::Shell& shell() { return m_shell; }
    const shell::Shell& shell() const { return m_shell; }
    SimContainer& container() { return m_container; }

private:
    SimContainer m_container;
    shell::Shell m_shell;
};

}

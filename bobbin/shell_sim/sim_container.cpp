/*
 * Connects the shell's container interface to the simulated world, mostly by handing calls on to
 * it. Each instance gets a SimSite, whose queries and resize use the children's state directly, so
 * they add nothing to the call log. Events are recorded in two steps: eventBegins stores the
 * arguments and gives a token, and eventAnswered uses that token to add the handler's answer.
 */
#include <bobbin/shell_sim/sim_container.h>

#include <bobbin/sim/trace.h>

#include <stdexcept>
#include <utility>

namespace shell_sim {

namespace show = sim::show;
using shell::Event;
using shell::EventArgs;

namespace {

// The arguments of an event as the trace shows them.
sim::Args described(Event event, const EventArgs& args)
{
    switch (event) {
    case Event::TasteClick:
        return { show::integer(args.key) };
    case Event::Highalarm:
        return { show::integer(args.alarmNumber), show::integer(args.alarmMachine) };
    case Event::GetAlarmSymbol:
        return { show::text(args.symbolName) };
    case Event::GetParentInfo:
        return { show::integer(args.handle), show::text(args.parentText) };
    case Event::Change:
        return { show::variant(args.value) };
    default:
        return {};
    }
}

// What the handler answered, as the trace shows it, for the events that answer.
std::optional<std::string> answer(Event event, const EventArgs& args)
{
    // Read after the handler ran, so GetParentInfo shows its handle and text a second time, now as
    // answered.
    switch (event) {
    case Event::GetAlarmSymbol:
        return show::picture(args.symbol);
    case Event::GetParentInfo:
        return show::integer(args.handle) + " " + show::text(args.parentText);
    default:
        return std::nullopt;
    }
}

}

SimSite::SimSite(sim::World& world, int instanceNumber, sim::DesignOverrides overrides)
    : m_site(world, instanceNumber, std::move(overrides))
{
}

host::Composition SimSite::compose(const host::CompositionDesign& design)
{
    return m_site.compose(design);
}

bool SimSite::timerEnabled() const
{
    // composed() is tested first so that the timer is reached only on a composed site.
    return m_site.composed() && m_site.timer().state().enabled;
}

std::string SimSite::followedVariable() const
{
    return m_site.composed() ? m_site.varServer().state().variableName : std::string();
}

void SimSite::resize(std::optional<float> height, std::optional<float> width)
{
    auto& surface = m_site.surface().state();
    if (height)
        surface.height = *height;
    if (width)
        surface.width = *width;
}

SimContainer::SimContainer(sim::World& world)
    : m_world(world)
{
}

host::HmiVariables& SimContainer::variables()
{
    return m_world.variables();
}

host::ScreenHost& SimContainer::screenHost()
{
    return m_world.screenHost();
}

host::Platform& SimContainer::platform()
{
    return m_world.platform();
}

std::unique_ptr<shell::InstanceSite> SimContainer::newSite()
{
    return std::make_unique<SimSite>(m_world, m_world.takeInstanceNumber(), m_overrides);
}

host::Subscription SimContainer::watchVariables(WriteListener written)
{
    // The closure keeps this, so the subscription must not outlive the container. The value is
    // read when the notice arrives, and a name without a value gives an empty Variant.
    return m_world.variables().onWritten([this, written = std::move(written)](const std::string& name) {
        written(name, m_world.variables().value(name).value_or(host::Variant()));
    });
}

std::size_t SimContainer::eventBegins(Event event, const EventArgs& args)
{
    auto index
        = m_world.log().beginEvent(shell::Shell::eventName(event), [&] { return described(event, args); });
    // 0 stands for "not recorded".
    return index ? *index + 1 : 0;
}

void SimContainer::eventAnswered(std::size_t token, Event event, const EventArgs& args)
{
    // Index 0 travels as token 1, so a token of 0 leaves no record to finish.
    if (token == 0)
        return;
    if (auto text = answer(event, args))
        m_world.log().finishEvent(token - 1, std::move(*text));
}

sim::Site& site(shell::Shell::Instance& instance)
{
    // The pointer form of the cast gives null for another kind of site, which allows an error that
    // names the instance.
    auto* simulated = dynamic_cast<SimSite*>(&instance.site());
    if (!simulated)
        throw std::logic_error("instance '" + instance.id() + "' is not on the simulated runtime");
    return simulated->sim();
}

const sim::Site& site(const shell::Shell::Instance& instance)
{
    return site(const_cast<shell::Shell::Instance&>(instance));
}

}

/*
 * Keeps the variables in a map by name and serves them on two sides. The screen's reads and writes
 * run through the call log, while the simulation's set(), unset() and value() go to the map
 * without recording a call. Both kinds of write store first and notify afterwards, so a listener
 * that reads the variable back finds the new value.
 */
#include <bobbin/sim/variables.h>

#include <bobbin/sim/sources.h>

namespace sim {

namespace {

constexpr int32_t kNoSuchVariable = 5001;

const Member kReadVariable { "HmiVariables.ReadVariable" };
const Member kWriteVariable { "HmiVariables.WriteVariable" };

}

SimVariables::SimVariables(CallLog& log)
    : m_log(log)
{
}

host::Variant SimVariables::ReadVariable(const std::string& name)
{
    return m_log.run(
        kReadVariable, Call::Form::Method, source::Variables, [&] { return Args { show::text(name) }; },
        [&](ResultText& result) {
            auto found = m_variables.find(name);
            if (found == m_variables.end())
                throw host::RuntimeError(
                    kNoSuchVariable, "Variable '" + name + "' does not exist", source::Variables);
            result([&] { return show::variant(found->second); });
            return found->second;
        });
}

void SimVariables::WriteVariable(const std::string& name, const host::Variant& value)
{
    m_log.run(
        kWriteVariable, Call::Form::Method, source::Variables,
        [&] {
            return Args { show::text(name), show::variant(value) };
        },
        [&](ResultText&) { m_variables[name] = value; });
    // Write watchers are told before the general listeners, and neither if the logged write ends
    // in an exception.
    m_writeWatchers.notify(name, value);
    notifyWritten(name);
}

void SimVariables::set(const std::string& name, host::Variant value)
{
    // No call is recorded here, but the log's thread check still applies.
    m_log.checkThread();
    m_variables[name] = std::move(value);
    notifyWritten(name);
}

void SimVariables::unset(const std::string& name)
{
    // Tells no listener, and an unknown name is simply ignored.
    m_variables.erase(name);
}

std::optional<host::Variant> SimVariables::value(const std::string& name) const
{
    auto found = m_variables.find(name);
    // A missing variable is an ordinary answer here, where ReadVariable() throws.
    if (found == m_variables.end())
        return std::nullopt;
    return found->second;
}

void SimVariables::notifyWritten(const std::string& name)
{
    m_listeners.notify(name);
}

}

/*
 * Delivers records to the listeners and then to the trace, for successful calls, failures and
 * events alike.
 */
#include <bobbin/sim/call_log.h>

#include <algorithm>

namespace sim {

host::Subscription CallLog::addListener(CallListener& listener)
{
    return m_listeners.add(&listener);
}

bool CallLog::wants(std::string_view member) const
{
    if (m_trace.recording())
        return true;
    return m_listeners.any([&](const CallListener* listener) { return listener->wants(member); });
}

std::size_t CallLog::publish(Call call)
{
    // Listeners come first because the trace takes the record by move. Each is asked again, since
    // the trace or another listener may be the one that wanted it.
    m_listeners.forEach([&](CallListener* listener) {
        if (listener->wants(call.member))
            listener->called(call);
    });
    return m_trace.record(std::move(call));
}

void CallLog::finishEvent(std::optional<std::size_t> index, std::string result)
{
    if (index)
        m_trace.setResult(*index, std::move(result));
}

void CallLog::raiseInjected(
    const Member& member, Call::Form form, std::optional<Args> args, const host::RuntimeError& error)
{
    // run() calls this outside its try block, so the injected failure is recorded only once.
    recordFailure(member, form, std::move(args), error);
    throw error;
}

void CallLog::recordFailure(
    const Member& member, Call::Form form, std::optional<Args> args, const host::RuntimeError& error)
{
    // Absent arguments mean that nobody reads this call.
    if (!args)
        return;
    publish({ .member = std::string(member.name()),
        .args = std::move(*args),
        .failed = true,
        .error = std::to_string(error.number()) + " " + error.description(),
        .form = form });
}

}

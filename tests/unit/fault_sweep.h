#pragma once

// Making exactly one chosen host call of a handler fail, through the shell as the panel and
// the runner drive the screen, so that what escapes meets the shell's own containment.
//
// The fault table fails calls by member and first argument, and one handler makes many
// calls that share both (three alarm queries of screen 0 in one scan, the INI file resolved
// for every footer key). To hit the k-th of them, the sweep fails the call by its position
// among all calls of the world, which the call log counts.

#include <bobbin/shell/shell.h>
#include <bobbin/shell_sim/sim_container.h>
#include <bobbin/sim/temp_folder.h>
#include <bobbin/sim/world.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// The first argument of a call as the fault table matches it.
inline std::string firstArgument(const sim::Call& call)
{
    return call.args.empty() ? std::string() : sim::unquoted(call.args.front());
}

// One world with a shell; the instance is created by the preparation or, for the start-up,
// by the handler under test.
struct Bench {
    shell::Shell::Instance& create()
    {
        instance = shell.create();
        return *instance;
    }
    shell::EventArgs raise(shell::Event event, shell::EventArgs args = {})
    {
        return shell.raise(*instance, event, std::move(args));
    }

    sim::TempFolder folder;
    sim::World world { folder.path() };
    shell_sim::SimShell simulated { world };
    shell::Shell& shell { simulated.shell() };
    std::shared_ptr<shell::Shell::Instance> instance;
};

// What one run of a handler did, counted from the handler's start: the host calls only,
// without the shell's events.
struct Outcome {
    std::vector<sim::Call> calls;
    std::vector<sim::Report> reports;
    std::vector<std::string> messages;
    // What escaped the handler and the shell kept.
    std::vector<std::string> escapes;
};

// Prepares a fresh bench with `prepare`, then runs `handler` on it; with `failing`, the
// call at that position of the handler's own calls fails once.
inline Outcome runHandler(const std::function<void(Bench&)>& prepare,
    const std::function<void(Bench&)>& handler, std::optional<std::size_t> failing = {})
{
    Bench bench;
    prepare(bench);
    bench.world.faults().clear();
    const auto callsBefore = bench.world.trace().calls().size();
    const auto reportsBefore = bench.world.platform().reports().size();
    const auto messagesBefore = bench.world.platform().messages().size();
    const auto escapesBefore = bench.shell.escapes().size();
    if (failing)
        bench.world.faults().failAt(bench.world.log().position() + *failing);

    handler(bench);

    Outcome outcome;
    const auto& calls = bench.world.trace().calls();
    for (auto call = calls.begin() + std::ptrdiff_t(callsBefore); call != calls.end(); ++call) {
        if (call->kind == sim::Call::Kind::Call)
            outcome.calls.push_back(*call);
    }
    const auto& reports = bench.world.platform().reports();
    outcome.reports.assign(reports.begin() + std::ptrdiff_t(reportsBefore), reports.end());
    const auto& messages = bench.world.platform().messages();
    outcome.messages.assign(messages.begin() + std::ptrdiff_t(messagesBefore), messages.end());
    const auto& escapes = bench.shell.escapes();
    for (auto escape = escapes.begin() + std::ptrdiff_t(escapesBefore); escape != escapes.end(); ++escape)
        outcome.escapes.push_back(escape->event + ": " + escape->what);
    return outcome;
}

}

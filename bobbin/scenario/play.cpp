/*
 * Plays commands in order, sending expectations to check and the others to the session, and
 * returns at the first ScenarioFailure. A parse error is reported only after the commands before
 * it have run.
 */
#include <bobbin/scenario/play.h>

namespace scenario {

PlayTally play(Run& session, const Script& script, PlayObserver& observer)
{
    PlayTally tally;
    // Has to precede the loop: without a recording trace, callsSinceMark throws for calls not
    // registered here.
    session.expectCallsOf(script);
    for (auto const& command : script.commands) {
        try {
            if (command.group == Group::Expectation) {
                auto outcome = check(session, command);
                ++(outcome.held ? tally.passed : tally.failed);
                observer.checked(command, outcome);
            } else {
                session.perform(command);
                observer.performed(command);
            }
        } catch (const ScenarioFailure& failure) {
            tally.error = ScenarioError { command.line, "'" + command.written() + "': " + failure.what() };
            observer.stopped(*tally.error);
            return tally;
        }
    }
    if (script.error) {
        tally.error = script.error;
        observer.stopped(*tally.error);
    }
    return tally;
}

}

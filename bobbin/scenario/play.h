#pragma once

// Plays a parsed scenario into a session: performs each command, checks each expectation,
// and stops at the first command that cannot run. Both front ends play through here (the
// runner on a fresh world per file, the panel into its own world); what they make of it
// they learn from the observer.

#include <bobbin/scenario/expectations.h>
#include <bobbin/scenario/parser.h>
#include <bobbin/scenario/run.h>

#include <optional>

namespace scenario {

// Told of each command as it is played.
class PlayObserver {
public:
    virtual ~PlayObserver() = default;
    // After a world or event command has run.
    virtual void performed(const Command&) { }
    // After an expectation has been checked.
    virtual void checked(const Command&, const Outcome&) { }
    // The command that could not run (its line), or the script's own error; playing ends.
    virtual void stopped(const ScenarioError&) { }
};

struct PlayTally {
    int passed { 0 };
    int failed { 0 };
    std::optional<ScenarioError> error;
};

PlayTally play(Run& session, const Script& script, PlayObserver& observer);

}

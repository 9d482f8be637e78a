#pragma once

// Checks one `expect` command against the session: what the screen, its children and the
// simulated runtime hold now, or what happened since the last `mark`.

#include <bobbin/scenario/command.h>
#include <bobbin/scenario/run.h>

#include <string>

namespace scenario {

struct Outcome {
    bool held { false };
    // What was expected and what was found, as the failure message shows them:
    // "expected key 4 color &HFF, got &HC0C0C0".
    std::string expected;
    std::string got;
};

// ScenarioFailure when the expectation cannot be checked (no instance yet, no symbol asked
// for yet).
Outcome check(Run& session, const Command& command);

}

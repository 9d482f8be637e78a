#pragma once

// Reads the text of a scenario file into commands. The parser needs nothing but the text,
// so it can be fed anything: it never throws for bad input, it stops at the first line
// it cannot read and says why, naming the bad word.

#include <bobbin/scenario/command.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

struct ScenarioError {
    int line { 0 };
    std::string message;
};

struct Script {
    // Every command before the first error, in order.
    std::vector<Command> commands;
    std::optional<ScenarioError> error;

    bool ok() const { return !error.has_value(); }
};

Script parse(std::string_view text);

}

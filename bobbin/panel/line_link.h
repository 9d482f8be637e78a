#pragma once

// What the panel's state and bench need of a live line, when the panel has one.

#include <bobbin/session/action.h>

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace panel {

// Who sets the line's data from the panel's bench: nobody (the line owns it), or the
// bench, for a test line without a machine.
enum class BenchRole { FollowsLine, DrivesLine };

class LineLink {
public:
    virtual ~LineLink() = default;
    // The state's "live": the connection and its counts.
    virtual nlohmann::json status() const = 0;
    // Whether the variable's value came from the line while it was reachable, and the line
    // has not confirmed it since.
    virtual bool stale(const std::string& name) const = 0;
    // Whether the line brought the variable (and the bench or the screen did not write it
    // since).
    virtual bool fromLine(const std::string& name) const = 0;
    // An action of the bench, for every panel on the line as far as the line carries it;
    // only when the bench drives the line, else the bench may not make it.
    virtual void share(const session::Action& action) = 0;
    virtual bool benchDrivesLine() const = 0;
};

}

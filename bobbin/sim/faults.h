#pragma once

// Which member calls are to fail. A fault names a member ("Fußzeile.KeyColor") and
// optionally the first argument it applies to, compared as the trace prints it without
// quotes ("4", "1104", a variable or file name). A once-fault is used up by the first call
// it fails; a lasting one fails every matching call until it is healed. Apart from these,
// one call can be made to fail by its position among all calls of the world, whatever its
// member: that is how a sweep fails each call of a run in turn.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Faults {
public:
    void fail(std::string member, std::optional<std::string> firstArg = {}, bool once = false);
    // Removes the faults of `member` for `firstArg`; without `firstArg`, all of the member.
    void heal(const std::string& member, std::optional<std::string> firstArg = {});
    // Heals every fault, the positional one included.
    void clear();

    // Fails the call at this position (counted from 0 by the call log), once.
    void failAt(std::size_t position) { m_failAt = position; }

    // Whether no fault is armed, so that a call need not be looked at.
    bool empty() const { return m_faults.empty() && !m_failAt; }

    // Whether this call must fail; consumes a once-fault that it answers with. A lasting
    // fault answers before a once-fault, so the once-fault stays for later.
    bool take(std::string_view member, std::string_view firstArg, std::size_t position);

    struct Fault {
        std::string member;
        std::optional<std::string> firstArg;
        bool once { false };
    };
    // The faults still armed, in the order they were made; a used-up once-fault is gone.
    const std::vector<Fault>& armed() const { return m_faults; }

private:
    std::vector<Fault> m_faults;
    std::optional<std::size_t> m_failAt;
};

}

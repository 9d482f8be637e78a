#pragma once

// Which member calls are to fail. A fault names a member ("Fußzeile.KeyColor") and
// optionally the first argument it applies to, compared as the trace prints it without
// quotes ("4", "1104", a variable or file name). A once-fault is used up by the first call
// it fails; a lasting one fails every matching call until it is healed.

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
    void clear() { m_faults.clear(); }

    // Whether this call must fail; consumes a once-fault that it answers with. A lasting
    // fault answers before a once-fault, so the once-fault stays for later.
    bool take(std::string_view member, std::string_view firstArg);

    // Every member that the simulated runtime has and that can therefore be made to fail.
    static bool knownMember(std::string_view member);
    static const std::vector<std::string_view>& knownMembers();

    struct Fault {
        std::string member;
        std::optional<std::string> firstArg;
        bool once { false };
    };
    // The faults still armed, in the order they were made; a used-up once-fault is gone.
    const std::vector<Fault>& armed() const { return m_faults; }

private:
    std::vector<Fault> m_faults;
};

}

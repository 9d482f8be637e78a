#pragma once

// The name of one member of the simulated runtime, as the trace shows it and as a fault
// names it ("Fußzeile.KeyColor", "App.EXEName"). Each member is defined once, at namespace
// scope beside the code that serves it; defining it is what makes it known, so the list of
// members that can be made to fail is never written out by hand.

#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Member {
public:
    explicit Member(std::string_view name);
    Member(std::string_view object, std::string_view property);

    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

    std::string_view name() const { return m_name; }

    // Every member defined, in order of name.
    static const std::vector<std::string_view>& known();
    static bool isKnown(std::string_view name);

private:
    std::string_view m_name;
};

}

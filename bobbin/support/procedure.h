#pragma once

// The error convention: each statement of a handler runs through a Procedure; a statement
// that fails is reported under the procedure's name and the next one runs. A failing
// condition counts as true. A failure inside the reporting itself is not caught here.

#include <bobbin/support/component.h>

#include <optional>
#include <string>
#include <utility>

namespace support {

class Procedure {
public:
    Procedure(Component& component, std::string name)
        : m_component(component)
        , m_name(std::move(name))
    {
    }

    // One statement.
    template<typename Statement> void run(Statement&& statement)
    {
        try {
            std::forward<Statement>(statement)();
        } catch (const host::RuntimeError& error) {
            report(error);
        }
    }

    // The condition of a two-way decision; its failure takes the true branch.
    template<typename Condition> bool test(Condition&& condition)
    {
        try {
            return std::forward<Condition>(condition)();
        } catch (const host::RuntimeError& error) {
            report(error);
            return true;
        }
    }

    // A statement that yields a value; nothing when it failed (and was reported).
    template<typename Expression>
    auto attempt(Expression&& expression) -> std::optional<decltype(expression())>
    {
        try {
            return std::forward<Expression>(expression)();
        } catch (const host::RuntimeError& error) {
            report(error);
            return std::nullopt;
        }
    }

private:
    void report(const host::RuntimeError& error) { m_component.ReportError(error, m_name); }

    Component& m_component;
    std::string m_name;
};

}

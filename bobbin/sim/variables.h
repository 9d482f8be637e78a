#pragma once

// The HMI variables of the simulated runtime and who listens to their writes. Reading one
// that does not exist fails as the runtime's would; writing creates it.

#include <bobbin/sim/call_log.h>

#include <bobbin/host/runtime.h>
#include <bobbin/host/subscription.h>
#include <bobbin/host/value.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sim {

class SimVariables final : public host::HmiVariables {
public:
    explicit SimVariables(CallLog& log);

    host::Variant ReadVariable(const std::string& name) override;
    void WriteVariable(const std::string& name, const host::Variant& value) override;

    // The test's side. set() tells the listeners as the screen's WriteVariable does, so that
    // a variable server can raise Change.
    void set(const std::string& name, host::Variant value);
    void unset(const std::string& name);
    std::optional<host::Variant> value(const std::string& name) const;

    // Told of every WriteVariable of the screen that went through, for a front end that
    // passes the screen's writes on.
    using WriteWatcher = std::function<void(const std::string& name, const host::Variant& value)>;
    [[nodiscard]] host::Subscription watchWrites(WriteWatcher watcher)
    {
        return m_writeWatchers.subscribe(std::move(watcher));
    }

    // Told of every write, the screen's and set()'s.
    using Listener = std::function<void(const std::string& name)>;
    [[nodiscard]] host::Subscription onWritten(Listener listener)
    {
        return m_listeners.subscribe(std::move(listener));
    }

private:
    void notifyWritten(const std::string& name);

    CallLog& m_log;
    std::unordered_map<std::string, host::Variant> m_variables;
    host::Listeners<const std::string&> m_listeners;
    host::Listeners<const std::string&, const host::Variant&> m_writeWatchers;
};

}

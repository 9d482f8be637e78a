#pragma once

// The panel on a Modbus TCP server: what the poller reads is applied to the simulated
// world on the UI thread through the same updates as the MQTT line's, and what the screen
// writes and selects goes to the registers the map names.
//
// An answer or a variable counts only while the server is connected and the last cycle
// read it; after a new connection, only once a cycle has read it again. Until then the
// query goes unanswered and the variable keeps its last value, marked stale. The bench
// sets none of what the map reads.
//
// Made before the UI thread starts and destroyed after it stopped.

#include <bobbin/panel/line_link.h>
#include <bobbin/panel/ui_thread.h>

#include <bobbin/modbus/poller.h>

#include <bobbin/live/contract.h>

#include <bobbin/host/subscription.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace panel {

class ModbusWiring final : public modbus::PollTarget, public LineLink {
public:
    // Throws std::runtime_error when the journal cannot serve.
    ModbusWiring(Simulation& simulation, UiThread& ui, modbus::Endpoint server, modbus::Map map,
        std::optional<std::filesystem::path> journal);
    ~ModbusWiring() override;

    ModbusWiring(const ModbusWiring&) = delete;
    ModbusWiring& operator=(const ModbusWiring&) = delete;

    // The scan's queries, the only ones a map may answer.
    static std::vector<wire::AlarmQuery> scanQueries();

    void start();

    // modbus::PollTarget, on the UI thread.
    void connectionChanged(bool connected, const std::string& why) override;
    void cycled(const modbus::Cycle& cycle) override;
    void dropped(const std::string& what, const std::string& reason) override;
    void note(const std::string& text) override;

    // LineLink, on the UI thread.
    nlohmann::json status() const override;
    bool stale(const std::string& name) const override;
    bool fromLine(const std::string& name) const override;
    void share(const session::Action&) override { }
    bool benchDrivesLine() const override { return false; }

private:
    void headerState(const live::HeaderState& state);
    void withhold();

    Simulation& m_simulation;
    modbus::Poller m_poller;
    std::array<host::Subscription, 2> m_watching;
    host::Subscription m_attached;
    bool m_connected { false };
    // Whether a cycle has run on this connection, and what it could not read.
    bool m_cycled { false };
    std::string m_problem;
    std::set<std::string> m_fromLine;
    std::set<std::string> m_stale;
    std::set<wire::AlarmQuery> m_failed;
    // The queries read since the last new connection.
    std::set<wire::AlarmQuery> m_confirmed;
    live::HeaderState m_header;
    // The withholding last applied: of every query, and of each.
    std::optional<bool> m_allWithheld;
    std::map<wire::AlarmQuery, bool> m_withheld;
    uint64_t m_received { 0 };
    uint64_t m_unfit { 0 };
};

}

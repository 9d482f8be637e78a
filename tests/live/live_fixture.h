#pragma once

// The panel on a real broker, as bobbin-panel wires it, and the line's side as a second
// client. The broker is the CTest fixture's (its folder in BOBBIN_LIVE_BROKER) or, when
// the tests run alone, one started for this run.

#include "broker_control.h"

#include <bobbin/panel/live_wiring.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>

#include <bobbin/live/mqtt_client.h>

#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace livetest {

using nlohmann::json;
using namespace std::chrono_literals;

const std::filesystem::path& brokerFolder();

// Polls `done` until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);

inline constexpr const char* kOnlineStatus
    = R"({"state": "online", "birth": 1, "since": "2026-12-24T08:00:00Z"})";

// The line: publishes under the test's prefix and records what the panels publish. It says
// it is online, retained, as it comes.
class LineSide {
public:
    LineSide(
        uint16_t port, std::string prefix, bool keepSession = false, std::optional<live::Login> login = {});

    void publish(const std::string& below, const std::string& payload, bool retained);
    // The messages received so far, topic below the prefix and payload, oldest first.
    std::vector<std::pair<std::string, std::string>> received();
    bool connected() const { return m_client->connected(); }
    // How many publications the broker has acknowledged.
    std::size_t acknowledged();

private:
    std::string m_prefix;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_received;
    // The publications the broker has acknowledged, by id.
    std::set<int> m_acknowledged;
    std::unique_ptr<live::MqttClient> m_client;
};

// A broker of one test's own, set up as it needs, gone with it.
class ScratchBroker {
public:
    explicit ScratchBroker(const broker::Setup& setup = {});
    ~ScratchBroker();
    const std::filesystem::path& folder() const { return m_folder.path(); }
    broker::Ports ports;

private:
    sim::TempFolder m_folder;
};

struct LivePanel : ::testing::Test {
    sim::TempFolder folder;
    broker::Ports ports { broker::ports(brokerFolder()) };
    // Each test on its own topics, so that retained messages of another stay out.
    std::string prefix;
    std::optional<LineSide> line;
    std::optional<panel::Simulation> simulation;
    std::optional<panel::UiThread> ui;
    std::optional<panel::LiveWiring> wiring;
    // Where the panel keeps its outbox; in memory when not set.
    std::optional<std::filesystem::path> journal;

    LivePanel();
    ~LivePanel() override;

    void startPanel(uint16_t port, std::optional<live::Login> login = {},
        panel::BenchRole bench = panel::BenchRole::FollowsLine);
    // Runs `task` on the UI thread and waits for it.
    void onUi(std::function<void(panel::Simulation&)> task);
    json state();
    bool stateShows(const std::function<bool(const json&)>& done, std::chrono::milliseconds timeout = 5s);
    std::string keyColour(int key);
    std::vector<std::string> notes();
    // Ends the panel as a kill would: nothing said, nothing flushed beyond what its journal
    // holds.
    void endPanel();
};

}

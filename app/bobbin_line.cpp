// bobbin-line: a demo line on an MQTT broker. At every connection it says it is online
// (its status, retained, with "offline" as its last will) and publishes the demo
// project's start values, an alarm answer for every query of the screen's scan and the
// header's state, retained; then every few seconds one step of a round: a fault on the
// unwinder screen appears and clears, a warning on the next screen, the line bits, a high
// alarm in the header; the curve value moves at every step. It prints what it publishes
// and what the panels publish.
//
//   bobbin-line --broker mqtt://HOST:PORT [--topic-prefix PREFIX] [--interval SECONDS]
//               [--broker-ca FILE] [--broker-user NAME [--broker-password-file FILE]]
//   bobbin-line --version
//
// Ends on SIGINT or SIGTERM.

#include "broker_options.h"
#include "command_line.h"

#include <bobbin/live/contract.h>
#include <bobbin/live/mqtt_client.h>

#include <bobbin/screen/status_scan.h>
#include <bobbin/sim/start_values.h>

#include <bobbin/host/hmi_variables.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kStartError = 1;
// The first machine's curve of the demo project (Cam1=12).
const std::string kCurveVariable = host::hmi_variables::curve("M1", "2");
using host::hmi_variables::kLineBits;

std::atomic<bool> stopping { false };

void stopOnSignal(int)
{
    stopping = true;
}

// What the line is publishing now, and how it says so.
class DemoLine {
public:
    DemoLine(live::Contract contract, live::MqttClient& client, int64_t birth)
        : m_contract(std::move(contract))
        , m_client(client)
        , m_birth(birth)
    {
    }

    // What the broker sends for the line when it goes without a goodbye.
    static live::LastWill will(const live::Contract& contract, int64_t birth)
    {
        return { contract.lineStatusTopic(),
            live::Contract::lineStatusPayload(
                { .state = live::LineState::State::Offline, .birth = birth, .since = {} }),
            true };
    }

    // The line's status first, then everything retained, as a panel that comes later
    // needs it: a panel counts nothing of a birth until the line says it again.
    void publishState()
    {
        publish(m_contract.lineStatusTopic(),
            live::Contract::lineStatusPayload(
                { .state = live::LineState::State::Online, .birth = m_birth, .since = utcNow() }),
            true, true);
        for (auto const& [name, value] : sim::startValues())
            variable(name, value, false);
        for (auto const& query : screen::kScanQueries) {
            if (screen::firstToAsk(query))
                alarm({ query.screen, query.mode }, 0, 0, false);
        }
        headerState();
        std::cout << "line: start values, alarm answers and the header's state published" << std::endl;
    }

    // A clean stop: the line says so itself.
    void publishGoodbye()
    {
        auto goodbye = will(m_contract, m_birth);
        publish(goodbye.topic, goodbye.payload, true, true);
    }

    // One step of the round.
    void step()
    {
        switch (m_step++ % 8) {
        case 0:
            alarm({ 1104, 0 }, 1, 0, true);
            totals(1, 0);
            break;
        case 1:
            alarm({ 1104, 0 }, 0, 0, true);
            totals(0, 0);
            break;
        case 2:
            alarm({ 1105, 0 }, 0, 1, true);
            totals(0, 1);
            break;
        case 3:
            alarm({ 1105, 0 }, 0, 0, true);
            totals(0, 0);
            break;
        case 4:
            variable(kLineBits, int16_t { 3 }, true);
            break;
        case 5:
            variable(kLineBits, int16_t { 0 }, true);
            break;
        case 6:
            m_header = { .present = true, .highAlarm = true, .number = 17, .machine = 1 };
            event(m_contract.headerTopic(),
                live::Contract::headerPayload(
                    { .kind = live::HeaderEvent::Kind::HighAlarm, .number = 17, .machine = 1 }));
            event(m_contract.headerTopic(),
                live::Contract::headerPayload({ .kind = live::HeaderEvent::Kind::Present }));
            headerState();
            break;
        default:
            m_header.present = false;
            event(m_contract.headerTopic(),
                live::Contract::headerPayload({ .kind = live::HeaderEvent::Kind::Absent }));
            headerState();
            break;
        }
        variable(kCurveVariable, int16_t { static_cast<int16_t>(100 + m_random() % 50) }, true);
    }

private:
    static std::string utcNow()
    {
        auto seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm utc {};
        gmtime_r(&seconds, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
        return text;
    }

    void headerState()
    {
        publish(m_contract.headerStateTopic(), live::Contract::headerStatePayload(m_header), true, true);
    }

    void publish(const std::string& topic, const std::string& payload, bool retained, bool say)
    {
        if (!m_client.publish(topic, payload, retained).taken) {
            std::cout << "line: not connected, " << topic << " not published" << std::endl;
            return;
        }
        if (say)
            std::cout << "line: " << topic << ' ' << payload << std::endl;
    }

    void variable(const std::string& name, const host::Variant& value, bool say)
    {
        publish(m_contract.variableTopic(name), live::Contract::valuePayload(value), true, say);
    }

    void alarm(live::AlarmPair pair, int32_t faults, int32_t warnings, bool say)
    {
        wire::AlarmAnswer answer {
            .kind = wire::AlarmAnswer::Kind::Answered, .faults = faults, .warnings = warnings
        };
        publish(m_contract.alarmTopic(pair), live::Contract::alarmPayload(answer), true, say);
    }

    // The machine as a whole counts what its screens count.
    void totals(int32_t faults, int32_t warnings) { alarm({ 0, 0 }, faults, warnings, true); }

    void event(const std::string& topic, const std::string& payload) { publish(topic, payload, false, true); }

    live::Contract m_contract;
    live::MqttClient& m_client;
    int64_t m_birth;
    live::HeaderState m_header;
    unsigned m_step { 0 };
    std::minstd_rand m_random { 7 };
};

}

int main(int argc, char** argv)
{
    app::LineOptions given;
    if (auto status = app::readCommandLine(argc, argv, given))
        return *status;
    std::string problem;
    auto connection = brokerConnection(given.line, problem);
    if (!connection) {
        std::cerr << "bobbin-line: " << problem << '\n';
        return app::kUsageError;
    }

    live::Contract contract(connection->prefix, {});
    std::mutex publishing;
    bool freshConnection = false;

    live::ClientOptions options;
    options.broker = connection->address;
    options.clientId = "bobbin-line-" + std::to_string(std::random_device {}());
    options.caFile = connection->caFile;
    options.login = connection->login;
    // One life of the line, from its start to its end.
    auto birth = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                     .count();
    options.will = DemoLine::will(contract, birth);
    options.subscriptions = { contract.prefix() + "/write/#", contract.selectTopic(), contract.reportTopic(),
        contract.prefix() + "/panel/+/status" };
    std::unique_ptr<live::MqttClient> owned;
    try {
        owned = std::make_unique<live::MqttClient>(options,
            live::ClientHandlers {
                [&] {
                    std::lock_guard lock(publishing);
                    freshConnection = true;
                    std::cout << "line: connected to " << connection->address.url() << std::endl;
                },
                [](const std::string& why) { std::cout << "line: " << why << std::endl; },
                [](std::string_view topic, std::string_view payload) {
                    std::cout << "panel: " << topic << ' ' << payload << std::endl;
                },
                {},
                [](const std::vector<std::string>& refusals) {
                    for (auto const& refusal : refusals)
                        std::cout << "line: the broker refused the subscription to " << refusal << std::endl;
                },
            });
    } catch (const std::exception& error) {
        std::cerr << "bobbin-line: " << error.what() << '\n';
        return kStartError;
    }
    DemoLine line(contract, *owned, birth);
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    owned->start();

    auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(given.interval));
    auto next = std::chrono::steady_clock::now();
    while (!stopping) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(publishing);
        if (!owned->connected())
            continue;
        // A broker that came back may have lost what was retained.
        if (freshConnection) {
            freshConnection = false;
            line.publishState();
            next = std::chrono::steady_clock::now() + period;
        }
        if (std::chrono::steady_clock::now() >= next) {
            line.step();
            next += period;
        }
    }
    {
        std::lock_guard lock(publishing);
        if (owned->connected())
            line.publishGoodbye();
    }
    owned->stop();
    return 0;
}

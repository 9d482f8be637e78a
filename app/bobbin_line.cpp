// bobbin-line: a demo line on an MQTT broker. At every connection it says it is online
// (its status, retained, with "offline" as its last will) and publishes the demo
// project's start values, an alarm answer for every query of the screen's scan and the
// header's state, retained; then every few seconds one step of a round: a fault on the
// unwinder screen appears and clears, a warning on the next screen, the line bits, a high
// alarm in the header; the curve value moves at every step. It prints what it publishes
// and what the panels publish.
//
// With --sparkplug it is a Sparkplug B edge node instead: at every connection its birth
// (NBIRTH, with bdSeq and every metric), NDEATH as its last will, each step's changes as
// one NDATA, a new birth when a host asks for one; it prints the commands it receives.
//
//   bobbin-line --broker mqtt://HOST:PORT [--topic-prefix PREFIX | --sparkplug GROUP/EDGE_NODE]
//               [--interval SECONDS] [--broker-ca FILE] [--broker-user NAME [--broker-password-file FILE]]
//   bobbin-line --version
//
// Ends on SIGINT or SIGTERM.

#include "broker_options.h"
#include "command_line.h"

#include <bobbin/live/contract.h>
#include <bobbin/live/mqtt_client.h>
#include <bobbin/live/sparkplug_node.h>

#include <bobbin/screen/status_scan.h>
#include <bobbin/sim/start_values.h>

#include <bobbin/host/file_io.h>
#include <bobbin/host/hmi_variables.h>

#include <atomic>
#include <chrono>
#include <csignal>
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

uint64_t millisecondsNow()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// What the line says, whichever contract carries it: everything at once, then a round of
// steps.
class DemoRound {
public:
    // The start values, an answer (0 and 0) for every query of the scan and the header.
    std::vector<live::Update> everything() const
    {
        std::vector<live::Update> all;
        for (auto const& [name, value] : sim::startValues())
            all.push_back(live::SetVariable { name, value });
        for (auto const& query : screen::kScanQueries) {
            if (screen::firstToAsk(query))
                all.push_back(answer({ query.screen, query.mode }, 0, 0));
        }
        all.push_back(m_header);
        return all;
    }

    std::vector<live::Update> step()
    {
        std::vector<live::Update> said;
        switch (m_step++ % 8) {
        case 0:
            said = { answer({ 1104, 0 }, 1, 0), totals(1, 0) };
            break;
        case 1:
            said = { answer({ 1104, 0 }, 0, 0), totals(0, 0) };
            break;
        case 2:
            said = { answer({ 1105, 0 }, 0, 1), totals(0, 1) };
            break;
        case 3:
            said = { answer({ 1105, 0 }, 0, 0), totals(0, 0) };
            break;
        case 4:
            said = { live::SetVariable { kLineBits, int16_t { 3 } } };
            break;
        case 5:
            said = { live::SetVariable { kLineBits, int16_t { 0 } } };
            break;
        case 6:
            m_header = { .present = true, .highAlarm = true, .number = 17, .machine = 1 };
            said = { live::HeaderEvent {
                         .kind = live::HeaderEvent::Kind::HighAlarm, .number = 17, .machine = 1 },
                live::HeaderEvent { .kind = live::HeaderEvent::Kind::Present }, m_header };
            break;
        default:
            m_header.present = false;
            said = { live::HeaderEvent { .kind = live::HeaderEvent::Kind::Absent }, m_header };
            break;
        }
        said.push_back(
            live::SetVariable { kCurveVariable, int16_t { static_cast<int16_t>(100 + m_random() % 50) } });
        return said;
    }

private:
    static live::SetAlarm answer(live::AlarmPair pair, int32_t faults, int32_t warnings)
    {
        return { .pair = pair,
            .answer = { .kind = wire::AlarmAnswer::Kind::Answered, .faults = faults, .warnings = warnings } };
    }

    // The machine as a whole counts what its screens count.
    static live::SetAlarm totals(int32_t faults, int32_t warnings)
    {
        return answer({ 0, 0 }, faults, warnings);
    }

    live::HeaderState m_header;
    unsigned m_step { 0 };
    std::minstd_rand m_random { 7 };
};

// How the line says it on the broker. Every member but will() runs on the main thread,
// under the lock that the client's handlers take.
class Voice {
public:
    virtual ~Voice() = default;
    virtual std::vector<std::string> subscriptions() const = 0;
    // The last will of the next try; on the client's network thread.
    virtual live::LastWill will() = 0;
    // A new connection (or a host's request): everything the line holds.
    virtual void everything(live::MqttClient& client, const std::vector<live::Update>& all) = 0;
    virtual void step(live::MqttClient& client, const std::vector<live::Update>& said) = 0;
    virtual void goodbye(live::MqttClient& client) = 0;
    // A panel's message; on the client's network thread. True when it asks for a rebirth.
    virtual bool heard(std::string_view topic, std::string_view payload) = 0;
    // What the line holds now, once more, as a host asked.
    virtual void rebirth(live::MqttClient& client) = 0;
};

bool published(live::MqttClient& client, const std::string& topic, const std::string& payload, bool retained,
    int qos = 1)
{
    if (client.publish(topic, payload, retained, qos).taken)
        return true;
    std::cout << "line: not connected, " << topic << " not published" << std::endl;
    return false;
}

// The plain contract: every update on its topic, retained where the contract says so.
class PlainVoice final : public Voice {
public:
    explicit PlainVoice(std::string prefix)
        : m_contract(std::move(prefix), {})
        // One life of the line, from its start to its end.
        , m_birth(static_cast<int64_t>(millisecondsNow()))
    {
    }

    std::vector<std::string> subscriptions() const override
    {
        return { m_contract.prefix() + "/write/#", m_contract.selectTopic(), m_contract.reportTopic(),
            m_contract.prefix() + "/panel/+/status" };
    }

    live::LastWill will() override { return { m_contract.lineStatusTopic(), status(false), true }; }

    // The line's status first: a panel counts nothing of a birth until the line says it again.
    void everything(live::MqttClient& client, const std::vector<live::Update>& all) override
    {
        say(client, m_contract.lineStatusTopic(), status(true), true);
        for (auto const& update : all)
            published(client, m_contract.topicOf(update), live::Contract::payloadOf(update),
                live::Contract::retainedOf(update));
        std::cout << "line: start values, alarm answers and the header's state published" << std::endl;
    }

    void step(live::MqttClient& client, const std::vector<live::Update>& said) override
    {
        for (auto const& update : said)
            say(client, m_contract.topicOf(update), live::Contract::payloadOf(update),
                live::Contract::retainedOf(update));
    }

    // A clean stop: the line says so itself.
    void goodbye(live::MqttClient& client) override
    {
        say(client, m_contract.lineStatusTopic(), status(false), true);
    }

    bool heard(std::string_view topic, std::string_view payload) override
    {
        std::cout << "panel: " << topic << ' ' << payload << std::endl;
        return false;
    }

    void rebirth(live::MqttClient&) override { }

private:
    std::string status(bool online) const
    {
        return live::Contract::lineStatusPayload(
            { .state = online ? live::LineState::State::Online : live::LineState::State::Offline,
                .birth = m_birth,
                .since = online ? host::utcText(std::chrono::system_clock::now()) : std::string() });
    }

    static void say(
        live::MqttClient& client, const std::string& topic, const std::string& payload, bool retained)
    {
        if (published(client, topic, payload, retained))
            std::cout << "line: " << topic << ' ' << payload << std::endl;
    }

    live::Contract m_contract;
    int64_t m_birth;
};

// A Sparkplug B edge node: births, data and deaths at QoS 0, as Sparkplug has them, but
// for the death, which the broker holds at QoS 1.
class SparkplugVoice final : public Voice {
public:
    explicit SparkplugVoice(const live::sparkplug::Target& target)
        // This run's lives apart from the last run's, whose will the broker may still send.
        : m_node(target.group, target.edgeNode, millisecondsNow() % 256)
    {
    }

    std::vector<std::string> subscriptions() const override { return m_node.commandSubscriptions(); }

    live::LastWill will() override { return { m_node.topic("NDEATH"), m_node.newLife(), false }; }

    // The start values once; a later connection gives what the round has made of them.
    void everything(live::MqttClient& client, const std::vector<live::Update>& all) override
    {
        if (!m_started)
            for (auto const& update : all)
                m_node.apply(update);
        m_started = true;
        birth(client);
    }

    void rebirth(live::MqttClient& client) override { birth(client); }

    void step(live::MqttClient& client, const std::vector<live::Update>& said) override
    {
        for (auto const& update : said)
            m_node.apply(update);
        bool rebirth = false;
        auto data = m_node.dataPayload(millisecondsNow(), rebirth);
        if (rebirth) {
            birth(client);
        } else if (data && published(client, m_node.topic("NDATA"), *data, false, 0)) {
            std::cout << "line: NDATA of " << said.size() << " updates" << std::endl;
        }
    }

    // A clean stop: the death as the will would have said it.
    void goodbye(live::MqttClient& client) override
    {
        Payload death;
        death.metrics = { live::sparkplug::metric(std::string(live::sparkplug::names::kBdSeq),
            live::sparkplug::DataType::Int64, static_cast<int64_t>(m_node.bdSeq()), std::nullopt) };
        published(client, m_node.topic("NDEATH"), live::sparkplug::encode(death), false);
    }

    bool heard(std::string_view topic, std::string_view payload) override
    {
        auto command = live::sparkplug::EdgeNode::readCommand(payload);
        if (!command.refusal.empty())
            std::cout << "panel: " << topic << ": refused: " << command.refusal << std::endl;
        for (auto const& said : command.said)
            std::cout << "panel: " << topic << ' ' << said << std::endl;
        return command.rebirth;
    }

private:
    using Payload = live::sparkplug::Payload;

    void birth(live::MqttClient& client)
    {
        if (published(client, m_node.topic("NBIRTH"), m_node.birthPayload(millisecondsNow()), false, 0))
            std::cout << "line: NBIRTH with bdSeq " << m_node.bdSeq() << std::endl;
    }

    live::sparkplug::EdgeNode m_node;
    bool m_started { false };
};

// The voice that --sparkplug asks for, or the plain contract's; none, with `problem` saying
// why, for a --sparkplug that names no edge node.
std::unique_ptr<Voice> voiceOf(const app::LineOptions& given, const std::string& prefix, std::string& problem)
{
    if (given.sparkplug.empty())
        return std::make_unique<PlainVoice>(prefix);
    auto target = live::sparkplug::Target::parse(given.sparkplug, problem);
    if (!target || target->device) {
        problem = "--sparkplug " + given.sparkplug + ": "
            + (target ? "give GROUP/EDGE_NODE: the demo line has no devices" : problem);
        return nullptr;
    }
    return std::make_unique<SparkplugVoice>(*target);
}

live::ClientOptions clientOptions(const BrokerConnection& connection, Voice& voice)
{
    live::ClientOptions options;
    options.broker = connection.address;
    options.clientId = "bobbin-line-" + std::to_string(std::random_device {}());
    options.caFile = connection.caFile;
    options.login = connection.login;
    options.nextWill = [&voice] { return voice.will(); };
    options.subscriptions = voice.subscriptions();
    return options;
}

// The demo line on its client: the client's handlers note a new connection and a host's
// request for a rebirth, and the main thread's loop says everything on each new connection
// and a step of the round every interval, all under one lock.
class DemoLine {
public:
    DemoLine(Voice& voice, double intervalSeconds)
        : m_voice(voice)
        , m_period(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(intervalSeconds)))
    {
    }

    live::ClientHandlers handlers(std::string url)
    {
        return {
            [this, url] {
                std::lock_guard lock(m_publishing);
                m_freshConnection = true;
                std::cout << "line: connected to " << url << std::endl;
            },
            [](const std::string& why) { std::cout << "line: " << why << std::endl; },
            [this](std::string_view topic, std::string_view payload) {
                if (m_voice.heard(topic, payload))
                    m_rebirthAsked = true;
            },
            {},
            [](const std::vector<std::string>& refusals) {
                for (auto const& refusal : refusals)
                    std::cout << "line: the broker refused the subscription to " << refusal << std::endl;
            },
        };
    }

    // Until a signal asks to stop; a clean stop says goodbye.
    void run(live::MqttClient& client)
    {
        client.start();
        auto next = std::chrono::steady_clock::now();
        while (!stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard lock(m_publishing);
            if (!client.connected())
                continue;
            // A broker that came back may have lost what was retained.
            if (m_freshConnection) {
                m_freshConnection = false;
                m_rebirthAsked = false;
                m_voice.everything(client, m_round.everything());
                next = std::chrono::steady_clock::now() + m_period;
            }
            if (m_rebirthAsked.exchange(false))
                m_voice.rebirth(client);
            if (std::chrono::steady_clock::now() >= next) {
                m_voice.step(client, m_round.step());
                next += m_period;
            }
        }
        {
            std::lock_guard lock(m_publishing);
            if (client.connected())
                m_voice.goodbye(client);
        }
        client.stop();
    }

private:
    Voice& m_voice;
    std::chrono::steady_clock::duration m_period;
    DemoRound m_round;
    std::mutex m_publishing;
    bool m_freshConnection { false };
    std::atomic<bool> m_rebirthAsked { false };
};

}

int main(int argc, char** argv)
{
    app::LineOptions given;
    if (auto status = app::readCommandLine(argc, argv, given))
        return *status;

    std::string problem;
    auto connection = brokerConnection(given.line, problem);
    auto voice = connection ? voiceOf(given, connection->prefix, problem) : nullptr;
    if (!voice) {
        std::cerr << "bobbin-line: " << problem << '\n';
        return app::kUsageError;
    }
    DemoLine line(*voice, given.interval);
    std::unique_ptr<live::MqttClient> client;
    try {
        client = std::make_unique<live::MqttClient>(
            clientOptions(*connection, *voice), line.handlers(connection->address.url()));
    } catch (const std::exception& error) {
        std::cerr << "bobbin-line: " << error.what() << '\n';
        return kStartError;
    }

    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    line.run(*client);
    return 0;
}

// The panel on a real broker tells the operator the truth: it leaves the line's data to the
// line, counts no answer the line has not given since the panel last heard it, reads the
// broker's refusals, and loses no write across an outage it has not noticed yet, a broker
// that refuses one, or its own restart. Debian's mosquitto clients stand in as a peer that
// nobody here wrote.

#include "live_fixture.h"

#include <bobbin/panel/api.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <set>

namespace livetest {
namespace {

constexpr const char* kCurveVariable = "Ch1.M1_T_kurven<.mM1_kurv_stell_2>";
constexpr const char* kFault = R"({"faults": 1, "warnings": 0})";

bool lineOnline(const json& state)
{
    return state["live"]["connected"] == true && state["live"]["following"] == true
        && state["live"]["line"]["state"] == "online";
}

std::string answerOf(const json& state, int screen)
{
    for (auto const& alarm : state["bench"]["alarms"]) {
        if (alarm["screen"] == screen && alarm["mode"] == 0)
            return alarm["answer"];
    }
    return "missing";
}

// What the broker retains under the prefix, as mosquitto_sub reads it: topic and payload.
std::set<std::pair<std::string, std::string>> retainedUnder(uint16_t port, const std::string& prefix)
{
    int status = 0;
    auto out = broker::capture({ "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t",
                                   prefix + "/#", "-v", "--retained-only", "-W", "1" },
        status);
    std::set<std::pair<std::string, std::string>> got;
    std::size_t at = 0;
    while (at < out.size()) {
        auto end = out.find('\n', at);
        auto line = out.substr(at, end - at);
        auto space = line.find(' ');
        got.emplace(line.substr(prefix.size() + 1, space - prefix.size() - 1),
            space == std::string::npos ? "" : line.substr(space + 1));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return got;
}

// The screen changes the line got, oldest first, a repeat of the one before left out (at
// least once may bring one twice).
std::vector<std::string> selections(LineSide& line)
{
    std::vector<std::string> got;
    for (auto const& [topic, payload] : line.received()) {
        if (topic == "select" && (got.empty() || got.back() != payload))
            got.push_back(payload);
    }
    return got;
}

std::vector<std::pair<std::string, std::string>> writesAndSelections(LineSide& line)
{
    auto got = line.received();
    std::erase_if(got, [](auto const& message) { return message.first.starts_with("panel/"); });
    return got;
}

// Debian's mosquitto brings its dynamic security plugin in the multiarch library folder.
std::filesystem::path dynamicSecurityPlugin()
{
    for (auto const& entry : std::filesystem::directory_iterator("/usr/lib")) {
        auto plugin = entry.path() / "mosquitto_dynamic_security.so";
        if (std::filesystem::exists(plugin))
            return plugin;
    }
    return {};
}

void enableKeysOneAndTwo(LivePanel& test)
{
    test.line->publish("event/header", R"({"event": "present"})", false);
    ASSERT_TRUE(
        test.stateShows([](const json& s) { return s["panel"]["footer"]["keys"][1]["enabled"] == true; }));
}

struct BenchRequest {
    const char* path;
    const char* body;
    int status;
};

TEST_F(LivePanel, TheLineOwnsItsDataAndAPanelWritesNoneOfIt)
{
    line->publish(std::string("var/") + kCurveVariable, R"({"type": "Integer", "value": 999})", true);
    startPanel(ports.open);
    ASSERT_TRUE(
        stateShows([](const json& s) { return lineOnline(s) && s["panel"]["curve"]["caption"] == "999"; }));

    // The bench refuses what the line owns, and says how to let it; the panel's own goes.
    panel::Api api(*ui);
    const std::vector<BenchRequest> requests {
        { "/api/variable", R"({"name": "parameter<.aufloesung>", "value": 1024})", 409 },
        { "/api/variable/unset", R"({"name": "parameter<.aufloesung>"})", 409 },
        { "/api/curve", R"({"value": 5})", 409 },
        { "/api/alarm", R"({"screen": 1104, "mode": 0, "faults": 0, "warnings": 0})", 409 },
        { "/api/header", R"({"event": "present"})", 409 },
        { "/api/alarminfo", R"({"event": "endtest"})", 409 },
        { "/api/panel", R"({"machine": 2})", 409 },
        { "/api/tick", "{}", 200 },
        { "/api/container", R"({"event": "paint"})", 200 },
        { "/api/fault/clear", "{}", 200 },
    };
    for (auto const& request : requests) {
        auto reply = api.handle({ "POST", request.path, "application/json", request.body, {} });
        EXPECT_EQ(reply.status, request.status) << request.path << ' ' << reply.body;
        if (request.status == 409) {
            EXPECT_NE(reply.body.find("--bench-drives-line"), std::string::npos) << reply.body;
        }
    }
    EXPECT_EQ(state()["panel"]["curve"]["caption"], "999");

    // A second panel comes and goes: the broker keeps the line's word and the panels' status.
    endPanel();
    startPanel(ports.open);
    ASSERT_TRUE(stateShows(lineOnline));
    std::set<std::pair<std::string, std::string>> expected { { "line/status", kOnlineStatus },
        { std::string("var/") + kCurveVariable, R"({"type": "Integer", "value": 999})" },
        { "panel/test-panel/status", "online" } };
    EXPECT_EQ(retainedUnder(ports.open, prefix), expected);
}

TEST_F(LivePanel, WithBenchDrivesLineTheBenchPublishesForEveryPanel)
{
    startPanel(ports.open, {}, panel::BenchRole::DrivesLine);
    ASSERT_TRUE(stateShows(lineOnline));
    EXPECT_TRUE(state()["live"]["benchDrivesLine"]);
    panel::Api api(*ui);
    auto reply = api.handle({ "POST", "/api/alarm", "application/json",
        R"({"screen": 1104, "mode": 0, "faults": 2, "warnings": 0})", {} });
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The panel's own bench counts for it at once; the broker has it for the others.
    EXPECT_EQ(answerOf(state(), 1104), "answered");
    EXPECT_TRUE(eventually([&] {
        return retainedUnder(ports.open, prefix).count({ "alarm/1104/0", R"({"faults":2,"warnings":0})" })
            > 0;
    }));
}

TEST_F(LivePanel, ADrivingPanelShowsWhatTheBrokerKeepsOnceItsOutboxHasDrained)
{
    ScratchBroker scratch({ .persistence = true, .openListener = {}, .general = {} });
    line.emplace(scratch.ports.open, prefix);
    startPanel(scratch.ports.open, {}, panel::BenchRole::DrivesLine);
    ASSERT_TRUE(stateShows(lineOnline));
    panel::Api api(*ui);
    auto answer = [&](int faults) {
        return api
            .handle({ "POST", "/api/alarm", "application/json",
                R"({"screen": 1104, "mode": 0, "faults": )" + std::to_string(faults) + R"(, "warnings": 0})",
                {} })
            .status;
    };
    ASSERT_EQ(answer(0), 200);
    ASSERT_TRUE(eventually([&] {
        return retainedUnder(scratch.ports.open, prefix)
            .count({ "alarm/1104/0", R"({"faults":0,"warnings":0})" });
    }));
    // The broker keeps the older answer across its restart; the newer waits in the outbox.
    broker::stop(scratch.folder());
    ASSERT_TRUE(stateShows([](const json& s) { return s["live"]["connected"] == false; }));
    ASSERT_EQ(answer(3), 200);
    broker::restart(scratch.folder());
    ASSERT_TRUE(stateShows(
        [](const json& s) {
            return lineOnline(s) && s["live"]["queued"] == 0 && answerOf(s, 1104) == "answered";
        },
        10s))
        << state()["live"].dump();
    EXPECT_TRUE(
        retainedUnder(scratch.ports.open, prefix).count({ "alarm/1104/0", R"({"faults":3,"warnings":0})" }));
    auto shown = state();
    for (auto const& alarm : shown["bench"]["alarms"]) {
        if (alarm["screen"] == 1104 && alarm["mode"] == 0) {
            EXPECT_EQ(alarm["faults"], 3) << alarm.dump();
        }
    }
    onUi([](panel::Simulation& running) { running.tick(); });
    EXPECT_EQ(keyColour(4), "red");
}

TEST_F(LivePanel, APanelThatFallsBehindLetsGoCountsItAndReadsTheLineAgain)
{
    line->publish("alarm/1104/0", kFault, true);
    startPanel(ports.open);
    ASSERT_TRUE(stateShows([](const json& s) { return lineOnline(s) && answerOf(s, 1104) == "answered"; }));
    // The UI thread stops while the line says more than the hand-over holds.
    std::promise<void> release;
    auto resumed = release.get_future().share();
    ui->post([resumed](panel::Simulation&) { resumed.wait(); });
    // Large messages reach its bound in bytes while the broker's own queue for the panel
    // (1,000 by default) still holds every one.
    auto text = "\"" + std::string(60000, 'x') + "\"";
    constexpr std::size_t kMore = 60;
    auto count = live::Line::kHandOverBytes / text.size() + kMore;
    auto before = line->acknowledged();
    for (std::size_t i = 0; i < count; ++i)
        line->publish("var/flood", text, false);
    EXPECT_TRUE(eventually([&] { return line->acknowledged() - before == count; }, 20s));
    EXPECT_TRUE(eventually([&] { return wiring->lineStatus().received >= count + 2; }, 20s))
        << "the broker dropped none";
    release.set_value();
    ASSERT_TRUE(stateShows([](const json& s) { return s["live"]["overruns"] >= 1; }))
        << state()["live"].dump();
    EXPECT_GE(state()["live"]["overrun"].get<std::size_t>(), kMore / 2);
    auto fellBehind = [&] {
        auto said = notes();
        return std::any_of(said.begin(), said.end(),
            [](const std::string& note) { return note.find("fell behind the line") != std::string::npos; });
    };
    EXPECT_TRUE(eventually(fellBehind, 20s)) << ::testing::PrintToString(notes());
    // The broker's retained word read again, the line counts again.
    EXPECT_TRUE(stateShows([](const json& s) { return lineOnline(s) && answerOf(s, 1104) == "answered"; }))
        << state()["live"].dump();
}

TEST_F(LivePanel, ABrokerThatLostItsStateLeavesEveryAnswerWithheldUntilTheLineSaysItAgain)
{
    ScratchBroker scratch({ .persistence = false, .openListener = {}, .general = {} });
    line.emplace(scratch.ports.open, prefix);
    line->publish("alarm/1104/0", kFault, true);
    line->publish("alarm/1105/0", kFault, true);
    startPanel(scratch.ports.open);
    ASSERT_TRUE(stateShows([](const json& s) { return lineOnline(s) && answerOf(s, 1104) == "answered"; }));
    // What the line has not said since the connection is not current either.
    EXPECT_EQ(answerOf(state(), 1106), "withheld");

    broker::stop(scratch.folder());
    broker::restart(scratch.folder());
    ASSERT_TRUE(stateShows([](const json& s) { return s["live"]["following"] == true; }, 10s));
    auto after = state();
    EXPECT_EQ(after["live"]["line"]["state"], "unknown");
    EXPECT_TRUE(after["bench"]["alarmsWithheld"]);
    for (auto const& alarm : after["bench"]["alarms"])
        EXPECT_EQ(alarm["answer"], "withheld") << alarm.dump();
    auto from = ui->traceEnd();
    onUi([](panel::Simulation& running) { running.tick(); });
    for (auto const& traced : ui->trace(from).lines) {
        if (traced.find("GetScreenAlarmState") != std::string::npos) {
            EXPECT_NE(traced.find("-> False"), std::string::npos) << traced;
        }
    }

    // The line comes back and says 1104 again, and only that one counts.
    line->publish("line/status", R"({"state": "online", "birth": 2, "since": "2026-12-24T09:00:00Z"})", true);
    line->publish("alarm/1104/0", kFault, true);
    ASSERT_TRUE(stateShows([](const json& s) { return lineOnline(s) && answerOf(s, 1104) == "answered"; }));
    EXPECT_EQ(answerOf(state(), 1105), "withheld");

    // An empty retained message takes an answer back; the line's last will takes all.
    line->publish("alarm/1104/0", "", true);
    ASSERT_TRUE(stateShows([](const json& s) { return answerOf(s, 1104) == "withheld"; }));
    line->publish("alarm/1104/0", kFault, true);
    line->publish("line/status", R"({"state": "offline", "birth": 2})", true);
    ASSERT_TRUE(stateShows([](const json& s) { return s["live"]["line"]["state"] == "offline"; }));
    EXPECT_TRUE(state()["bench"]["alarmsWithheld"]);
    EXPECT_EQ(answerOf(state(), 1104), "withheld");
}

TEST_F(LivePanel, ARefusedSubscriptionIsNoAllClearAndARefusedWriteHoldsUpNothing)
{
    // On the open listener the broker's rights (mosquitto's dynamic security plugin) let
    // anyone read the line's topics but its alarm answers, and write the panel's but its
    // screen changes. The line logs in on the other.
    auto plugin = dynamicSecurityPlugin();
    ASSERT_FALSE(plugin.empty()) << "mosquitto's dynamic security plugin is not installed";
    sim::TempFolder rights;
    {
        json acls = json::array();
        for (auto topic : { "var/#", "line/#", "state/#", "event/#", "panel/#" })
            acls.push_back({ { "acltype", "subscribePattern" }, { "topic", std::string("test/+/+/") + topic },
                { "allow", true } });
        for (auto topic : { "write/#", "report", "panel/#" })
            acls.push_back({ { "acltype", "publishClientSend" },
                { "topic", std::string("test/+/+/") + topic }, { "allow", true } });
        json config = { { "defaultACLAccess",
                            { { "publishClientSend", false }, { "publishClientReceive", true },
                                { "subscribe", false }, { "unsubscribe", true } } },
            { "clients", json::array() },
            { "groups",
                { { { "groupname", "anonymous" }, { "roles", { { { "rolename", "panel" } } } },
                    { "clients", json::array() } } } },
            { "anonymousGroup", "anonymous" },
            { "roles", { { { "rolename", "panel" }, { "acls", acls } } } } };
        std::ofstream(rights.path() / "dynamic-security.json") << config.dump();
    }
    ScratchBroker scratch({ .persistence = true,
        .openListener = "plugin " + plugin.string() + "\nplugin_opt_config_file "
            + (rights.path() / "dynamic-security.json").string(),
        .general = {} });
    line.emplace(scratch.ports.login, prefix, false, live::Login { broker::kUser, broker::kPassword });
    line->publish("alarm/1104/0", kFault, true);
    startPanel(scratch.ports.open);
    ASSERT_TRUE(stateShows([](const json& s) {
        return s["live"]["connected"] == true
            && s["live"]["problem"].get<std::string>().find("refused the subscription") != std::string::npos;
    })) << state()["live"].dump();
    EXPECT_NE(state()["live"]["problem"].get<std::string>().find("/alarm/#"), std::string::npos);
    EXPECT_FALSE(state()["live"]["following"]);
    EXPECT_EQ(state()["live"]["line"]["state"], "unknown") << "the line said online, but is not followed";
    EXPECT_TRUE(state()["bench"]["alarmsWithheld"]);

    enableKeysOneAndTwo(*this);
    for (int press = 1; press <= 2; ++press) {
        onUi([](panel::Simulation& running) { running.apply(session::Press { 2 }); });
        ASSERT_TRUE(stateShows([&](const json& s) {
            return s["live"]["dropped"] == press && s["live"]["queued"] == 0;
        })) << state()["live"].dump();
    }
    auto dropReason = state()["live"]["dropReason"].get<std::string>();
    EXPECT_NE(dropReason.find("select: the broker refused it: Not authorized"), std::string::npos)
        << dropReason;
    // Each press's write went out, the refused screen change between them notwithstanding.
    EXPECT_TRUE(eventually([&] {
        auto got = writesAndSelections(*line);
        return std::count(got.begin(), got.end(),
                   std::pair<std::string, std::string> {
                       "write/Ch-1.intern<.bildname>", R"({"type":"String","value":""})" })
            == 2;
    }));
}

TEST_F(LivePanel, WritesBeforeAndAfterAnOutageNotYetNoticedArriveInOrder)
{
    line.emplace(ports.open, prefix, true);
    startPanel(ports.open);
    ASSERT_TRUE(stateShows(lineOnline));
    enableKeysOneAndTwo(*this);

    broker::signal(brokerFolder(), SIGSTOP);
    auto stopped = std::chrono::steady_clock::now();
    onUi([](panel::Simulation& running) { running.apply(session::Press { 2 }); });
    bool noticed = stateShows([](const json& s) { return s["live"]["connected"] == false; }, 8s);
    auto lossTime = std::chrono::steady_clock::now() - stopped;
    onUi([](panel::Simulation& running) { running.apply(session::Press { 1 }); });
    broker::signal(brokerFolder(), SIGCONT);
    ASSERT_TRUE(noticed);
    // The client's own check, not the keep-alive.
    EXPECT_LT(lossTime, 4s);
    std::cout << "[ figure   ] a stopped broker noticed after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(lossTime).count() << " ms\n";

    std::vector<std::string> expected { "1102", "1101" };
    EXPECT_TRUE(eventually([&] { return selections(*line) == expected; }, 15s)) << selections(*line).size();
}

TEST_F(LivePanel, WritesQueuedWhenThePanelEndsGoOutAfterItsRestart)
{
    journal = folder.path() / "state" / "outbox-test-panel.journal";
    line.emplace(ports.open, prefix, true);
    startPanel(ports.open);
    ASSERT_TRUE(stateShows(lineOnline));
    enableKeysOneAndTwo(*this);

    broker::stop(brokerFolder());
    ASSERT_TRUE(stateShows([](const json& s) { return s["live"]["connected"] == false; }));
    for (int press = 0; press < 3; ++press)
        onUi([](panel::Simulation& running) { running.apply(session::Press { 2 }); });
    ASSERT_EQ(state()["live"]["queued"], 6);
    auto before = line->received().size();
    endPanel();

    broker::restart(brokerFolder());
    startPanel(ports.open);
    EXPECT_TRUE(stateShows([](const json& s) { return s["live"]["restored"] == 6; }));
    ASSERT_TRUE(stateShows(
        [](const json& s) { return s["live"]["connected"] == true && s["live"]["queued"] == 0; }, 10s));
    std::vector<std::pair<std::string, std::string>> expected;
    for (int press = 0; press < 3; ++press) {
        expected.emplace_back("write/Ch-1.intern<.bildname>", R"({"type":"String","value":""})");
        expected.emplace_back("select", "1102");
    }
    EXPECT_TRUE(eventually(
        [&] {
            auto got = line->received();
            got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
            std::erase_if(got, [](auto const& message) { return message.first.starts_with("panel/"); });
            return got.size() >= 6 && std::vector(got.begin(), got.begin() + 6) == expected;
        },
        10s));
}

TEST_F(LivePanel, AMessageTooLargeForTheBrokerIsDroppedAndTheNextGoesOut)
{
    ScratchBroker scratch({ .persistence = true, .openListener = {}, .general = "max_packet_size 400" });
    line.emplace(scratch.ports.open, prefix);
    startPanel(scratch.ports.open);
    ASSERT_TRUE(stateShows(lineOnline));
    onUi([](panel::Simulation& running) {
        running.world().variables().WriteVariable("Ch-1.intern<.bildname>", std::string(1000, 'x'));
        running.world().variables().WriteVariable("Ch-1.intern<.bildname>", std::string("small"));
    });
    ASSERT_TRUE(stateShows([](const json& s) {
        return s["live"]["dropped"] == 1 && s["live"]["queued"] == 0;
    })) << state()["live"].dump();
    EXPECT_NE(
        state()["live"]["dropReason"].get<std::string>().find("Maximum Packet Size"), std::string::npos);
    EXPECT_TRUE(eventually([&] {
        auto got = writesAndSelections(*line);
        return !got.empty() && got.back().second == R"({"type":"String","value":"small"})";
    }));
    EXPECT_TRUE(state()["live"]["connected"]);
}

TEST_F(LivePanel, AFloodOfVariableNamesStaysBounded)
{
    startPanel(ports.open);
    ASSERT_TRUE(stateShows(lineOnline));
    auto received = state()["live"]["received"].get<std::size_t>();
    constexpr std::size_t kOffered = 20000;
    // In steps, as the broker queues only so many for one client.
    constexpr std::size_t kStep = 500;
    for (std::size_t i = 0; i < kOffered; ++i) {
        line->publish("var/flood." + std::to_string(i), "1", false);
        if ((i + 1) % kStep == 0) {
            ASSERT_TRUE(stateShows([&](const json& s) { return s["live"]["received"] == received + i + 1; }))
                << i << ' ' << state()["live"].dump();
        }
    }
    // The counts come from the network thread, the list once the UI thread applied all.
    ASSERT_TRUE(stateShows([&](const json& s) {
        return s["live"]["rejected"] == kOffered - panel::LiveWiring::kMaxLineVariables
            && s["bench"]["variablesUnlisted"] == panel::LiveWiring::kMaxLineVariables;
    })) << state()["live"].dump();
    auto after = state();
    EXPECT_LT(after.dump().size(), 64u * 1024);
    auto said = notes();
    EXPECT_EQ(
        std::count_if(said.begin(), said.end(),
            [](const std::string& note) { return note.find("refused the variable") != std::string::npos; }),
        1);

    // A name the line deletes is forgotten, and makes room for another.
    line->publish("var/flood.0", "", true);
    line->publish("var/flood.10000", "1", false);
    ASSERT_TRUE(stateShows([&](const json& s) { return s["live"]["received"] == received + kOffered + 2; }));
    EXPECT_EQ(state()["live"]["rejected"], kOffered - panel::LiveWiring::kMaxLineVariables);
}

TEST_F(LivePanel, ALineOnOneBrokerReachesPanelsOnAnotherThroughABridge)
{
    ScratchBroker lineBroker;
    // The bridge of docs/live.md: the line's topics in, the panels' out.
    std::string bridge = "connection line\naddress 127.0.0.1:" + std::to_string(lineBroker.ports.open) + "\n";
    for (auto topic : { "line/status", "var/#", "alarm/#", "state/header", "event/#" })
        bridge += "topic " + prefix + "/" + topic + " in 1\n";
    for (auto topic : { "write/#", "select", "report", "panel/#" })
        bridge += "topic " + prefix + "/" + topic + " out 1\n";
    ScratchBroker panelBroker({ .persistence = true, .openListener = {}, .general = bridge });
    line.emplace(lineBroker.ports.open, prefix);
    line->publish("alarm/1104/0", kFault, true);
    startPanel(panelBroker.ports.open);
    ASSERT_TRUE(
        stateShows([](const json& s) { return lineOnline(s) && answerOf(s, 1104) == "answered"; }, 15s));
    onUi([](panel::Simulation& running) { running.tick(); });
    EXPECT_EQ(keyColour(4), "red");

    enableKeysOneAndTwo(*this);
    onUi([](panel::Simulation& running) { running.apply(session::Press { 2 }); });
    std::vector<std::string> expected { "1102" };
    EXPECT_TRUE(eventually([&] { return selections(*line) == expected; }));
}

struct TlsCase {
    const char* host;
    int listener;
    const char* authority;
    // What the refusal says, or nothing for a connection.
    const char* cause;
};

TEST_F(LivePanel, ATlsFailureNamesItsCause)
{
    // A test authority, another one, and the broker's certificates for localhost from the
    // first: one valid, one expired.
    sim::TempFolder tls;
    auto file = [&](const std::string& name) { return (tls.path() / name).string(); };
    auto openssl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "openssl");
        int status = 0;
        broker::capture(args, status);
        return status == 0;
    };
    for (auto [name, subject] :
        { std::pair { "ca", "/CN=test authority" }, { "other", "/CN=another authority" } })
        ASSERT_TRUE(openssl(
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file(std::string(name) + ".key"),
                "-out", file(std::string(name) + ".crt"), "-days", "2", "-subj", subject }));
    ASSERT_TRUE(openssl({ "req", "-newkey", "rsa:2048", "-nodes", "-keyout", file("server.key"), "-out",
        file("server.csr"), "-subj", "/CN=localhost" }));
    std::ofstream(file("names")) << "subjectAltName=DNS:localhost\n";
    for (auto [name, days] : { std::pair { "valid.crt", "2" }, { "expired.crt", "-1" } })
        ASSERT_TRUE(openssl(
            { "x509", "-req", "-in", file("server.csr"), "-CA", file("ca.crt"), "-CAkey", file("ca.key"),
                "-CAcreateserial", "-out", file(name), "-days", days, "-extfile", file("names") }));
    std::vector<uint16_t> tlsPorts { broker::freePort() };
    while (tlsPorts.size() < 2) {
        if (auto next = broker::freePort(); next != tlsPorts[0])
            tlsPorts.push_back(next);
    }
    std::string listeners;
    for (std::size_t i = 0; i < 2; ++i)
        listeners += "listener " + std::to_string(tlsPorts[i]) + " 127.0.0.1\nallow_anonymous true\ncertfile "
            + file(i == 0 ? "valid.crt" : "expired.crt") + "\nkeyfile " + file("server.key") + "\n";
    ScratchBroker scratch({ .persistence = true, .openListener = {}, .general = listeners });

    for (auto const& tried :
        { TlsCase { "localhost", 0, "other.crt", "not signed by an authority this panel trusts" },
            TlsCase { "127.0.0.1", 0, "ca.crt", "not for the host 127.0.0.1" },
            TlsCase { "localhost", 1, "ca.crt", "has expired" },
            TlsCase { "localhost", 0, "ca.crt", nullptr } }) {
        SCOPED_TRACE(std::string(tried.host) + " " + tried.authority);
        std::mutex mutex;
        std::string said;
        live::ClientOptions options;
        options.broker = { tried.host, tlsPorts[static_cast<std::size_t>(tried.listener)], true };
        options.clientId = "tls-test";
        options.caFile = file(tried.authority);
        live::MqttClient client(options,
            { .connected = {},
                .lost =
                    [&](const std::string& why) {
                        std::lock_guard lock(mutex);
                        said = why;
                    },
                .message = {},
                .published = {},
                .subscribed = {} });
        client.start();
        if (!tried.cause) {
            EXPECT_TRUE(eventually([&] { return client.connected(); }));
            continue;
        }
        ASSERT_TRUE(eventually(
            [&] {
                std::lock_guard lock(mutex);
                return !said.empty();
            },
            8s));
        std::lock_guard lock(mutex);
        // libmosquitto keeps the TLS session for the verdict only when the handshake failed
        // within the connect call; else OpenSSL's own line is what remains.
        EXPECT_TRUE(said.find(tried.cause) != std::string::npos
            || said.find("TLS: error:0A000086:SSL routines::certificate verify failed") != std::string::npos)
            << said;
    }
}

}
}

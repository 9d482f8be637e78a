// The panel on a real broker: what the line publishes reaches the screen, what the screen
// does reaches the line, bad messages change nothing, and a broker that goes away and
// comes back loses nothing within the outbox's bound.

#include "live_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace livetest {
namespace {

constexpr const char* kCurveVariable = "Ch1.M1_T_kurven<.mM1_kurv_stell_2>";

bool connectedState(const json& state)
{
    return state["live"]["connected"] == true;
}

// Connected, following every topic, and the line's word that it is online is in.
bool lineOnline(const json& state)
{
    return connectedState(state) && state["live"]["following"] == true
        && state["live"]["line"]["state"] == "online";
}

// The messages the panels published on the line, apart from their status, from the
// `last` latest.
std::vector<std::pair<std::string, std::string>> published(LineSide& line, std::size_t last)
{
    auto got = line.received();
    std::erase_if(got, [](auto const& message) { return message.first.starts_with("panel/"); });
    if (got.size() > last)
        got.erase(got.begin(), got.end() - static_cast<std::ptrdiff_t>(last));
    return got;
}

// The trace lines from `from` on that are the scan's alarm queries, with their results.
std::vector<std::string> alarmQueries(panel::UiThread& ui, uint64_t from)
{
    std::vector<std::string> queries;
    for (auto const& line : ui.trace(from).lines) {
        if (line.find("ScreenHost.GetScreenAlarmState") != std::string::npos)
            queries.push_back(line);
    }
    return queries;
}

TEST_F(LivePanel, RetainedAnswersAndVariablesReachTheScreen)
{
    // Published before the panel comes: the broker hands them over as it subscribes.
    line->publish("alarm/1104/0", R"({"faults": 1, "warnings": 0})", true);
    line->publish("alarm/1105/0", R"({"faults": 0, "warnings": 2})", true);
    line->publish(std::string("var/") + kCurveVariable, R"({"type": "Integer", "value": 321})", true);
    startPanel(ports.open);
    // The count goes up as the messages come, before the UI thread applies them; the
    // curve, the last of the three, says they are applied.
    ASSERT_TRUE(stateShows([](const json& s) {
        return connectedState(s) && s["live"]["received"] >= 3 && s["panel"]["curve"]["caption"] == "321";
    }));
    onUi([](panel::Simulation& running) { running.tick(); });

    EXPECT_EQ(keyColour(4), "red");
    EXPECT_EQ(keyColour(5), "yellow");
    EXPECT_EQ(state()["panel"]["curve"]["caption"], "321");
    EXPECT_EQ(state()["live"]["rejected"], 0);
    // Its status stays on the broker for anyone who looks later.
    EXPECT_TRUE(eventually([&] {
        auto got = line->received();
        return std::find(got.begin(), got.end(),
                   std::pair<std::string, std::string> { "panel/test-panel/status", "online" })
            != got.end();
    }));
}

TEST_F(LivePanel, HeaderEventEnablesKeysOneAndTwoAndKeyTwoReachesTheLine)
{
    startPanel(ports.open);
    ASSERT_TRUE(stateShows(connectedState));
    EXPECT_FALSE(state()["panel"]["footer"]["keys"][1]["enabled"]);

    line->publish("event/header", R"({"event": "present"})", false);
    ASSERT_TRUE(stateShows([](const json& s) { return s["panel"]["footer"]["keys"][1]["enabled"] == true; }));
    EXPECT_TRUE(state()["panel"]["footer"]["keys"][0]["enabled"]);

    onUi([](panel::Simulation& running) { running.apply(session::Press { 2 }); });
    std::vector<std::pair<std::string, std::string>> expected {
        { "write/Ch-1.intern<.bildname>", R"({"type":"String","value":""})" }, { "select", "1102" }
    };
    // The screen's start-up wrote its name before; key 2's messages come last.
    ASSERT_TRUE(eventually([&] { return published(*line, 2) == expected; })) << line->received().size();
}

struct BadMessage {
    const char* topic;
    std::string payload;
    // A part of the reason the trace gives.
    const char* reason;
};

TEST_F(LivePanel, BadPayloadsAreRefusedCountedNotedAndChangeNothing)
{
    startPanel(ports.open);
    ASSERT_TRUE(stateShows(lineOnline));
    auto before = state();
    auto received = before["live"]["received"].get<std::size_t>();

    const std::vector<BadMessage> bad {
        { "var/parameter<.aufloesung>", "{\"type\": \"Integer\"", "not JSON" },
        { "var/parameter<.aufloesung>", R"({"type": "Integer", "value": 70000})", "-32768 to 32767" },
        { "var/parameter<.aufloesung>", R"({"type": "Word", "value": 1})", "field 'type'" },
        { "var/parameter<.aufloesung>", "[1280]", "must be a number, a text" },
        { "var/parameter<.aufloesung>", "\"\xff\"", "not JSON" },
        { "alarm/1104/0", R"({"faults": 1})", "missing field 'warnings'" },
        { "alarm/1104/0", R"({"faults": 1, "warnings": 2147483648})", "'warnings'" },
        { "alarm/1104/0", "\"answered\"", "\"unanswered\"" },
        { "alarm/1110/0", R"({"faults": 1, "warnings": 0})", "screen" },
        { "alarm/1104/1", R"({"faults": 1, "warnings": 0})", "mode" },
        { "event/header", R"({"event": "blink"})", "present, absent or highalarm" },
        { "event/header", R"({"event": "highalarm", "number": 40000, "machine": 1})", "'number'" },
        { "event/alarminfo", R"({"event": "symbol"})", "missing field 'name'" },
        { "var/parameter<.aufloesung>", std::string(64 * 1024 + 1, ' '), "exceeds the limit" },
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(bad[i].topic + (" " + bad[i].payload.substr(0, 60)));
        line->publish(bad[i].topic, bad[i].payload, false);
        ASSERT_TRUE(stateShows([&](const json& s) { return s["live"]["rejected"] == i + 1; }));
        auto note = notes().back();
        EXPECT_NE(note.find(std::string("refused ") + bad[i].topic + ":"), std::string::npos) << note;
        EXPECT_NE(note.find(bad[i].reason), std::string::npos) << note;
    }
    // Outside the layout, though the subscriptions take them: neither refused nor applied.
    line->publish("var", "1", false);
    line->publish("var/", "1", false);
    line->publish("alarm/1104", "1", false);
    line->publish("alarm/1104/0/1", "1", false);
    ASSERT_TRUE(
        stateShows([&](const json& s) { return s["live"]["received"] == received + bad.size() + 4; }));

    auto after = state();
    EXPECT_EQ(after["live"]["rejected"], bad.size());
    EXPECT_EQ(after["bench"], before["bench"]);
    EXPECT_EQ(after["panel"]["footer"], before["panel"]["footer"]);
    EXPECT_EQ(after["panel"]["header"], before["panel"]["header"]);
}

TEST_F(LivePanel, ABrokerThatGoesAwayIsShownAndWhatWaitedArrivesInOrder)
{
    // The line keeps its session, so the broker holds for it what comes while it is away.
    line.emplace(ports.open, prefix, true);
    line->publish("alarm/1104/0", R"({"faults": 1, "warnings": 0})", true);
    line->publish("var/parameter<.maschinenbez_1>", "\"Wickler\"", true);
    startPanel(ports.open);
    ASSERT_TRUE(stateShows([](const json& s) { return connectedState(s) && s["live"]["received"] >= 2; }));
    line->publish("event/header", R"({"event": "present"})", false);
    ASSERT_TRUE(stateShows([](const json& s) { return s["panel"]["footer"]["keys"][1]["enabled"] == true; }));
    EXPECT_EQ(keyColour(4), "red");

    broker::stop(brokerFolder());
    ASSERT_TRUE(stateShows([](const json& s) { return s["live"]["connected"] == false; }, 2s));

    auto from = ui->traceEnd();
    onUi([](panel::Simulation& running) { running.tick(); });
    auto queries = alarmQueries(*ui, from);
    ASSERT_FALSE(queries.empty());
    for (auto const& query : queries)
        EXPECT_NE(query.find("-> False"), std::string::npos) << query;
    auto variables = state()["bench"]["variables"];
    auto name = std::find_if(variables.begin(), variables.end(),
        [](const json& v) { return v["name"] == "parameter<.maschinenbez_1>"; });
    ASSERT_NE(name, variables.end());
    EXPECT_EQ((*name)["value"], "Wickler");
    EXPECT_TRUE((*name)["stale"]);

    // Three presses while away: each writes, then selects.
    for (int press = 0; press < 3; ++press)
        onUi([](panel::Simulation& running) { running.apply(session::Press { 2 }); });
    EXPECT_EQ(state()["live"]["queued"], 6);

    broker::restart(brokerFolder());
    ASSERT_TRUE(stateShows(connectedState, 8s));
    EXPECT_TRUE(stateShows([](const json& s) { return s["live"]["queued"] == 0; }));
    std::vector<std::pair<std::string, std::string>> expected;
    for (int press = 0; press < 3; ++press) {
        expected.emplace_back("write/Ch-1.intern<.bildname>", R"({"type":"String","value":""})");
        expected.emplace_back("select", "1102");
    }
    EXPECT_TRUE(eventually([&] { return published(*line, 6) == expected; }, 8s))
        << published(*line, 6).size();

    // The retained state comes back, and with it the answers.
    ASSERT_TRUE(stateShows([](const json& s) { return s["bench"]["alarmsWithheld"] == false; }));
    from = ui->traceEnd();
    onUi([](panel::Simulation& running) { running.tick(); });
    EXPECT_EQ(keyColour(4), "red");
    EXPECT_NE(alarmQueries(*ui, from).front().find("-> True"), std::string::npos);
}

TEST_F(LivePanel, ARefusedLoginIsSaidClearlyAndTheLoginBrokerTakesTheRightOne)
{
    startPanel(ports.login, live::Login { broker::kUser, "wrong" });
    ASSERT_TRUE(stateShows([](const json& s) {
        return s["live"]["problem"].get<std::string>().find("refused") != std::string::npos;
    }));
    EXPECT_FALSE(state()["live"]["connected"]);
    EXPECT_TRUE(eventually([&] {
        auto said = notes();
        return !said.empty() && said.back().find("the broker refused the connection") != std::string::npos;
    }));
    // The password is nowhere in what the panel shows.
    EXPECT_EQ(state().dump().find("wrong"), std::string::npos);

    ui->stop();
    wiring.reset();
    ui.reset();
    startPanel(ports.login, live::Login { broker::kUser, broker::kPassword });
    EXPECT_TRUE(stateShows(connectedState));
    EXPECT_EQ(state().dump().find(broker::kPassword), std::string::npos);
}

}
}

namespace livetest {
namespace {

// A listener on loopback whose queue of connections is full: the kernel drops every further
// SYN, as a partition does, and the connecting side resends it (1, 3, 7 s ...).
class SilentListener {
public:
    SilentListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error(std::string("listener: ") + std::strerror(errno));
        m_port = ntohs(address.sin_port);
        // A backlog of 0 takes one connection; these fill it and leave one SYN unanswered.
        for (int n = 0; n < 3; ++n) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(fd);
        }
    }
    ~SilentListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    uint16_t port() const { return m_port; }

private:
    int m_listener { -1 };
    uint16_t m_port { 0 };
    std::vector<int> m_fillers;
};

// A try whose SYN goes unanswered ends within its own bound and says why, rather than
// waiting on the kernel's resends for two minutes (and a stop with it).
TEST_F(LivePanel, ATryWhoseBrokerTakesNoConnectionEndsAndSaysWhy)
{
    SilentListener silent;
    line.reset();
    startPanel(silent.port());
    EXPECT_TRUE(stateShows(
        [](const json& s) {
            return s["live"]["problem"].get<std::string>().starts_with(
                "cannot reach the broker: Connection timed out");
        },
        10s))
        << state()["live"].dump();
    EXPECT_FALSE(state()["live"]["connected"]);
    EXPECT_TRUE(state()["bench"]["alarmsWithheld"]);
}

TEST_F(LivePanel, APanelStartedBeforeItsBrokerConnectsOnceTheBrokerIsThere)
{
    line.reset();
    broker::stop(brokerFolder());
    startPanel(ports.open);
    ASSERT_TRUE(stateShows([](const json& s) {
        return s["live"]["problem"].get<std::string>().starts_with("cannot reach the broker");
    }));
    EXPECT_TRUE(state()["bench"]["alarmsWithheld"]);
    broker::restart(brokerFolder());
    EXPECT_TRUE(stateShows(connectedState, 8s));
    // Online, but no answer said yet: every one is still withheld.
    EXPECT_TRUE(stateShows([](const json& s) { return s["live"]["line"]["state"] == "online"; }));
    EXPECT_TRUE(state()["bench"]["alarmsWithheld"]);
    line.emplace(ports.open, prefix);
    line->publish("alarm/1104/0", R"({"faults": 1, "warnings": 0})", true);
    EXPECT_TRUE(stateShows([](const json& s) { return s["bench"]["alarmsWithheld"] == false; }))
        << state()["live"].dump();
}

}
}

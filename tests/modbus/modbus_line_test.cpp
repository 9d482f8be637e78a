// The panel on a Modbus TCP server, as bobbin-panel wires it: the project's pymodbus PLC
// as the server, mbpoll as an outside client that writes and reads its registers.

#include "plc_fixture.h"

#include "../unit/case_name.h"

#include <bobbin/panel/modbus_wiring.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>

#include <bobbin/modbus/map.h>

#include <bobbin/wire/value_json.h>

#include <bobbin/sim/temp_folder.h>

#include <child_process.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using modbustest::eventually;
using modbustest::mbpoll;
using modbustest::mbpollRead;
using modbustest::Plc;
using modbustest::readFile;

// The demo map of `make live MODBUS=1`, fast.
std::string demoMap()
{
    // Read from the source tree at run time. The register numbers asserted in the tests below (0,
    // 10 to 13, 40, 50 to 52, 60, 70) are this file's, so an edit to the map has to be followed
    // there.
    auto map = json::parse(readFile(fs::path(BOBBIN_SOURCE_DIR) / "app" / "modbus_map.json"));
    map["periodMs"] = 50;
    // Quoted in the problem texts the tests compare ("within 300 ms"); a change here breaks those
    // strings.
    map["timeoutMs"] = 300;
    return map.dump();
}

std::string answerOf(const json& state, int screen)
{
    // The screen alone does not settle it, as a screen may be listed in another mode too. With no
    // entry for mode 0 the result is "missing", which matches neither "answered" nor "withheld"
    // and so fails the comparison with a readable word.
    for (auto const& alarm : state["bench"]["alarms"])
        if (alarm["screen"] == screen && alarm["mode"] == 0)
            return alarm["answer"];
    return "missing";
}

// The demo project's panel on the PLC's registers.
class ModbusPanel {
public:
    ModbusPanel(uint16_t port, const std::string& map)
    {
        // The panel works on a copy, so nothing it does to its project folder reaches the source
        // tree or another test.
        fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", m_folder.path(), fs::copy_options::recursive);
        m_simulation.emplace(
            m_folder.path(), panel::LanguageTable::load(m_folder.path() / "Q84_Bobbin" / "texts.json"));
        m_ui.emplace(*m_simulation);
        m_wiring.emplace(*m_simulation, *m_ui, modbus::Endpoint { "127.0.0.1", port },
            modbus::readMap(map, panel::ModbusWiring::scanQueries()), std::nullopt);
        // Start values come before the opening, as the screen reads them when it opens. Opening
        // also causes a write of its own, seen by the server as "holding 60 8", which the tests on
        // the write log have to count.
        m_ui->start([](panel::Simulation& started) {
            started.setStartValues();
            started.open();
        });
        m_wiring->start();
    }
    // The UI thread is stopped first, so no task runs while the wiring is taken down. The rest
    // goes in reverse order of declaration, the folder last.
    ~ModbusPanel()
    {
        m_ui->stop();
        m_wiring.reset();
    }

    // Blocks until the task has run, so a caller may look at the results straight afterwards.
    // ASSERT_TRUE needs a function returning void and leaves only this one: after a timeout the
    // test is marked failed, but the caller goes on.
    void onUi(std::function<void(panel::Simulation&)> task)
    {
        auto number = m_ui->post(std::move(task));
        ASSERT_TRUE(m_ui->waitDone(number, 5s));
    }
    // Each call parses a new snapshot, so two calls may show two different moments. Where several
    // fields have to agree, keep one result and read them all from it.
    json state() { return json::parse(*m_ui->snapshot().state); }
    bool shows(const std::function<bool(const json&)>& done, std::chrono::milliseconds timeout = 5s)
    {
        return eventually(
            [&] {
                // Early snapshots may have no "live" object yet. The predicates index it through a
                // const reference, where nlohmann's operator[] must not be given a missing key, so
                // they are only called once it is there.
                auto current = state();
                return current.contains("live") && current["live"].is_object() && done(current);
            },
            timeout);
    }
    // Reads on the UI thread, where the simulation runs; the task fills the local, and onUi's wait
    // makes sure that has happened before the return.
    std::optional<host::Variant> value(const std::string& name)
    {
        std::optional<host::Variant> found;
        onUi([&](panel::Simulation& running) { found = running.world().variables().value(name); });
        return found;
    }
    std::vector<std::string> notes()
    {
        // Goes through the whole trace from its start on each call, picking the Modbus notes by
        // their prefix.
        std::vector<std::string> found;
        for (auto const& traced : m_ui->trace(0).lines)
            if (traced.starts_with("-- modbus"))
                found.push_back(traced);
        return found;
    }
    // Polls, since a note may follow the state change that goes with it. A note from before the
    // call counts as well, so this cannot tell a second occurrence from the first.
    bool noted(const std::string& part)
    {
        return eventually([&] {
            for (auto const& note : notes())
                if (note.find(part) != std::string::npos)
                    return true;
            return false;
        });
    }

private:
    // The order matters: each member is built from those above it and is destroyed before them.
    sim::TempFolder m_folder;
    std::optional<panel::Simulation> m_simulation;
    std::optional<panel::UiThread> m_ui;
    std::optional<panel::ModbusWiring> m_wiring;
};

// Says more than "connected": when the server answers every request with an exception, the
// connection stands but the state is "unknown".
bool online(const json& state)
{
    return state["live"]["line"]["state"] == "online";
}

std::string keyColour(const json& state, int key)
{
    // Keys count from 1, the array from 0: key 4 is keys[3].
    return state["panel"]["footer"]["keys"][key - 1]["color"]["name"];
}

TEST(ModbusLine, RegistersWrittenByAnOutsideClientReachTheScreen)
{
    // Declared before the panel, which needs its port, and therefore destroyed after it.
    Plc plc;
    ModbusPanel panel(plc.port(), demoMap());
    ASSERT_TRUE(panel.shows(online)) << panel.state()["live"].dump();
    // Nothing has been written to the registers yet; the zeros read from them are an answer like
    // any other.
    EXPECT_EQ(answerOf(panel.state(), 1104), "answered");
    auto live = panel.state()["live"];
    EXPECT_EQ(live["contract"], "modbus");
    EXPECT_EQ(live["modbus"]["server"], "tcp://127.0.0.1:" + std::to_string(plc.port()));
    EXPECT_EQ(live["modbus"]["unit"], 1);
    EXPECT_TRUE(live["modbus"]["cycleMs"].is_number());

    // A fault on 1104, a warning on 1105, the curve and the header, as the PLC's own
    // program would set them.
    mbpoll(plc.port(), { "-r", "10", "--", "1", "0", "0", "2" });
    // The number after -r is the address as the map has it, counted from 0. The four values above
    // thus fill 10 to 13: 1 and 0 are the faults and warnings of 1104, 0 and 2 those of 1105.
    mbpoll(plc.port(), { "-r", "0", "--", "123" });
    // Number 17 and machine 1 go in before the coil that makes the header present, so they are
    // already there when the panel first sees it. Key 1 passes these two on below.
    mbpoll(plc.port(), { "-r", "40", "--", "17", "1" });
    // Type 0 is mbpoll's coils; without -t it writes holding registers.
    mbpoll(plc.port(), { "-t", "0", "-r", "0", "--", "1" });
    ASSERT_TRUE(panel.shows([](const json& s) {
        return keyColour(s, 4) == "red" && keyColour(s, 5) == "yellow"
            && s["panel"]["footer"]["keys"][1]["enabled"] == true;
    })) << panel.state()["panel"]["footer"].dump();
    EXPECT_EQ(panel.value("Ch1.M1_T_kurven<.mM1_kurv_stell_2>"), host::Variant(int16_t { 123 }));
    EXPECT_TRUE(panel.state()["panel"]["footer"]["keys"][0]["enabled"]);

    // Key 1 writes the high alarm's number and machine and changes the screen, key 2 the
    // picture name and changes the screen: in that order, each once.
    panel.onUi([](panel::Simulation& running) { running.apply(session::Press { 1 }); });
    panel.onUi([](panel::Simulation& running) { running.apply(session::Press { 2 }); });
    // A line of the log gives table, first address and count, not the value: "holding 52 8" is one
    // write of the registers 52 to 59. Key 1 makes the first three, key 2 the last two.
    std::vector<std::string> expected { "holding 50 1", "holding 51 1", "holding 70 1", "holding 52 8",
        "holding 70 1" };
    ASSERT_TRUE(eventually([&] {
        auto writes = plc.writes();
        // Only the last five are compared, as the log also holds the start-up's write and mbpoll's
        // own. The size is checked first because end() - 5 is invalid on a shorter list.
        return writes.size() >= 5 && std::vector(writes.end() - 5, writes.end()) == expected;
    })) << testing::PrintToString(plc.writes());
    // The start-up's write, ahead of the rest. With the five of the two keys it makes the six
    // counted as written below.
    EXPECT_EQ(plc.writes().front(), "holding 60 8");
    // The log has no values, so they are read back from the server: the 17 and 1 that were set for
    // the header.
    EXPECT_EQ(mbpollRead(plc.port(), { "-r", "50", "-c", "2" }), (std::vector<std::string> { "17", "1" }));
    EXPECT_EQ(mbpollRead(plc.port(), { "-r", "70" }), (std::vector<std::string> { "1102" }));
    // The server logs a write before it answers; the panel counts it once answered.
    EXPECT_TRUE(panel.shows([](const json& s) { return s["live"]["modbus"]["written"] == 6; }))
        << panel.state()["live"].dump();
}

TEST(ModbusLine, AServerThatStopsRestartsOrFailsLeavesTheAnswersWithheldAndSaysWhy)
{
    // Optional, so that the server can be replaced by a new one on the same port while the panel
    // keeps running.
    std::optional<Plc> plc;
    plc.emplace();
    auto port = plc->port();
    ModbusPanel panel(port, demoMap());
    ASSERT_TRUE(panel.shows(online));
    // Any value but 0 would do: a new server starts at 0, and the change back shows that the panel
    // has read it again.
    mbpoll(port, { "-r", "0", "--", "77" });
    mbpoll(port, { "-t", "0", "-r", "0", "--", "1" });
    ASSERT_TRUE(
        panel.shows([](const json& s) { return s["panel"]["footer"]["keys"][1]["enabled"] == true; }));
    // Waited for on its own: the curve is a holding register and the header a coil, so one may
    // arrive before the other.
    ASSERT_TRUE(eventually(
        [&] { return panel.value("Ch1.M1_T_kurven<.mM1_kurv_stell_2>") == host::Variant(int16_t { 77 }); }));

    // Stopped: the connection breaks, then it is refused; nothing counts.
    plc->stop();
    ASSERT_TRUE(panel.shows(
        [](const json& s) {
            return s["live"]["line"]["state"] == "offline"
                && s["live"]["problem"].get<std::string>().starts_with(
                    "connection refused by tcp://127.0.0.1:");
        },
        10s))
        << panel.state()["live"].dump();
    EXPECT_EQ(answerOf(panel.state(), 1104), "withheld");
    EXPECT_TRUE(panel.state()["bench"]["alarmsWithheld"]);
    // A key press while away waits, and goes once the server is back.
    panel.onUi([](panel::Simulation& running) { running.apply(session::Press { 2 }); });
    // Key 2 makes two writes, the picture name and the screen change, and both wait.
    EXPECT_TRUE(panel.shows([](const json& s) { return s["live"]["queued"] == 2; }));

    plc.reset();
    // The new server starts with an empty log. That is why the log can be compared whole below: it
    // has the two writes that waited and no repeat of the start-up's.
    plc.emplace(port);
    ASSERT_TRUE(panel.shows(online, 15s)) << panel.state()["live"].dump();
    EXPECT_EQ(answerOf(panel.state(), 1104), "answered");
    EXPECT_TRUE(eventually([&] {
        return plc->writes() == std::vector<std::string> { "holding 52 8", "holding 70 1" };
    })) << testing::PrintToString(plc->writes());
    // The restarted server holds 0 where the last one held 77.
    EXPECT_EQ(panel.value("Ch1.M1_T_kurven<.mM1_kurv_stell_2>"), host::Variant(int16_t { 0 }));

    // An exception for every request: the line's state is unknown, every answer withheld.
    plc->command("exception 2");
    ASSERT_TRUE(panel.shows([](const json& s) { return s["live"]["line"]["state"] == "unknown"; }));
    // Taken once, so that "connected" and the problem come from the same moment.
    auto live = panel.state()["live"];
    EXPECT_TRUE(live["connected"]);
    // The text names one failed request and counts the others: coil 0 and 3 more, four in all for
    // the demo map. A map read in more or fewer requests changes this number.
    EXPECT_EQ(live["problem"], "Modbus exception 2 (illegal data address) for coil 0 of unit 1 (and 3 more)");
    EXPECT_EQ(answerOf(panel.state(), 1104), "withheld");
    EXPECT_TRUE(panel.noted("modbus: Modbus exception 2 (illegal data address) for coil 0 of unit 1"));
    // A gateway that cannot reach the unit says so by exception 10 or 11.
    plc->command("exception 11");
    ASSERT_TRUE(panel.shows([](const json& s) {
        return s["live"]["problem"].get<std::string>().starts_with(
            "unknown unit 1: Modbus exception 11 (gateway target device failed to respond) for coil 0 of "
            "unit 1");
    })) << panel.state()["live"].dump();

    // A frame libmodbus refuses is no answer either.
    plc->command("garble");
    ASSERT_TRUE(panel.shows([](const json& s) {
        return s["live"]["problem"].get<std::string>().starts_with("malformed answer for coil 0 of unit 1: ");
    })) << panel.state()["live"].dump();
    EXPECT_EQ(answerOf(panel.state(), 1104), "withheld");

    plc->command("normal");
    // Online needs every request answered again, so the answers can be checked at once without
    // polling.
    ASSERT_TRUE(panel.shows(online));
    EXPECT_EQ(answerOf(panel.state(), 1104), "answered");
    EXPECT_TRUE(panel.noted("modbus: every register of the map read again"));
}

TEST(ModbusLine, AWriteThatTimesOutIsSentOnceMoreThenDroppedAndSaid)
{
    Plc plc;
    ModbusPanel panel(plc.port(), demoMap());
    ASSERT_TRUE(panel.shows(online));
    mbpoll(plc.port(), { "-t", "0", "-r", "0", "--", "1" });
    ASSERT_TRUE(
        panel.shows([](const json& s) { return s["panel"]["footer"]["keys"][1]["enabled"] == true; }));

    plc.command("silent");
    ASSERT_TRUE(panel.shows([](const json& s) {
        return s["live"]["problem"].get<std::string>().starts_with(
            "timeout: no answer for coil 0 of unit 1 within 300 ms");
    })) << panel.state()["live"].dump();
    EXPECT_EQ(answerOf(panel.state(), 1104), "withheld");
    // Key 2: the picture name and the screen change, each sent twice and then dropped.
    panel.onUi([](panel::Simulation& running) { running.apply(session::Press { 2 }); });
    // Two writes, each sent twice with 300 ms to wait, take at least 4 x 300 = 1200 ms, and the
    // reads time out in between; hence the longer limit.
    ASSERT_TRUE(panel.shows([](const json& s) { return s["live"]["dropped"] == 2; }, 10s))
        << panel.state()["live"].dump();
    // Holds the reason of the latest drop only. The picture name was dropped before the screen
    // change, so its reason has to be looked up in the notes.
    EXPECT_EQ(panel.state()["live"]["dropReason"],
        "the screen change to 1102: timeout: no answer for holding 70 of unit 1 within 300 ms, and again "
        "when sent "
        "once more");
    EXPECT_TRUE(panel.noted("modbus: Ch-1.intern<.bildname>: timeout: no answer for holding 52-59 of unit 1 "
                            "within 300 ms; sent once more"));
    EXPECT_TRUE(panel.noted("modbus: dropped the write of Ch-1.intern<.bildname>: timeout"));

    // An exception drops a write at once; the next goes out.
    plc.command("exception 4");
    panel.onUi([](panel::Simulation& running) { running.apply(session::Press { 2 }); });
    // The count runs on from the 2 above. An exception is an answer, so unlike a timeout it leads
    // to no second sending.
    ASSERT_TRUE(panel.shows([](const json& s) { return s["live"]["dropped"] == 4; }))
        << panel.state()["live"].dump();
    EXPECT_EQ(panel.state()["live"]["dropReason"],
        "the screen change to 1102: Modbus exception 4 (server device failure) for holding 70 of unit 1");
    // The server took none of key 2's writes: only the start-up's and mbpoll's.
    EXPECT_EQ(plc.writes(), (std::vector<std::string> { "holding 60 8", "coil 0 1" }));
}

TEST(ModbusLine, AnUnknownUnitIsNamedAndOnlyItsAnswersAreWithheld)
{
    // The second argument is the unit the server has; a request to another one gets no answer.
    Plc plc(0, "1");
    auto map = json::parse(demoMap());
    // The second alarm entry is that of 1105, at holding 12-13; 1104 stays on unit 1.
    map["alarms"][1]["unit"] = 7;
    ModbusPanel panel(plc.port(), map.dump());
    // pymodbus answers no unit it does not have, as many a device behind a gateway. On a loaded
    // machine unit 1 may miss a deadline too, and the line reads offline until it answers again.
    ASSERT_TRUE(panel.shows([](const json& s) {
        // Problem and state are checked on one snapshot. "While unit 1 answers" is what tells a
        // missing unit from a server that is silent altogether.
        return s["live"]["problem"]
            == "unknown unit 7: no answer for holding 12-13 of unit 7 within 300 ms, while unit 1 answers"
            && s["live"]["line"]["state"] == "unknown";
    })) << panel.state()["live"].dump();
    EXPECT_EQ(panel.state()["live"]["modbus"]["units"], json::array({ 1, 7 }));
    EXPECT_TRUE(panel.shows([](const json& s) { return answerOf(s, 1104) == "answered"; }));
    EXPECT_EQ(answerOf(panel.state(), 1105), "withheld");
}

TEST(ModbusLine, AnswersThatAreNoValueOfTheirTypeAreRefusedAndLeaveTheVariableStale)
{
    Plc plc;
    auto map = json::parse(demoMap());
    map["variables"].push_back(
        { { "name", "Ch-1.flag" }, { "table", "holding" }, { "address", 100 }, { "type", "Bool" } });
    map["variables"].push_back({ { "name", "Ch-1.label" }, { "table", "holding" }, { "address", 101 },
        { "type", "String" }, { "registers", 2 } });
    ModbusPanel panel(plc.port(), map.dump());
    ASSERT_TRUE(panel.shows(online));
    // The register starts at 0, a valid Bool, so the variable has a value that the refusal must
    // leave alone.
    EXPECT_EQ(panel.value("Ch-1.flag"), host::Variant(false));
    // Three registers in one write: 2 for the flag at 100, then 65345 and 0 for the label at 101
    // and 102. 65345 is 0xFF41, and the byte 0xFF occurs nowhere in UTF-8.
    mbpoll(plc.port(), { "-r", "100", "--", "2", "65345", "0" });
    EXPECT_TRUE(panel.noted(
        "modbus: refused Ch-1.flag: Bool is 0 or 1, not 2 (holding 100 of unit 1); nothing changed"));
    EXPECT_TRUE(panel.noted(
        "modbus: refused Ch-1.label: String is not UTF-8 (holding 101-102 of unit 1); nothing changed"));
    EXPECT_TRUE(panel.shows([](const json& s) { return s["live"]["rejected"] == 2; }))
        << panel.state()["live"].dump();
    // Said once, not at every cycle.
    std::this_thread::sleep_for(200ms);
    // At 50 ms a cycle, about four cycles have passed with the bad values still in the registers;
    // counting each reading would have raised this.
    EXPECT_EQ(panel.state()["live"]["rejected"], 2);
    EXPECT_EQ(panel.value("Ch-1.flag"), host::Variant(false));
}

TEST(ModbusLine, AMalformedMapIsRefusedAtStartNamingTheEntry)
{
    sim::TempFolder folder;
    auto map = folder.path() / "map.json";
    // An Int32 takes two registers, so A covers 30 and 31, and B at 31 falls on its second one.
    std::ofstream(map) << R"({"writes": [ { "name": "A", "table": "holding", "address": 30, "type": "Int32" },
        { "name": "B", "table": "holding", "address": 31, "type": "Int16" } ]})";
    auto out = folder.path() / "out";
    // No server is started for this address: the map is refused before one matters.
    auto pid = process::start({ BOBBIN_PANEL_PROGRAM, "--listen", "127.0.0.1:0", "--modbus",
                                  "tcp://127.0.0.1:1", "--modbus-map", map.string() },
        process::Output::toFile(out, process::Opening::Truncate));
    EXPECT_EQ(process::wait(pid), 2);
    // Compared whole, so the refusal has to be the only output. The file is read after the wait,
    // when the program has written everything.
    EXPECT_EQ(readFile(out),
        "bobbin-panel: --modbus-map " + map.string()
            + ": writes[1] (\"B\"): holding 31 of unit 1 overlaps writes[0] (\"A\") at holding 30-31 of unit "
              "1\n");
}

// One type in one word order: mbpoll writes it as its own type, the panel reads it; the
// panel writes it, mbpoll reads it back as that type.
struct TypeCase {
    // Has to be unique: addressOf finds the row by it, and the variables are named after it.
    const char* name;
    const char* type;
    // Null leaves the field out of the map entry, as 0 does for the registers.
    const char* wordOrder;
    int registers;
    std::vector<std::string> mbpollType;
    // What mbpoll is given to write and also what it has to print on reading back, so it must be
    // spelled as mbpoll prints it.
    std::vector<std::string> written;
    host::Variant value;
};

// Declared ahead of the class, which uses it for the addresses; the rows follow below.
std::vector<TypeCase> typeCases();

class ModbusTypes : public testing::TestWithParam<TypeCase> {
protected:
    static constexpr int kFirst = 200;
    // One server and one panel serve all the cases, started once for the suite. The cases do not
    // disturb each other because each has registers of its own.
    static inline std::optional<Plc> plc;
    static inline std::optional<ModbusPanel> panel;

    static std::vector<TypeCase> cases() { return typeCases(); }
    // Row n reads at 200 + 10n and writes 5 further on: Int32Big, at index 4, has 240 and 245.
    // That leaves five registers for each direction, and the longest row, String, takes three. A
    // longer type needs wider steps.
    static uint16_t addressOf(const TypeCase& row)
    {
        auto all = cases();
        auto found = std::find_if(
            all.begin(), all.end(), [&](auto const& c) { return std::string(c.name) == row.name; });
        return static_cast<uint16_t>(kFirst + 10 * (found - all.begin()));
    }

    static void SetUpTestSuite()
    {
        plc.emplace();
        json map = { { "periodMs", 50 }, { "timeoutMs", 300 }, { "variables", json::array() },
            { "writes", json::array() } };
        for (auto const& row : cases()) {
            bool bit = std::string(row.type) == "Bool";
            json entry = { { "name", std::string("read.") + row.name }, { "table", bit ? "coil" : "holding" },
                { "address", addressOf(row) }, { "type", row.type } };
            if (row.wordOrder)
                entry["wordOrder"] = row.wordOrder;
            if (row.registers)
                entry["registers"] = row.registers;
            map["variables"].push_back(entry);
            // The map already has its own copy of the entry for reading, so the same object can be
            // changed into the one for writing.
            entry["name"] = std::string("write.") + row.name;
            entry["address"] = addressOf(row) + 5;
            map["writes"].push_back(entry);
        }
        // Started only now, as the panel takes its map once, on construction.
        panel.emplace(plc->port(), map.dump());
    }
    static void TearDownTestSuite()
    {
        // The panel goes before the server it is connected to.
        panel.reset();
        plc.reset();
    }
};

std::vector<TypeCase> typeCases()
{
    using V = host::Variant;
    // Each Variant holds the type the panel uses for that Modbus type: UInt16 goes up to 65535 and
    // needs an int32_t, UInt32 becomes a double. mbpoll's 4:int is signed, so -2 stands for
    // 4294967294 there. 65538 is 0x00010002, whose two words differ: read in the wrong order it
    // would be 131073. The String ends at the zero register, which is padding and no part of the
    // value.
    return {
        { "Bool", "Bool", nullptr, 0, { "-t", "0" }, { "1" }, V(true) },
        { "Int16", "Int16", nullptr, 0, { "-t", "4" }, { "65534" }, V(int16_t { -2 }) },
        { "UInt16", "UInt16", nullptr, 0, { "-t", "4" }, { "65534" }, V(int32_t { 65534 }) },
        { "Int32Little", "Int32", "little", 0, { "-t", "4:int" }, { "-123456" }, V(int32_t { -123456 }) },
        { "Int32Big", "Int32", "big", 0, { "-t", "4:int", "-B" }, { "-123456" }, V(int32_t { -123456 }) },
        { "UInt32Little", "UInt32", "little", 0, { "-t", "4:int" }, { "-2" }, V(4294967294.0) },
        { "UInt32Big", "UInt32", "big", 0, { "-t", "4:int", "-B" }, { "65538" }, V(65538.0) },
        { "Float32Little", "Float32", "little", 0, { "-t", "4:float" }, { "-123.5" }, V(-123.5f) },
        { "Float32Big", "Float32", "big", 0, { "-t", "4:float", "-B" }, { "1.5" }, V(1.5f) },
        { "String", "String", nullptr, 3, { "-t", "4:hex" }, { "0x3131", "0x3034", "0x0000" },
            V(std::string("1104")) },
    };
}

TEST_P(ModbusTypes, ReadAndWrittenAsMbpollReadsAndWritesThem)
{
    auto const& row = GetParam();
    auto options = row.mbpollType;
    // The "--" ends mbpoll's options; without it a value such as -123456 would be taken for one.
    options.insert(options.end(), { "-r", std::to_string(addressOf(row)), "--" });
    options.insert(options.end(), row.written.begin(), row.written.end());
    mbpoll(plc->port(), options);
    auto name = std::string("read.") + row.name;
    ASSERT_TRUE(eventually([&] { return panel->value(name) == row.value; }))
        << wire::typedValueJson(*panel->value(name)).dump();
    // Checks the type held as well as the value: 65534 has to arrive as an int32_t, for instance,
    // not as another kind of number.
    EXPECT_EQ(panel->value(name)->storage().index(), row.value.storage().index());
    EXPECT_FALSE(panel->state()["live"]["problem"].get<std::string>().size())
        << panel->state()["live"].dump();

    auto written = std::string("write.") + row.name;
    // Written as a script on the screen would, through the world's variables and on the UI thread;
    // the wiring passes it on to the server.
    panel->onUi(
        [&](panel::Simulation& running) { running.world().variables().WriteVariable(written, row.value); });
    auto reading = row.mbpollType;
    reading.insert(reading.end(), { "-r", std::to_string(addressOf(row) + 5) });
    // The count is in values of mbpoll's type, not in registers: an Int32 is one value and needs
    // no -c, while the String is read as three hex words.
    if (row.written.size() > 1)
        reading.insert(reading.end(), { "-c", std::to_string(row.written.size()) });
    EXPECT_TRUE(eventually([&] { return mbpollRead(plc->port(), reading) == row.written; }))
        << testing::PrintToString(mbpollRead(plc->port(), reading)) << panel->state()["live"].dump();
}

// The suite's set-up builds its map from the same function, so each case finds its registers in
// it.
INSTANTIATE_TEST_SUITE_P(Types, ModbusTypes, testing::ValuesIn(typeCases()), caseName);

}

/*
 * Drives the bench panel through its request handler and checks each reply, and the state reported
 * afterwards, against fixed expectations. Most cases use the PanelApi fixture: a request goes in
 * through api->handle or the post and get helpers, and state() returns the JSON that the
 * assertions read. Work for the simulation is queued on its UI thread, so a case that calls
 * ui->post itself waits with settle() or waitDone() before it trusts what it reads. Cases without
 * the fixture build a Simulation on a temporary copy of the demo folder, or call the parsers and
 * the access guard directly.
 */
#include "case_name.h"
#include "panel_fixture.h"
#include <bobbin/access/access_guard.h>
#include <bobbin/http/limits.h>
#include <bobbin/http/listen_address.h>
#include <bobbin/live/contract.h>
#include <bobbin/panel/alarm_queries.h>
#include <bobbin/panel/api.h>
#include <bobbin/panel/language_table.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>
#include <bobbin/scenario/parser.h>
#include <bobbin/scenario/readouts.h>
#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A scenario played into the panel before the page takes over, as --scenario does.
TEST(PanelScenario, EndsOnALiveScreen)
{
    // A script and the instance number expected once open() has run. A script that creates and
    // keeps an instance stays on number 1, one that creates nothing gets number 1 from open(), and
    // one that terminates its instance must end on a new one, number 2.
    struct Case {
        const char* script;
        int shownNumber;
    };
    for (auto const& c : { Case { "create\nshow\nexpect timer true\n", 1 },
             Case { "create\nshow\nterminate\nexpect timer false\n", 2 },
             Case { "expect messages 0\n", 1 } }) {
        // A new copy of the demo folder for each script, so nothing that one run leaves on disk
        // reaches the next.
        sim::TempFolder folder;
        fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", folder.path(), fs::copy_options::recursive);
        panel::Simulation simulation { folder.path(), panel::LanguageTable {} };
        simulation.setStartValues();
        std::ostringstream out;
        auto outcome = simulation.play(scenario::parse(c.script), "t.scn", out);
        EXPECT_EQ(outcome.failed, 0) << c.script << out.str();
        // The streamed *outcome.error is evaluated only when the expectation fails, which is
        // exactly when the optional holds a value.
        EXPECT_FALSE(outcome.error) << *outcome.error;
        simulation.open();
        auto* shown = simulation.instance();
        // Must be an ASSERT: the lines below dereference the pointer.
        ASSERT_NE(shown, nullptr) << c.script;
        EXPECT_FALSE(shown->terminated()) << c.script;
        EXPECT_EQ(shell_sim::site(*shown).instanceNumber(), c.shownNumber) << c.script;
    }
}

// One request that has to be refused, with the status and a fragment of the message expected. The
// fields are C strings, so a body with a zero byte inside cannot be a row here; the case that
// compares bench and line uses std::string for that.
struct BadRequest {
    const char* method;
    const char* path;
    const char* body;
    int status;
    // A part of the message that names what was wrong.
    const char* names;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of BadRequest. Without it a failing row would show as raw bytes.
void PrintTo(const BadRequest& request, std::ostream* out)
{
    *out << request.method << ' ' << request.path << ' ' << request.body;
}

// PanelApi already brings the ::testing::Test base, so only WithParamInterface is added;
// TestWithParam would bring in a second Test.
struct PanelApiRefuses : PanelApi, ::testing::WithParamInterface<BadRequest> { };

TEST_P(PanelApiRefuses, WithAMessageAndPostsNothing)
{
    auto const& bad = GetParam();
    // Taken before the request and compared after it: a refusal has to be decided without queueing
    // anything on the UI thread, and that includes the 409 rows, which depend on the panel's
    // current state.
    auto posted = ui->postedCount();
    auto reply = api->handle({ bad.method, bad.path, "application/json", bad.body, {} });
    EXPECT_EQ(reply.status, bad.status);
    EXPECT_NE(error(reply).find(bad.names), std::string::npos) << error(reply);
    EXPECT_EQ(ui->postedCount(), posted);
}

// A 400 row is wrong in itself, a 409 row is well formed but does not fit the panel's present
// state, and 404 and 405 tell an unknown path from a known path with the wrong method. Several
// numbers sit outside a type's range on purpose: 18446744073709551615 is the largest unsigned
// 64-bit value and would turn into -1 if forced into a signed one, while 40000 and 70000 are above
// 32767, the top of a signed 16-bit integer.
INSTANTIATE_TEST_SUITE_P(Requests, PanelApiRefuses,
    ::testing::Values(BadRequest { "POST", "/api/press", "{\"key\":", 400, "not JSON" },
        BadRequest { "POST", "/api/press", "[4]", 400, "JSON object" },
        BadRequest { "POST", "/api/press", "{}", 400, "missing field 'key'" },
        BadRequest { "POST", "/api/press", "{\"key\":12}", 400, "from 1 to 11" },
        BadRequest { "POST", "/api/press", "{\"key\":4.5}", 400, "'key' must be an integer" },
        BadRequest { "POST", "/api/press", "{\"key\":18446744073709551615}", 400, "'key'" },
        BadRequest { "POST", "/api/press", "{\"key\":4,\"colour\":1}", 400, "unknown field 'colour'" },
        BadRequest { "POST", "/api/header", "{\"event\":\"present\",\"number\":1}", 400, "'number' belongs" },
        BadRequest { "POST", "/api/header", "{\"event\":\"highalarm\",\"number\":40000,\"machine\":1}", 400,
            "'number'" },
        BadRequest { "POST", "/api/header", "{\"event\":\"blink\"}", 400, "present, absent or highalarm" },
        BadRequest {
            "POST", "/api/alarminfo", "{\"event\":\"symbol\",\"name\":7}", 400, "'name' must be a text" },
        BadRequest {
            "POST", "/api/variable", "{\"name\":\"Ch-1.nothing\",\"value\":1}", 400, "Ch-1.nothing" },
        BadRequest { "POST", "/api/variable",
            "{\"name\":\"parameter<.aufloesung>\",\"value\":70000,"
            "\"type\":\"Integer\"}",
            400, "-32768 to 32767" },
        BadRequest { "POST", "/api/variable",
            "{\"name\":\"parameter<.aufloesung>\",\"value\":1,\"type\":\"Word\"}", 400, "'type'" },
        BadRequest { "POST", "/api/variable",
            "{\"name\":\"parameter<.aufloesung>\",\"value\":1,\"type\":\"Empty\"}", 400, "'value'" },
        BadRequest {
            "POST", "/api/variable", "{\"name\":\"parameter<.aufloesung>\",\"value\":[1]}", 400, "'value'" },
        BadRequest { "POST", "/api/alarm", "{\"screen\":1110,\"mode\":0,\"faults\":1,\"warnings\":0}", 400,
            "1110 (it asks for 0, 1102 and 1104 to 1109)" },
        BadRequest { "POST", "/api/alarm", "{\"screen\":0,\"mode\":3,\"faults\":1,\"warnings\":0}", 400,
            "'mode' must be 0, 1 or 2 for screen 0, not 3" },
        BadRequest { "POST", "/api/alarm", "{\"screen\":1104,\"mode\":1,\"faults\":1,\"warnings\":0}", 400,
            "'mode' must be 0 for screen 1104" },
        BadRequest { "POST", "/api/alarm", "{\"screen\":0,\"mode\":0,\"answer\":\"unanswered\",\"faults\":1}",
            400, "'faults'" },
        BadRequest { "POST", "/api/fault", "{\"member\":\"Fußzeile.Nothing\"}", 400, "Fußzeile.Nothing" },
        BadRequest { "POST", "/api/fault", "{\"member\":\"LoadPicture\",\"once\":\"yes\"}", 400, "'once'" },
        BadRequest { "POST", "/api/panel", "{\"resolution\":1152}", 400, "800, 1024 or 1280" },
        BadRequest { "POST", "/api/panel", "{\"machine\":256}", 400, "'machine'" },
        BadRequest { "POST", "/api/container", "{\"event\":\"resize\",\"height\":9000}", 400, "both" },
        BadRequest { "POST", "/api/press", "{\"key\":6}", 409, "key 6 is disabled" },
        BadRequest { "POST", "/api/message/ok", "{}", 409, "no message box" },
        BadRequest { "GET", "/api/trace/", "", 404, "no such endpoint" },
        BadRequest { "GET", "/api/press", "", 405, "takes POST" },
        BadRequest { "POST", "/api/state", "", 405, "takes GET" },
        BadRequest { "GET", "/api/nothing", "", 404, "/api/nothing" }),
    printedName);

// The bench's requests and the line's messages carry the header's and the alarm
// information's events in one shape: each body is taken by both or refused by both, for
// the same reason.
TEST_F(PanelApi, ReadsTheEventsAsTheLineDoes)
{
    // The topics built below begin with this same "plant".
    const live::Contract line("plant", { { 1104, 0 } });
    struct Event {
        const char* route;
        const char* topic;
        // A std::string keeps its length, which the body with a zero byte in the middle needs.
        std::string body;
    };
    // Pairs the bench's route with the line's topic in one place, so a body cannot be sent to one
    // kind of event on one side and another kind on the other.
    auto header = [](std::string body) {
        return Event { "/api/header", "plant/event/header", std::move(body) };
    };
    auto info = [](std::string body) {
        return Event { "/api/alarminfo", "plant/event/alarminfo", std::move(body) };
    };
    // The rows do not say which bodies are good: the contract's reading decides, and the bench has
    // to agree. Besides plain field mistakes they cover a zero byte with text after it, a leading
    // UTF-8 byte order mark, arrays nested 40 deep, and 2147483648, one more than a signed 32-bit
    // integer holds.
    for (auto const& event :
        { header(R"({"event":"present"})"), header(R"({"event":"highalarm","number":-7,"machine":2})"),
            info(R"({"event":"parent"})"), info(R"({"event":"symbol","name":"Symbols\\Alarm1.gif"})"),
            header(R"({"event":"present","number":1})"),
            header(R"({"event":"highalarm","number":40000,"machine":1})"),
            header(R"({"event":"highalarm","number":1})"), header(R"({"event":"blink"})"),
            header(R"({"event":"present","colour":1})"), header("[1]"), header("{"),
            header(std::string(R"({"event":"present"})") + '\0' + "x"),
            header("\xEF\xBB\xBF{\"event\":\"present\"}"),
            header("{\"event\":" + std::string(40, '[') + std::string(40, ']') + "}"),
            info(R"({"event":"symbol","name":7})"), info(R"({"event":"parent","handle":2147483648})"),
            info(R"({"event":"endtest","handle":1})"), info(R"({"event":"parent","name":"x"})") }) {
        auto reply = post(event.route, event.body);
        auto reading = line.read(event.topic, event.body);
        // One of the two must be set, since the refusal is dereferenced below whenever there is no
        // update.
        ASSERT_TRUE(reading.update || reading.refusal) << event.body;
        if (reading.update) {
            // Any status under 300 will do, because an accepted event is answered with 200 when it
            // has run and can be answered with 202 when it is still waiting.
            EXPECT_LT(reply.status, 300) << event.body << ": " << reply.body;
            continue;
        }
        EXPECT_EQ(reply.status, 400) << event.body;
        auto reason = error(reply);
        // The two sides differ in one word only. "the body " is nine characters long, so substr(9)
        // keeps the rest and "the body X" becomes "the payload X" before the texts are compared.
        if (reason.starts_with("the body "))
            reason = "the payload " + reason.substr(9);
        EXPECT_EQ(reason, *reading.refusal) << event.body;
    }
}

TEST_F(PanelApi, WantsAJsonContentType)
{
    // The body itself is well formed and its key is in range, which leaves the content type as the
    // thing to refuse.
    auto reply = post("/api/press", "{\"key\":4}", "text/plain");
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(error(reply).find("Content-Type: application/json"), std::string::npos);
}

TEST_F(PanelApi, AlarmAnswerColoursItsKeyOnTheNextTick)
{
    // Screen 1104 drives key 4 and screen 1105 key 5. The answers are only stored here; the tick
    // that follows asks for them and colours the keys, so it has to come last.
    EXPECT_EQ(post("/api/alarm", R"({"screen":1104,"mode":0,"faults":2,"warnings":1})").status, 200);
    EXPECT_EQ(post("/api/alarm", R"({"screen":1105,"mode":0,"answer":"unanswered"})").status, 200);
    EXPECT_EQ(post("/api/tick", "{}").status, 200);

    auto shown = state();
    // A reference into shown, which therefore has to be a named variable: taken straight from
    // state() it would refer into a temporary that is already gone. The array counts from 0, so
    // key 4 is keys[3].
    auto const& keys = shown["panel"]["footer"]["keys"];
    EXPECT_EQ(keys[3]["color"]["name"], "red");
    EXPECT_EQ(keys[4]["color"]["name"], "grey");
    // The first request gave counts and no "answer" field, and reads back as answered, the
    // default.
    EXPECT_EQ(shown["bench"]["alarms"][0]["answer"], "answered");
    EXPECT_EQ(shown["bench"]["alarms"][1]["answer"], "unanswered");
}

TEST_F(PanelApi, BenchListsTheArmedFaultsUntilAOnceFaultIsUsedUp)
{
    // Armed for a single failure and for the argument 10 only, while the second fault has no limit
    // and stays armed however often it is hit.
    EXPECT_EQ(
        post("/api/fault", R"({"member":"Fußzeile.KeyColorState","arg":"10","once":true})").status, 200);
    EXPECT_EQ(post("/api/fault", R"({"member":"Header.TestMode"})").status, 200);
    auto armed = state()["bench"]["faults"];
    // Stops here on a wrong size, so the indexing below stays within the array.
    ASSERT_EQ(armed.size(), 2u);
    EXPECT_EQ(armed[0]["member"], "Fußzeile.KeyColorState");
    EXPECT_EQ(armed[0]["once"], true);

    // This one tick makes the call with argument 10, which uses up the first fault and takes it
    // off the list.
    EXPECT_EQ(post("/api/tick", "{}").status, 200);
    armed = state()["bench"]["faults"];
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0]["member"], "Header.TestMode");
}

TEST_F(PanelApi, BenchShowsTheLocaleThatTheCurveIsWrittenIn)
{
    EXPECT_EQ(state()["bench"]["locale"], "en-US");
    // The simulation is changed on its own thread, and settle() waits for that. The locale has to
    // be in place before the curve value is posted, because the caption is written with the locale
    // of that moment: 1234.5 comes out as "1234,5", with a decimal comma and no thousands
    // separator.
    ui->post([](panel::Simulation& running) { running.world().platform().setLocale(host::kGerman); });
    settle();
    EXPECT_EQ(post("/api/curve", R"({"value":1234.5})").status, 200);
    auto shown = state();
    EXPECT_EQ(shown["bench"]["locale"], "de-DE");
    EXPECT_EQ(shown["panel"]["curve"]["caption"], "1234,5");
}

// A panel that runs for months keeps the counts of everything and the latest entries only;
// error numbers read as the integers the reporter was given.
TEST_F(PanelApi, ReportsKeepTheirCountAndTheLatestThousand)
{
    // Armed without "once", so it keeps failing tick after tick and the reports pile up.
    ASSERT_EQ(post("/api/fault", R"({"member":"ScreenHost.GetScreenAlarmState"})").status, 200);
    ui->post([](panel::Simulation& running) {
        for (int i = 0; i < 150; ++i)
            running.tick();
    });
    // Shared, not a local captured by reference: if the wait below times out, the ASSERT leaves
    // the case while the queued lambda may still run, and it must then have something valid to
    // write to.
    auto kept = std::make_shared<std::size_t>(0);
    // Queued after the ticks, so the size is read when they are done. Waiting for this very entry
    // also makes it valid to read *kept from the test's thread.
    auto read = ui->post(
        [kept](panel::Simulation& running) { *kept = running.world().platform().reports().size(); });
    ASSERT_TRUE(ui->waitDone(read, std::chrono::seconds(60)));

    auto reports = state()["reports"];
    // The count has to go past the limit while the list stops exactly at it. Without the first
    // check, a run with too few reports would say nothing about trimming.
    EXPECT_GT(reports["count"].get<std::size_t>(), panel::limits::kKeptEntries);
    EXPECT_EQ(*kept, panel::limits::kKeptEntries);
    ASSERT_FALSE(reports["latest"].empty());
    EXPECT_TRUE(reports["latest"][0]["number"].is_number_integer()) << reports["latest"][0]["number"];
}

TEST_F(PanelApi, TypedVariableAndMachineSwitch)
{
    EXPECT_EQ(
        post("/api/variable", R"({"name":"Ch-1.int_linie<.li_a_bits>","value":1,"type":"Long"})").status,
        200);
    EXPECT_EQ(post("/api/panel", R"({"machine":2})").status, 200);

    auto shown = state();
    auto const& variables = shown["bench"]["variables"];
    // Looked up by name, so the case does not depend on the order in which the bench lists its
    // variables.
    auto lineBits = std::find_if(variables.begin(), variables.end(),
        [](const json& variable) { return variable["name"] == "Ch-1.int_linie<.li_a_bits>"; });
    // Must stop the case here, since the iterator is dereferenced next.
    ASSERT_NE(lineBits, variables.end()) << "the bench does not list the line bits";
    EXPECT_EQ((*lineBits)["type"], "Long");
    EXPECT_EQ((*lineBits)["value"], 1);
    // Machine 2 leaves key 5 off; its text number has no entry and shows as the number.
    auto const& panel = shown["panel"];
    EXPECT_EQ(panel["instance"]["id"], "panel-2");
    EXPECT_EQ(panel["footer"]["keys"][3]["text"], "Unwinder 2");
    EXPECT_EQ(panel["footer"]["keys"][4]["enabled"], false);
    EXPECT_EQ(panel["footer"]["keys"][4]["text"], "1205");
    EXPECT_EQ(panel["curve"]["variable"], "Ch1.M1_T_kurven<.mM1_kurv_stell_2>");
}

TEST_F(PanelApi, MessageBoxHoldsTheUiThreadUntilOk)
{
    // 202 instead of 200: the event opens a message box and cannot finish until someone answers
    // it, so the reply does not wait for the end.
    EXPECT_EQ(post("/api/alarminfo", R"({"event":"symbol","name":"Symbols\\Missing.gif"})").status, 202);
    // The state can still be read while the box holds the UI thread, which is how a page learns
    // the box's text and id.
    auto held = state();
    ASSERT_TRUE(held["messageBox"].is_object());
    // The request names the picture with a backslash, and the message shows the path with a
    // forward slash.
    EXPECT_NE(held["messageBox"]["text"].get<std::string>().find("Symbols/Missing.gif' can not be loaded !"),
        std::string::npos);

    // Queued behind the box: neither runs until it closes.
    EXPECT_EQ(post("/api/header", R"({"event":"present"})").status, 202);
    EXPECT_EQ(state()["ticks"], held["ticks"]);
    // Key 1 is still off because the "present" event is waiting; the same key is checked again
    // once the box has closed.
    EXPECT_EQ(state()["panel"]["footer"]["keys"][0]["enabled"], false);

    // An OK has to name the box it answers. With the next id it is refused with 409 and the box
    // stays open, so a late click cannot close a different box; the right id then closes it.
    auto id = held["messageBox"]["id"].get<int>();
    EXPECT_EQ(post("/api/message/ok", json { { "id", id + 1 } }.dump()).status, 409);
    EXPECT_EQ(post("/api/message/ok", json { { "id", id } }.dump()).status, 200);
    // Closing the box lets the queued header event run, and this waits until it has.
    settle();

    auto after = state();
    EXPECT_TRUE(after["messageBox"].is_null());
    EXPECT_EQ(after["panel"]["footer"]["keys"][0]["enabled"], true);
    EXPECT_EQ(after["panel"]["alarmInfo"]["symbols"][0]["loaded"], false);
}

// The page's own fields set the variables the catalog names, so each must be one the bench
// knows; the panel switch sets the two of its own.
TEST_F(PanelApi, CatalogNamesVariablesTheBenchKnows)
{
    auto catalog = json::parse(api->handle({ "GET", "/api/catalog", "", "", {} }).body);
    std::set<std::string> known;
    // Kept in a variable because the loop walks a part of it; a range-for over a piece of a
    // temporary would outlive its object.
    auto before = state();
    for (auto const& variable : before["bench"]["variables"])
        known.insert(variable["name"].get<std::string>());
    ASSERT_EQ(catalog["variables"].size(), 3u);
    for (auto const& [role, name] : catalog["variables"].items())
        EXPECT_TRUE(known.count(name.get<std::string>())) << role << " " << name;
    EXPECT_EQ(post("/api/panel", R"({"resolution": 800, "machine": 2})").status, 200);
    settle();
    auto after = state();
    for (auto const& variable : after["bench"]["variables"]) {
        // The names come from the catalog and not from literals, so the case checks the link
        // between a role and its variable whatever the variable is called.
        if (variable["name"] == catalog["variables"]["resolution"]) {
            EXPECT_EQ(variable["value"], 800);
        }
        if (variable["name"] == catalog["variables"]["machine"]) {
            EXPECT_EQ(variable["value"], 2);
        }
    }
}

// The page states none of the panel's facts: the catalog gives them, and what it gives is
// what the panel holds requests to.
TEST_F(PanelApi, CatalogPublishesTheRoutesAndTheFactsThePageShows)
{
    auto catalog = json::parse(api->handle({ "GET", "/api/catalog", "", "", {} }).body);
    auto before = state();
    // Ties the published number of keys to the footer that is really drawn.
    EXPECT_EQ(catalog["keys"], before["panel"]["footer"]["keys"].size());
    EXPECT_EQ(catalog["resolutions"], json::parse("[800, 1024, 1280]"));
    EXPECT_EQ(catalog["roles"], json::parse(R"(["viewer", "operator", "engineer"])"));
    EXPECT_EQ(catalog["defaults"], json::parse(R"({"resolution": 1280, "machine": 1})"));
    EXPECT_NE(std::find(catalog["pictures"].begin(), catalog["pictures"].end(), "Symbols\\Alarm1.gif"),
        catalog["pictures"].end())
        << catalog["pictures"].dump();

    // Returns a copy of the matching row. A route that is missing is recorded with ADD_FAILURE,
    // because an ASSERT cannot be used in a function that returns a value, and the empty object
    // lets the caller go on.
    auto route = [&](const std::string& method, const std::string& path) {
        for (auto const& row : catalog["routes"])
            if (row["method"] == method && row["path"] == path)
                return row;
        ADD_FAILURE() << method << " " << path << " is not in the catalog";
        return json::object();
    };
    // The same search within one row: an unknown field fails the case and gives an empty object.
    auto field = [&](const json& row, const std::string& name) {
        for (auto const& described : row["fields"])
            if (described["name"] == name)
                return described;
        ADD_FAILURE() << name << " is not a field of " << row["path"];
        return json::object();
    };
    EXPECT_TRUE(route("GET", "/api/session")["role"].is_null());
    EXPECT_EQ(route("GET", "/api/catalog")["heavy"], true);
    auto press = route("POST", "/api/press");
    EXPECT_EQ(press["role"], "operator");
    auto key = field(press, "key");
    EXPECT_EQ(key["min"], 1);
    // The upper bound is the number of keys itself, so a footer with 11 keys must publish 1 to 11.
    EXPECT_EQ(key["max"], catalog["keys"]);
    auto machine = field(route("POST", "/api/panel"), "machine");
    auto answer = field(route("POST", "/api/alarm"), "answer");
    EXPECT_EQ(answer["choices"], json::parse(R"(["answered", "unanswered", "default"])"));
    EXPECT_EQ(answer["default"], "answered");
    // The journal's routes are rows like any other; a panel that keeps none has them not.
    EXPECT_EQ(route("GET", "/api/journal.csv")["heavy"], true);
    auto ack = route("POST", "/api/journal/ack");
    EXPECT_EQ(ack["role"], "operator");
    EXPECT_EQ(field(ack, "sequence")["required"], true);
    EXPECT_EQ(field(ack, "comment")["required"], false);
    // The body satisfies the fields just read, with "sequence" given and the optional "comment"
    // left out, so the 404 can only come from the panel having no journal.
    auto noJournal = post("/api/journal/ack", R"({"sequence": 1})");
    EXPECT_EQ(noJournal.status, 404);
    EXPECT_NE(noJournal.body.find("this panel keeps no journal"), std::string::npos) << noJournal.body;

    // Just beyond each published bound is refused, naming the field.
    struct Beyond {
        std::string path;
        std::string body;
        std::string field;
    };
    // The bodies are worked out from the published bounds: with keys from 1 to 11 the requests
    // carry 12 and 0. If the catalog and the request check ever disagree, the reply is not a 400
    // and the row fails.
    for (auto const& beyond :
        { Beyond { "/api/press", json { { "key", key["max"].get<int>() + 1 } }.dump(), "key" },
            Beyond { "/api/press", json { { "key", key["min"].get<int>() - 1 } }.dump(), "key" },
            Beyond {
                "/api/panel", json { { "machine", machine["max"].get<int>() + 1 } }.dump(), "machine" } }) {
        auto reply = post(beyond.path, beyond.body);
        EXPECT_EQ(reply.status, 400) << beyond.body;
        EXPECT_NE(reply.body.find("'" + beyond.field + "'"), std::string::npos) << reply.body;
    }
}

// The page draws each query's row from what the catalog says it drives.
TEST_F(PanelApi, CatalogNamesWhatEachQueryDrives)
{
    auto catalog = json::parse(api->handle({ "GET", "/api/catalog", "", "", {} }).body);
    // What one alarm query is expected to drive: the footer keys by their number, counted from 1,
    // and whether it feeds the sums.
    struct Driven {
        int screen;
        int mode;
        std::vector<int> keys;
        bool sums;
    };
    // Compared index by index, so the order counts. Screens 1104 to 1109 drive the key that is the
    // screen less 1100, 1102 drives the sums and no key, and screen 0 drives a different key for
    // each of its modes. Key 6 appears twice, for screen 1106 and for screen 0 in mode 2.
    const std::vector<Driven> expected { { 1104, 0, { 4 }, true }, { 1105, 0, { 5 }, true },
        { 1106, 0, { 6 }, true }, { 1107, 0, { 7 }, true }, { 1108, 0, { 8 }, true },
        { 1109, 0, { 9 }, true }, { 1102, 0, {}, true }, { 0, 0, { 3 }, false }, { 0, 1, { 10 }, false },
        { 0, 2, { 6 }, false } };
    // Equal sizes first, because the loop indexes both lists with the same i.
    ASSERT_EQ(catalog["alarmQueries"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto const& query = catalog["alarmQueries"][i];
        SCOPED_TRACE(query.dump());
        EXPECT_EQ(query["screen"], expected[i].screen);
        EXPECT_EQ(query["mode"], expected[i].mode);
        EXPECT_EQ(query["keys"].get<std::vector<int>>(), expected[i].keys);
        EXPECT_EQ(query["sums"], expected[i].sums);
    }
}

// A field the page lists is one a scenario can expect, under the same name and value.
TEST_F(PanelApi, ScreenFieldsAreTheOnesAScenarioReads)
{
    ASSERT_LT(post("/api/header", R"({"event":"highalarm","number":4711,"machine":2})").status, 300);
    settle();
    auto fields = state()["panel"]["screen"];
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields["highAlarmNumber"], 4711);
    EXPECT_EQ(fields["machineNames"][1], "M2");
    for (auto const& [name, value] : fields.items()) {
        SCOPED_TRACE(name);
        if (value.is_array()) {
            // Array fields are read with an index from 0, so the last entry has to be accepted and
            // the one after it refused: for two entries, name(1) is a field and name(2) is not.
            EXPECT_TRUE(scenario::isScreenField(name + "(" + std::to_string(value.size() - 1) + ")"));
            EXPECT_FALSE(scenario::isScreenField(name + "(" + std::to_string(value.size()) + ")"));
        } else {
            EXPECT_TRUE(scenario::isScreenField(name));
        }
    }
    EXPECT_FALSE(scenario::isScreenField("testStepCounts"));
}

TEST_F(PanelApi, TraceIsReadFromALineOn)
{
    auto all = json::parse(api->handle({ "GET", "/api/trace", "", "", {} }).body);
    ASSERT_GT(all["lines"].size(), 2u);
    EXPECT_EQ(all["lines"][0], ">> UserControl.Initialize");
    // "from" is a position counted from 0: 2 skips the first two lines, and the first line
    // returned is the full trace's third.
    auto rest = json::parse(api->handle({ "GET", "/api/trace", "", "", { { "from", "2" } } }).body);
    EXPECT_EQ(rest["from"], 2);
    EXPECT_EQ(rest["lines"][0], all["lines"][2]);
    // A negative position is refused and not wrapped round to a huge unsigned one.
    EXPECT_EQ(api->handle({ "GET", "/api/trace", "", "", { { "from", "-1" } } }).status, 400);
}

TEST_F(PanelApi, TraceAndRecordingComeInPagesThatSayWhereTheNextStarts)
{
    // Lines of some 40 KB each: a megabyte's page holds about 25 of them.
    ui->post([](panel::Simulation& running) {
        // 60 lines of 40,000 characters make 2,400,000 bytes, more than two pages of a megabyte,
        // so the first page has to stop early and say that more follows.
        for (int i = 0; i < 60; ++i)
            running.note(std::string(40000, 'x'));
    });
    // Gives the recording enough entries to need several pages of 512 bytes further down.
    for (int i = 0; i < 30; ++i)
        post("/api/header", R"({"event":"present"})");
    settle();

    auto page = json::parse(get("/api/trace").body);
    std::size_t bytes = 0;
    // Adds up the text of the lines alone, without the JSON around them.
    for (auto const& line : page["lines"])
        bytes += line.get<std::string>().size();
    EXPECT_LE(bytes, panel::limits::kPageBytes);
    EXPECT_TRUE(page["more"].get<bool>());
    // "end" is handed back unchanged as the next "from", so following it neither repeats nor skips
    // a line.
    auto next = page["end"].get<uint64_t>();
    auto rest = json::parse(
        api->handle({ "GET", "/api/trace", "", "", { { "from", std::to_string(next) } } }).body);
    EXPECT_EQ(rest["from"].get<uint64_t>(), next);
    auto few = json::parse(api->handle({ "GET", "/api/trace", "", "", { { "limit", "3" } } }).body);
    EXPECT_EQ(few["lines"].size(), 3u);

    // The recording, read page by page, is the recording; a page ends with its line.
    std::string whole;
    uint64_t from = 0;
    int pages = 0;
    // The bound of 100 ends the loop even if the position in the replies never moves on.
    for (; pages < 100; ++pages) {
        auto reply = api->handle(
            { "GET", "/api/recording", "", "", { { "from", std::to_string(from) }, { "limit", "512" } } });
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_LE(reply.body.size(), 512u);
        whole += reply.body;
        // Looks a header up in the reply's list. If it is absent the result is 0, written 0ull so
        // that both returns have the type std::stoull gives.
        auto header = [&](const std::string& name) {
            for (auto const& [key, value] : reply.headers)
                if (key == name)
                    return std::stoull(value);
            return 0ull;
        };
        from = header("X-Recording-Next");
        // Leaves before the newline check, so the last page does not have to end with a complete
        // line. It also skips the increment: pages counts the pages before the last one, and more
        // than 3 means at least five were read.
        if (from >= header("X-Recording-Size"))
            break;
        EXPECT_EQ(reply.body.back(), '\n');
    }
    EXPECT_GT(pages, 3);
    auto once = get("/api/recording").body;
    // Both texts are cut at the last "# At the end." before they are compared, so only what comes
    // before that closing part has to match.
    EXPECT_EQ(whole.substr(0, whole.rfind("# At the end.")), once.substr(0, once.rfind("# At the end.")));
}

TEST(PanelMemory, StaysFlatOverTicksAndPaintsWithAFailingReporter)
{
    sim::TempFolder folder;
    std::filesystem::copy(std::filesystem::path(BOBBIN_SOURCE_DIR) / "demo", folder.path(),
        std::filesystem::copy_options::recursive);
    panel::Simulation simulation(
        folder.path(), panel::LanguageTable::load(folder.path() / "Q84_Bobbin" / "texts.json"));
    simulation.setStartValues();
    simulation.open();
    // Every tick fails a step, and its report fails too: the failure escapes each handler.
    simulation.apply(session::Fail { "ScreenHost.GetScreenAlarmState", {}, false });
    simulation.apply(session::Fail { "ErrorReporter.ErrMessage", {}, false });
    // One round is a tick and a paint followed by the two calls that clear up after them. Without
    // collecting the trace and forgetting old records in every round, the growth measured would be
    // the backlog and not a leak.
    auto run = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            simulation.tick();
            simulation.apply(session::Paint {});
            simulation.collectTrace();
            simulation.forgetOldRecords();
        }
    };
    // Adds the heap bytes in use to the bytes in separately mapped blocks. The cast to a signed
    // type matters because the difference taken later may be negative when memory was given back.
    auto inUse = [] {
        auto info = mallinfo2();
        return static_cast<long>(info.uordblks + info.hblkhd);
    };
    // The recording grows by design until it holds its most (Recording::kMaxBytes), so the
    // count starts once it has stopped. Large blocks are counted too: glibc maps them apart
    // from the heap, and how large a block must be for that depends on what the process
    // freed before.
    int warmUp = 0;
    // Runs in steps of 10,000 rounds until the recording contains its stop note, 40 steps at most,
    // so a recording that never stops fails the case instead of hanging it.
    for (; warmUp < 40 && simulation.recording().find("# The recording stopped here") == std::string::npos;
         ++warmUp)
        run(10000);
    ASSERT_LT(warmUp, 40) << "the recording never stopped";
    auto before = inUse();
    run(80000);
    auto grown = inUse() - before;
    // 262,144 bytes over 80,000 rounds is a little over 3 bytes a round, so a leak of even 4 bytes
    // each time, 320,000 in all, goes over the limit.
    EXPECT_LT(grown, 256 * 1024) << "bytes grown over 80,000 ticks and paints";
}

TEST_F(PanelApi, TraceSaysWhyARefusedSymbolPathShowsNothing)
{
    // A file that is missing gets its message box; a path the host refuses gets nothing from
    // the screen, so the trace says why.
    for (const char* name : { R"(..\outside.gif)", "/etc/outside.gif" }) {
        SCOPED_TRACE(name);
        // The end of the trace before the request, so that only lines written because of it are
        // counted.
        auto from = json::parse(api->handle({ "GET", "/api/trace", "", "", {} }).body)["end"].get<uint64_t>();
        // dump() escapes the backslash in the first name. The 200, where a missing picture gives
        // 202, shows that no message box is holding the UI thread.
        EXPECT_EQ(
            post("/api/alarminfo", json { { "event", "symbol" }, { "name", name } }.dump()).status, 200);
        auto lines = json::parse(
            api->handle({ "GET", "/api/trace", "", "", { { "from", std::to_string(from) } } }).body)["lines"];
        auto notes = std::count_if(lines.begin(), lines.end(), [](const json& line) {
            auto text = line.get<std::string>();
            return text.starts_with("-- no picture for the symbol: the host refused its path (5002 Path")
                && text.find("outside the project folder") != std::string::npos;
        });
        // Exactly one note: none would leave the empty picture unexplained, and a second would
        // mean the refusal is noted twice.
        EXPECT_EQ(notes, 1) << lines.dump(1);
    }
    EXPECT_TRUE(state()["messageBox"].is_null());
}

// One host to check under one setting of the guard. An empty denied means the request passes;
// otherwise it holds the status of the refusal.
struct Access {
    bool anyHost;
    std::string host;
    std::optional<int> denied;
};

void PrintTo(const Access& access, std::ostream* out)
{
    *out << (access.anyHost ? "any host" : "loopback") << ", host '" << access.host << "'";
}

struct PanelAccess : ::testing::TestWithParam<Access> { };

TEST_P(PanelAccess, FollowsTheLoopbackRule)
{
    auto const& access = GetParam();
    auto denial = panel::AccessGuard(access.anyHost).check({ access.host });
    // Reduces the denial to an optional status, so that "let through" and "refused with 403" are
    // compared in one expectation.
    EXPECT_EQ(denial ? std::optional<int>(denial->status) : std::nullopt, access.denied);
}

// Without anyHost the loopback names pass with their port, in IPv4, IPv6 and by name, and so does
// an empty host, while a foreign name gets 403. With anyHost a plant name passes too.
INSTANTIATE_TEST_SUITE_P(Requests, PanelAccess,
    ::testing::Values(Access { false, "127.0.0.1:8080", {} }, Access { false, "localhost:8080", {} },
        Access { false, "[::1]:8080", {} }, Access { false, "", {} },
        Access { false, "attacker.example:8080", 403 }, Access { true, "panel.plant:8443", {} }),
    printedName);

TEST(PanelListen, AddressesAndLoopback)
{
    std::string error;
    auto v4 = panel::ListenAddress::parse("0.0.0.0:9000", error);
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->host, "0.0.0.0");
    EXPECT_EQ(v4->port, 9000);
    // Port 0 asks the system for a free port, so the address alone cannot give the final URL;
    // url() takes the port really in use and keeps the brackets an IPv6 host needs.
    auto v6 = panel::ListenAddress::parse("[::1]:0", error);
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->url(4321), "http://[::1]:4321/");
    // With no host given, the address falls back to loopback and not to all interfaces.
    EXPECT_EQ(panel::ListenAddress::parse(":8081", error)->host, "127.0.0.1");
    // In turn: no colon, no port after the colon, a port above 65535, an IPv6 address without
    // brackets, where host and port cannot be told apart, and a bracketed one without the colon
    // before its port.
    for (auto bad : { "8080", "host:", "host:70000", "::1:80", "[::1]80" })
        EXPECT_FALSE(panel::ListenAddress::parse(bad, error)) << bad;

    EXPECT_TRUE(panel::isLoopback("127.3.4.5"));
    EXPECT_TRUE(panel::isLoopback("::1"));
    EXPECT_FALSE(panel::isLoopback("0.0.0.0"));
    EXPECT_FALSE(panel::isLoopback("192.168.1.2"));
}

TEST(PanelTexts, MissingEntriesReadAsThemselves)
{
    auto table = panel::LanguageTable::parse(R"({"texts":{"10000":"","1104":"Unwinder 1"}})", "t.json");
    EXPECT_EQ(table.text(1104), "Unwinder 1");
    // An entry that exists but is empty stays empty. Only a number with no entry falls back to its
    // own digits, as 1205 does below.
    EXPECT_EQ(table.text(10000), "");
    EXPECT_EQ(table.text(1205), "1205");
    EXPECT_EQ(table.text("@Q84_Bobbin.0"), "@Q84_Bobbin.0");
    // A text that is not a string and a document that is not an object both throw, so a malformed
    // table is not mistaken for one that merely lacks entries.
    EXPECT_THROW(panel::LanguageTable::parse(R"({"texts":{"1":2}})", "t.json"), std::runtime_error);
    EXPECT_THROW(panel::LanguageTable::parse("[]", "t.json"), std::runtime_error);
}

}

/*
 * Checks that scenario text written from values and from panel sessions does the same again when
 * it is read back. Single values go through the writer and the parser and are compared by type,
 * value and sign. Whole sessions, random ones from a fixed seed and some written by hand, run on a
 * panel opened on a copy of the demo project; its recording is then played by a separate runner,
 * and the two traces are compared line by line with folder paths masked. The last tests fetch
 * recordings through the HTTP API, including while a message box holds the UI thread.
 */
#include "case_name.h"
#include "panel_fixture.h"
#include <bobbin/http/limits.h>
#include <bobbin/panel/alarm_queries.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/scenario/parser.h>

#include <bobbin/scenario/parser.h>
#include <bobbin/scenario/runner.h>
#include <bobbin/scenario/values.h>
#include <bobbin/scenario/writer.h>

#include <bobbin/sim/member.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::Variant;

// --- Values written and read back ---------------------------------------------------------

class WrittenValues : public testing::TestWithParam<Variant> { };

// As a replay reads it, in a `var` line; a typed value's text reads the same in every locale.
TEST_P(WrittenValues, ReadBackWithTheirTypeAndValue)
{
    auto const& value = GetParam();
    auto line = "var x " + scenario::write::valueWord(value);
    auto script = scenario::parse(line);
    ASSERT_FALSE(script.error) << line << ": " << script.error->message;
    ASSERT_EQ(script.commands.size(), 1u);
    auto read = script.commands.front().value("value");
    // The type is compared apart from the value, so that a number which comes back in another type
    // is reported by the type's name. This check does not stop the test, but std::get below throws
    // if the types differ.
    EXPECT_STREQ(read.typeName(), value.typeName()) << line;
    EXPECT_EQ(read, value) << line;
    std::visit(
        [&](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            // -0.0 == 0.0 holds for floating-point numbers, so the comparison above would let a
            // lost minus sign pass. The sign bit is therefore compared as well, for float and
            // double.
            if constexpr (std::is_floating_point_v<T>) {
                EXPECT_EQ(std::signbit(std::get<T>(read.storage())), std::signbit(held)) << line;
            }
        },
        value.storage());
}

// The rows sit where a type could slip: 5.0 is a double with a whole value, 3e9 does not fit an
// int32_t, "true" is a text and not a Boolean. 16777217.0f is 2^24 + 1, which a float cannot hold,
// so the row really carries 16777216.
INSTANTIATE_TEST_SUITE_P(Types, WrittenValues,
    testing::Values(Variant(), Variant::null(), Variant(true), Variant(false), Variant(uint8_t { 255 }),
        Variant(int16_t { -32768 }), Variant(int32_t { std::numeric_limits<int32_t>::min() }), Variant(5.0),
        Variant(-0.0), Variant(0.1), Variant(1e300), Variant(3e9), Variant(1e-300), Variant(0.1f),
        Variant(-0.0f), Variant(16777217.0f), Variant(-1234.5678f),
        Variant(std::numeric_limits<float>::max()), Variant(std::numeric_limits<float>::denorm_min()),
        Variant(1.5f), Variant(std::string()), Variant("true"),
        Variant("a \"quoted\" # not a comment \\ and \\\" both"), Variant("Fußzeile €")),
    [](const testing::TestParamInfo<Variant>& row) {
        // Several rows share a type name, and GoogleTest needs names that differ within a suite,
        // so the row's index goes in front.
        return std::to_string(row.index) + "_" + row.param.typeName();
    });

TEST(WrittenValues, ANumberThatIsNotFiniteHasNoForm)
{
    EXPECT_THROW(scenario::write::valueWord(Variant(std::nan(""))), scenario::Unwritable);
    EXPECT_THROW(scenario::write::singleWord(std::numeric_limits<float>::infinity()), scenario::Unwritable);
}

TEST(WrittenValues, NumbersReadBackExactly)
{
    // The word is parsed and then narrowed to float before the comparison. It needs enough digits
    // to land on the same float, not on the same decimal fraction: 0.1f is not exactly 0.1. The
    // sign is checked apart because of -0.0f.
    for (float value : { 0.1f, -1234.5678f, 1e-20f, 11520.0f, -0.0f, 3.0e38f }) {
        auto word = scenario::write::singleWord(value);
        auto parsed = scenario::parseNumber({ word, false });
        ASSERT_TRUE(parsed) << word;
        EXPECT_EQ(static_cast<float>(*parsed.value), value) << word;
        EXPECT_EQ(std::signbit(static_cast<float>(*parsed.value)), std::signbit(value)) << word;
    }
    // 0.30000000000000004 needs 17 significant digits; written with 15 it would read back as 0.3,
    // which is another double.
    for (double value : { -2147467259.0, 3e9, 0.30000000000000004, 1e21 }) {
        auto word = scenario::write::numberWord(value);
        auto parsed = scenario::parseNumber({ word, false });
        ASSERT_TRUE(parsed) << word;
        EXPECT_EQ(*parsed.value, value) << word;
    }
}

// --- Sessions recorded and replayed -------------------------------------------------------

// A full path of a project folder: the panel's and each replay's lie in folders of their own.
std::string withoutFolders(const std::string& text)
{
    // Takes what stands before the folder name, back to a space or quote, and leaves what follows:
    // "/tmp/bobbin-a1B2/Symbols/x.gif" becomes "<project>/Symbols/x.gif". Differences inside the
    // project thus still show. The expression is static so that it is built once, not for each
    // line.
    static const std::regex folder(R"([^\s"']*/bobbin-[A-Za-z0-9-]+)");
    return std::regex_replace(text, folder, "<project>");
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(withoutFolders(line));
    return lines;
}

// What a replay left behind, sorted by kind; within each list the lines keep the order in which
// they were printed. The error text is kept as it came, with its paths unmasked.
struct Replay {
    std::vector<std::string> trace;
    std::vector<std::string> escapes;
    std::vector<std::string> failures;
    std::string errors;
    scenario::Tally tally;
};

Replay replay(const std::string& recording)
{
    std::ostringstream out;
    std::ostringstream errors;
    // The runner must not be quiet, since the trace is taken from what it prints.
    scenario::Runner runner(out, errors, { .project = fs::path(BOBBIN_SOURCE_DIR) / "demo", .quiet = false });
    runner.runText(recording, "recorded.scn");
    Replay result { {}, {}, {}, errors.str(), runner.tally() };
    for (auto& line : linesOf(out.str())) {
        // The prefix is the name given to runText above; the two must change together, or failed
        // expectations would be counted as trace lines.
        if (line.starts_with("recorded.scn:"))
            result.failures.push_back(std::move(line));
        else if (line.starts_with("!! escaped from "))
            result.escapes.push_back(std::move(line));
        else
            result.trace.push_back(std::move(line));
    }
    return result;
}

// Random bench requests and events on the panel, as an operator and a tester would send
// them, with names and texts that need quoting, faults, message boxes and panel switches.
class RandomSession {
public:
    // The seed and the order of the draws fix the whole session, so adding, removing or reordering
    // a pick() changes what the known seeds do. A second run() goes on with the generator where
    // the first left it. The simulation is held by reference and must outlive this object.
    RandomSession(panel::Simulation& simulation, unsigned seed)
        : m_sim(simulation)
        , m_random(seed)
    {
    }

    void run(int actions)
    {
        for (int i = 0; i < actions; ++i)
            step();
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // The list must not be empty, as pick(0, -1) has no valid result. The result refers into the
    // list, so with a temporary list it has to be copied or converted within the same expression.
    template<typename T> const T& oneOf(const std::vector<T>& items)
    {
        return items[static_cast<std::size_t>(pick(0, static_cast<int>(items.size()) - 1))];
    }

    std::string text()
    {
        // Texts that would read as something else without quoting or escaping: the empty one,
        // words such as "none" and "once", a number, and those with blanks, hashes, quotes and
        // backslashes.
        static const std::vector<std::string> texts { "", "M1", "two words", "a # hash", "\"quoted\"",
            "back\\slash", "\\\"", "Fußzeile", "none", "once", "unset", "true", "12" };
        return oneOf(texts);
    }

    // A value of any of the types, or none. The default takes 8 and 9, so two draws in ten give a
    // text.
    Variant value()
    {
        switch (pick(0, 9)) {
        case 0:
            return Variant();
        case 1:
            return Variant::null();
        case 2:
            return Variant(pick(0, 1) == 1);
        case 3:
            return Variant(static_cast<uint8_t>(pick(0, 255)));
        case 4:
            return Variant(static_cast<int16_t>(pick(-3, 3)));
        case 5:
            return Variant(static_cast<int32_t>(pick(-100000, 100000)));
        case 6:
            return Variant(std::uniform_real_distribution<float>(-1e5f, 1e5f)(m_random));
        case 7:
            return Variant(std::uniform_real_distribution<double>(-1e9, 1e9)(m_random));
        default:
            return Variant(text());
        }
    }

    std::string variableName()
    {
        static const std::vector<std::string> names { "parameter<.aufloesung>",
            "Ch-1.intern<.aktuelle_maschine>", "parameter<.maschinenanzahl>", "parameter<.maschinenbez_1>",
            "parameter<.maschinenbez_2>", "parameter<.liniendisplay>", "parameter<.bde_manueller_stillstand>",
            "Ch-1.param_client<.hinter_detail>", "Ch-1.int_linie<.li_a_bits>", "Ch-1.param_client<.arabisch>",
            "a \"strange\" # name \\", "none" };
        return oneOf(names);
    }

    void setVariable()
    {
        // In the conditions below the draw comes before the name is compared, so it is spent even
        // where the name does not match. Three times in four a known name gets a fitting value;
        // otherwise it falls through to the last branch and gets a value of any type.
        auto name = variableName();
        // Mostly values the screen can work with, so that the session goes somewhere.
        if (pick(0, 3) > 0 && name == "parameter<.aufloesung>")
            m_sim.apply(session::SetVariable {
                name, static_cast<int16_t>(oneOf(std::vector<int> { 800, 1024, 1280 })) });
        else if (pick(0, 3) > 0 && name.find("maschine") != std::string::npos)
            m_sim.apply(session::SetVariable { name, static_cast<int16_t>(pick(0, 2)) });
        else if (pick(0, 3) > 0 && name == "Ch-1.int_linie<.li_a_bits>")
            m_sim.apply(session::SetVariable { name, static_cast<int16_t>(pick(0, 7)) });
        else
            m_sim.apply(session::SetVariable { name, value() });
    }

    void alarm()
    {
        auto const& query = oneOf(panel::AlarmAnswers::queries());
        panel::AlarmAnswer answer;
        // The cast relies on the kinds being numbered from 0 to 2. The counts are drawn whatever
        // the kind, so an answer of another kind can carry counts too.
        answer.kind = static_cast<panel::AlarmAnswer::Kind>(pick(0, 2));
        answer.faults = pick(0, 3);
        answer.warnings = pick(0, 3);
        m_sim.apply(session::SetAlarm { query, answer });
    }

    void fault()
    {
        // One fault in three is tied to an argument; the others are armed with none.
        std::optional<std::string> arg;
        if (pick(0, 2) == 0)
            arg = oneOf(std::vector<std::string> { "4", "1104", "parameter<.aufloesung>", "we \"ird\"" });
        auto const& members = sim::Member::known();
        auto member
            = std::string(members[static_cast<std::size_t>(pick(0, static_cast<int>(members.size()) - 1))]);
        // Lasting faults are healed again before long; a once-fault strikes and is gone.
        m_sim.apply(session::Fail { member, arg, pick(0, 2) > 0 });
    }

    void step()
    {
        // The 25 numbers are weights: ticks get five (20 to 24), key presses three, settings of
        // variables and alarms two each, most others one.
        switch (pick(0, 24)) {
        case 0:
        case 1:
            return setVariable();
        case 2:
            return m_sim.apply(session::UnsetVariable { variableName() });
        case 3:
        case 4:
            return alarm();
        case 5:
            return fault();
        case 6: {
            auto const& armed = m_sim.world().faults().armed();
            if (armed.empty())
                return;
            // The list is known not to be empty here, so the range is valid. Member and argument
            // are copied, so that the request does not refer into the list of armed faults that
            // healing changes. Half of the requests leave the argument out even if the fault has
            // one.
            auto const& fault = armed[static_cast<std::size_t>(pick(0, static_cast<int>(armed.size()) - 1))];
            auto member = fault.member;
            auto arg = pick(0, 1) == 1 ? fault.firstArg : std::nullopt;
            return m_sim.apply(session::Heal { member, arg });
        }
        case 7:
            return pick(0, 3) == 0 ? m_sim.apply(session::HealAll {}) : fault();
        case 8: {
            // A panel switch, as /api/panel makes it.
            session::SwitchPanel change;
            // Both parts are optional and drawn apart, so about one switch in four names neither a
            // resolution nor a machine.
            if (pick(0, 1) == 1)
                change.resolution = static_cast<int16_t>(oneOf(std::vector<int> { 800, 1024, 1280 }));
            if (pick(0, 1) == 1)
                change.machine = static_cast<int16_t>(pick(0, 2));
            return m_sim.apply(change);
        }
        case 9:
        case 10:
        case 11:
            return m_sim.apply(session::Press { static_cast<int16_t>(pick(1, 11)) });
        case 12:
            return pick(0, 1) == 1 ? m_sim.apply(session::HeaderPresent {})
                                   : m_sim.apply(session::HeaderAbsent {});
        case 13:
            return m_sim.apply(session::HeaderHighAlarm {
                static_cast<int16_t>(pick(-2, 40)), static_cast<int16_t>(pick(0, 2)) });
        case 14:
            return m_sim.apply(session::AlarmInfoEndTest {});
        case 15:
            return m_sim.apply(session::AlarmInfoSymbol { oneOf(std::vector<std::string> {
                "Symbols\\Alarm3H.gif", "Symbols\\Alarm4h.png", "Alarm1.gif", "a H.gif" }) });
        case 16:
            return m_sim.apply(session::AlarmInfoParent { pick(-5, 5000) });
        case 17:
            return m_sim.apply(session::WriteCurve { value() });
        case 18:
            switch (pick(0, 3)) {
            case 0:
                return m_sim.apply(session::Show {});
            case 1:
                return m_sim.apply(session::Paint {});
            case 2:
                return m_sim.apply(session::Resize {});
            default:
                // Braces evaluate their arguments from left to right, so the two draws have a
                // fixed order; in a plain function call the order would be left to the compiler.
                return m_sim.apply(
                    session::Resize { std::uniform_real_distribution<float>(0, 20000)(m_random),
                        std::uniform_real_distribution<float>(0, 20000)(m_random) });
            }
        case 19:
            // Puts checks into the middle of the recording, so that a replay is held to the state
            // there too and not just at the end.
            return m_sim.checkRecording();
        default:
            for (int ticks = pick(1, 4); ticks > 0; --ticks)
                m_sim.tick();
            return;
        }
    }

    panel::Simulation& m_sim;
    std::mt19937 m_random;
};

struct PanelTrace {
    std::vector<std::string> trace;
    std::vector<std::string> escapes;
};

PanelTrace traceOf(panel::Simulation& simulation)
{
    PanelTrace result;
    for (auto const& line : simulation.world().trace().lines())
        result.trace.push_back(withoutFolders(line));
    // Gives an escape the form of the line the runner prints, the same prefix that replay() sorts
    // by, so that the two lists compare as plain text.
    for (auto const& escape : simulation.shell().escapes())
        result.escapes.push_back(withoutFolders("!! escaped from " + escape.event + ": " + escape.what));
    return result;
}

// Used by TEST_P and by TEST_F. The tests of the second kind have no parameter, so the constructor
// must not call GetParam().
struct RecordedPanel : testing::TestWithParam<unsigned> {
    sim::TempFolder folder;
    // Optional, because the project has to be copied into the folder before the simulation opens
    // it. It is declared after the folder and so is destroyed before it.
    std::optional<panel::Simulation> simulation;

    RecordedPanel()
    {
        fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", folder.path(), fs::copy_options::recursive);
        simulation.emplace(folder.path(), panel::LanguageTable {});
        // The origin is the demo folder the copy was made from, not the temporary copy, which does
        // not outlive the test. It is set before the start values and open().
        simulation->setRecordingOrigin({ fs::path(BOBBIN_SOURCE_DIR) / "demo", "--project demo" });
        simulation->setStartValues();
        simulation->open();
    }

    // Plays the recording so far and compares it with the whole trace of the panel. After a new
    // start this can hold only if the panel's trace begins anew with the recording.
    void expectSameReplay()
    {
        auto recording = simulation->recording();
        auto panel = traceOf(*simulation);
        auto replayed = replay(recording);
        EXPECT_EQ(replayed.errors, "");
        EXPECT_EQ(replayed.failures, std::vector<std::string> {});
        // Without this, a recording that holds no expectations at all would pass.
        EXPECT_GT(replayed.tally.passed, 0);
        EXPECT_EQ(replayed.escapes, panel.escapes);
        // Compares the common part first and stops at the first line that differs, counted from 1,
        // since a list of all later differences would hide the cause. The sizes compared
        // afterwards catch a trace that merely ends early.
        for (std::size_t i = 0; i < std::min(panel.trace.size(), replayed.trace.size()); ++i)
            ASSERT_EQ(replayed.trace[i], panel.trace[i]) << "trace line " << i + 1;
        EXPECT_EQ(replayed.trace.size(), panel.trace.size());
        if (HasFailure())
            ADD_FAILURE() << "the recording:\n" << recording;
    }
};

TEST_P(RecordedPanel, ReplaysWithTheSameTraceAndEveryExpectationHolds)
{
    // Half of the sessions change to German, where typed values read otherwise.
    if (GetParam() % 2 == 0)
        simulation->setLocale(host::kGerman);
    // Seeds 2 and 4 run in German, 1, 3 and 5 in the locale the panel starts with. The change
    // comes after the fixture has opened the panel, so the recording has to carry it.
    RandomSession(*simulation, GetParam()).run(300);
    expectSameReplay();
}

TEST_P(RecordedPanel, ReplaysFromANewStart)
{
    // One session object serves both runs, so the 200 actions go on from the first 100 instead of
    // repeating them.
    RandomSession session(*simulation, GetParam());
    session.run(100);
    // The replay never sees the first 100 actions. What they left behind, such as variables and
    // armed faults, has to stand in the new recording as its starting state.
    simulation->restartRecording();
    session.run(200);
    expectSameReplay();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RecordedPanel, testing::Values(1u, 2u, 3u, 4u, 5u), printedName);

// The panel keeps only the latest reports; the recording keeps those it has not checked.
TEST_F(RecordedPanel, KeepsTheReportsThePanelLetsGo)
{
    // The last value is false for a fault that stays armed, so that the ticks below keep meeting
    // it.
    simulation->apply(session::Fail { "ScreenHost.GetScreenAlarmState", std::nullopt, false });
    for (int i = 0; i < 150; ++i) {
        simulation->tick();
        simulation->forgetOldRecords();
    }
    // Makes sure that the fault led to reports at all; otherwise the count below would say
    // nothing.
    ASSERT_GT(simulation->world().platform().reports().size(), 0u);
    auto text = simulation->recording();
    std::size_t expected = 0;
    // The line break in front ties a match to the start of a line, so the words inside a quoted
    // text are not counted.
    for (auto at = text.find("\nexpect report "); at != std::string::npos;
         at = text.find("\nexpect report ", at + 1))
        ++expected;
    // More expectations than the panel keeps entries shows that the recording held on to reports
    // the panel had already dropped.
    EXPECT_GT(expected, panel::limits::kKeptEntries);
    expectSameReplay();
}

// While the line is away every query goes unanswered, the bench's answers included; the
// recording has the queries answer as they then do.
TEST_F(RecordedPanel, ReplaysTheAnswersALineAwayWithholds)
{
    simulation->apply(session::SetAlarm { { 1104, 0 }, { panel::AlarmAnswer::Kind::Answered, 2, 1 } });
    simulation->tick();
    simulation->apply(session::WithholdAlarms { true }, session::Source::Line);
    simulation->tick();
    // Set while answers are withheld and before the new start. The new recording must therefore
    // begin with the queries unanswered, yet still know both bench answers, which come into effect
    // once withholding ends.
    simulation->apply(session::SetAlarm { { 1105, 0 }, { panel::AlarmAnswer::Kind::Answered, 0, 3 } });
    simulation->restartRecording();
    simulation->tick();
    simulation->apply(session::WithholdAlarms { false }, session::Source::Line);
    simulation->tick();
    expectSameReplay();
}

// A text with a line break has no form in a scenario: the replay stops at its line rather
// than going on with another value, or reading the rest as a command of its own.
TEST_F(RecordedPanel, AValueThatCannotBeWrittenStopsTheReplayThere)
{
    // The second line is a valid command on purpose: written as it stands, it would arm a fault in
    // the replay.
    simulation->apply(session::SetVariable { "parameter<.maschinenbez_1>", "two\nfail \"LoadPicture\"" });
    simulation->apply(session::SwitchPanel {});
    // What cannot be written still happens in the panel.
    simulation->apply(session::Fail { "LoadPicture", "a\nb", false });
    EXPECT_EQ(simulation->world().faults().armed().size(), 1u);
    simulation->apply(session::AlarmInfoSymbol { "a\nb" });
    EXPECT_EQ(simulation->world().trace().count("VWAlarmInfo.GetAlarmSymbol"), 1u);
    auto text = simulation->recording();
    EXPECT_EQ(text.find("\nfail"), std::string::npos) << text;
    auto replayed = replay(text);
    // Three requests above hold a line break, yet there is one error, because the replay ends at
    // the first of them.
    EXPECT_EQ(replayed.tally.scenarioErrors, 1);
    // The recording has a word there that the runner does not know as a command, and this is what
    // stops the replay.
    EXPECT_NE(replayed.errors.find("unknown command 'unreplayable'"), std::string::npos) << replayed.errors;
}

// A scenario played into the panel (--scenario) stands in the recording as it ran, its own
// expectations left out; its world setup outlives a new start.
TEST_F(RecordedPanel, KeepsAPlayedScenarioAndItsSetup)
{
    auto script = scenario::parse(R"(file "Extra dir\notes.txt"
a line with # and "quotes"
end
picture "Symbols\New H.gif" 8 8
twips 15 15
child Kurve fontsize 30
create "first one"
show
tick 2
alarm 1104 0 1 0
tick
expect key 4 color &HC0C0C0
mark
)");
    ASSERT_FALSE(script.error);
    std::ostringstream out;
    auto outcome = simulation->play(script, "start.scn", out);
    EXPECT_FALSE(outcome.error);
    // The script's own expectation is meant to fail here. Were it copied into the recording, the
    // replay below would report a failure as well.
    EXPECT_EQ(outcome.failed, 1) << out.str();
    simulation->apply(session::AlarmInfoSymbol { "Symbols\\New H.gif" });
    simulation->tick();
    expectSameReplay();
    auto text = simulation->recording();
    EXPECT_NE(text.find("\nchild Kurve fontsize 30\n"), std::string::npos);
    // The search includes the `mark` that follows in the script, so that the same colour in an
    // expectation of the recording's own does not count.
    EXPECT_EQ(text.find("&HC0C0C0\nmark"), std::string::npos) << "the script's own expectation";

    simulation->restartRecording();
    // Uses the picture the script made, which the new recording can replay alike only if it brings
    // the script's setup along.
    simulation->apply(session::AlarmInfoSymbol { "Symbols\\New H.gif" });
    simulation->apply(session::Press { 4 });
    expectSameReplay();
    text = simulation->recording();
    // The script names the file with one backslash, the recording with two, as its quoted words
    // escape them. The string begins with a line break so that it matches from the start of a
    // line.
    auto setup = R"(
file "Extra dir\\notes.txt"
a line with # and "quotes"
end
)";
    // If the setup is missing, find() gives npos, the largest value there is, so this fails in
    // that case as well as when the order is wrong.
    EXPECT_LT(text.find(setup), text.find("\nvar ")) << text;
}

// --- Through the API ----------------------------------------------------------------------

struct RecordingApi : PanelApi {
    // The checks are EXPECT and not ASSERT, because ASSERT can only be used in a function that
    // returns nothing.
    std::string recording()
    {
        auto reply = get("/api/recording");
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
        return reply.body;
    }
};

TEST_F(RecordingApi, ChecksAndNewStartsGoIntoTheScenarioFile)
{
    EXPECT_EQ(post("/api/press", R"({"key": 4})").status, 200);
    EXPECT_EQ(post("/api/recording/check", "{}").status, 200);
    auto text = recording();
    EXPECT_TRUE(text.starts_with("# project: ")) << text;
    EXPECT_NE(text.find("\ncreate \"panel-1\"\nshow\npaint\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npress 4\n# Checked here.\n"), std::string::npos) << text;

    EXPECT_EQ(post("/api/recording/reset", "{}").status, 200);
    text = recording();
    EXPECT_EQ(text.find("press 4"), std::string::npos) << text;
    // A new start creates the panel again under the next number, and the key pressed before it is
    // gone from the text.
    EXPECT_NE(text.find("\ncreate \"panel-2\"\n"), std::string::npos) << text;
    auto replayed = replay(text);
    EXPECT_EQ(replayed.failures, std::vector<std::string> {});
    EXPECT_EQ(replayed.errors, "");
}

// As the server asks: the text is written on the UI thread, and a request that finds it
// held by a message box is told so rather than kept waiting.
TEST_F(RecordingApi, IsWrittenOnTheUiThreadAndRefusedWhileAMessageBoxHoldsIt)
{
    EXPECT_EQ(post("/api/fault", R"({"member": "LoadPicture", "once": true})").status, 200);
    // Recreating the panel runs into the fault, and the message box then holds the UI thread. The
    // request goes through check() so that this thread can go on meanwhile; the empty reply shows
    // that it was not answered on the spot.
    auto recreated = api->check({ "POST", "/api/panel", "application/json", "{}", {} });
    ASSERT_FALSE(recreated.reply);
    // The box comes up on another thread, so its state is polled. The limit of 5 s makes a box
    // that never appears a failed test instead of a hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (state()["messageBox"].is_null() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(state()["messageBox"].is_null());

    auto asked = api->check({ "GET", "/api/recording", "", "", {} });
    ASSERT_FALSE(asked.reply);
    ASSERT_TRUE(asked.answer);
    // False stands for work that did not get done in time, which the caller is told as a conflict.
    EXPECT_EQ(asked.answer(false).status, 409);

    ASSERT_TRUE(ui->answerMessageBox(std::nullopt));
    asked = api->check({ "GET", "/api/recording", "", "", {} });
    // The answer may be asked for with true only after the posted work is done, which needs the
    // box to be closed first.
    ASSERT_TRUE(ui->waitDone(asked.posted, std::chrono::seconds(5)));
    auto reply = asked.answer(true);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
    EXPECT_NE(reply.body.find("\nfail \"LoadPicture\" once\n"), std::string::npos) << reply.body;
}

// Reading the recording takes GET; the two requests that change it take POST, so that merely
// fetching an address cannot alter a recording.
TEST_F(RecordingApi, TakesEachMethodOnlyWhereItBelongs)
{
    EXPECT_EQ(post("/api/recording", "{}").status, 405);
    EXPECT_EQ(get("/api/recording/check").status, 405);
    EXPECT_EQ(get("/api/recording/reset").status, 405);
}

}

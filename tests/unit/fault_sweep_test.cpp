// Every handler, run from a fixed start once normally and then once for each host call of
// that run with exactly that call failing: nothing may escape, the failure is reported once
// under the procedure it happened in (none inside the picture loader, which tells the
// operator itself, or in a call on the reporter), and the handler goes on to its last
// statement.

#include "fault_sweep.h"
#include <bobbin/sim/start_values.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using shell::Event;
using sweep::Bench;
using sweep::firstArgument;
using Calls = std::vector<sim::Call>;

constexpr const char* kIni = "Q84_Bobbin\\Q84_Bobbin.ini";
constexpr const char* kProject = "[Project]\nCam1=12\n";
// F3 has no entry in either section, and F8 is switched off and has no picture. F2 is written in
// lower case, unlike the other switches.
constexpr const char* kFooterSections = "[Machine1]\nF1=TRUE\nF2=true\nF4=TRUE\nF5=TRUE\nF6=TRUE\nF7=TRUE\n"
                                        "F8=FALSE\nF9=TRUE\nF10=TRUE\n"
                                        "[Footer]\nF1=Standard\\F_Help.gif\nF2=Standard\\F_Alarms.gif\n"
                                        "F4=Standard\\F_Unwinder.gif\nF5=Standard\\F_Splicer.gif\n"
                                        "F6=Standard\\F_ManualStandstill.gif\nF7=Standard\\F_Dancer.gif\n"
                                        "F9=Standard\\F_Brake.gif\nF10=Standard\\F_Overview.gif\n";

// A line with alarms everywhere, so that one scan reaches every branch that writes: keys
// red and yellow, key 10 red, the test key offered, the standstill key yellow and enabled.
void workingLine(Bench& b, int16_t resolution = 1280, bool rightToLeft = false)
{
    auto& w = b.world;
    // The start values go in first, so that the settings below are the ones that stay.
    sim::setStartValues(w);
    w.variables().set("parameter<.aufloesung>", resolution);
    w.variables().set("Ch-1.param_client<.arabisch>", rightToLeft);
    w.variables().set("Ch-1.int_linie<.li_a_bits>", int16_t(1));
    w.variables().set("Ch-1.param_client<.hinter_detail>", true);
    // The project text ends with a line break, which puts [Machine1] on a line of its own.
    w.screenHost().folder().writeFile(kIni, std::string(kProject) + kFooterSections);
    w.screenHost().folder().writePicture("Q84_Bobbin/Q84_Bobbin.bmp", 4, 4);
    w.screenHost().folder().writePicture("Symbols/Alarm3H.gif", 2, 2);
    w.screenHost().setAlarm(1104, 0, 2, 1);
    w.screenHost().setAlarm(1105, 0, 0, 3);
    w.screenHost().setAlarm(1109, 0, 1, 0);
    w.screenHost().setAlarm(1102, 0, 1, 1);
    w.screenHost().setAlarm(1106, 0, 0, 2);
    w.screenHost().setAlarm(0, 2, 2, 0);
    w.screenHost().setAlarm(0, 1, 6, 7);
    // A scan takes the 4 as the number of test steps. That leaves room for key 3 to start the test
    // and move on one step without ending it.
    w.screenHost().setAlarm(0, 0, 4, 2);
}

// Stops before Show, so that the show cases can raise it as the handler under test.
void started(Bench& b)
{
    workingLine(b);
    b.create();
}

// The usual start state: created, shown and scanned once. The calls made on the way here come
// before the handler's start and are not swept.
void shown(Bench& b)
{
    started(b);
    b.raise(Event::Show);
}

void press(Bench& b, int16_t key)
{
    b.raise(Event::TasteClick, { .key = key });
}

// Which procedure a call of the normal run belongs to: the one that must report its
// failure, or nothing where no report is due.
using Owner = std::function<std::optional<std::string>(const Calls&, std::size_t)>;

// A member without a dot comes back whole: find gives npos, and substr then takes everything, so
// "MsgBox" stays "MsgBox".
std::string objectOf(const std::string& member)
{
    return member.substr(0, member.find('.'));
}

// Cuts at the first dot only, so "Überschrift.Font.Size" gives "Font.Size", as the placement set
// spells it. Without a dot the result is empty and matches no entry there.
std::string propertyOf(const std::string& member)
{
    auto dot = member.find('.');
    return dot == std::string::npos ? std::string() : member.substr(dot + 1);
}

// Decides from the call alone, by member and first argument. Whatever no rule claims belongs to
// UserControl_Initialize, so a call added to a helper procedure needs a rule here, or the sweep
// expects its report under the wrong name.
std::optional<std::string> initializeOwner(const Calls& calls, std::size_t i)
{
    const auto& call = calls[i];
    const auto& member = call.member;
    const auto arg = firstArgument(call);
    static const std::set<std::string> placed { "Fußzeile", "Header", "Überschrift", "Kurve" };
    static const std::set<std::string> placement { "Height", "Left", "Top", "Width", "Font.Size", "FontClass",
        "Alignment" };
    if (member == "App.EXEName")
        return "HoleOCXNamen";
    // Only these two variables are read by HoleAufloesung. A ReadVariable with another name falls
    // through to the last line.
    if (member.starts_with("Screen.TwipsPerPixel")
        || (member == "HmiVariables.ReadVariable"
            && (arg == "parameter<.aufloesung>" || arg == "Ch-1.param_client<.arabisch>")))
        return "HoleAufloesung";
    // Object and property must both match: "Fußzeile.Left" is placement, while
    // "Fußzeile.KeyEnabled" has the right object but is left to UserControl_Initialize.
    if (placed.contains(objectOf(member)) && placement.contains(propertyOf(member)))
        return "PosObjekt";
    if (member == "ScreenHost.ResolvePath" || member == "MsgBox")
        return "LoadIniInteger";
    return "UserControl_Initialize";
}

// The scan that Show runs lies between NotifyShown and the enabling of the timer.
std::optional<std::string> showOwner(const Calls& calls, std::size_t i)
{
    // Gives the index of the first call of that member, or the size of the list when there is
    // none. In that case no index lies beyond it and the scan rule below never applies.
    auto position = [&](const char* member) {
        auto found = std::find_if(
            calls.begin(), calls.end(), [&](const sim::Call& c) { return c.member == member; });
        return std::size_t(found - calls.begin());
    };
    const auto notified = position("VWAlarmInfo.NotifyShown");
    // Both ends are left out. With 40 calls and NotifyShown at index 25, indexes 26 to 38 are the
    // scan's, while 25 and 39 go on to the rules below.
    if (i > notified && i + 1 < calls.size())
        return "Timer_Timer";
    const auto& call = calls[i];
    // Must come before the general ResolvePath rule below, which expects no report. The INI path
    // is the same for each footer entry, so only the call that follows tells which reader asked
    // for it.
    if (call.member == "ScreenHost.ResolvePath" && firstArgument(call).ends_with(".ini")) {
        // LoadIniString's result goes straight to the key's picture.
        bool forPicture = i + 1 < calls.size() && calls[i + 1].member == "Fußzeile.KeyPicture";
        return forPicture ? "LoadIniString" : "LoadIniBoolean";
    }
    // What is left of these calls belongs to the picture loader, which shows the operator a
    // message instead of reporting.
    if (call.member == "ScreenHost.ResolvePath" || call.member == "LoadPicture" || call.member == "MsgBox")
        return std::nullopt;
    return "UserControl_Show";
}

// For handlers whose calls all count as their own. The name is captured by value because the
// returned function outlives this call.
Owner handlerOwns(std::string name)
{
    return [name](const Calls&, std::size_t) { return name; };
}

// Keys 1 and 2 are the header handler's own; the rest is its scan.
Owner headerOwner(std::string name)
{
    return [name](const Calls& calls, std::size_t i) -> std::optional<std::string> {
        const auto& call = calls[i];
        auto arg = firstArgument(call);
        // KeyEnabled for another key, such as 3, is part of the scan and falls through to
        // Timer_Timer.
        if (call.member == "Fußzeile.KeyEnabled" && (arg == "1" || arg == "2"))
            return name;
        return "Timer_Timer";
    };
}

// No owner means that the sweep demands that no report of the injected failure appears at all.
std::optional<std::string> pictureLoaderOwns(const Calls&, std::size_t)
{
    return std::nullopt;
}

Owner terminateOwner()
{
    return [](const Calls& calls, std::size_t i) -> std::optional<std::string> {
        // A failing call on the reporter is swallowed while it is being closed, so there is no
        // report to expect.
        if (calls[i].member.starts_with("ErrorReporter."))
            return std::nullopt;
        return "UserControl_Terminate";
    };
}

// A further failure that follows from the injected one by the rules, not a second report
// of it: the values the failed call would have given are missing to a later statement.
struct Consequence {
    // Compared with the failing call's member only, so an entry applies at each position where the
    // handler makes that call.
    std::string failingMember;
    std::string procedure;
    std::string description;
    // How many identical reports one run must bring, no more and no fewer.
    std::size_t count;
};

// With no component name the INI file becomes "\.ini", which the host refuses.
const Consequence kNoComponentName { "App.EXEName", "LoadIniInteger",
    "Path '\\.ini' is outside the project folder", 1 };

// One start state and one handler. The initializers in sweepCases() rely on the order of these
// fields.
struct SweepCase {
    // Also the source of the test's name, so two cases must still differ once testName() has
    // dropped the punctuation.
    std::string name;
    // The handler's own procedure name.
    std::string handler;
    // Runs on a fresh bench for the normal run and again for each failing call, so it must lead to
    // the same state each time.
    std::function<void(Bench&)> prepare;
    // Only the calls made in here are swept. Its calls must come in the same order on each run,
    // since a fault is placed by position.
    std::function<void(Bench&)> act;
    // Asked with the calls of the normal run, not those of the failing one, which may take another
    // course after the fault.
    Owner owner;
    // Whether every run must still reach the normal run's last call. Not so where the
    // last call is part of the statement that failed (paint's Draw after its hDC, the
    // symbol's load after its path).
    bool reachesEnd { true };
    // Empty by default: any further report then fails the case.
    std::vector<Consequence> consequences {};
};

std::vector<SweepCase> sweepCases()
{
    // Creates the instance as the act, not in the preparation, so that the calls of the start-up
    // are the ones swept.
    auto initialize = [](Bench& b) { b.create(); };
    auto show = [](Bench& b) { b.raise(Event::Show); };
    auto scan = [](Bench& b) { b.raise(Event::Scan); };
    auto key = [](int16_t k) { return [k](Bench& b) { press(b, k); }; };
    auto fresh = [](Bench& b) { workingLine(b); };
    std::vector<SweepCase> cases {
        { "start-up", "UserControl_Initialize", fresh, initialize, initializeOwner, true,
            { kNoComponentName } },
        { "start-up on a 1024 panel, right to left", "UserControl_Initialize",
            [](Bench& b) { workingLine(b, 1024, true); }, initialize, initializeOwner, true,
            {
                kNoComponentName,
                // Without twips per pixel the pixel grid is 0: every Left and Width that
                // the 1024 panel scales divides by it, and so does every Height and Top;
                // a current value of 0 makes that 0 / 0, an overflow.
                { "Screen.TwipsPerPixelX", "PosObjekt", "Division by zero", 3 },
                { "Screen.TwipsPerPixelX", "PosObjekt", "Overflow", 3 },
                { "Screen.TwipsPerPixelY", "PosObjekt", "Division by zero", 4 },
                { "Screen.TwipsPerPixelY", "PosObjekt", "Overflow", 1 },
            } },
        { "start-up without the Cam1 entry", "UserControl_Initialize",
            [](Bench& b) {
                // The full INI file is written first and then replaced by one without the
                // [Project] section.
                workingLine(b);
                b.world.screenHost().folder().writeFile(kIni, kFooterSections);
            },
            initialize, initializeOwner, true, { kNoComponentName } },
        { "show", "UserControl_Show", started, show, showOwner },
        { "show without a background picture", "UserControl_Show",
            [](Bench& b) {
                // Removed after the start-up and before Show, so only the handler under test meets
                // the missing file.
                started(b);
                b.world.screenHost().folder().remove("Q84_Bobbin/Q84_Bobbin.bmp");
            },
            show, showOwner },
        { "timer tick", "Timer_Timer", shown, scan, handlerOwns("Timer_Timer") },
        { "key 1", "Fußzeile_TasteClick",
            [](Bench& b) {
                // Gives key 1 a known alarm, number 17 on machine 2, to write instead of the zeros
                // it writes when none was announced.
                shown(b);
                b.raise(Event::Highalarm, { .alarmNumber = 17, .alarmMachine = 2 });
            },
            key(1), handlerOwns("Fußzeile_TasteClick") },
        { "key 2", "Fußzeile_TasteClick", shown, key(2), handlerOwns("Fußzeile_TasteClick") },
        { "key 2 during the test", "Fußzeile_TasteClick",
            [](Bench& b) {
                // Key 3 turns the test mode on, in which key 2 also names the picture.
                shown(b);
                press(b, 3);
            },
            key(2), handlerOwns("Fußzeile_TasteClick") },
        { "key 3 starting the test", "Fußzeile_TasteClick", shown, key(3),
            handlerOwns("Fußzeile_TasteClick") },
        { "key 3 at the next step", "Fußzeile_TasteClick",
            [](Bench& b) {
                shown(b);
                press(b, 3);
            },
            key(3), handlerOwns("Fußzeile_TasteClick") },
        { "key 3 ending the test", "Fußzeile_TasteClick",
            [](Bench& b) {
                shown(b);
                // The scan takes the step count down to 0, and the press after it still starts the
                // test. The swept press then finds no step left and ends the test.
                b.world.screenHost().setAlarm(0, 0, 0, 0);
                b.raise(Event::Scan);
                press(b, 3);
            },
            key(3), handlerOwns("Fußzeile_TasteClick") },
        { "key 4", "Fußzeile_TasteClick", shown, key(4), handlerOwns("Fußzeile_TasteClick") },
        { "header: events present", "Header_EreignisVorhanden", shown,
            [](Bench& b) { b.raise(Event::EreignisVorhanden); }, headerOwner("Header_EreignisVorhanden") },
        { "header: no events", "Header_EreignisNichtVorhanden", shown,
            [](Bench& b) { b.raise(Event::EreignisNichtVorhanden); },
            headerOwner("Header_EreignisNichtVorhanden") },
        { "header: highest alarm", "Header_Highalarm", shown,
            [](Bench& b) { b.raise(Event::Highalarm, { .alarmNumber = 5, .alarmMachine = 1 }); },
            handlerOwns("Header_Highalarm") },
        { "alarm info: end of the test", "VWAlarmInfo_EndOfTestMode",
            [](Bench& b) {
                // Without a running test the event would have nothing to end.
                shown(b);
                press(b, 3);
            },
            [](Bench& b) { b.raise(Event::EndOfTestMode); }, handlerOwns("VWAlarmInfo_EndOfTestMode") },
        { "alarm info: symbol", "VWAlarmInfo_GetAlarmSymbol", shown,
            [](Bench& b) { b.raise(Event::GetAlarmSymbol, { .symbolName = "Symbols\\Alarm3H.gif" }); },
            pictureLoaderOwns, false },
        { "alarm info: missing symbol", "VWAlarmInfo_GetAlarmSymbol", shown,
            [](Bench& b) { b.raise(Event::GetAlarmSymbol, { .symbolName = "Symbols\\Alarm9H.gif" }); },
            pictureLoaderOwns, false },
        { "alarm info: parent", "VWAlarmInfo_GetParentInfo", shown,
            [](Bench& b) { b.raise(Event::GetParentInfo, { .handle = 7 }); },
            handlerOwns("VWAlarmInfo_GetParentInfo") },
        { "curve change", "KurvenEmpfang_Change", shown,
            [](Bench& b) { b.raise(Event::Change, { .value = host::Variant(int16_t(7)) }); },
            handlerOwns("KurvenEmpfang_Change") },
        { "resize", "UserControl_Resize", shown, [](Bench& b) { b.raise(Event::Resize); },
            handlerOwns("UserControl_Resize") },
        { "paint", "UserControl_Paint", shown, [](Bench& b) { b.raise(Event::Paint); },
            handlerOwns("UserControl_Paint"), false },
        { "terminate", "UserControl_Terminate", shown, [](Bench& b) { b.raise(Event::Terminate); },
            terminateOwner() },
        { "terminate after a report", "UserControl_Terminate",
            [](Bench& b) {
                shown(b);
                // A single failure of Draw makes Paint report, so the reporter exists before
                // Terminate, which then has one to close. That report predates the handler's start
                // and does not count as its own.
                b.world.faults().fail("VWAlarmInfo.Draw", std::nullopt, true);
                b.raise(Event::Paint);
            },
            [](Bench& b) { b.raise(Event::Terminate); }, terminateOwner() },
    };
    return cases;
}

// Number and text must both match. The text names the member, which separates the injected failure
// from errors that merely follow from it, such as "Division by zero".
bool injected(const sim::Report& report, const sim::Call& call)
{
    return report.number == sim::kSimulatedFailure
        && report.description == "Simulated failure of " + call.member;
}

std::string describe(const sim::Call& call)
{
    return sim::format(call);
}

// The same statement: a keyed member with the same key, a plain property whatever its value.
bool sameStatement(const sim::Call& a, const sim::Call& b)
{
    if (a.member != b.member)
        return false;
    // A set with one argument carries only the value, which may differ after a failure. With two,
    // the first is the key: setting key 3 matches setting key 3 to another value, but not setting
    // key 4.
    bool plainSet = a.form == sim::Call::Form::Set && a.args.size() == 1;
    return plainSet || firstArgument(a) == firstArgument(b);
}

// A multiset, because the number of equal reports matters while their order does not.
std::multiset<std::pair<std::string, std::string>> byProcedure(const std::vector<sim::Report>& reports)
{
    std::multiset<std::pair<std::string, std::string>> set;
    for (const auto& r : reports)
        set.insert({ r.procedure, r.description });
    return set;
}

// Builds the same kind of set as byProcedure(), so that the two can be compared directly. On the
// 1024 panel, a failing Screen.TwipsPerPixelX gives six entries: three divisions by zero and three
// overflows.
std::multiset<std::pair<std::string, std::string>> declared(
    const SweepCase& c, const std::string& failingMember)
{
    std::multiset<std::pair<std::string, std::string>> set;
    for (const auto& consequence : c.consequences) {
        if (consequence.failingMember != failingMember)
            continue;
        for (std::size_t n = 0; n < consequence.count; ++n)
            set.insert({ consequence.procedure, consequence.description });
    }
    return set;
}

std::string procedures(const std::vector<sim::Report>& reports)
{
    std::string text;
    for (const auto& r : reports)
        text += (text.empty() ? "" : ", ") + r.procedure + " (" + r.description + ")";
    return text.empty() ? "none" : text;
}

// GoogleTest picks this up to print the parameter, which shows the case's name instead of its raw
// bytes.
void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << c.name;
}

// "start-up on a 1024 panel, right to left" as StartUpOnA1024PanelRightToLeft.
std::string testName(const testing::TestParamInfo<SweepCase>& test)
{
    // GoogleTest allows no spaces or punctuation in a test name. They are dropped here, and each
    // one makes the next letter a capital.
    std::string name;
    bool wordStart = true;
    for (char ch : test.param.name) {
        // The cast is needed because isalnum is undefined for a negative char, which a letter such
        // as "ß" can produce.
        if (std::isalnum(static_cast<unsigned char>(ch)) == 0) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
        wordStart = false;
    }
    return name;
}

// What the whole sweep covered, summed over its start states.
struct Figures {
    // A set, so a handler swept from several start states, like Fußzeile_TasteClick, counts once.
    std::set<std::string> handlers;
    std::size_t startStates { 0 };
    std::size_t swept { 0 };
    std::size_t asExpected { 0 };
    std::size_t withConsequences { 0 };
};

struct FaultSweep : ::testing::TestWithParam<SweepCase> {
    // Static because GoogleTest builds a new fixture object for each case, while the sums must
    // last across them.
    static inline Figures figures;

    // Runs once after the last case of the suite. With a test filter, the sums cover only the
    // cases that ran.
    static void TearDownTestSuite()
    {
        RecordProperty("handlers", int(figures.handlers.size()));
        RecordProperty("start_states", int(figures.startStates));
        RecordProperty("calls_swept", int(figures.swept));
        RecordProperty("reported_as_expected", int(figures.asExpected));
        RecordProperty("with_declared_consequences", int(figures.withConsequences));
        std::cout << "[ sweep    ] " << figures.handlers.size() << " handlers from " << figures.startStates
                  << " start states, " << figures.swept << " calls swept, " << figures.asExpected
                  << " failures reported as expected (" << figures.withConsequences
                  << " with declared consequences)\n";
    }
};

// From one start state, each host call of the handler's normal run fails once, in a run of
// its own.
TEST_P(FaultSweep, EveryHostCallFailsOnceAndIsReportedOnce)
{
    const SweepCase& c = GetParam();
    figures.handlers.insert(c.handler);
    // Counted before the checks below, so a start state that turns out not to be clean is still
    // included.
    ++figures.startStates;

    // The reference run without a fault: it supplies the positions to fail, the owners and the
    // last call to reach.
    const auto normal = sweep::runHandler(c.prepare, c.act);
    ASSERT_TRUE(normal.escapes.empty()) << normal.escapes.front();
    ASSERT_TRUE(normal.reports.empty()) << "the start state is not clean: " << procedures(normal.reports);

    std::size_t swept = 0;
    std::size_t asExpected = 0;
    std::size_t withConsequences = 0;
    for (std::size_t i = 0; i < normal.calls.size(); ++i) {
        const auto& target = normal.calls[i];
        EXPECT_TRUE(sim::Member::isKnown(target.member)) << target.member << " cannot be made to fail";
        // Its position is skipped but not removed, so the index of the later calls still fits.
        if (target.failed)
            continue; // a call that fails already cannot be made to fail
        ++swept;
        const auto expected = c.owner(normal.calls, i);
        const auto run = sweep::runHandler(c.prepare, c.act, i);
        const auto where = describe(target) + " (call " + std::to_string(i + 1) + ")";

        bool ok = true;
        // Records the failure without ending the test, so one call can show several faults and the
        // sweep goes on. However many there are, the call counts once as not as expected.
        auto fault = [&](const std::string& what) {
            ADD_FAILURE() << c.name << ", failing " << where << ": " << what;
            ok = false;
        };
        // The size is checked first, as the other two conditions read the call at i. If another
        // call was hit, the checks below would judge the wrong one, so the loop moves on.
        if (run.calls.size() <= i || !run.calls[i].failed || run.calls[i].member != target.member) {
            fault("the positional fault did not hit the call");
            continue;
        }
        if (!run.escapes.empty())
            fault("escaped the handler: " + run.escapes.front());

        std::vector<sim::Report> ofTheFailure;
        std::vector<sim::Report> others;
        // Splits the reports in two: those of the injected failure must match the owner, the rest
        // the declared consequences.
        for (const auto& r : run.reports)
            (injected(r, target) ? ofTheFailure : others).push_back(r);
        if (expected) {
            if (ofTheFailure.size() != 1 || ofTheFailure.front().procedure != *expected)
                fault("expected one report under " + *expected + ", got " + procedures(ofTheFailure));
        } else if (!ofTheFailure.empty()) {
            fault("expected no report, got " + procedures(ofTheFailure));
        }
        const auto consequences = declared(c, target.member);
        // Works both ways: an undeclared report is a fault, and so is a declared one that does not
        // come.
        if (byProcedure(others) != consequences)
            fault("further reports: " + procedures(others));
        // Counts runs, not reports: six further reports in one run add 1.
        withConsequences += others.empty() ? 0 : 1;

        if (c.reachesEnd && !normal.calls.empty()) {
            const auto& last = normal.calls.back();
            // The search starts at the failing call itself. If the last call is the one that
            // fails, it counts as reached, and an equal statement before the fault does not.
            bool reached = std::any_of(run.calls.begin() + std::ptrdiff_t(i), run.calls.end(),
                [&](const sim::Call& call) { return sameStatement(call, last); });
            if (!reached)
                fault("the handler ended before " + describe(last));
        }
        asExpected += ok ? 1 : 0;
    }
    std::cout << "[ sweep    ] " << c.name << ": " << swept << " calls swept, " << asExpected
              << " as expected";
    if (withConsequences > 0)
        std::cout << " (" << withConsequences << " with declared consequences)";
    std::cout << "\n";
    figures.swept += swept;
    figures.asExpected += asExpected;
    figures.withConsequences += withConsequences;
}

INSTANTIATE_TEST_SUITE_P(Handlers, FaultSweep, testing::ValuesIn(sweepCases()), testName);

}

/*
 * Checks the simulation that stands in for the panel's runtime: paths and pictures, variables,
 * alarm answers, controls, injected faults and the record of calls. The tests work on a World
 * built over a temporary project folder, and the simulated controls are constructed on that World.
 * A call first meets the faults set in the world, then does its work or raises the object's error,
 * and is counted in the log either way. The trace and the listeners get their records from that
 * log, so a fault, a listener or a switched-off trace must be set before the calls it is meant
 * for.
 */
#include "case_name.h"

#include <bobbin/sim/controls.h>
#include <bobbin/sim/picture_file.h>
#include <bobbin/sim/site.h>
#include <bobbin/sim/temp_folder.h>
#include <bobbin/sim/world.h>

#include <bobbin/screen/bobbin.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using host::RuntimeError;
using host::Variant;
using ::testing::ElementsAre;

// The folder must be declared before the world: members are built in this order, and the world
// takes the folder's path. They are destroyed in reverse, so the world goes before its folder.
struct SimWorld : ::testing::Test {
    sim::TempFolder folder;
    sim::World world { folder.path() };

    // An empty name gives the project folder itself, without a slash at its end, which is what
    // resolving "" or "a\.." is expected to return.
    std::string inProject(const std::string& relative) const
    {
        return world.screenHost().projectDir().generic_string() + (relative.empty() ? "" : "/" + relative);
    }
};

// Runs `call`, which must fail with the runtime error given.
void expectError(const std::function<void()>& call, int32_t number, const std::string& description,
    const std::string& source)
{
    // Only a RuntimeError is caught. An exception of another type leaves this function and fails
    // the test in the framework.
    try {
        call();
        // Records the failure without throwing, so the handler below does not mistake it for the
        // expected error.
        ADD_FAILURE() << "no error, expected " << number;
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.number(), number);
        EXPECT_EQ(error.description(), description);
        EXPECT_EQ(error.source(), source);
    }
}

struct Resolution {
    const char* name;
    const char* expected; // relative to the project folder
};

// Google Test finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Resolution. It makes a failing row show its name instead of raw bytes.
void PrintTo(const Resolution& row, std::ostream* out)
{
    *out << row.name;
}

struct SimPaths : SimWorld, ::testing::WithParamInterface<Resolution> {
    void SetUp() override
    {
        // The files give the resolver real names to match. Mixed and mixed differ in case only, so
        // a row can tell an exact match from one that ignores case.
        world.screenHost().folder().writeFile("Q84_Bobbin/Q84_Bobbin.ini", "");
        world.screenHost().folder().writeFile("Mixed/a.txt", "");
        world.screenHost().folder().writeFile("mixed/a.txt", "");
    }
};

TEST_P(SimPaths, ResolvesInsideTheProjectFolder)
{
#ifdef _WIN32
    // Mixed and mixed are one folder there.
    if (std::string_view(GetParam().name) == "mixed/a.txt")
        GTEST_SKIP() << "the file system knows no two names that differ in case only";
#endif
    EXPECT_EQ(world.screenHost().ResolvePath(GetParam().name), inProject(GetParam().expected));
}

// Parts that exist take their spelling from the disk, and a part that does not exist keeps the one
// asked for: "q84_bobbin\Missing.bmp" becomes "Q84_Bobbin/Missing.bmp". Doubled and trailing
// separators drop out. An exact match comes first, so "mixed/a.txt" stays as it is, while
// "MIXED/a.txt" matches neither folder exactly and yields Mixed.
INSTANTIATE_TEST_SUITE_P(Names, SimPaths,
    ::testing::Values(Resolution { "Q84_Bobbin\\Q84_Bobbin.ini", "Q84_Bobbin/Q84_Bobbin.ini" },
        Resolution { "q84_BOBBIN/q84_bobbin.INI", "Q84_Bobbin/Q84_Bobbin.ini" },
        Resolution { "Q84_Bobbin\\\\Q84_Bobbin.ini\\", "Q84_Bobbin/Q84_Bobbin.ini" },
        Resolution { "q84_bobbin\\Missing.bmp", "Q84_Bobbin/Missing.bmp" },
        Resolution { "Standard\\F_Exit_1280.gif", "Standard/F_Exit_1280.gif" },
        Resolution { "mixed/a.txt", "mixed/a.txt" }, Resolution { "MIXED/a.txt", "Mixed/a.txt" },
        Resolution { "", "" },
        // ".." that stays inside takes back the part before it, whether that exists or not.
        Resolution { "Q84_Bobbin\\..\\Sym1.gif", "Sym1.gif" },
        Resolution { "Missing\\Deeper\\..\\..\\q84_bobbin\\Q84_BOBBIN.ini", "Q84_Bobbin/Q84_Bobbin.ini" },
        Resolution { "Q84_Bobbin\\.\\..\\.\\Q84_Bobbin", "Q84_Bobbin" }, Resolution { "a\\..", "" }),
    printedName);

TEST_F(SimWorld, RefusesNamesOutsideTheProjectFolder)
{
    // Climbing is counted along the name: "a\..\..\b" goes one level down and two up, which ends
    // above the project folder. A leading separator or a drive letter is refused as well, even
    // "c:x", which has no separator after the drive.
    for (auto name : { "..\\x.ini", "..", "Q84_Bobbin/../../etc/passwd", "a\\..\\..\\b", "/etc/passwd",
             "\\x.ini", "C:\\x.ini", "c:x" }) {
        SCOPED_TRACE(name);
        // The description quotes the name as it was asked for, not a normalised form of it.
        expectError([&] { world.screenHost().ResolvePath(name); }, 5002,
            std::string("Path '") + name + "' is outside the project folder", "VisiWin.ScreenHost");
    }
}

// The panel serves what resolves over HTTP: no symbolic link may lead out of the folder.
TEST_F(SimWorld, SymbolicLinksLeadingOutsideAreRefused)
{
    namespace fs = std::filesystem;
    // A second temporary folder serves as the place outside that the links below point to.
    sim::TempFolder outside;
    std::ofstream(outside.path() / "secret.txt") << "x";
    world.screenHost().folder().writeFile("Inside/a.gif", "");
    // With an error_code the first link reports failure instead of throwing, so a system without
    // symbolic links skips the test. The links after it use the throwing form, because by then
    // links are known to work.
    std::error_code unsupported;
    fs::create_directory_symlink(outside.path(), world.screenHost().projectDir() / "Out", unsupported);
    if (unsupported)
        GTEST_SKIP() << "this system makes no symbolic links: " << unsupported.message();
    fs::create_symlink(outside.path() / "secret.txt", world.screenHost().projectDir() / "secret.gif");
    // The target does not exist. The link must be refused all the same, because the file could be
    // created later and would then be served.
    fs::create_symlink(outside.path() / "later.gif", world.screenHost().projectDir() / "dangling.gif");
    // A relative target counts from the folder that holds the link: from Inside, ".." is the
    // project folder and "../.." is its parent, which is already outside.
    fs::create_symlink(
        "../../" + outside.path().filename().string(), world.screenHost().projectDir() / "Inside/up");
    // This link and the chained one below stay within the project folder, so they show that links
    // as such are allowed.
    fs::create_directory_symlink(
        world.screenHost().projectDir() / "Inside", world.screenHost().projectDir() / "Alias");
    fs::create_symlink("Alias/a.gif", world.screenHost().projectDir() / "chained.gif");

    // Besides the links themselves, the names cover files behind a link, one of them missing, and
    // spellings in another case, which must not slip past the check.
    for (auto name : { "Out", "out\\secret.txt", "Out\\missing.gif", "SECRET.gif", "dangling.gif",
             "Inside\\up\\secret.txt" }) {
        SCOPED_TRACE(name);
        expectError([&] { world.screenHost().ResolvePath(name); }, 5002,
            std::string("Path '") + name + "' is outside the project folder", "VisiWin.ScreenHost");
    }
    // The result names the link, not what it points to: Alias/a.gif and not Inside/a.gif.
    EXPECT_EQ(world.screenHost().ResolvePath("alias\\A.GIF"), inProject("Alias/a.gif"));
    EXPECT_EQ(world.screenHost().ResolvePath("chained.gif"), inProject("chained.gif"));
    // ".." is taken from the name before any link is followed.
    EXPECT_EQ(world.screenHost().ResolvePath("Out\\..\\Inside\\a.gif"), inProject("Inside/a.gif"));
}

// A project's files for a panel width stand in its folder named by the width, and are
// taken while the runtime is set up for that width.
TEST_F(SimWorld, ResolvesToTheFileForThePanelWidthWhereThereIsOne)
{
    world.screenHost().folder().writeFile("Q84_Bobbin/Q84_Bobbin.bmp", "");
    world.screenHost().folder().writeFile("800/Q84_Bobbin/Q84_Bobbin.bmp", "");
    world.screenHost().folder().writeFile("Q84_Bobbin/Q84_Bobbin.ini", "");
    // Resolves anew at each call, so every use sees the width that is set at that moment.
    auto resolved = [&] { return world.screenHost().ResolvePath("Q84_Bobbin\\Q84_Bobbin.bmp"); };
    EXPECT_EQ(resolved(), inProject("Q84_Bobbin/Q84_Bobbin.bmp")) << "no width set";
    struct Case {
        Variant width;
        const char* expected;
    };
    // The number 800 and the text "800" both choose the folder 800. For 1024, 1280 and 640 there
    // is no such folder, and "wide" is no width at all; these fall back to the plain file without
    // an error.
    for (auto const& [width, expected] : { Case { int16_t { 800 }, "800/Q84_Bobbin/Q84_Bobbin.bmp" },
             Case { std::string("800"), "800/Q84_Bobbin/Q84_Bobbin.bmp" },
             Case { int16_t { 1024 }, "Q84_Bobbin/Q84_Bobbin.bmp" },
             Case { int16_t { 1280 }, "Q84_Bobbin/Q84_Bobbin.bmp" },
             Case { int16_t { 640 }, "Q84_Bobbin/Q84_Bobbin.bmp" },
             Case { std::string("wide"), "Q84_Bobbin/Q84_Bobbin.bmp" } }) {
        world.variables().set("parameter<.aufloesung>", width);
        EXPECT_EQ(resolved(), inProject(expected)) << host::toText(width);
    }
    // The folder 800 holds only the bitmap, so the choice is made file by file: the ini still
    // comes from the plain folder at the same width.
    world.variables().set("parameter<.aufloesung>", int16_t { 800 });
    EXPECT_EQ(
        world.screenHost().ResolvePath("Q84_Bobbin\\Q84_Bobbin.ini"), inProject("Q84_Bobbin/Q84_Bobbin.ini"))
        << "a file the width's folder does not hold";
}

TEST_F(SimWorld, LoadsAPictureWithItsSize)
{
    // Width and height differ, so a mix-up of the two would show.
    world.screenHost().folder().writePicture("Q84_Bobbin/Q84_Bobbin.bmp", 64, 48);
    auto path = world.screenHost().ResolvePath("Q84_Bobbin\\Q84_Bobbin.bmp");
    auto picture = world.platform().LoadPicture(path);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 64);
    EXPECT_EQ(picture->height, 48);
    EXPECT_EQ(picture->path, path);
}

TEST_F(SimWorld, PictureFailuresCarryTheRuntimesErrors)
{
    // Three things that exist but are no picture: text under a picture's name, a folder, and a
    // bitmap cut short. All three must give error 481, whereas a missing file gives 53.
    world.screenHost().folder().writeFile("Sym.gif", "not a picture");
    world.screenHost().folder().makeDirectory("Folder.bmp");
    // Only the signature of a bitmap.
    world.screenHost().folder().writeFile("Cut.bmp", sim::bitmapFile(8, 8).substr(0, 10));

    expectError(
        [&] { world.platform().LoadPicture(inProject("Missing.bmp")); }, 53, "File not found", "XQ84_Bobbin");
    for (auto name : { "Sym.gif", "Folder.bmp", "Cut.bmp" }) {
        SCOPED_TRACE(name);
        expectError(
            [&] { world.platform().LoadPicture(inProject(name)); }, 481, "Invalid picture", "XQ84_Bobbin");
    }
}

TEST_F(SimWorld, ReadingAMissingVariableFailsAndWritingCreatesIt)
{
    // Reading must come first, since the write below creates the variable and the failure could no
    // longer be seen.
    expectError([&] { world.variables().ReadVariable("parameter<.aufloesung>"); }, 5001,
        "Variable 'parameter<.aufloesung>' does not exist", "VisiWin.HmiVariables");

    world.variables().WriteVariable("parameter<.aufloesung>", int16_t { 1024 });
    EXPECT_EQ(world.variables().ReadVariable("parameter<.aufloesung>"), Variant(int16_t { 1024 }));
    world.variables().unset("parameter<.aufloesung>");
    // value() answers a missing variable with an empty result, where ReadVariable raises an error.
    EXPECT_FALSE(world.variables().value("parameter<.aufloesung>"));
}

TEST_F(SimWorld, VariableListenersHearBothSides)
{
    std::vector<std::string> written;
    // The returned handle keeps the listener registered. Resetting it ends the listening, so the
    // write to "c" is no longer heard.
    auto listening = world.variables().onWritten([&](const std::string& name) { written.push_back(name); });
    world.variables().set("a", 1);
    world.variables().WriteVariable("b", "x");
    listening.reset();
    world.variables().set("c", 1);
    EXPECT_THAT(written, ElementsAre("a", "b"));
}

TEST_F(SimWorld, AlarmAnswers)
{
    auto ask = [&](int32_t screen, int32_t mode) {
        // An answer overwrites both counts, even with zeros. A query without an answer leaves them
        // alone, which the odd start value of -7 makes visible.
        int32_t faults = -7;
        int32_t warnings = -7;
        bool answered = world.screenHost().GetScreenAlarmState(screen, mode, faults, warnings);
        return std::tuple { answered, faults, warnings };
    };
    // A query nothing was set for is still answered, with no faults and no warnings.
    EXPECT_EQ(ask(1104, 0), std::tuple(true, 0, 0));
    world.screenHost().setAlarm(1104, 0, 2, 1);
    EXPECT_EQ(ask(1104, 0), std::tuple(true, 2, 1));
    // Answers are kept by screen and mode together: mode 1 of screen 1104 still gives zeros while
    // mode 0 gives 2 and 1.
    EXPECT_EQ(ask(1104, 1), std::tuple(true, 0, 0));
    world.screenHost().setAlarmUnanswered(0, 2);
    EXPECT_EQ(ask(0, 2), std::tuple(false, -7, -7));
    // Clearing returns the query to the default answer of zeros; it does not make it unanswered.
    world.screenHost().clearAlarm(1104, 0);
    EXPECT_EQ(ask(1104, 0), std::tuple(true, 0, 0));
}

TEST_F(SimWorld, FaultsStrikeAlwaysOnceOrForOneFirstArgument)
{
    auto& variables = world.variables();
    world.variables().set("a", 1);
    world.variables().set("b", 2);
    auto readFails = [&](const char* name) {
        try {
            variables.ReadVariable(name);
            return false;
        } catch (const RuntimeError&) {
            return true;
        }
    };

    // No argument means that a call with any first argument is hit, and true means once: the first
    // read uses the fault up and the second succeeds.
    world.faults().fail("HmiVariables.ReadVariable", std::nullopt, true);
    EXPECT_TRUE(readFails("a"));
    EXPECT_FALSE(readFails("a"));

    // With false the fault stays until it is healed, and it meets only calls whose first argument
    // is "b".
    world.faults().fail("HmiVariables.ReadVariable", "b", false);
    EXPECT_FALSE(readFails("a"));
    EXPECT_TRUE(readFails("b"));
    EXPECT_TRUE(readFails("b"));
    world.faults().heal("HmiVariables.ReadVariable", "b");
    EXPECT_FALSE(readFails("b"));

    // With the member alone, the fault hits every first argument and lasts until heal() is called
    // in the same short form.
    world.faults().fail("HmiVariables.ReadVariable");
    EXPECT_TRUE(readFails("a"));
    EXPECT_TRUE(readFails("b"));
    world.faults().heal("HmiVariables.ReadVariable");
    EXPECT_FALSE(readFails("a"));
}

TEST_F(SimWorld, AFaultRaisesTheObjectsErrorAndLeavesTheStateAlone)
{
    sim::SimFooter footer { world, {} };
    // The key is passed as a number but named in the fault as text, so "4" matches key 4 and
    // leaves key 5 alone.
    world.faults().fail("Fußzeile.KeyColor", "4");
    expectError([&] { footer.setKeyColor(4, 0xFF); }, sim::kSimulatedFailure,
        "Simulated failure of Fußzeile.KeyColor", "KolvaFußzeile.Fußzeile");
    footer.setKeyColor(5, 0xFF);
    // Still the colour a new footer starts with: the fault strikes before the setter changes
    // anything.
    EXPECT_EQ(footer.key(4).colour, 0xC0C0C0);
    EXPECT_EQ(footer.key(5).colour, 0xFF);

    // A property's read and write share the member name.
    sim::SimLabel label { world, {} };
    world.faults().fail("Kurve.Caption");
    expectError([&] { label.setCaption("1"); }, sim::kSimulatedFailure, "Simulated failure of Kurve.Caption",
        "XQ84_Bobbin");
    expectError([&] { label.Caption(); }, sim::kSimulatedFailure, "Simulated failure of Kurve.Caption",
        "XQ84_Bobbin");

    EXPECT_TRUE(sim::Member::isKnown("Fußzeile.KeyColorState"));
    EXPECT_TRUE(sim::Member::isKnown("Überschrift.Font.Size"));
    // The footer class has a method FontClass, yet its name is not among the known members, so
    // having a method does not make a name known.
    EXPECT_FALSE(sim::Member::isKnown("Fußzeile.FontClass"));
    EXPECT_FALSE(sim::Member::isKnown("Fußzeile.TasteClick"));
}

TEST_F(SimWorld, TraceRecordsOrderArgumentsResultsAndFailures)
{
    sim::SimFooter footer { world, {} };
    // What a test arranges through set(), setAlarm() and fail() leaves no line in the trace; the
    // first line expected below is that of ReadVariable.
    world.variables().set("parameter<.aufloesung>", int16_t { 1024 });
    world.screenHost().setAlarm(1104, 0, 2, 1);
    // Strikes once, so the trace gets the same call twice: first failed, then answered.
    world.faults().fail("Fußzeile.KeyColorState", "4", true);

    world.variables().ReadVariable("parameter<.aufloesung>");
    world.variables().WriteVariable("Ch-1.intern<.ocxname>", "Q84_Bobbin");
    int32_t faults = 0;
    int32_t warnings = 0;
    world.screenHost().GetScreenAlarmState(1104, 0, faults, warnings);
    footer.setKeyColor(4, 0xFF);
    footer.setLeft(795);
    EXPECT_THROW(footer.KeyColorState(4), RuntimeError);
    footer.KeyColorState(4);
    // Key 12 lies beyond the last key, 11. This is the control's own error and not an injected
    // one, and the trace writes both in the same form.
    EXPECT_THROW(footer.setKeyEnabled(12, true), RuntimeError);
    world.platform().MsgBox("Say \"hi\"");

    // Results follow "->", with the values handed back by reference after the returned one: True,
    // then 2 faults and 1 warning. A failed call starts with "!!" and ends with its number and
    // description. Quotes within a text are doubled.
    EXPECT_THAT(world.trace().lines(),
        ElementsAre("HmiVariables.ReadVariable(\"parameter<.aufloesung>\") -> 1024",
            "HmiVariables.WriteVariable(\"Ch-1.intern<.ocxname>\", \"Q84_Bobbin\")",
            "ScreenHost.GetScreenAlarmState(1104, 0) -> True 2 1", "Fußzeile.KeyColor(4, &HFF)",
            "Fußzeile.Left = 795",
            "!! Fußzeile.KeyColorState(4) failed: -2147467259 Simulated failure of Fußzeile.KeyColorState",
            "Fußzeile.KeyColorState(4) -> &HFF",
            "!! Fußzeile.KeyEnabled(12, True) failed: 380 Invalid property value",
            "MsgBox(\"Say \"\"hi\"\"\")"));

    auto const& trace = world.trace();
    // Failed calls count too, hence two.
    EXPECT_EQ(trace.count("Fußzeile.KeyColorState"), 2u);
    // Starting at position 6 passes over the first six calls, the failed KeyColorState among them,
    // and leaves only the one that was answered.
    EXPECT_EQ(trace.count("Fußzeile.KeyColorState", "4", 6), 1u);
    EXPECT_EQ(trace.count("HmiVariables.WriteVariable", "Ch-1.intern<.ocxname>"), 1u);
    // The argument to look for is the plain text, without the quoting that the formatted line has.
    EXPECT_EQ(trace.count("MsgBox", "Say \"hi\""), 1u);
    EXPECT_EQ(world.platform().messages(), std::vector<std::string> { "Say \"hi\"" });
}

// A listener that wants the calls of one member, as the quiet runner counts them.
struct OneMember final : sim::CallListener {
    std::string member;
    std::vector<std::string> lines;
    // The choice rests on the member's name alone, so arguments and failures play no part in it.
    bool wants(std::string_view name) const override { return name == member; }
    // Keeps the formatted text, so nothing of the call record is needed after this returns.
    void called(const sim::Call& call) override { lines.push_back(sim::format(call)); }
};

TEST_F(SimWorld, WhileTheTraceIsOffOnlyAListenerGetsRecordsOfItsMember)
{
    sim::SimFooter footer { world, {} };
    OneMember listener;
    listener.member = "Fußzeile.KeyColorState";
    world.trace().setRecording(false);
    auto listening = world.log().addListener(listener);
    world.faults().fail("Fußzeile.KeyColorState", "5", true);

    footer.setKeyColor(4, 0xFF);
    footer.KeyColorState(4);
    EXPECT_THROW(footer.KeyColorState(5), RuntimeError);
    EXPECT_THROW(footer.setKeyEnabled(12, true), RuntimeError);
    listening.reset();
    footer.KeyColorState(4);

    EXPECT_TRUE(world.trace().calls().empty());
    EXPECT_THAT(listener.lines,
        ElementsAre("Fußzeile.KeyColorState(4) -> &HFF",
            "!! Fußzeile.KeyColorState(5) failed: -2147467259 Simulated failure of Fußzeile.KeyColorState"));
    // The position advances with every call, recorded or not, failed or not: one setKeyColor,
    // three KeyColorState and one setKeyEnabled make five.
    EXPECT_EQ(world.log().position(), 5u);
}

TEST_F(SimWorld, ThePositionalFaultFailsOnlyTheCallAtItsPositionAndOnlyOnce)
{
    sim::SimFooter footer { world, {} };
    footer.KeyColorState(3);
    // Positions count from 0. After one call position() is 1, so the fault is set for position 2:
    // the next call, at 1, passes and the one after it fails.
    world.faults().failAt(world.log().position() + 1);
    EXPECT_FALSE(world.faults().empty());
    footer.KeyColorState(3);
    EXPECT_THROW(footer.KeyColorState(3), RuntimeError);
    footer.KeyColorState(3);
    EXPECT_TRUE(world.faults().empty());

    // This would hit the very next call, but clear() takes positional faults away as well, so the
    // call below succeeds.
    world.faults().failAt(world.log().position());
    world.faults().clear();
    footer.KeyColorState(3);
    // Five calls in all, the failed one included.
    EXPECT_EQ(world.trace().count("Fußzeile.KeyColorState"), 5u);
}

TEST_F(SimWorld, ErrorReportersAreNumberedAndRecordEveryCall)
{
    auto first = world.platform().CreateErrorReporter();
    auto second = world.platform().CreateErrorReporter();
    double number = 53;
    std::string description = "File not found";
    std::string source = "XQ84_Bobbin";
    std::string procedure = "UserControl_Show";
    // The second reporter is used first, which shows that the number in a report comes from the
    // order of creation and not of use.
    second->ErrMessage(number, description, source, procedure, true);
    first->CloseMe();

    ASSERT_EQ(world.platform().reports().size(), 1u);
    auto const& report = world.platform().reports()[0];
    EXPECT_EQ(report.reporter, 2);
    EXPECT_EQ(report.number, 53);
    EXPECT_EQ(report.procedure, "UserControl_Show");
    EXPECT_TRUE(report.firstCall);
    EXPECT_EQ(world.platform().closeCalls(), 1u);
    EXPECT_EQ(world.platform().reportersCreated(), 2);
}

TEST_F(SimWorld, NewFooterHasEveryKeyDisabledAndGrey)
{
    sim::SimFooter footer { world, {} };
    for (int16_t key = 1; key <= 11; ++key) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(footer.KeyEnabledState(key));
        EXPECT_EQ(footer.KeyColorState(key), 0xC0C0C0);
        EXPECT_EQ(footer.key(key).textIndex, 0);
        EXPECT_EQ(footer.key(key).picture, "");
    }
    // The neighbours of the valid range 1 to 11 and a negative number. The list names its type so
    // that each key has the type the control takes.
    for (int16_t key : std::initializer_list<int16_t> { 0, 12, -1 }) {
        SCOPED_TRACE(key);
        expectError(
            [&] { footer.KeyColorState(key); }, 380, "Invalid property value", "KolvaFußzeile.Fußzeile");
    }
    EXPECT_THROW(footer.FontClass(), RuntimeError);
}

TEST_F(SimWorld, VarServerValueFollowsTheBoundVariable)
{
    sim::SimVarServer server { world };
    // The value stays empty until a name is bound and the variable exists. It is read at the time
    // of asking, so a variable set after the binding is seen too.
    EXPECT_TRUE(server.Value().isEmpty());
    server.setVariableName("Ch1.M1_T_kurven<.mM1_kurv_stell_2>");
    EXPECT_TRUE(server.Value().isEmpty());
    world.variables().set("Ch1.M1_T_kurven<.mM1_kurv_stell_2>", 125);
    EXPECT_EQ(server.Value(), Variant(125));
}

TEST_F(SimWorld, SiteBuildsChildrenFromTheDesignAndOverrides)
{
    sim::DesignOverrides overrides;
    // Property names are taken regardless of case: "left" changes the same property that is
    // spelled Left elsewhere.
    overrides.set("Fußzeile", "left", -10);
    overrides.set("Überschrift", "Alignment", 2);
    // A control without the property refuses the override when it is set, not later when the site
    // is composed.
    EXPECT_THROW(overrides.set("Kurve", "Alignment", 2), std::invalid_argument);
    EXPECT_THROW(overrides.set("Timer", "Left", 2), std::invalid_argument);

    // Each site takes a number of its own from the world; the window handles below, 1001 and 1002,
    // differ for the two sites.
    sim::Site first { world, world.takeInstanceNumber(), overrides };
    sim::Site second { world, world.takeInstanceNumber() };
    auto children = first.compose(screen::Bobbin::design());
    auto secondChildren = second.compose(screen::Bobbin::design());

    EXPECT_EQ(first.footer().state().left, -10);
    // Only the overridden property departs from the design; top keeps the value given there.
    EXPECT_EQ(first.footer().state().top, screen::Bobbin::design().fußzeile.top);
    EXPECT_EQ(first.heading().state().alignment, 2);
    EXPECT_EQ(first.label().state().caption, "000");
    EXPECT_EQ(first.timer().state().interval, 1000);
    EXPECT_EQ(children.userControl->hWnd(), 1001);
    EXPECT_EQ(second.surface().hWnd(), 1002);
    // Each question for the device context gives a new value, so a caller cannot count on two of
    // them being equal.
    auto dc = children.userControl->hDC();
    EXPECT_NE(children.userControl->hDC(), dc);
}

}

// What the screen makes of input that is broken, hostile or at the edge of its types: the
// INI file, the pictures, the HMI variables, the alarm counts and the symbol names.

#include "case_name.h"
#include "screen_fixture.h"

#include <bobbin/host/colours.h>
#include <bobbin/panel/api.h>
#include <bobbin/panel/language_table.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>
#include <bobbin/sim/picture_file.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kMissingCam1
    = "File 'Q84_Bobbin\\Q84_Bobbin.ini' or Section [Project] or Entry 'Cam1' not found";
constexpr const char* kCurve = "Ch1.M1_T_kurven<.mM1_kurv_stell_2>";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::string demoFile(const char* relative)
{
    return readFile(fs::path(BOBBIN_SOURCE_DIR) / "demo" / relative);
}

class BadInputTest : public ScreenTest {
protected:
    fs::path onDisk(const std::string& relative) const { return world.screenHost().projectDir() / relative; }

    // The footer keys that the show's loop enabled, and the pictures it handed over.
    std::set<int> usedKeys() const
    {
        std::set<int> used;
        for (int k : { 4, 5, 7, 8, 9, 10 }) {
            if (site->footer().key(k).enabled)
                used.insert(k);
        }
        return used;
    }

    std::vector<std::string> reportLines() const
    {
        std::vector<std::string> lines;
        for (const auto& r : world.platform().reports())
            lines.push_back(r.procedure + " " + std::to_string(int(r.number)));
        return lines;
    }
};

// The INI file in bad shapes: start-up and show must both come through, read what can be
// read, and tell the operator only what the readers' rules say.
struct IniCase {
    const char* name;
    std::function<void(sim::World&, const fs::path& iniPath)> put;
    // The curve that start-up binds, or empty.
    std::string boundCurve;
    std::vector<std::string> startupMessages;
    std::vector<std::string> startupReports;
    std::set<int> usedKeys;
    std::map<int, std::string> pictures;
    bool needsPermissions { false };
};

void PrintTo(const IniCase& c, std::ostream* os)
{
    *os << c.name;
}

void writeIni(sim::World& w, const std::string& text)
{
    w.screenHost().folder().writeFile("Q84_Bobbin/Q84_Bobbin.ini", text);
}

const std::string kHuge(10 * 1024 * 1024, 'p');

std::vector<IniCase> iniCases()
{
    auto replaced = [](auto make) {
        return [make](sim::World&, const fs::path& path) {
            fs::remove(path);
            make(path);
        };
    };
    return {
        { "NulBytes",
            [](sim::World& w, const fs::path&) {
                writeIni(w,
                    "[Project]\nCam1=12\0\n[Machine1]\n\0\0\0\nF4=TRUE\nF5=TR\0UE\nF7=TRUE\0\n"
                    "[Footer]\nF4=Standard\\F\0_4.gif\n"s);
            },
            kCurve, {}, {}, { 4 }, { { 4, "Standard\\F\0_4.gif"s } } },
        { "TenMegabyteLine",
            [](sim::World& w, const fs::path&) {
                writeIni(w, "[Project]\nCam1=12\n[Machine1]\nF4=TRUE\n[Footer]\nF4=" + kHuge + "\nF5=x\n");
            },
            kCurve, {}, {}, { 4 }, { { 4, std::string(254, 'p') } } },
        { "TenMegabytesOfDigits",
            [](sim::World& w, const fs::path&) {
                writeIni(w, "[Project]\nCam1=" + std::string(kHuge.size(), '9'));
            },
            "", {}, { "LoadIniInteger 6" }, {}, {} },
        { "InvalidUtf8",
            [](sim::World& w, const fs::path&) {
                writeIni(w,
                    "[Project]\nCam1=12\n[Machine1]\nF4=TRUE\nF5=TRU\xC9\n[Footer]\nF4=Standard\\F_Gr\xFC\xDF"
                    "e.gif\n");
            },
            kCurve, {}, {}, { 4 }, { { 4, "Standard\\F_Grüße.gif" } } },
        { "Directory", replaced([](const fs::path& p) { fs::create_directory(p); }), "", { kMissingCam1 }, {},
            {}, {} },
        { "Fifo", replaced([](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }), "",
            { kMissingCam1 }, {}, {}, {} },
        { "LinkToItself", replaced([](const fs::path& p) { fs::create_symlink(p.filename(), p); }), "",
            { kMissingCam1 }, {}, {}, {} },
        { "NoReadPermission",
            [](sim::World& w, const fs::path& p) {
                writeIni(w, "[Project]\nCam1=12\n[Machine1]\nF4=TRUE\n");
                fs::permissions(p, fs::perms::none);
            },
            "", { kMissingCam1 }, {}, {}, {}, true },
    };
}

class BadIniFile : public BadInputTest, public testing::WithParamInterface<IniCase> { };

TEST_P(BadIniFile, StartUpAndShowComeThroughWithWhatCanBeRead)
{
    const auto& c = GetParam();
    if (c.needsPermissions && geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its permissions";
    world.screenHost().folder().writePicture("Q84_Bobbin/Q84_Bobbin.bmp", 4, 4);
    c.put(world, onDisk("Q84_Bobbin/Q84_Bobbin.ini"));

    create();
    EXPECT_EQ(site->varServer().state().variableName, c.boundCurve);
    if (c.boundCurve.empty()) {
        EXPECT_EQ(site->label().state().caption, "000");
    }
    EXPECT_EQ(world.platform().messages(), c.startupMessages);
    EXPECT_EQ(reportLines(), c.startupReports);

    const auto messages = world.platform().messages().size();
    const auto reports = world.platform().reports().size();
    screen->UserControl_Show();
    EXPECT_EQ(world.platform().messages().size(), messages) << "the show's readers never tell the operator";
    EXPECT_EQ(world.platform().reports().size(), reports);
    EXPECT_EQ(usedKeys(), c.usedKeys);
    for (const auto& [k, picture] : c.pictures)
        EXPECT_EQ(site->footer().key(k).picture, picture) << "key " << k;
    EXPECT_TRUE(site->footer().key(11).enabled);
    EXPECT_TRUE(site->timer().state().enabled);
}

INSTANTIATE_TEST_SUITE_P(BadInput, BadIniFile, testing::ValuesIn(iniCases()), caseName);

// Pictures that cannot be loaded: the background and an alarm symbol both come out empty,
// and the operator is told once, with the full path.
struct PictureCase {
    const char* name;
    std::function<std::string()> bytes;
    bool loads { false };
};

void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string cut(const std::string& bytes, std::size_t keep)
{
    return bytes.substr(0, keep);
}

class BadPicture : public BadInputTest, public testing::WithParamInterface<PictureCase> {
protected:
    void expectOutcome(const host::PictureRef& picture, const std::string& relative)
    {
        const auto path = world.screenHost().folder().resolve(relative);
        if (GetParam().loads) {
            EXPECT_TRUE(picture);
            EXPECT_TRUE(world.platform().messages().empty());
        } else {
            EXPECT_FALSE(picture);
            EXPECT_EQ(world.platform().messages(),
                std::vector<std::string> { "Picture '" + path + "' can not be loaded !" });
        }
        EXPECT_TRUE(world.platform().reports().empty());
    }
};

TEST_P(BadPicture, BackgroundIsEmptyAndTheOperatorIsTold)
{
    world.screenHost().folder().writeFile("Q84_Bobbin/Q84_Bobbin.bmp", GetParam().bytes());
    create();
    screen->UserControl_Show();
    expectOutcome(site->surface().state().picture, "Q84_Bobbin\\Q84_Bobbin.bmp");
    EXPECT_TRUE(site->timer().state().enabled);
}

TEST_P(BadPicture, AlarmSymbolIsEmptyAndTheOperatorIsTold)
{
    world.screenHost().folder().writeFile("Symbols/Alarm5H.gif", GetParam().bytes());
    create();
    host::PictureRef symbol = std::make_shared<host::Picture>();
    screen->VWAlarmInfo_GetAlarmSymbol("Symbols\\Alarm5H.gif", symbol);
    expectOutcome(symbol, "Symbols\\Alarm5H.gif");
    EXPECT_EQ(state().alarmSymbolLimit, 1);
}

INSTANTIATE_TEST_SUITE_P(BadInput, BadPicture,
    testing::Values(PictureCase { "Empty", [] { return std::string(); } },
        PictureCase { "TruncatedPng", [] { return cut(demoFile("Symbols/Alarm4h.png"), 273); } },
        PictureCase { "HeaderOnlyPng", [] { return cut(demoFile("Symbols/Alarm4h.png"), 30); } },
        PictureCase { "TextFile", [] { return "[Project]\nCam1=12\n"s; } },
        PictureCase { "ExecutableBytes", [] { return "\177ELF\2\1\1"s + std::string(64, '\0'); } },
        // Cut short: the decoder would fill in what is missing, the loader refuses it.
        PictureCase { "HalfABmp", [] { return cut(sim::bitmapFile(64, 64), 6171); } },
        PictureCase { "BmpHeaderOnly", [] { return cut(sim::bitmapFile(64, 64), 54); } },
        PictureCase { "GifWithoutItsEnd",
            [] {
                auto gif = demoFile("Standard/F_Help.gif");
                return cut(gif, gif.size() / 2);
            } },
        // The loader goes by the content, as the platform's does: a GIF under a .bmp name
        // is a picture.
        PictureCase { "GifUnderAnotherName", [] { return demoFile("Standard/F_Help.gif"); }, true }),
    caseName);

// Every read of the start-up and the scan, fed a value of every type the runtime has.
// Each cell is the field the read fills, or "!" and the number of the error reported.
// Columns: Empty, Null, Boolean, Byte, Integer, Long, Single, Double, numeric text, other text.

const std::array<host::Variant, 10> kValues { host::Variant(), host::Variant::null(), host::Variant(true),
    host::Variant(uint8_t(4)), host::Variant(int16_t(1)), host::Variant(int32_t(70000)), host::Variant(2.5f),
    host::Variant(1024.0), host::Variant("3"), host::Variant("abc") };

class EveryTypeInEveryRead;

struct ReadCase {
    const char* name;
    std::string variable;
    // The procedure that reports a failed read or conversion.
    std::string procedure;
    // Runs whatever reads the variable, after the variable has its value.
    std::function<void(EveryTypeInEveryRead&)> run;
    std::function<std::string(EveryTypeInEveryRead&)> field;
    std::array<std::string, 10> expected;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string yesNo(bool value)
{
    return value ? "True" : "False";
}

class EveryTypeInEveryRead : public BadInputTest, public testing::WithParamInterface<ReadCase> {
public:
    void createScreen() { create(); }
    void scan() { screen->Timer_Timer(); }
    const screen::ScreenState& fields() const { return state(); }
    const support::Layout& layout() const { return component.layout(); }
    sim::SimFooter& footer() { return site->footer(); }
    sim::SimLabel& label() { return site->label(); }
};

void startUp(EveryTypeInEveryRead& t)
{
    t.createScreen();
}

const std::array<std::string, 10> kAsBoolean { "False", "!94", "True", "True", "True", "True", "True", "True",
    "True", "!13" };
const std::array<std::string, 10> kAsByte { "0", "!94", "255", "4", "1", "!6", "2", "!6", "3", "!13" };
const std::array<std::string, 10> kAsText { "", "!94", "True", "4", "1", "70000", "2.5", "1024", "3", "abc" };

std::vector<ReadCase> readCases()
{
    using T = EveryTypeInEveryRead;
    return {
        { "LineDisplay", "parameter<.liniendisplay>", "UserControl_Initialize", startUp,
            [](T& t) { return yesNo(t.fields().lineDisplay); }, kAsBoolean },
        { "CurrentMachine", "Ch-1.intern<.aktuelle_maschine>", "UserControl_Initialize", startUp,
            [](T& t) { return std::to_string(t.fields().currentMachine); }, kAsByte },
        { "ManualStandstill", "parameter<.bde_manueller_stillstand>", "UserControl_Initialize", startUp,
            [](T& t) { return yesNo(t.fields().manualStandstill); }, kAsBoolean },
        // True is 255 machines: each name past the last one the screen holds is out of range.
        { "MachineCount", "parameter<.maschinenanzahl>", "UserControl_Initialize", startUp,
            [](T& t) { return std::to_string(t.fields().machineCount); },
            { "0", "!94", "!9 x250", "4", "1", "!6", "2", "!6", "3", "!13" } },
        { "MachineName", "parameter<.maschinenbez_1>", "UserControl_Initialize", startUp,
            [](T& t) { return t.fields().machineNames[0]; }, kAsText },
        { "Resolution", "parameter<.aufloesung>", "HoleAufloesung", startUp,
            [](T& t) { return std::to_string(t.layout().resolution); },
            { "1280", "!94", "1280", "1280", "1280", "!6", "1280", "1024", "1280", "!13" } },
        { "RightToLeft", "Ch-1.param_client<.arabisch>", "HoleAufloesung", startUp,
            [](T& t) { return yesNo(t.layout().rightToLeft); }, kAsBoolean },
        { "DetailBackground", "Ch-1.param_client<.hinter_detail>", "UserControl_Initialize", startUp,
            [](T& t) { return sim::show::colour(t.fields().backgroundColor); },
            { "&H0", "!94", "&HAAAAAA", "&HAAAAAA", "&HAAAAAA", "&HAAAAAA", "&HAAAAAA", "&HAAAAAA",
                "&HAAAAAA", "!13" } },
        { "CurveAtStartUp", kCurve, "UserControl_Initialize", startUp,
            [](T& t) { return t.label().state().caption; }, kAsText },
        // The line bits show in the standstill key (a line fault is not the machine's) and
        // in key 10 (a line warning accounts for the machine's one warning).
        { "LineBits", "Ch-1.int_linie<.li_a_bits>", "Timer_Timer",
            [](T& t) {
                t.createScreen();
                t.scan();
            },
            [](T& t) {
                if (!t.footer().key(6).enabled)
                    return std::string("fault");
                return t.footer().key(10).colour == host::colours::kGrey ? std::string("warning")
                                                                         : std::string("nothing");
            },
            { "nothing", "!94", "nothing", "warning", "fault", "!6", "warning", "nothing", "nothing",
                "!13" } },
    };
}

TEST_P(EveryTypeInEveryRead, GivesTheFieldOrOneReport)
{
    const auto& c = GetParam();
    std::array<std::string, 10> got;
    for (std::size_t column = 0; column < kValues.size(); ++column) {
        // A fresh screen for every value; the layout values carry over, as they do from one
        // instance to the next.
        world.variables().set("parameter<.liniendisplay>", true);
        world.variables().set("parameter<.bde_manueller_stillstand>", true);
        for (int n = 3; n <= 5; ++n)
            world.variables().set(
                "parameter<.maschinenbez_" + std::to_string(n) + ">", "M" + std::to_string(n));
        world.variables().set("Ch-1.int_linie<.li_a_bits>", int16_t(0));
        world.screenHost().setAlarm(0, 2, 1, 0);
        world.screenHost().setAlarm(0, 1, 0, 1);
        world.variables().set(c.variable, kValues[column]);
        const auto reportsBefore = world.platform().reports().size();

        c.run(*this);

        std::vector<sim::Report> reports(world.platform().reports().begin() + std::ptrdiff_t(reportsBefore),
            world.platform().reports().end());
        if (reports.empty()) {
            got[column] = c.field(*this);
        } else {
            got[column] = "!" + std::to_string(int(reports.front().number));
            if (reports.size() > 1)
                got[column] += " x" + std::to_string(reports.size());
            for (const auto& r : reports) {
                EXPECT_EQ(r.procedure, c.procedure) << "column " << column;
                EXPECT_EQ(r.number, reports.front().number) << "column " << column;
            }
        }
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(BadInput, EveryTypeInEveryRead, testing::ValuesIn(readCases()), caseName);

// The curve value arrives with the change event too, and a value without a text form
// leaves the caption as it was.
TEST_F(BadInputTest, CurveChangeOfEveryType)
{
    create();
    const std::array<std::string, 10> expected { "", "!94", "True", "4", "1", "70000", "2.5", "1024", "3",
        "abc" };
    for (std::size_t column = 0; column < kValues.size(); ++column) {
        site->label().state().caption = "before";
        const auto reportsBefore = world.platform().reports().size();
        host::Variant value = kValues[column];
        host::Variant other;
        screen->KurvenEmpfang_Change(value, other, other, other, other);
        if (world.platform().reports().size() == reportsBefore) {
            EXPECT_EQ(site->label().state().caption, expected[column]) << column;
        } else {
            ASSERT_EQ(world.platform().reports().size(), reportsBefore + 1) << column;
            EXPECT_EQ("!" + std::to_string(int(world.platform().reports().back().number)), expected[column])
                << column;
            EXPECT_EQ(world.platform().reports().back().procedure, "KurvenEmpfang_Change");
            EXPECT_EQ(site->label().state().caption, "before");
        }
    }
}

// Alarm counts at and beyond what the scan's 16-bit sums and test step count hold. A sum
// that would not fit keeps its value and is reported; so is a total for the test steps,
// which then keeps the count of the previous scan (3) and still offers key 3.
struct AlarmCase {
    const char* name;
    std::vector<std::array<int32_t, 4>> answers; // screen, mode, faults, warnings
    std::size_t overflowReports;
    int32_t key4;
    int32_t key10;
    int16_t testStepCount;
    bool key3;
};

void PrintTo(const AlarmCase& c, std::ostream* os)
{
    *os << c.name;
}

using host::colours::kGrey;
using host::colours::kRed;
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

class AlarmCountLimits : public BadInputTest, public testing::WithParamInterface<AlarmCase> { };

TEST_P(AlarmCountLimits, OverflowIsReportedAndTheScanGoesOn)
{
    const auto& c = GetParam();
    create();
    site->footer().key(4).enabled = true;
    world.screenHost().setAlarm(0, 0, 3, 0);
    screen->Timer_Timer();
    ASSERT_EQ(state().testStepCount, 3);
    world.screenHost().clearAlarm(0, 0);
    for (const auto& [screenNumber, mode, faults, warnings] : c.answers)
        world.screenHost().setAlarm(screenNumber, mode, faults, warnings);

    screen->Timer_Timer();

    EXPECT_EQ(world.platform().reports().size(), c.overflowReports);
    for (const auto& r : world.platform().reports()) {
        EXPECT_EQ(r.procedure, "Timer_Timer");
        EXPECT_EQ(r.number, host::err::Overflow);
    }
    EXPECT_EQ(site->footer().key(4).colour, c.key4);
    EXPECT_EQ(site->footer().key(10).colour, c.key10);
    EXPECT_EQ(state().testStepCount, c.testStepCount);
    EXPECT_EQ(site->footer().key(3).enabled, c.key3);
    EXPECT_FALSE(site->footer().key(6).enabled);
}

INSTANTIATE_TEST_SUITE_P(BadInput, AlarmCountLimits,
    testing::Values(
        AlarmCase { "AtTheLimit", { { 1104, 0, 32767, 0 }, { 0, 1, 32767, 0 }, { 0, 0, 32767, 0 } }, 0, kRed,
            kGrey, 32767, true },
        AlarmCase { "OnePastTheLimit",
            { { 1104, 0, 32767, 0 }, { 1102, 0, 1, 0 }, { 0, 1, 32768, 0 }, { 0, 0, 32768, 0 } }, 2, kRed,
            kRed, 3, true },
        AlarmCase {
            "SmallestInteger", { { 1104, 0, -32768, 0 }, { 0, 0, -32768, 0 } }, 0, kGrey, kRed, 0, false },
        AlarmCase { "BelowTheSmallest", { { 1104, 0, -32768, 0 }, { 1102, 0, -1, 0 }, { 0, 0, -32769, 0 } },
            1, kGrey, kRed, 0, false },
        AlarmCase { "LargestLong", { { 1104, 0, kMax, kMax }, { 0, 1, kMax, 0 }, { 0, 0, kMax, kMax } }, 4,
            kRed, kRed, 3, true },
        AlarmCase { "SmallestLong",
            { { 1104, 0, kMin, kMin }, { 1102, 0, 1, 0 }, { 0, 1, kMin, 0 }, { 0, 0, kMin, kMin } }, 5, kGrey,
            kRed, 3, true }),
    caseName);

// Symbol names the alarm-information control may send: the host refuses names that leave
// the project (no path, so no message either), and a name of any length is handled.
struct SymbolCase {
    const char* name;
    std::string symbol;
    bool resolves;
    uint8_t limit;
};

void PrintTo(const SymbolCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileSymbolName : public BadInputTest, public testing::WithParamInterface<SymbolCase> { };

TEST_P(HostileSymbolName, GivesAnEmptyPictureAndNoReport)
{
    const auto& c = GetParam();
    world.screenHost().folder().writePicture("Symbols/Alarm3H.gif", 2, 2);
    create();
    host::PictureRef symbol = std::make_shared<host::Picture>();
    screen->VWAlarmInfo_GetAlarmSymbol(c.symbol, symbol);

    EXPECT_FALSE(symbol);
    EXPECT_TRUE(world.platform().reports().empty());
    EXPECT_EQ(state().alarmSymbolLimit, c.limit);
    if (c.resolves) {
        ASSERT_EQ(world.platform().messages().size(), 1u);
        EXPECT_EQ(world.platform().messages()[0],
            "Picture '" + world.screenHost().folder().resolve(c.symbol) + "' can not be loaded !");
    } else {
        EXPECT_TRUE(world.platform().messages().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(BadInput, HostileSymbolName,
    testing::Values(SymbolCase { "ClimbsOut", "..\\..\\Symbols\\Alarm3H.gif", false, 1 },
        // Above the folder for one part of the way is outside, even if it comes back.
        SymbolCase { "ClimbsOutAndBack", "Symbols\\..\\..\\Q\\Symbols\\Alarm3H.gif", false, 1 },
        SymbolCase { "AbsoluteUnix", "/etc/hostname", false, 0 },
        SymbolCase { "AbsoluteDrive", "C:\\Symbols\\Alarm1H.gif", false, 1 },
        SymbolCase { "NetworkShare", "\\\\server\\share\\Alarm1h.bmp", false, 1 },
        SymbolCase { "HundredKilobytes", "Symbols\\" + std::string(100 * 1024, 'a') + "H.gif", true, 1 },
        SymbolCase { "HundredKilobytesOfFolders",
            std::string(100 * 1024 / 2, 'a') + "\\" + std::string(100 * 1024 / 2, 'b'), true, 0 }),
    caseName);

// The footer's picture names come from the INI file and go to the footer unchanged: the
// footer, not the screen, decides what it opens.
TEST_F(BadInputTest, FooterPictureNamesAreHandedOnUnchanged)
{
    const std::string longName(100 * 1024, 'n');
    world.screenHost().folder().writeFile(kIni,
        "[Project]\nCam1=12\n[Machine1]\nF4=TRUE\nF5=TRUE\nF7=TRUE\n[Footer]\nF4=..\\..\\etc\\passwd\n"
        "F5=C:\\Windows\\win.ini\nF7="
            + longName + "\n");
    create();
    screen->UserControl_Show();
    EXPECT_EQ(site->footer().key(4).picture, "..\\..\\etc\\passwd");
    EXPECT_EQ(site->footer().key(5).picture, "C:\\Windows\\win.ini");
    EXPECT_EQ(site->footer().key(7).picture, std::string(254, 'n'));
    EXPECT_TRUE(world.platform().reports().empty());
}

// A number beyond what a double holds is as malformed a body as a syntax error: 400 and a
// message, like any refused request. The JSON library raises it as out of range rather
// than as a parse error (found by fuzz_panel; the input is in fuzz/corpus/panel/).
TEST(BadInputPanel, NumberBeyondADoubleIsABadRequest)
{
    sim::TempFolder folder;
    fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", folder.path(), fs::copy_options::recursive);
    panel::Simulation simulation(
        folder.path(), panel::LanguageTable::load(folder.path() / "Q84_Bobbin" / "texts.json"));
    panel::UiThread ui(simulation);
    panel::Api api(ui);
    ui.start([](panel::Simulation& started) {
        started.setStartValues();
        started.open();
    });
    for (const auto& [path, body] : { std::pair { "/api/press", R"({"key":1e400})" },
             std::pair { "/api/curve", R"({"value":1444444444e1454958})" } }) {
        panel::ApiReply reply;
        EXPECT_NO_THROW(reply = api.handle({ "POST", path, "application/json", body, {} })) << path;
        EXPECT_EQ(reply.status, 400) << path;
    }
}

}

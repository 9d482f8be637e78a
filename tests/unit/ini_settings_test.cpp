/*
 * Checks the INI readers for integers, strings and booleans against a file written into a
 * simulated project folder. Each test looks at three results: the value returned, the messages
 * shown to the operator and the errors reported. A missing or unusable entry leads to a message if
 * the caller asked for one, while a failing host call or an overflow leads to a report and a
 * default value.
 */
#include "case_name.h"

#include <bobbin/sim/temp_folder.h>
#include <bobbin/sim/world.h>
#include <bobbin/support/component.h>
#include <bobbin/support/ini_settings.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace support;

// Relative to the project folder and written with backslashes; the same text serves to write the
// file and to ask for it, so the readers have to resolve it.
const std::string kIni = "Q84_Bobbin\\Q84_Bobbin.ini";

// The member order matters: the world needs the folder's path and the component is built from the
// world's parts, so each is constructed after what it uses and destroyed before it.
struct IniSettings : ::testing::Test {
    sim::TempFolder folder;
    sim::World world { folder.path() };
    Component component { world.variables(), world.screenHost(), world.platform() };

    void ini(const std::string& text) { world.screenHost().folder().writeFile(kIni, text); }
};

TEST_F(IniSettings, IntegerReadsThroughThePathResolution)
{
    ini("[Project]\nCam1=12\n");
    EXPECT_EQ(LoadIniInteger(component, "Project", "Cam1", kIni, ResolvePath::Yes, ShowMessage::Yes), 12);
    EXPECT_TRUE(world.platform().messages().empty());
    EXPECT_EQ(world.trace().count("ScreenHost.ResolvePath", kIni), 1u);
}

TEST_F(IniSettings, MissingOrMinusOneIntegerShowsTheMessageWithTheUnresolvedName)
{
    // A stored -1 can't be told from a missing entry, so Cam2 brings the message too. Three reads
    // give two messages because the last one asks for none.
    ini("[Project]\nCam2=-1\n");
    EXPECT_EQ(LoadIniInteger(component, "Project", "Cam1", kIni, ResolvePath::Yes, ShowMessage::Yes), -1);
    EXPECT_EQ(LoadIniInteger(component, "Project", "Cam2", kIni, ResolvePath::Yes, ShowMessage::Yes), -1);
    EXPECT_EQ(LoadIniInteger(component, "Project", "Cam1", kIni, ResolvePath::Yes, ShowMessage::No), -1);
    ASSERT_EQ(world.platform().messages().size(), 2u);
    EXPECT_EQ(world.platform().messages()[0],
        "File 'Q84_Bobbin\\Q84_Bobbin.ini' or Section [Project] or Entry 'Cam1' not found");
    EXPECT_EQ(world.platform().messages()[1],
        "File 'Q84_Bobbin\\Q84_Bobbin.ini' or Section [Project] or Entry 'Cam2' not found");
}

// The system's read wraps to 32 bits before the value is taken as 16: 0xFFFFFFFF is the
// missing entry's -1.
TEST_F(IniSettings, IntegerInTheSystemsFormsIsTakenAsSixteenBits)
{
    // 0x17 is 23, and 4294967319 is 2^32 + 23, which wraps to 23 without a message or a report.
    ini("[Project]\nCam1=0x17\nCam2=4294967319\nCam3=0xFFFFFFFF\n");
    EXPECT_EQ(LoadIniInteger(component, "Project", "Cam1", kIni, ResolvePath::Yes, ShowMessage::Yes), 23);
    EXPECT_EQ(LoadIniInteger(component, "Project", "Cam2", kIni, ResolvePath::Yes, ShowMessage::Yes), 23);
    EXPECT_TRUE(world.platform().messages().empty());
    EXPECT_EQ(LoadIniInteger(component, "Project", "Cam3", kIni, ResolvePath::Yes, ShowMessage::Yes), -1);
    EXPECT_EQ(world.platform().messages().size(), 1u);
    EXPECT_TRUE(world.platform().reports().empty());
}

TEST_F(IniSettings, IntegerThatDoesNotFitSixteenBitsIsReported)
{
    // 70000 lies above 32767 and is not wrapped to 4464: the result is 0 with an overflow report,
    // unlike the silent wrap at 32 bits.
    ini("[Project]\nCam1=70000\n");
    EXPECT_EQ(LoadIniInteger(component, "Project", "Cam1", kIni, ResolvePath::Yes, ShowMessage::Yes), 0);
    ASSERT_EQ(world.platform().reports().size(), 1u);
    EXPECT_EQ(world.platform().reports()[0].procedure, "LoadIniInteger");
    EXPECT_EQ(world.platform().reports()[0].number, host::err::Overflow);
}

TEST_F(IniSettings, FailingResolutionIsReportedAndSkipsTheRead)
{
    // Both entries exist, so the defaults come from the failed resolution alone. The integer read
    // gives 0, not the -1 that stands for a missing entry, whereas the string read's empty result
    // counts as missing and brings the single message.
    ini("[Project]\nCam1=12\n[Footer]\nF4=Pic.gif\n");
    world.faults().fail("ScreenHost.ResolvePath", std::nullopt, false);
    EXPECT_EQ(LoadIniInteger(component, "Project", "Cam1", kIni, ResolvePath::Yes, ShowMessage::Yes), 0);
    EXPECT_EQ(LoadIniString(component, "Footer", "F4", kIni, ResolvePath::Yes, ShowMessage::Yes), "");
    EXPECT_FALSE(LoadIniBoolean(component, "Footer", "F4", kIni, ResolvePath::Yes, ShowMessage::No));
    ASSERT_EQ(world.platform().reports().size(), 3u);
    EXPECT_EQ(world.platform().reports()[0].procedure, "LoadIniInteger");
    EXPECT_EQ(world.platform().reports()[1].procedure, "LoadIniString");
    EXPECT_EQ(world.platform().reports()[2].procedure, "LoadIniBoolean");
    // Only the string read was asked to tell the operator.
    EXPECT_EQ(world.platform().messages().size(), 1u);
}

TEST_F(IniSettings, StringReadLimitsAndMessages)
{
    // An empty entry counts as missing and brings the one message; the 300 characters are cut to
    // 254 without any.
    ini("[Footer]\nF4=\nF5=" + std::string(300, 'x') + "\n");
    EXPECT_EQ(LoadIniString(component, "Footer", "F4", kIni, ResolvePath::Yes, ShowMessage::Yes), "");
    EXPECT_EQ(LoadIniString(component, "Footer", "F5", kIni, ResolvePath::Yes, ShowMessage::Yes),
        std::string(254, 'x'));
    EXPECT_EQ(world.platform().messages().size(), 1u);
}

TEST_F(IniSettings, FullPathIsReadWithoutResolution)
{
    ini("[Footer]\nF4=Standard\\Pic4.gif\n");
    // The path is complete already, so the log must hold no resolution call at all. The backslash
    // in the value comes back as written.
    const auto path = (folder.path() / "Q84_Bobbin" / "Q84_Bobbin.ini").string();
    EXPECT_EQ(LoadIniString(component, "Footer", "F4", path, ResolvePath::No, ShowMessage::No),
        "Standard\\Pic4.gif");
    EXPECT_EQ(world.trace().count("ScreenHost.ResolvePath"), 0u);
}

struct BooleanCase {
    const char* value; // nullptr: no entry
    bool expected;
    bool message;
};

// A null pointer must not be streamed as text, so the row without an entry prints words instead
// and is named 8_no_entry.
void PrintTo(const BooleanCase& row, std::ostream* out)
{
    *out << (row.value ? row.value : "no entry");
}

struct IniBoolean : IniSettings, ::testing::WithParamInterface<BooleanCase> { };

TEST_P(IniBoolean, ReadsTrueOnlyForTrueInAnyCase)
{
    const auto& c = GetParam();
    // An empty value still writes the line F4=, while null leaves only the section header, so both
    // ways of having no value are covered.
    ini(c.value ? std::string("[Machine1]\nF4=") + c.value + "\n" : "[Machine1]\n");
    EXPECT_EQ(
        LoadIniBoolean(component, "Machine1", "F4", kIni, ResolvePath::Yes, ShowMessage::Yes), c.expected);
    EXPECT_EQ(world.platform().messages().size(), c.message ? 1u : 0u);
    EXPECT_TRUE(world.platform().reports().empty());
}

// The message flag is set where the value is neither TRUE nor FALSE in any case: 1 and yes read as
// false, but not silently. Single quotes around a value are dropped before the comparison.
INSTANTIATE_TEST_SUITE_P(Values, IniBoolean,
    ::testing::Values(BooleanCase { "TRUE", true, false }, BooleanCase { "true", true, false },
        BooleanCase { "True", true, false }, BooleanCase { "FALSE", false, false },
        BooleanCase { "false", false, false }, BooleanCase { "1", false, true },
        BooleanCase { "yes", false, true }, BooleanCase { "", false, true },
        BooleanCase { nullptr, false, true }, BooleanCase { "'TRUE'", true, false }),
    printedName);

TEST_F(IniSettings, FailingMessageBoxIsReportedAndTheValueReturned)
{
    // The value 1 is no boolean word, so the read has to show a message, and that is the call made
    // to fail. The failure ends in a report under the reader's name, and the caller still gets
    // false.
    ini("[Machine1]\nF4=1\n");
    world.faults().fail("MsgBox", std::nullopt, false);
    EXPECT_FALSE(LoadIniBoolean(component, "Machine1", "F4", kIni, ResolvePath::Yes, ShowMessage::Yes));
    ASSERT_EQ(world.platform().reports().size(), 1u);
    EXPECT_EQ(world.platform().reports()[0].procedure, "LoadIniBoolean");
}

}

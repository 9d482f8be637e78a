/*
 * Calls the screen's handlers for header and alarm info events directly and checks what they leave
 * behind: keys, state, operator messages and error reports. Faults planted in the simulated world
 * make chosen host calls fail, which shows the steps of a handler that still run afterwards. The
 * symbol tests share one helper and one rule: a mark in the file name sets the alarm limit,
 * whether or not the picture loads.
 */
#include "case_name.h"
#include "screen_fixture.h"

#include <ostream>

namespace {

class ChildEvents : public ScreenTest {
protected:
    ChildEvents() { create(); }
    host::PictureRef symbol(const std::string& name)
    {
        host::PictureRef picture;
        screen->VWAlarmInfo_GetAlarmSymbol(name, picture);
        return picture;
    }
};

TEST_F(ChildEvents, EventsPresentEnableKeysOneAndTwoAndScanAtOnce)
{
    key(4).enabled = true;
    world.screenHost().setAlarm(1104, 0, 1, 0);
    screen->Header_EreignisVorhanden();
    EXPECT_TRUE(key(1).enabled);
    EXPECT_TRUE(key(2).enabled);
    EXPECT_EQ(key(4).colour, 0xFF);

    // Swapping the last two arguments must turn key 4 from 0xFF to 0xFFFF; without a scan inside
    // the handler the old colour would stay.
    world.screenHost().setAlarm(1104, 0, 0, 1);
    screen->Header_EreignisNichtVorhanden();
    EXPECT_FALSE(key(1).enabled);
    EXPECT_FALSE(key(2).enabled);
    EXPECT_EQ(key(4).colour, 0xFFFF);
}

TEST_F(ChildEvents, FailingKeyOneStillSetsKeyTwoAndScans)
{
    // The second fault sits in a call of the scan, so the report from Timer_Timer proves that the
    // scan was reached after key 1 had failed.
    world.faults().fail("Fußzeile.KeyEnabled", "1", false);
    world.faults().fail("ScreenHost.GetScreenAlarmState", "0", true);
    screen->Header_EreignisVorhanden();
    EXPECT_TRUE(key(2).enabled);
    EXPECT_EQ(reportedProcedures(), (std::vector<std::string> { "Header_EreignisVorhanden", "Timer_Timer" }));
}

TEST_F(ChildEvents, SymbolMarkDecidesTheLimitBeforeTheLoad)
{
    world.screenHost().folder().writePicture("Sym5H.gif", 4, 4);
    world.screenHost().folder().writePicture("Sym5.gif", 4, 4);

    EXPECT_NE(symbol("Sym5.gif"), nullptr);
    EXPECT_EQ(state().alarmSymbolLimit, 0);
    EXPECT_EQ(symbol(""), nullptr);
    EXPECT_EQ(state().alarmSymbolLimit, 0);
    EXPECT_EQ(calls("LoadPicture"), 2u);

    auto marked = symbol("Sym5H.gif");
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->path, (folder.path() / "Sym5H.gif").generic_string());
    EXPECT_EQ(state().alarmSymbolLimit, 1);

    // An unmarked name leaves the limit as it is: 0 stays 0 above, and here 1 stays 1.
    symbol("Sym5.gif");
    EXPECT_EQ(state().alarmSymbolLimit, 1);
}

struct MarkCase {
    const char* name;
    bool marked;
};

// Found by argument-dependent lookup, so it must stay in the namespace of MarkCase. It feeds
// printedName: row 0 becomes 0_Alarm12H_gif, and the empty name just 7.
void PrintTo(const MarkCase& row, std::ostream* out)
{
    *out << row.name;
}

// ChildEvents is a gtest fixture already, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SymbolMark : public ChildEvents, public ::testing::WithParamInterface<MarkCase> { };

TEST_P(SymbolMark, IsTheFifthCharacterFromTheEnd)
{
    symbol(GetParam().name);
    EXPECT_EQ(state().alarmSymbolLimit, GetParam().marked ? 1 : 0);
}

// H and h both count. A name shorter than five characters is judged by its first one: Hx is
// marked, xH is not. Counted in bytes, xHéé would have its H fifth from the end and wrongly pass
// as marked.
INSTANTIATE_TEST_SUITE_P(Names, SymbolMark,
    ::testing::Values(MarkCase { "Alarm12H.gif", true }, MarkCase { "Alarm12h.bmp", true },
        MarkCase { "Alarm12.gif", false }, MarkCase { "H.bmp", true }, MarkCase { "h", true },
        MarkCase { "Hx", true }, MarkCase { "xH", false }, MarkCase { "", false },
        MarkCase { "Äbc\xC3\xA4H.gif", true }, MarkCase { "HAlarm.gif", false },
        // Characters are UTF-16 units: the emoji is two, so the fifth from the end is the x.
        MarkCase { "Hx😀ab", false }, MarkCase { "xHéé", false }, MarkCase { "AlarmH.jpé", true },
        // U+10000, the first character of two units; a stray byte is one unit, U+FFFD.
        MarkCase { "Hx\xF0\x90\x80\x80"
                   "ab",
            false },
        MarkCase { "Hx\xFF"
                   "abc",
            false }),
    printedName);

TEST_F(ChildEvents, MissingSymbolIsToldAndGivesTheEmptyPicture)
{
    // The name alone sets the limit, so it is 1 although the load fails.
    EXPECT_EQ(symbol("Alarm9H.gif"), nullptr);
    EXPECT_EQ(state().alarmSymbolLimit, 1);
    ASSERT_EQ(world.platform().messages().size(), 1u);
    EXPECT_EQ(world.platform().messages()[0],
        "Picture '" + (folder.path() / "Alarm9H.gif").generic_string() + "' can not be loaded !");
}

TEST_F(ChildEvents, SymbolOutsideTheProjectGetsTheEmptyPictureAndNoMessage)
{
    // A file merely missing inside the project would add a message, so the unchanged count tells
    // refusal from a failed load.
    const auto before = world.platform().messages().size();
    EXPECT_EQ(symbol("..\\..\\etc\\passwd"), nullptr);
    EXPECT_EQ(symbol("/etc/hostname"), nullptr);
    EXPECT_EQ(world.platform().messages().size(), before);
    EXPECT_TRUE(world.platform().reports().empty());
}

TEST_F(ChildEvents, TwoFailingLoadsGiveTwoMessages)
{
    const auto before = world.platform().messages().size();
    symbol("A.gif");
    symbol("Sub/B.gif");
    ASSERT_EQ(world.platform().messages().size(), before + 2);
    EXPECT_EQ(world.platform().messages()[before],
        "Picture '" + (folder.path() / "A.gif").generic_string() + "' can not be loaded !");
    EXPECT_EQ(world.platform().messages()[before + 1],
        "Picture '" + (folder.path() / "Sub" / "B.gif").generic_string() + "' can not be loaded !");
}

TEST_F(ChildEvents, ParentInfoIsTheWindowAndTheName)
{
    int32_t handle = 7;
    std::string name;
    screen->VWAlarmInfo_GetParentInfo(handle, name);
    EXPECT_EQ(handle, 1000 + site->instanceNumber());
    EXPECT_EQ(name, "Q84_Bobbin");

    // With the window handle failing, the caller's 7 must survive and the name still be filled in;
    // it is cleared first so that the earlier answer can't satisfy the check.
    world.faults().fail("UserControl.hWnd", std::nullopt, false);
    handle = 7;
    name.clear();
    screen->VWAlarmInfo_GetParentInfo(handle, name);
    EXPECT_EQ(handle, 7);
    EXPECT_EQ(name, "Q84_Bobbin");
    EXPECT_EQ(reportedProcedures(), std::vector<std::string> { "VWAlarmInfo_GetParentInfo" });
}

TEST_F(ChildEvents, EndOfTestModeSetsAllThreeFalseEvenWhenNoTestRuns)
{
    // The header's call fails but is still logged, so its count shows the attempt. The alarm info
    // starts at true to make its change visible.
    world.faults().fail("Header.TestMode", std::nullopt, true);
    site->alarmInfo().state().testMode = true;
    screen->VWAlarmInfo_EndOfTestMode();
    EXPECT_FALSE(state().testMode);
    EXPECT_FALSE(site->alarmInfo().state().testMode);
    EXPECT_EQ(calls("Header.TestMode", "False"), 1u);
    EXPECT_EQ(reportedProcedures(), std::vector<std::string> { "VWAlarmInfo_EndOfTestMode" });
}

}

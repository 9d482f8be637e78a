#include "screen_fixture.h"

#include <bobbin/host/colours.h>

#include <limits>
#include <map>

namespace {

using host::colours::kGrey;
using host::colours::kRed;
using host::colours::kYellow;
// A colour no rule gives, to see that a key was left alone.
constexpr int32_t kUntouched = 0x123456;

// One simulated reply to an alarm query. With mode 0, screens 1104, 1105, 1107 and 1108 feed keys
// 4, 5, 7 and 8. Screen 0 gives totals: mode 0 for key 3 and the step count, mode 1 for key 10,
// mode 2 for key 6.
struct Answer {
    int screen;
    int mode;
    int faults; // -1: not answered
    int warnings;
};

// One row of the table. The defaults describe a quiet scan, so a row names only what differs, in
// field order as designated initialisers require. Keys absent from colours are not compared,
// whereas key3, key6 and testStepCount are checked for every row.
struct ScanCase {
    const char* name;
    // A screen without an entry answers with zero counts, which turns an enabled key grey. That
    // differs from an unanswered query, which leaves the colour of such a key alone.
    std::vector<Answer> answers;
    std::map<int, int32_t> colours; // expected colours of keys
    bool key3 { false };
    int16_t testStepCount { 0 };
    bool key6 { false };
    std::vector<int> disabled {}; // keys among 4 to 10 that the footer shows disabled
    bool lineDisplay { false };
    // Taken as a whole value, not bit by bit: 1 counts as a fault of the line, 2 or 4 as a
    // warning, and 3 as neither.
    int lineBits { 0 };
    bool manualStandstill { false };
    // Raises the limit that the alarm total must exceed from 0 to 1.
    bool symbolLimitOne { false };
};

// GoogleTest finds this function by argument-dependent lookup and prints the case name instead of
// the bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusScan : public ScreenTest, public ::testing::WithParamInterface<ScanCase> {
protected:
    // The parameters go in before create() because start-up reads them. The key states follow it,
    // so that start-up cannot overwrite them.
    void arrange(const ScanCase& c)
    {
        world.variables().set("parameter<.liniendisplay>", c.lineDisplay);
        world.variables().set("parameter<.bde_manueller_stillstand>", c.manualStandstill);
        world.variables().set("Ch-1.int_linie<.li_a_bits>", int16_t(c.lineBits));
        create();
        for (int k = 4; k <= 10; ++k) {
            // Keys that are not listed start enabled, key 6 among them. A row that expects key 6
            // disabled therefore proves that the scan switched it off.
            key(k).enabled = std::find(c.disabled.begin(), c.disabled.end(), k) == c.disabled.end();
            key(k).colour = kUntouched;
        }
        for (const auto& a : c.answers) {
            if (a.faults < 0)
                world.screenHost().setAlarmUnanswered(a.screen, a.mode);
            else
                world.screenHost().setAlarm(a.screen, a.mode, a.faults, a.warnings);
        }
        // Requesting this symbol sets the limit to 1 as a side effect; the picture it returns is
        // of no interest.
        if (c.symbolLimitOne) {
            host::PictureRef ignored;
            screen->VWAlarmInfo_GetAlarmSymbol("H.bmp", ignored);
        }
    }
};

TEST_P(StatusScan, ColoursAndEnablesTheKeys)
{
    const auto& c = GetParam();
    arrange(c);
    screen->Timer_Timer();

    for (const auto& [k, colour] : c.colours)
        EXPECT_EQ(key(k).colour, colour) << "key " << k;
    EXPECT_EQ(key(3).enabled, c.key3);
    EXPECT_EQ(state().testStepCount, c.testStepCount);
    EXPECT_EQ(key(6).enabled, c.key6);
    EXPECT_TRUE(world.platform().reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusScan,
    ::testing::Values(ScanCase { .name = "all quiet",
                          .answers = {},
                          .colours = { { 4, kGrey }, { 5, kGrey }, { 7, kGrey }, { 8, kGrey }, { 9, kGrey },
                              { 10, kGrey }, { 6, kUntouched } } },
        ScanCase { .name = "quiet with manual standstill",
            .answers = {},
            .colours = { { 6, kGrey } },
            .manualStandstill = true },
        ScanCase { .name = "faults and warnings make red, warnings yellow",
            .answers = { { 1104, 0, 2, 1 }, { 1105, 0, 0, 3 }, { 0, 1, 2, 4 }, { 0, 0, 2, 4 } },
            .colours = { { 4, kRed }, { 5, kYellow }, { 7, kGrey }, { 10, kGrey } },
            .key3 = true,
            .testStepCount = 6 },
        ScanCase { .name = "a disabled key is not counted, so key 10 flags its alarms",
            .answers = { { 1107, 0, 2, 0 }, { 0, 1, 2, 0 } },
            .colours = { { 7, kUntouched }, { 10, kRed } },
            .disabled = { 7 } },
        ScanCase { .name = "as many faults as counted and more warnings: key 10 yellow",
            .answers = { { 1104, 0, 1, 0 }, { 0, 1, 1, 2 } },
            .colours = { { 10, kYellow } } },
        ScanCase { .name = "more faults than counted: key 10 red whatever the warnings",
            .answers = { { 1104, 0, 0, 5 }, { 0, 1, 1, 0 } },
            .colours = { { 4, kYellow }, { 10, kRed } } },
        ScanCase { .name = "1102 and 1106 count whatever the keys",
            .answers = { { 1102, 0, 1, 0 }, { 1106, 0, 0, 1 }, { 0, 1, 1, 1 } },
            .colours = { { 10, kGrey } },
            .disabled = { 4, 5, 7, 8, 9 } },
        ScanCase { .name = "unanswered key keeps its colour",
            .answers = { { 1108, 0, -1, 0 } },
            .colours = { { 8, kUntouched }, { 9, kGrey } } },
        ScanCase { .name = "unanswered key 10 turns grey",
            .answers = { { 0, 1, -1, 0 } },
            .colours = { { 10, kGrey } } },
        ScanCase { .name = "line fault is counted",
            .answers = { { 0, 1, 1, 0 } },
            .colours = { { 10, kGrey } },
            .lineDisplay = true,
            .lineBits = 1 },
        ScanCase { .name = "line warning 4 is counted",
            .answers = { { 0, 1, 0, 1 } },
            .colours = { { 10, kGrey } },
            .lineDisplay = true,
            .lineBits = 4 },
        ScanCase { .name = "line warning 2 is counted",
            .answers = { { 0, 1, 0, 1 } },
            .colours = { { 10, kGrey } },
            .lineDisplay = true,
            .lineBits = 2 },
        ScanCase { .name = "line warning 2 is one: a second warning makes key 10 yellow",
            .answers = { { 0, 1, 0, 2 } },
            .colours = { { 10, kYellow } },
            .lineDisplay = true,
            .lineBits = 2 },
        ScanCase { .name = "line bits 3 count nothing",
            .answers = { { 0, 1, 0, 1 } },
            .colours = { { 10, kYellow } },
            .lineDisplay = true,
            .lineBits = 3 },
        ScanCase { .name = "line bits are ignored without the line display",
            .answers = { { 0, 1, 1, 0 } },
            .colours = { { 10, kRed } },
            .lineDisplay = false,
            .lineBits = 1 },
        ScanCase { .name = "one alarm is enough while the limit is 0",
            .answers = { { 0, 0, 1, 0 } },
            .colours = {},
            .key3 = true,
            .testStepCount = 1 },
        ScanCase { .name = "limit 1: one alarm is not enough",
            .answers = { { 0, 0, 1, 0 } },
            .colours = {},
            .symbolLimitOne = true },
        ScanCase { .name = "limit 1: two alarms are",
            .answers = { { 0, 0, 1, 1 } },
            .colours = {},
            .key3 = true,
            .testStepCount = 2,
            .symbolLimitOne = true },
        ScanCase { .name = "standstill fault from the line does not enable key 6",
            .answers = { { 0, 2, 1, 0 } },
            .colours = { { 6, kGrey } },
            .lineDisplay = true,
            .lineBits = 1,
            .manualStandstill = true },
        ScanCase { .name = "standstill warnings on 1106 make key 6 yellow and enabled",
            .answers = { { 0, 2, 1, 0 }, { 1106, 0, 0, 2 } },
            .colours = { { 6, kYellow } },
            .key6 = true,
            .lineDisplay = true,
            .lineBits = 1,
            .manualStandstill = true },
        ScanCase { .name = "one standstill warning on 1106 makes key 6 yellow and enabled",
            .answers = { { 1106, 0, 0, 1 } },
            .colours = { { 6, kYellow } },
            .key6 = true,
            .manualStandstill = true },
        ScanCase { .name = "standstill fault on 1106 makes key 6 red and leaves it disabled",
            .answers = { { 0, 2, 1, 0 }, { 1106, 0, 1, 0 } },
            .colours = { { 6, kRed } },
            .lineDisplay = true,
            .lineBits = 1,
            .manualStandstill = true },
        ScanCase { .name = "machine standstill fault enables key 6",
            .answers = { { 0, 2, 1, 0 } },
            .colours = { { 6, kGrey } },
            .key6 = true,
            .manualStandstill = true },
        ScanCase { .name = "without manual standstill key 6 is left grey-less and disabled",
            .answers = { { 0, 2, 5, 0 }, { 1106, 0, 0, 3 } },
            .colours = { { 6, kUntouched } } }),
    [](const auto& test) {
        std::string name = test.param.name;
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

using StatusScanRuns = ScreenTest;

TEST_F(StatusScanRuns, DisabledKeyIsNotAsked)
{
    create();
    // Key 7 is left out and stays disabled as created, so its screen must not be queried. The
    // query for 1104 is the control that the scan ran.
    for (int k : { 4, 5, 8, 9 })
        key(k).enabled = true;
    // Marks the position in the call log, so that calls made during start-up are not counted.
    const auto from = now();
    screen->Timer_Timer();
    EXPECT_EQ(calls("ScreenHost.GetScreenAlarmState", "1107", from), 0u);
    EXPECT_EQ(calls("ScreenHost.GetScreenAlarmState", "1104", from), 1u);
}

TEST_F(StatusScanRuns, SecondRunWithTheSameAnswersWritesNoColourButTheEnabledStates)
{
    create();
    for (int k : { 4, 5, 7, 8, 9 })
        key(k).enabled = true;
    world.screenHost().setAlarm(1104, 0, 1, 0);
    screen->Timer_Timer();
    // The first scan has already set the colours. In the second, each colour is compared with the
    // current one and not written again, while the enabled states of keys 3 and 6 are written on
    // each scan.
    const auto from = now();
    screen->Timer_Timer();
    EXPECT_EQ(calls("Fußzeile.KeyColor", {}, from), 0u);
    EXPECT_EQ(calls("Fußzeile.KeyEnabled", "3", from), 1u);
    EXPECT_EQ(calls("Fußzeile.KeyEnabled", "6", from), 1u);
    EXPECT_EQ(key(4).colour, kRed);
}

TEST_F(StatusScanRuns, FailingQueryCountsAsNotAnswered)
{
    create();
    key(4).enabled = key(5).enabled = true;
    key(5).colour = kUntouched;
    world.screenHost().setAlarm(1104, 0, 2, 0);
    world.screenHost().setAlarm(0, 1, 2, 0);
    // Only the query for 1105 fails. The 2 faults of 1104 match the machine total of 2, so key 10
    // has nothing left to flag.
    world.faults().fail("ScreenHost.GetScreenAlarmState", "1105", false);
    screen->Timer_Timer();

    // The counts of 1104 neither colour key 5 nor count twice for key 10.
    EXPECT_EQ(key(5).colour, kUntouched);
    EXPECT_EQ(key(10).colour, kGrey);
    EXPECT_EQ(reportedProcedures(), std::vector<std::string> { "Timer_Timer" });
    EXPECT_EQ(world.platform().reports()[0].number, sim::kSimulatedFailure);
}

TEST_F(StatusScanRuns, FailingStandstillAndTotalQueriesLeaveTheirKeys)
{
    world.variables().set("parameter<.bde_manueller_stillstand>", true);
    create();
    world.screenHost().setAlarm(0, 0, 3, 0);
    // A successful scan comes first, so that there is a step count of 3 and an enabled key 3 for
    // the failing scan to preserve.
    screen->Timer_Timer();
    ASSERT_EQ(state().testStepCount, 3);
    ASSERT_TRUE(key(3).enabled);

    // These answers would clear key 3 and enable key 6 if they got through, so unchanged keys
    // prove that they were not used.
    world.screenHost().setAlarm(0, 0, 0, 0);
    world.screenHost().setAlarm(0, 2, 4, 0);
    key(10).colour = kRed;
    world.faults().fail("ScreenHost.GetScreenAlarmState", "0", false);
    screen->Timer_Timer();
    EXPECT_EQ(state().testStepCount, 3);
    EXPECT_TRUE(key(3).enabled);
    // Key 10 is the exception: without an answer it does not keep its red but turns grey.
    EXPECT_EQ(key(10).colour, kGrey);
    EXPECT_FALSE(key(6).enabled);
    // One report for each of the modes 0, 1 and 2 queried on screen 0; the first scan added none.
    EXPECT_EQ(world.platform().reports().size(), 3u);
}

TEST_F(StatusScanRuns, FailingEnabledStateHandlesTheKeyAsEnabled)
{
    create();
    world.screenHost().setAlarm(1107, 0, 0, 1);
    // Key 7 is disabled as created, but the failing read makes the scan go on as if the condition
    // were true. It queries 1107, and the single warning there gives yellow.
    world.faults().fail("Fußzeile.KeyEnabledState", "7", false);
    screen->Timer_Timer();
    EXPECT_EQ(key(7).colour, kYellow);
    EXPECT_EQ(reportedProcedures(), std::vector<std::string> { "Timer_Timer" });
}

TEST_F(StatusScanRuns, FailingColourReadWritesTheColour)
{
    create();
    key(4).enabled = true;
    // The comparison that normally saves a write cannot be made. The failing condition counts as
    // met, so the colour is written once and the error reported once.
    world.faults().fail("Fußzeile.KeyColorState", "4", false);
    const auto from = now();
    screen->Timer_Timer();
    EXPECT_EQ(calls("Fußzeile.KeyColor", "4", from), 1u);
    EXPECT_EQ(world.platform().reports().size(), 1u);
}

TEST_F(StatusScanRuns, SumBeyondSixteenBitsIsReportedAndKeepsItsValue)
{
    create();
    key(4).enabled = key(5).enabled = true;
    world.screenHost().setAlarm(1104, 0, 32767, 0);
    // The running sum has 16 bits, and 32767 plus 1 does not fit. In a wider sum the count would
    // reach 32768, equal the machine total, and key 10 would turn grey.
    world.screenHost().setAlarm(1105, 0, 1, 0);
    // 32767 counted: one more on the machine is flagged, the overflowing one was not added.
    world.screenHost().setAlarm(0, 1, 32768, 0);
    screen->Timer_Timer();
    EXPECT_EQ(key(10).colour, kRed);
    ASSERT_EQ(world.platform().reports().size(), 1u);
    EXPECT_EQ(world.platform().reports()[0].number, host::err::Overflow);
}

TEST_F(StatusScanRuns, AlarmTotalBeyondSixteenBitsKeepsTheStepCountAndOffersKey3)
{
    create();
    world.screenHost().setAlarm(0, 0, 2, 0);
    screen->Timer_Timer();
    // Together 35000, which is too large for the 16-bit step count, so the 2 of the first scan
    // remains. The comparison with the limit is done in 32 bits and succeeds, hence only one
    // report and an enabled key 3.
    world.screenHost().setAlarm(0, 0, 30000, 5000);
    screen->Timer_Timer();
    EXPECT_EQ(state().testStepCount, 2);
    EXPECT_TRUE(key(3).enabled);
    ASSERT_EQ(world.platform().reports().size(), 1u);
    EXPECT_EQ(world.platform().reports()[0].number, host::err::Overflow);
}

// The total less the limit is 32-bit arithmetic too: below the smallest Long it overflows,
// and the failing condition offers key 3.
TEST_F(StatusScanRuns, AlarmTotalLessTheLimitOverflowingIn32BitsOffersKey3)
{
    create();
    host::PictureRef ignored;
    screen->VWAlarmInfo_GetAlarmSymbol("H.bmp", ignored); // the limit becomes 1
    ASSERT_EQ(state().alarmSymbolLimit, 1);
    // Remembers the count so far, so that a report from the symbol request cannot disturb the
    // check below.
    const auto reportsBefore = world.platform().reports().size();
    // Adding 0 warnings still fits, but taking away the limit of 1 does not. With a limit of 0 the
    // condition would not overflow.
    world.screenHost().setAlarm(0, 0, std::numeric_limits<int32_t>::min(), 0);
    screen->Timer_Timer();
    EXPECT_TRUE(key(3).enabled);
    EXPECT_EQ(state().testStepCount, 0);
    // The condition's overflow, then the assignment's own.
    ASSERT_EQ(world.platform().reports().size() - reportsBefore, 2u);
    EXPECT_EQ(world.platform().reports()[reportsBefore].number, host::err::Overflow);
    EXPECT_EQ(world.platform().reports()[reportsBefore + 1].number, host::err::Overflow);
}

TEST_F(StatusScanRuns, UnreadableLineBitsAreReportedAndAddNothing)
{
    world.variables().set("parameter<.liniendisplay>", true);
    create();
    // Removed only after create(), so the read fails during the scan. Nothing is then counted for
    // the line, and the one machine fault exceeds the count of 0 and turns key 10 red.
    world.variables().unset("Ch-1.int_linie<.li_a_bits>");
    world.screenHost().setAlarm(0, 1, 1, 0);
    screen->Timer_Timer();
    EXPECT_EQ(key(10).colour, kRed);
    EXPECT_EQ(reportedProcedures(), std::vector<std::string> { "Timer_Timer" });
}

}

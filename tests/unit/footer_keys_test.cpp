/*
 * Presses the footer keys by calling the screen's handlers directly and checks the variables
 * written, the screens selected and the course of the test mode. The fixture creates the screen
 * before each test, and its helpers feed in alarms and the number of test steps. Key 3 carries the
 * test through its steps, so most tests set the step count before pressing it. Some tests make
 * host calls fail, to show that the rest of the handler still runs.
 */
#include "screen_fixture.h"

namespace {

class FooterKeys : public ScreenTest {
protected:
    FooterKeys() { create(); }
    void press(int16_t k) { screen->Fußzeile_TasteClick(k); }
    void highAlarm(int16_t number, int16_t machine) { screen->Header_Highalarm(number, machine); }
    // The count reaches the screen only through a scan, hence the timer call. A failing ASSERT
    // here leaves this helper, not the test that called it.
    void stepCount(int n)
    {
        world.screenHost().setAlarm(0, 0, n, 0);
        screen->Timer_Timer();
        ASSERT_EQ(state().testStepCount, n);
    }
};

TEST_F(FooterKeys, HelpWritesTheHighestAlarmAndSelects1101)
{
    press(1);
    EXPECT_EQ(world.variables().value("Ch-1.intern<.hilfe_fehler>"), host::Variant(int16_t(0)));
    EXPECT_EQ(world.variables().value("Ch-1.intern<.aktuelle_maschine>"), host::Variant(int16_t(0)));
    highAlarm(17, 2);
    press(1);
    EXPECT_EQ(world.variables().value("Ch-1.intern<.hilfe_fehler>"), host::Variant(int16_t(17)));
    EXPECT_EQ(world.variables().value("Ch-1.intern<.aktuelle_maschine>"), host::Variant(int16_t(2)));
    highAlarm(5, 1);
    press(1);
    EXPECT_EQ(world.variables().value("Ch-1.intern<.hilfe_fehler>"), host::Variant(int16_t(5)));
    EXPECT_EQ(world.variables().value("Ch-1.intern<.aktuelle_maschine>"), host::Variant(int16_t(1)));
    EXPECT_EQ(world.screenHost().selectedScreens(), (std::vector<int32_t> { 1101, 1101, 1101 }));
}

TEST_F(FooterKeys, FailingHelpWritesDoNotPreventTheScreenChange)
{
    world.faults().fail("HmiVariables.WriteVariable", std::nullopt, false);
    press(1);
    EXPECT_EQ(world.screenHost().selectedScreens(), std::vector<int32_t> { 1101 });
    // One report for each of the two failed writes, while the screen change still goes through.
    EXPECT_EQ(
        reportedProcedures(), (std::vector<std::string> { "Fußzeile_TasteClick", "Fußzeile_TasteClick" }));
}

TEST_F(FooterKeys, AlarmsKeyNamesThePictureOnlyDuringTheTest)
{
    press(2);
    EXPECT_EQ(world.variables().value("Ch-1.intern<.bildname>"), host::Variant(""));
    press(3);
    press(2);
    EXPECT_EQ(world.variables().value("Ch-1.intern<.bildname>"), host::Variant("Q84_Bobbin"));
    EXPECT_EQ(world.screenHost().selectedScreens(), (std::vector<int32_t> { 1102, 1102 }));
}

TEST_F(FooterKeys, FailingScreenChangeIsReported)
{
    world.faults().fail("ScreenHost.SelectScreen", "1102", false);
    press(2);
    EXPECT_EQ(reportedProcedures(), std::vector<std::string> { "Fußzeile_TasteClick" });
}

TEST_F(FooterKeys, TestModeRunsThroughItsSteps)
{
    stepCount(3);
    auto& header = site->header().state();
    auto& alarmInfo = site->alarmInfo().state();

    press(3);
    EXPECT_TRUE(state().testMode);
    EXPECT_EQ(state().testStep, 1);
    EXPECT_TRUE(header.testMode);
    EXPECT_TRUE(alarmInfo.testMode);
    EXPECT_EQ(alarmInfo.nextTestSteps, 0);

    // The first press only started the test at step 1, so reaching step 3 takes two more presses
    // and two NextTestStep calls. Header.TestMode is set again on each of the three.
    press(3);
    press(3);
    EXPECT_EQ(state().testStep, 3);
    EXPECT_EQ(alarmInfo.nextTestSteps, 2);
    EXPECT_EQ(calls("Header.TestMode", "True"), 3u);

    press(3);
    EXPECT_FALSE(state().testMode);
    EXPECT_FALSE(header.testMode);
    EXPECT_FALSE(alarmInfo.testMode);
    // Ending the test leaves the step where it was; the next start sets it back to 1.
    EXPECT_EQ(state().testStep, 3);
    EXPECT_EQ(alarmInfo.nextTestSteps, 2);
}

TEST_F(FooterKeys, LoweredStepCountEndsTheTestWithTheNextPress)
{
    stepCount(3);
    press(3);
    // The press compares with the current count: step 1 is already past 0, so the test ends
    // without another step.
    stepCount(0);
    press(3);
    EXPECT_FALSE(state().testMode);
    EXPECT_EQ(site->alarmInfo().state().nextTestSteps, 0);
}

TEST_F(FooterKeys, TestRestartsAtStepOneAfterTheAlarmInfoEndedIt)
{
    stepCount(3);
    press(3);
    press(3);
    screen->VWAlarmInfo_EndOfTestMode();
    EXPECT_FALSE(state().testMode);
    EXPECT_EQ(state().testStep, 2);
    // The step is still 2 here, but with the test mode off the press starts over instead of going
    // on to 3.
    press(3);
    EXPECT_TRUE(state().testMode);
    EXPECT_EQ(state().testStep, 1);
}

TEST_F(FooterKeys, RefusingControlsDoNotStopTheScreensOwnState)
{
    stepCount(2);
    world.faults().fail("Header.TestMode", std::nullopt, false);
    world.faults().fail("VWAlarmInfo.NextTestStep", std::nullopt, false);
    press(3);
    EXPECT_TRUE(state().testMode);
    EXPECT_TRUE(site->alarmInfo().state().testMode);
    press(3);
    EXPECT_EQ(state().testStep, 2);
    press(3);
    EXPECT_FALSE(state().testMode);
    EXPECT_FALSE(site->alarmInfo().state().testMode);
    // Header.TestMode fails on each of the three presses and NextTestStep on the second, which
    // makes four.
    EXPECT_EQ(world.platform().reports().size(), 4u);
}

TEST_F(FooterKeys, OtherKeysDoNothing)
{
    const auto from = now();
    for (int16_t k = 4; k <= 11; ++k)
        press(k);
    press(0);
    press(-1);
    EXPECT_EQ(now(), from);
    EXPECT_FALSE(state().testMode);
}

}

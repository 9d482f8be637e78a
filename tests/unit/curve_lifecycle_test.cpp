/*
 * Checks the curve caption and the screen's life from resize and paint to termination. Curve
 * creates its screen in the constructor; the other fixtures leave create() to the test, because
 * some must set the panel variable first. The later tests follow the error reporter: the first
 * report brings it into being, screens of one component share it, and UserControl_Terminate stops
 * the timer and then closes it. Armed faults show which steps still run after a failure.
 */
#include "case_name.h"
#include "screen_fixture.h"

#include <ostream>

namespace {

class Curve : public ScreenTest {
protected:
    Curve() { create(); }
    // Only the first argument matters here; the same empty Variant fills the other four.
    void change(host::Variant value)
    {
        host::Variant none;
        screen->KurvenEmpfang_Change(value, none, none, none, none);
    }
    const std::string& caption() { return site->label().state().caption; }
};

TEST_F(Curve, CaptionFollowsEveryChange)
{
    change(125);
    EXPECT_EQ(caption(), "125");
    change(int16_t(7));
    EXPECT_EQ(caption(), "7");
    change(2.5);
    EXPECT_EQ(caption(), "2.5");
    // An empty Variant clears the caption, whereas a null one is an error and leaves it alone, as
    // the next test shows.
    change(host::Variant());
    EXPECT_EQ(caption(), "");
    // Marks the start of the count, so that the four caption changes above are left out. Two equal
    // values must give two writes: the handler does not skip an unchanged text.
    const auto from = now();
    change("x");
    change("x");
    EXPECT_EQ(calls("Kurve.Caption", {}, from), 2u);
}

TEST_F(Curve, NullIsReportedAndKeepsTheCaption)
{
    change(42);
    change(host::Variant::null());
    EXPECT_EQ(caption(), "42");
    ASSERT_EQ(world.platform().reports().size(), 1u);
    EXPECT_EQ(world.platform().reports()[0].procedure, "KurvenEmpfang_Change");
    EXPECT_EQ(world.platform().reports()[0].number, host::err::InvalidUseOfNull);
}

// One panel value with the surface size expected for it. In these rows the width is fifteen times
// the panel, for example 800 * 15 = 12000.
struct ResizeCase {
    int16_t panel;
    float height, width;
};

void PrintTo(const ResizeCase& row, std::ostream* out)
{
    *out << "panel " << row.panel;
}

class Resize : public ScreenTest, public ::testing::WithParamInterface<ResizeCase> { };

TEST_P(Resize, PutsTheScreenSizeBack)
{
    world.variables().set("parameter<.aufloesung>", GetParam().panel);
    create();
    auto& surface = site->surface().state();
    // Neither value is an expected size in any row, so a dimension the handler failed to set would
    // show.
    surface.height = 20000;
    surface.width = 30000;
    screen->UserControl_Resize();
    EXPECT_EQ(surface.height, GetParam().height);
    EXPECT_EQ(surface.width, GetParam().width);
    // A second resize must give the same height again, not scale the one already set.
    screen->UserControl_Resize();
    EXPECT_EQ(surface.height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Panels, Resize,
    ::testing::Values(ResizeCase { 800, 9000, 12000 }, ResizeCase { 1024, 11520, 15360 },
        ResizeCase { 1280, 15360, 19200 }),
    printedName);

using Lifecycle = ScreenTest;

TEST_F(Lifecycle, FailingHeightStillSetsTheWidth)
{
    world.variables().set("parameter<.aufloesung>", int16_t(1024));
    create();
    world.faults().fail("UserControl.Height", std::nullopt, false);
    // The 1 makes sure that the 15360 below was written by the handler after the height had
    // failed.
    site->surface().state().width = 1;
    screen->UserControl_Resize();
    EXPECT_EQ(site->surface().state().width, 15360);
    EXPECT_EQ(reportedProcedures(), std::vector<std::string> { "UserControl_Resize" });
}

TEST_F(Lifecycle, EachPaintDrawsOnceWithTheCurrentDeviceContext)
{
    create();
    screen->UserControl_Paint();
    screen->UserControl_Paint();
    // A reference to the live list, so the size check after the failing paint sees any draw added
    // since.
    const auto& draws = site->alarmInfo().state().draws;
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_NE(draws[0], draws[1]);
    EXPECT_EQ(draws[1], site->surface().state().lastDeviceContext);

    world.faults().fail("UserControl.hDC", std::nullopt, true);
    screen->UserControl_Paint();
    // Without a device context nothing is drawn: the count stays at two and the failure is
    // reported.
    EXPECT_EQ(draws.size(), 2u);
    EXPECT_EQ(reportedProcedures(), std::vector<std::string> { "UserControl_Paint" });
}

TEST_F(Lifecycle, TerminateWithoutReportsCreatesNoReporter)
{
    create();
    screen->UserControl_Show();
    world.platform().messages(); // the missing background is a message, not a report
    ASSERT_TRUE(world.platform().reports().empty());
    screen->UserControl_Terminate();
    EXPECT_FALSE(site->timer().state().enabled);
    EXPECT_EQ(world.platform().reportersCreated(), 0);
    EXPECT_EQ(world.platform().closeCalls(), 0u);
}

TEST_F(Lifecycle, TerminateAfterReportsClosesTheSharedReporter)
{
    create();
    auto& first = *screen;
    auto& firstSite = *site;
    // A second screen on the same component, built by hand because the fixture holds only one. It
    // shares the component's reporter and report count with the first.
    shell_sim::ScreenAssembly secondAssembly { world, component };
    auto& second = secondAssembly.screen();
    second.UserControl_Initialize();

    host::Variant null = host::Variant::null(), none;
    first.KurvenEmpfang_Change(null, none, none, none, none);
    second.KurvenEmpfang_Change(null, none, none, none, none);
    ASSERT_EQ(world.platform().reports().size(), 2u);
    EXPECT_EQ(world.platform().reports()[1].reporter, world.platform().reports()[0].reporter);

    // Ending one screen closes the reporter for both and resets the count. The surviving screen's
    // next report therefore counts as a first call and gets a new reporter.
    first.UserControl_Terminate();
    EXPECT_FALSE(firstSite.timer().state().enabled);
    EXPECT_EQ(world.platform().closeCalls(), 1u);
    EXPECT_EQ(component.reportCount(), 0);
    EXPECT_FALSE(component.hasErrorReporter());

    second.KurvenEmpfang_Change(null, none, none, none, none);
    EXPECT_TRUE(world.platform().reports()[2].firstCall);
    EXPECT_NE(world.platform().reports()[2].reporter, world.platform().reports()[0].reporter);
}

TEST_F(Lifecycle, FailingTimerStopIsReportedAndThenClosed)
{
    create();
    world.faults().fail("Timer.Enabled", std::nullopt, false);
    screen->UserControl_Terminate();
    EXPECT_EQ(reportedProcedures(), std::vector<std::string> { "UserControl_Terminate" });
    // The failed timer stop is itself the report that creates a reporter, so closing has to come
    // after it; otherwise that reporter would stay open.
    EXPECT_EQ(world.platform().closeCalls(), 1u);
    EXPECT_EQ(component.reportCount(), 0);
}

// A first report whose ErrMessage failed counts for nothing: there is no reporter to close.
TEST_F(Lifecycle, FirstReportThatFailedLeavesNothingToClose)
{
    create();
    host::Variant null = host::Variant::null(), none;
    world.faults().fail("ErrorReporter.ErrMessage", std::nullopt, true);
    // When reporting itself fails, the error leaves the handler and reaches the caller.
    EXPECT_THROW(screen->KurvenEmpfang_Change(null, none, none, none, none), host::RuntimeError);
    EXPECT_EQ(component.reportCount(), 0);
    screen->UserControl_Terminate();
    EXPECT_EQ(calls("ErrorReporter.CloseMe"), 0u);
}

TEST_F(Lifecycle, FailingCloseIsNeitherReportedNorRetried)
{
    create();
    host::Variant null = host::Variant::null(), none;
    screen->KurvenEmpfang_Change(null, none, none, none, none);
    world.faults().fail("ErrorReporter.CloseMe", std::nullopt, false);
    screen->UserControl_Terminate();
    // Still the one report from the null value: a failing close adds none. The count returns to 0
    // all the same, so the component does not go on counting for a reporter it tried to close.
    EXPECT_EQ(world.platform().reports().size(), 1u);
    EXPECT_EQ(calls("ErrorReporter.CloseMe"), 1u);
    EXPECT_EQ(component.reportCount(), 0);
}

}

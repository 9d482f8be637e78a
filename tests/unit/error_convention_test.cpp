/*
 * Checks what a guarded procedure does when one of its statements or conditions throws. Each test
 * wraps lambdas in a Procedure on the fixture's component, lets one throw a RuntimeError, and then
 * reads what the simulated platform recorded. The component keeps the reporter and the report
 * count between failures, and closing the reporter makes both start again. Some tests also make
 * the reporter's own calls fail.
 */
#include <bobbin/sim/temp_folder.h>
#include <bobbin/sim/world.h>
#include <bobbin/support/component.h>
#include <bobbin/support/procedure.h>

#include <gtest/gtest.h>

namespace {

using host::RuntimeError;

struct ErrorConvention : ::testing::Test {
    // The order matters: the world needs the folder's path and the component needs the world.
    // Destruction runs backwards, so the component goes while the world still exists.
    sim::TempFolder folder;
    sim::World world { folder.path() };
    support::Component component { world.variables(), world.screenHost(), world.platform() };
};

TEST_F(ErrorConvention, FailingStatementIsReportedAndTheNextOneRuns)
{
    support::Procedure proc { component, "UserControl_Show" };
    std::vector<int> ran;
    proc.run([&] { ran.push_back(1); });
    proc.run([&] {
        throw RuntimeError(53, "File not found", "Some.Component");
        // Unreachable on purpose: a 2 in the list would mean that the throw had not ended its
        // statement.
        ran.push_back(2);
    });
    proc.run([&] { ran.push_back(3); });

    EXPECT_EQ(ran, (std::vector<int> { 1, 3 }));
    ASSERT_EQ(world.platform().reports().size(), 1u);
    const auto& report = world.platform().reports().front();
    EXPECT_EQ(report.number, 53);
    EXPECT_EQ(report.description, "File not found");
    EXPECT_EQ(report.source, "Some.Component");
    EXPECT_EQ(report.procedure, "UserControl_Show");
    EXPECT_TRUE(report.firstCall);
}

TEST_F(ErrorConvention, FailingConditionTakesTheTrueBranch)
{
    support::Procedure proc { component, "Timer_Timer" };
    EXPECT_TRUE(proc.test([]() -> bool { throw host::ownError(host::err::TypeMismatch); }));
    // A condition that is simply false stays false and adds no report, so the count below is 1.
    EXPECT_FALSE(proc.test([] { return false; }));
    ASSERT_EQ(world.platform().reports().size(), 1u);
    EXPECT_EQ(world.platform().reports()[0].number, host::err::TypeMismatch);
    EXPECT_EQ(world.platform().reports()[0].source, "XQ84_Bobbin");
}

TEST_F(ErrorConvention, FailureInsideTheReportingPropagates)
{
    // The call that delivers the report now fails, so the error leaves run() and the count stays
    // at 0.
    world.faults().fail("ErrorReporter.ErrMessage", std::nullopt, false);
    support::Procedure proc { component, "Timer_Timer" };
    EXPECT_THROW(proc.run([] { throw host::ownError(host::err::Overflow); }), RuntimeError);
    EXPECT_EQ(component.reportCount(), 0);
}

TEST_F(ErrorConvention, ReporterIsCreatedOnceUntilClosed)
{
    support::Procedure proc { component, "P" };
    auto fail = [] { throw host::ownError(host::err::Overflow); };
    proc.run(fail);
    proc.run(fail);
    component.closeErrorReporter();
    proc.run(fail);

    // Three failures, two reporters: the first two share one, and the third gets a new one after
    // the close, so the count ends at 1.
    ASSERT_EQ(world.platform().reports().size(), 3u);
    EXPECT_TRUE(world.platform().reports()[0].firstCall);
    EXPECT_FALSE(world.platform().reports()[1].firstCall);
    EXPECT_EQ(world.platform().reports()[1].reporter, world.platform().reports()[0].reporter);
    EXPECT_TRUE(world.platform().reports()[2].firstCall);
    EXPECT_NE(world.platform().reports()[2].reporter, world.platform().reports()[0].reporter);
    EXPECT_EQ(world.platform().closeCalls(), 1u);
    EXPECT_EQ(component.reportCount(), 1);
}

TEST_F(ErrorConvention, FailingCloseIsSwallowedAndTheCountStartsAfresh)
{
    support::Procedure proc { component, "P" };
    proc.run([] { throw host::ownError(host::err::Overflow); });
    world.faults().fail("ErrorReporter.CloseMe", std::nullopt, false);
    EXPECT_NO_THROW(component.closeErrorReporter());
    EXPECT_EQ(component.reportCount(), 0);
    EXPECT_FALSE(component.hasErrorReporter());
    EXPECT_EQ(world.platform().reports().size(), 1u);
}

// A fault that lasts for months: past the count's ceiling every report still goes out and
// nothing is raised.
TEST_F(ErrorConvention, ReportCountStaysAtItsCeiling)
{
    support::Procedure proc { component, "Timer_Timer" };
    // Three more than 32767: the last three failures leave the count alone but still add reports.
    constexpr int kReports = 32770;
    for (int i = 0; i < kReports; ++i)
        ASSERT_NO_THROW(proc.run([] { throw host::ownError(host::err::Overflow); })) << "report " << i + 1;
    EXPECT_EQ(component.reportCount(), 32767);
    ASSERT_EQ(world.platform().reports().size(), std::size_t { kReports });
    EXPECT_FALSE(world.platform().reports().back().firstCall);
    EXPECT_EQ(world.platform().reportersCreated(), 1);
}

}

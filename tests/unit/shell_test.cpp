/*
 * Raises events at a shell running on the simulated container and reads the outcome from the
 * world's trace, the simulated controls and the shell's own records of escapes and instances. The
 * fixture creates one instance; the tests then send it events, write variables behind its back or
 * inject faults. They pin down when a variable's change is delivered, what becomes of an exception
 * that leaves a handler, what answering events hand back, and who keeps an instance alive.
 * Terminate ends an instance for the shell, while a holder outside may still read it.
 */
#include <bobbin/shell/shell.h>
#include <bobbin/shell_sim/sim_container.h>
#include <bobbin/sim/temp_folder.h>
#include <bobbin/sim/world.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using shell::Event;

// The members are built in the order they stand, each from earlier ones, so they must not be
// reordered. `held` shares ownership of the instance, which keeps `screen` usable after a
// terminate; once `held` is reset that reference lasts only as long as another owner does.
struct ShellEvents : ::testing::Test {
    sim::TempFolder folder;
    sim::World world { folder.path() };
    shell_sim::SimShell simulated { world };
    shell::Shell& shell { simulated.shell() };
    std::shared_ptr<shell::Shell::Instance> held { shell.create("bobbin") };
    shell::Shell::Instance& screen { *held };
    sim::Site& site { shell_sim::site(screen) };

    // The index of the first trace line that equals `line`.
    std::optional<std::size_t> lineAt(const std::string& line) const
    {
        // Whole lines are compared, arguments and answers included, so callers spell them exactly
        // as the trace does.
        auto lines = world.trace().lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == line)
                return i;
        }
        return std::nullopt;
    }
};

// A handler is not interrupted by the change its own write causes: the shell holds the change back
// until the handler has ended.
TEST_F(ShellEvents, ChangeOfTheBoundVariableWaitsForTheRunningHandler)
{
    // Follow a variable that key 1 writes before it selects a screen.
    site.varServer().state().variableName = "Ch-1.intern<.hilfe_fehler>";
    shell.raise(screen, Event::TasteClick, { .key = 1 });

    auto change = lineAt(">> KurvenEmpfang.Change(0)");
    auto select = lineAt("ScreenHost.SelectScreen(1101)");
    ASSERT_TRUE(change && select);
    // The write comes before SelectScreen in the handler, so a change traced after SelectScreen
    // was held back rather than raised in the middle.
    EXPECT_GT(*change, *select);
    EXPECT_EQ(site.label().state().caption, "0");

    // A write from outside, with no handler running, raises it at once.
    world.variables().set("Ch-1.intern<.hilfe_fehler>", 7);
    // The caption is the last call in the trace as soon as set() returns, so the change was
    // handled within the write.
    EXPECT_EQ(world.trace().calls().back().member, "Kurve.Caption");
    EXPECT_EQ(site.label().state().caption, "7");
}

TEST_F(ShellEvents, TickRunsTheScanOnlyWhileTheTimerIsEnabled)
{
    shell.raise(screen, Event::Tick);
    EXPECT_EQ(world.trace().count("Timer.Timer"), 0u);
    site.timer().state().enabled = true;
    shell.raise(screen, Event::Tick);
    EXPECT_EQ(world.trace().count("Timer.Timer"), 1u);
    // Reads of the footer keys' state show that the scan itself ran, not just the timer event.
    EXPECT_GT(world.trace().count("Fußzeile.KeyEnabledState"), 0u);
}

TEST_F(ShellEvents, EscapingFailureIsContainedAndEndsOnlyItsHandler)
{
    // Two faults are needed: the first sends the handler into its error report, and the second
    // makes that report fail too, so that an exception leaves the handler.
    world.faults().fail("Fußzeile.KeyEnabled", "1", true);
    world.faults().fail("ErrorReporter.ErrMessage");
    auto from = world.trace().calls().size();
    shell.raise(screen, Event::EreignisVorhanden);

    ASSERT_EQ(shell.escapes().size(), 1u);
    EXPECT_EQ(shell.escapes()[0].event, "Header.EreignisVorhanden");
    EXPECT_EQ(shell.escapes()[0].what, "Simulated failure of ErrorReporter.ErrMessage");
    // Key 2 would come after key 1, so no call for it means the handler ended where the failure
    // escaped.
    EXPECT_EQ(world.trace().count("Fußzeile.KeyEnabled", "2", from), 0u);
    EXPECT_FALSE(shell.handlerRunning());

    // With the reporter working again the handler runs on to key 2, and the count of escapes stays
    // at one.
    world.faults().heal("ErrorReporter.ErrMessage");
    shell.raise(screen, Event::EreignisVorhanden);
    EXPECT_EQ(shell.escapes().size(), 1u);
    EXPECT_TRUE(site.footer().key(2).enabled);
}

// The simulated container, but its answer to Header.EreignisVorhanden throws what is no
// std::exception.
struct ThrowingAnswers final : shell::Container {
    // Not owned: the simulated container has to outlive this wrapper and the shell built on it.
    shell_sim::SimContainer& inner;

    explicit ThrowingAnswers(shell_sim::SimContainer& container)
        : inner(container)
    {
    }
    host::HmiVariables& variables() override { return inner.variables(); }
    host::ScreenHost& screenHost() override { return inner.screenHost(); }
    host::Platform& platform() override { return inner.platform(); }
    std::unique_ptr<shell::InstanceSite> newSite() override { return inner.newSite(); }
    host::Subscription watchVariables(WriteListener written) override
    {
        return inner.watchVariables(std::move(written));
    }
    void eventAnswered(std::size_t, Event event, const shell::EventArgs&) override
    {
        // An int matches no handler for std::exception, so the shell needs a catch for everything
        // else.
        if (event == Event::EreignisVorhanden)
            throw 42;
    }
};

TEST_F(ShellEvents, AnythingThrownIsContainedAsAnUnknownException)
{
    // This shell shares the simulated container with the fixture's one but records its own
    // escapes, hence exactly one below.
    ThrowingAnswers container { simulated.container() };
    shell::Shell throwing { container };
    auto instance = throwing.create("thrown");
    throwing.raise(*instance, Event::EreignisVorhanden);

    ASSERT_EQ(throwing.escapes().size(), 1u);
    EXPECT_EQ(throwing.escapes()[0].event, "Header.EreignisVorhanden");
    EXPECT_EQ(throwing.escapes()[0].what, "unknown exception");
    EXPECT_FALSE(throwing.handlerRunning());
}

TEST_F(ShellEvents, AnsweringEventsGiveBackWhatTheHandlerLeft)
{
    // The picture has to be in the folder before the event asks for it by name.
    world.screenHost().folder().writePicture("Sym5H.bmp", 4, 3);
    auto symbol = shell.raise(screen, Event::GetAlarmSymbol, { .symbolName = "Sym5H.bmp" }).symbol;
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->width, 4);
    EXPECT_TRUE(lineAt(">> VWAlarmInfo.GetAlarmSymbol(\"Sym5H.bmp\") -> Picture 4x3"));

    auto parent = shell.raise(screen, Event::GetParentInfo, { .handle = 0 });
    EXPECT_EQ(parent.handle, 1001);
    EXPECT_EQ(parent.parentText, "Q84_Bobbin");
    EXPECT_TRUE(lineAt(">> VWAlarmInfo.GetParentInfo(0, \"\") -> 1001 \"Q84_Bobbin\""));

    // The handle in the answer differs by instance: 1001 for the first, 1002 for the second.
    auto second = shell.create();
    EXPECT_EQ(shell_sim::site(*second).instanceNumber(), 2);
    EXPECT_EQ(shell.raise(*second, Event::GetParentInfo).handle, 1002);
}

TEST_F(ShellEvents, TerminatedInstanceTakesNoFurtherEvents)
{
    shell.raise(screen, Event::Terminate);
    EXPECT_TRUE(screen.terminated());
    // Counted after the terminate, so that calls made by the terminate itself do not matter.
    auto calls = world.trace().calls().size();
    shell.raise(screen, Event::Show);
    shell.raise(screen, Event::TasteClick, { .key = 1 });
    shell.raise(screen, Event::Scan);
    shell.raise(screen, Event::Paint);
    world.variables().set("anything", 1);
    EXPECT_EQ(world.trace().calls().size(), calls);
}

}

namespace {

TEST_F(ShellEvents, TerminatedInstanceIsLetGoButItsIdStaysKnown)
{
    // Only a weak pointer is kept; the shared one from create() is gone at the end of the
    // statement, which leaves the shell as the owner.
    std::weak_ptr<shell::Shell::Instance> second = shell.create("second");
    shell_sim::site(*second.lock()).varServer().state().variableName = "followed";
    site.varServer().state().variableName = "followed";
    EXPECT_EQ(shell.liveCount(), 2u);

    // Nobody but the shell holds the second one: its terminate is its end.
    shell.raise(*second.lock(), Event::Terminate);
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(shell.liveCount(), 1u);
    EXPECT_EQ(shell.find("second"), nullptr);
    // An id outlives its instance: find() no longer returns it, but known() still tells it from
    // one that was never used.
    EXPECT_TRUE(shell.known("second"));
    EXPECT_FALSE(shell.known("third"));

    // A write reaches the live follower only.
    auto from = world.trace().calls().size();
    world.variables().set("followed", 5);
    EXPECT_EQ(world.trace().count("KurvenEmpfang.Change", std::nullopt, from), 1u);
    EXPECT_EQ(site.label().state().caption, "5");

    // Whoever holds a terminated instance can still read it; the shell has let it go.
    shell.raise(screen, Event::Terminate);
    EXPECT_EQ(shell.liveCount(), 0u);
    EXPECT_EQ(shell.find("bobbin"), nullptr);
    EXPECT_TRUE(screen.terminated());
    EXPECT_FALSE(site.timer().state().enabled);
}

// Panel switches: each one ends the instance on show and creates the next; none is kept.
TEST_F(ShellEvents, InstancesSwitchedOneAfterAnotherDoNotPileUp)
{
    // Dropping `held` leaves the first instance to the shell alone, so its terminate can destroy
    // it.
    std::weak_ptr<shell::Shell::Instance> first = held;
    held.reset();
    for (int i = 0; i < 20; ++i) {
        auto next = shell.create("panel-" + std::to_string(i));
        shell.raise(*next, Event::Show);
        // The predecessor is ended after the new one is shown: "bobbin" in round 0, "panel-2" in
        // round 3. After the last round just "panel-19" is alive.
        if (auto shown = shell.find(i == 0 ? "bobbin" : "panel-" + std::to_string(i - 1)))
            shell.raise(*shown, Event::Terminate);
    }
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(shell.liveCount(), 1u);
    EXPECT_TRUE(shell.known("panel-3"));
}

}

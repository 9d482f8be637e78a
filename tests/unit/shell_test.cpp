#include "shell/shell.h"
#include "sim/temp_folder.h"
#include "sim/world.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using shell::Event;

struct ShellEvents : ::testing::Test {
    sim::TempFolder folder;
    sim::World world { folder.path() };
    shell::Shell shell { world };
    shell::Shell::Instance& screen { shell.create("bobbin") };

    // The index of the first trace line that equals `line`.
    std::optional<std::size_t> lineAt(const std::string& line) const
    {
        auto lines = world.trace().lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == line)
                return i;
        }
        return std::nullopt;
    }
};

TEST_F(ShellEvents, ChangeOfTheBoundVariableWaitsForTheRunningHandler)
{
    // Follow a variable that key 1 writes before it selects a screen.
    screen.varServer().state().variableName = "Ch-1.intern<.hilfe_fehler>";
    shell.raise(screen, Event::TasteClick, { .key = 1 });

    auto change = lineAt(">> KurvenEmpfang.Change(0)");
    auto select = lineAt("ScreenHost.SelectScreen(1101)");
    ASSERT_TRUE(change && select);
    EXPECT_GT(*change, *select);
    EXPECT_EQ(screen.label().state().caption, "0");

    // A write from outside, with no handler running, raises it at once.
    world.variables().set("Ch-1.intern<.hilfe_fehler>", 7);
    EXPECT_EQ(world.trace().calls().back().member, "Kurve.Caption");
    EXPECT_EQ(screen.label().state().caption, "7");
}

TEST_F(ShellEvents, TickRunsTheScanOnlyWhileTheTimerIsEnabled)
{
    shell.raise(screen, Event::Tick);
    EXPECT_EQ(world.trace().count("Timer.Timer"), 0u);
    screen.timer().state().enabled = true;
    shell.raise(screen, Event::Tick);
    EXPECT_EQ(world.trace().count("Timer.Timer"), 1u);
    EXPECT_GT(world.trace().count("Fußzeile.KeyEnabledState"), 0u);
}

TEST_F(ShellEvents, EscapingFailureIsContainedAndEndsOnlyItsHandler)
{
    world.faults().fail("Fußzeile.KeyEnabled", "1", true);
    world.faults().fail("ErrorReporter.ErrMessage");
    auto from = world.trace().calls().size();
    shell.raise(screen, Event::EreignisVorhanden);

    ASSERT_EQ(shell.escapes().size(), 1u);
    EXPECT_EQ(shell.escapes()[0].event, "Header.EreignisVorhanden");
    EXPECT_EQ(shell.escapes()[0].what, "Simulated failure of ErrorReporter.ErrMessage");
    EXPECT_EQ(world.trace().count("Fußzeile.KeyEnabled", "2", from), 0u);
    EXPECT_FALSE(shell.handlerRunning());

    world.faults().heal("ErrorReporter.ErrMessage");
    shell.raise(screen, Event::EreignisVorhanden);
    EXPECT_EQ(shell.escapes().size(), 1u);
    EXPECT_TRUE(screen.footer().key(2).enabled);
}

TEST_F(ShellEvents, AnsweringEventsGiveBackWhatTheHandlerLeft)
{
    world.screenHost().folder().writePicture("Sym5H.bmp", 4, 3);
    auto symbol = shell.raise(screen, Event::GetAlarmSymbol, { .symbolName = "Sym5H.bmp" }).symbol;
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->width, 4);
    EXPECT_TRUE(lineAt(">> VWAlarmInfo.GetAlarmSymbol(\"Sym5H.bmp\") -> Picture 4x3"));

    auto parent = shell.raise(screen, Event::GetParentInfo, { .handle = 0 });
    EXPECT_EQ(parent.handle, 1001);
    EXPECT_EQ(parent.parentText, "Q84_Bobbin");
    EXPECT_TRUE(lineAt(">> VWAlarmInfo.GetParentInfo(0, \"\") -> 1001 \"Q84_Bobbin\""));

    auto& second = shell.create();
    EXPECT_EQ(second.number(), 2);
    EXPECT_EQ(shell.raise(second, Event::GetParentInfo).handle, 1002);
}

TEST_F(ShellEvents, TerminatedInstanceTakesNoFurtherEvents)
{
    shell.raise(screen, Event::Terminate);
    EXPECT_TRUE(screen.terminated());
    auto calls = world.trace().calls().size();
    shell.raise(screen, Event::Show);
    shell.raise(screen, Event::TasteClick, { .key = 1 });
    shell.raise(screen, Event::Scan);
    shell.raise(screen, Event::Paint);
    world.variables().set("anything", 1);
    EXPECT_EQ(world.trace().calls().size(), calls);
}

}

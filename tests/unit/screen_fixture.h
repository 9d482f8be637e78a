#pragma once

// One screen instance on the simulated runtime, created the way the shell creates it, with
// a world set up like a working line: the start values and the INI file in place.

#include <bobbin/shell_sim/screen_assembly.h>
#include <bobbin/sim/start_values.h>
#include <bobbin/sim/temp_folder.h>
#include <bobbin/sim/world.h>
#include <bobbin/support/component.h>

#include <gtest/gtest.h>

#include <optional>

class ScreenTest : public ::testing::Test {
protected:
    static constexpr const char* kIni = "Q84_Bobbin\\Q84_Bobbin.ini";

    ScreenTest()
    {
        sim::setStartValues(world);
        // Line display and manual standstill off: the cases that need them say so.
        world.variables().set("parameter<.liniendisplay>", false);
        world.variables().set("parameter<.bde_manueller_stillstand>", false);
        world.screenHost().folder().writeFile(kIni, "[Project]\nCam1=12\n");
    }

    // Creates an instance and runs its start-up; the previous one, if any, is destroyed.
    screen::Bobbin& create()
    {
        assembly.reset();
        assembly.emplace(world, component);
        site = &assembly->site();
        screen = &assembly->screen();
        screen->UserControl_Initialize();
        return *screen;
    }

    sim::KeyState& key(int k) { return site->footer().key(k); }
    const screen::ScreenState& state() const { return screen->state(); }

    // Calls of `member` since `from` (a trace position), optionally with this first argument.
    std::size_t calls(
        std::string_view member, std::optional<std::string_view> arg = {}, std::size_t from = 0) const
    {
        return world.trace().count(member, arg, from);
    }
    std::size_t now() const { return world.trace().calls().size(); }

    std::vector<std::string> reportedProcedures() const
    {
        std::vector<std::string> names;
        for (const auto& r : world.platform().reports())
            names.push_back(r.procedure);
        return names;
    }

    sim::TempFolder folder;
    sim::World world { folder.path() };
    support::Component component { world.variables(), world.screenHost(), world.platform() };
    std::optional<shell_sim::ScreenAssembly> assembly;
    sim::Site* site { nullptr };
    screen::Bobbin* screen { nullptr };
};

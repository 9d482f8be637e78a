#pragma once

// The simulated line the benchmarks run on: the demo project copied to a scratch folder,
// a world whose HMI variables describe a working line, and one screen on it, created,
// started and shown the way the shell does it.

#include <bobbin/shell_sim/screen_assembly.h>
#include <bobbin/sim/temp_folder.h>
#include <bobbin/sim/world.h>
#include <bobbin/support/component.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace bench {

// The demo project, copied to a scratch folder on first use; the copy lives until exit.
const std::filesystem::path& demoProject();

// The keys the scan colours, and the colour each shows in the steady alarm situation.
inline constexpr std::array<int16_t, 7> kScannedKeys { 4, 5, 6, 7, 8, 9, 10 };
int32_t steadyColour(int16_t key);

// Machine 1 of two on a 1280 panel, with the line display and manual standstill on so that
// a scan takes every one of its paths.
void describeLine(sim::World& world);

// Alarms on every counted screen, a warning from the line, and totals of the machine above
// the sums, so that every key the scan colours has a colour of its own to keep.
void setSteadyAlarms(sim::World& world);

// One screen instance on its own world over the demo project.
class LineScreen {
public:
    LineScreen();

    // Creates the instance and raises its start-up and show, as the shell does.
    void createAndShow();

    sim::World& world() { return m_world; }
    support::Component& component() { return m_component; }
    sim::Site& site() { return m_assembly->site(); }
    screen::Bobbin& screen() { return m_assembly->screen(); }

private:
    sim::World m_world;
    support::Component m_component;
    std::optional<shell_sim::ScreenAssembly> m_assembly;
};

}

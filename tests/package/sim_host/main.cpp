// The screen on the simulated runtime through Bobbin::shell_sim: a fault on the unwinder
// turns key 4 red at the next tick. Exit status 0 when it does.
//
//   sim_host PROJECT_DIR    (an empty folder to write the project into)

#include <bobbin/shell_sim/sim_container.h>
#include <bobbin/sim/start_values.h>
#include <bobbin/sim/world.h>

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    sim::World world(argv[1]);
    sim::setStartValues(world);
    world.screenHost().folder().writeFile(
        "Q84_Bobbin\\Q84_Bobbin.ini", "[Project]\nCam1=0\n[Machine1]\nF4=TRUE\n");
    shell_sim::SimShell simulated(world);
    auto& shell = simulated.shell();
    auto instance = shell.create();
    shell.raise(*instance, shell::Event::Show);
    world.screenHost().setAlarm(1104, 0, 1, 0);
    shell.raise(*instance, shell::Event::Tick);
    const auto colour = shell_sim::site(*instance).footer().KeyColorState(4);
    std::cout << "key 4 colour " << colour << '\n';
    return colour == 0xFF && shell.escapes().empty() ? 0 : 1;
}

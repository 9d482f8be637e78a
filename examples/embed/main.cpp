// The smallest host of the bobbin screen: its own runtime over data in memory and the shell
// around it; one screen created, shown, given alarm answers, ticked once, key 3 pressed, the
// footer printed.
//
//   embed [PROJECT]    PROJECT holds Q84_Bobbin/Q84_Bobbin.ini (default: project/ here)
//
// Everything runs on this one thread: the shell raises one event at a time and keeps what
// escapes a handler (a failing error reporter) from going further.

#include "memory_container.h"

#include <bobbin/host/hmi_variables.h>
#include <bobbin/shell/shell.h>

#include <cstdint>
#include <iomanip>
#include <iostream>
#include <string>

namespace {

namespace hmi = host::hmi_variables;

std::string colourName(int32_t colour)
{
    switch (colour) {
    case 0xFF:
        return "red";
    case 0xFFFF:
        return "yellow";
    case 0xC0C0C0:
        return "grey";
    default:
        return "other";
    }
}

void printFooter(embed::MemoryFooter& footer)
{
    for (int k = 1; k <= 11; ++k) {
        const auto& key = footer.key(k);
        std::cout << "key " << std::setw(2) << k << ": " << (key.enabled ? "on " : "off") << "  text "
                  << std::setw(5) << key.textIndex << "  " << std::setw(6) << colourName(key.colour) << "  "
                  << (key.picture.empty() ? "-" : key.picture) << '\n';
    }
}

}

int main(int argc, char** argv)
{
    const std::string project = argc > 1 ? argv[1] : EMBED_PROJECT_DIR;

    embed::MemoryVariables variables;
    variables.set(hmi::kResolution, int16_t { 1280 });
    variables.set(hmi::kRightToLeft, false);
    variables.set(hmi::kDetailBackground, false);
    variables.set(hmi::kLineDisplay, false);
    variables.set(hmi::kManualStandstill, false);
    variables.set(hmi::kMachineCount, int16_t { 1 });
    variables.set(hmi::machineName(1), "Bobbin1");
    variables.set(hmi::kCurrentMachine, int16_t { 1 });

    embed::MemoryScreenHost screenHost(project);
    embed::MemoryPlatform platform;
    platform.addPicture(screenHost.ResolvePath("Q84_Bobbin\\Q84_Bobbin.bmp"), 1280, 1024);

    // The shell holds the loaded component, which its instances share.
    embed::MemoryContainer container(variables, screenHost, platform);
    shell::Shell shell(container);
    auto bobbin = shell.create("bobbin");
    auto& site = embed::MemoryContainer::site(*bobbin);
    shell.raise(*bobbin, shell::Event::Show);

    screenHost.answer(1104, 0, { 1, 0 }); // a fault at the unwinder
    screenHost.answer(1105, 0, { 0, 2 }); // two warnings at the splicer
    screenHost.answer(0, 1, { 2, 2 }); // the machine: one fault that no key accounts for
    screenHost.answer(0, 0, { 2, 2 }); // four alarms: the alarm test has four steps

    // The timer's tick: the shell runs it only while the screen keeps its timer on.
    shell.raise(*bobbin, shell::Event::Tick);

    int16_t key = 3;
    if (site.footer().key(key).enabled)
        shell.raise(*bobbin, shell::Event::TasteClick, { .key = key });

    printFooter(site.footer());
    std::cout << "header test mode " << (site.header().testMode() ? "on" : "off") << ", alarm information "
              << (site.alarmInfo().testMode() ? "on" : "off") << " at step " << site.alarmInfo().testStep()
              << " of " << bobbin->screen().state().testStepCount << '\n';

    shell.raise(*bobbin, shell::Event::Terminate);
    for (const auto& escape : shell.escapes())
        std::cout << escape.event << ": escaped: " << escape.what << '\n';
    return 0;
}

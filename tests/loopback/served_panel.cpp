/*
 * Builds a panel from the simulation up to the HTTP server and runs it on two threads, one for the
 * UI and one for serving.
 */
#include "served_panel.h"

#include <bobbin/panel/language_table.h>

#include <utility>

namespace loopback {

ServedPanel::ServedPanel(const std::filesystem::path& project, const std::filesystem::path& web,
    panel::ServerOptions options, std::chrono::milliseconds wait)
{
    simulation.emplace(project, panel::LanguageTable::load(project / "Q84_Bobbin" / "texts.json"));
    ui.emplace(*simulation);
    api.emplace(*ui);
    options.webDir = web;
    options.projectDir = project;
    server.emplace(*ui, *api, std::move(options));
    // Port 0 lets the system choose a free port.
    port = server->listen("127.0.0.1", 0);
    ui->start([](panel::Simulation& running) {
        running.setStartValues();
        running.open();
    });
    serving = std::thread([this] { server->run(); });
    started = ui->waitDone(ui->post([](panel::Simulation&) {}), wait);
}

ServedPanel::~ServedPanel()
{
    // stop() must precede join(), which waits for run() to return.
    server->stop();
    serving.join();
    ui->stop();
}

}

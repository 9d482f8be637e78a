#pragma once

// A panel served in this process on a free loopback port, started as bobbin-panel starts
// it (start values, then the screen opened), for the server's tests and benchmarks.

#include <bobbin/panel/api.h>
#include <bobbin/panel/http_server.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace loopback {

struct ServedPanel {
    std::optional<panel::Simulation> simulation;
    std::optional<panel::UiThread> ui;
    std::optional<panel::Api> api;
    std::optional<panel::HttpServer> server;
    std::thread serving;
    int port { 0 };
    // Whether the first state was published within the wait the constructor was given.
    bool started { false };

    // The project at `project` with its language table; the page from `web`. `options`
    // gives everything else the server takes.
    ServedPanel(const std::filesystem::path& project, const std::filesystem::path& web,
        panel::ServerOptions options, std::chrono::milliseconds wait);
    ~ServedPanel();
    ServedPanel(const ServedPanel&) = delete;
    ServedPanel& operator=(const ServedPanel&) = delete;
};

}

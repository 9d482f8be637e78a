#pragma once

// The panel's HTTP side: the page from the web folder, the pictures of the project folder,
// the JSON API, and the state pushed to the page as Server-Sent Events whenever it changes.
// Its threads never touch the simulation; they read what the UI thread publishes and post
// tasks to it.

#include "panel/access_guard.h"
#include "panel/api.h"
#include "panel/ui_thread.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace panel {

struct ServerOptions {
    std::filesystem::path webDir;
    std::filesystem::path projectDir;
    // Required of every request when set.
    std::optional<std::string> token;
};

class HttpServer {
public:
    // Lines of trace the page gets when it connects.
    static constexpr std::size_t kTraceOnConnect = 500;

    HttpServer(UiThread& ui, Api& api, ServerOptions options);
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds to `host`; port 0 takes a free one. Returns the port, or nothing when the
    // address cannot be had.
    std::optional<int> bind(const std::string& host, int port);
    // Serves until stop().
    bool run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}

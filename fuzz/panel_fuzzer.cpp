// The panel's JSON API on any request: whatever the path and the body, the answer is
// one of the API's statuses with a JSON body, and nothing the request makes the screen
// do brings the panel down.

#include <bobbin/panel/api.h>
#include <bobbin/panel/language_table.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>
#include <bobbin/sim/temp_folder.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The panel on a copy of the demo project, as the server runs it. A message box would
// hold the UI thread until someone answers it; here a helper answers every one at once.
class Panel {
public:
    Panel()
    {
        auto const& folder = m_folder.path();
        fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", folder, fs::copy_options::recursive);
        m_simulation.emplace(folder, panel::LanguageTable::load(folder / "Q84_Bobbin" / "texts.json"));
        m_ui.emplace(*m_simulation);
        m_api.emplace(*m_ui);
        m_ui->start([](panel::Simulation& simulation) {
            simulation.setStartValues();
            simulation.open();
        });
        // The screen's own statics come to life in the first task; waiting for it puts
        // them before this object, so that they outlive the thread that uses them.
        if (!m_ui->waitDone(m_ui->post([](panel::Simulation&) {}), std::chrono::seconds(30)))
            std::abort();
        m_answering = std::thread([this] {
            while (!m_stop) {
                m_ui->answerMessageBox(std::nullopt);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }

    ~Panel()
    {
        m_stop = true;
        m_answering.join();
        m_ui->stop();
        m_api.reset();
        m_ui.reset();
        m_simulation.reset();
    }

    panel::Api& api() { return *m_api; }

private:
    sim::TempFolder m_folder { "bobbin-fuzz-panel-" };
    std::optional<panel::Simulation> m_simulation;
    std::optional<panel::UiThread> m_ui;
    std::optional<panel::Api> m_api;
    std::atomic<bool> m_stop { false };
    std::thread m_answering;
};

Panel& thePanel()
{
    static Panel panel;
    return panel;
}

const std::vector<std::string_view> kPaths { "/api/press", "/api/header", "/api/alarminfo", "/api/curve",
    "/api/variable", "/api/variable/unset", "/api/alarm", "/api/fault", "/api/fault/heal", "/api/fault/clear",
    "/api/panel", "/api/container", "/api/tick", "/api/message/ok", "/api/state", "/api/trace",
    "/api/catalog", "/api/nothing" };

}

// The first byte picks the endpoint (and, in its top bit, the wrong method); the rest is
// the body, and for the trace also the position asked for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto path = std::string(kPaths[data[0] % kPaths.size()]);
    const bool isGet = path == "/api/state" || path == "/api/trace" || path == "/api/catalog";
    const bool wrongMethod = data[0] & 0x80;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

    panel::ApiRequest request;
    request.method = isGet != wrongMethod ? "GET" : "POST";
    request.path = path;
    request.contentType = "application/json";
    request.body = body;
    if (path == "/api/trace")
        request.query["from"] = body;

    const auto reply = thePanel().api().handle(request);
    static const std::vector<int> statuses { 200, 202, 400, 404, 405, 409, 415, 503 };
    check(std::find(statuses.begin(), statuses.end(), reply.status) != statuses.end());
    check(nlohmann::json::accept(reply.text()));
    return 0;
}

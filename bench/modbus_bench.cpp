// The Modbus line's figures, side by side in one run, against the project's pymodbus PLC on
// a free loopback port: one poll cycle of 100 holding registers and 10 alarm queries beside
// mbpoll reading the same registers; the time from a register written by mbpoll to the
// state showing it, at a 100 ms period; the panel's memory with 2,000 mapped registers.
//
//   modbus_bench [--quick]

#include "plc_fixture.h"

#include <bobbin/panel/modbus_wiring.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>

#include <bobbin/sim/temp_folder.h>

#include <child_process.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kCurve = "Ch1.M1_T_kurven<.mM1_kurv_stell_2>";

// 100 holding registers of Int16 (the curve first) and the scan's 10 queries after them.
json mapOf(int period, int registers)
{
    json map = { { "periodMs", period }, { "timeoutMs", 500 }, { "variables", json::array() },
        { "alarms", json::array() } };
    map["variables"].push_back(
        { { "name", kCurve }, { "table", "holding" }, { "address", 0 }, { "type", "Int16" } });
    for (int i = 1; i < registers; ++i)
        map["variables"].push_back({ { "name", "Ch-1.bench<.r" + std::to_string(i) + ">" },
            { "table", "holding" }, { "address", i }, { "type", "Int16" } });
    int address = registers;
    for (auto const& query : panel::ModbusWiring::scanQueries()) {
        map["alarms"].push_back({ { "screen", query.screen }, { "mode", query.mode }, { "table", "holding" },
            { "faults", address }, { "warnings", address + 1 } });
        address += 2;
    }
    return map;
}

class Panel {
public:
    Panel(uint16_t port, const json& map)
    {
        fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", m_folder.path(), fs::copy_options::recursive);
        simulation.emplace(
            m_folder.path(), panel::LanguageTable::load(m_folder.path() / "Q84_Bobbin" / "texts.json"));
        ui.emplace(*simulation);
        wiring.emplace(*simulation, *ui, modbus::Endpoint { "127.0.0.1", port },
            modbus::readMap(map.dump(), panel::ModbusWiring::scanQueries()), std::nullopt);
        ui->start([](panel::Simulation& started) {
            started.setStartValues();
            started.open();
        });
        wiring->start();
    }
    ~Panel()
    {
        ui->stop();
        wiring.reset();
    }
    json status()
    {
        json found;
        auto number = ui->post([&](panel::Simulation&) { found = wiring->status(); });
        ui->waitDone(number, 5s);
        return found;
    }

    std::optional<panel::Simulation> simulation;
    std::optional<panel::UiThread> ui;
    std::optional<panel::ModbusWiring> wiring;

private:
    sim::TempFolder m_folder;
};

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

// bobbin-panel as a program, with `more` options, after it has run for a while.
long panelResidentKb(const std::vector<std::string>& more, const fs::path& log)
{
    std::vector<std::string> args { BOBBIN_PANEL_PROGRAM, "--listen", "127.0.0.1:0" };
    args.insert(args.end(), more.begin(), more.end());
    auto pid = process::start(args, process::Output::toFile(log, process::Opening::Truncate));
    std::this_thread::sleep_for(4s);
    auto kb = residentKb(pid);
    ::kill(pid, SIGTERM);
    process::wait(pid);
    return kb;
}

}

int main(int argc, char** argv)
{
    bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    int samples = quick ? 5 : 200;
    modbustest::Plc plc;
    auto port = plc.port();

    // One cycle of 100 registers and 10 queries (one request of 120 registers), and mbpoll
    // reading the same 120 registers once, as a whole run.
    std::vector<double> cycles;
    {
        Panel panel(port, mapOf(20, 100));
        uint64_t seen = 0;
        auto deadline = Clock::now() + (quick ? 5s : 60s);
        while (cycles.size() < static_cast<std::size_t>(samples) && Clock::now() < deadline) {
            auto status = panel.status();
            auto count = status["modbus"]["cycles"].get<uint64_t>();
            if (count != seen && status["modbus"]["cycleMs"].is_number()) {
                seen = count;
                cycles.push_back(status["modbus"]["cycleMs"].get<double>());
            }
            std::this_thread::sleep_for(25ms);
        }
    }
    std::vector<double> mbpollRuns;
    for (int i = 0; i < (quick ? 3 : 50); ++i) {
        auto started = Clock::now();
        modbustest::mbpoll(port, { "-r", "0", "-c", "120" });
        mbpollRuns.push_back(msSince(started));
    }
    // The same run for one register: what mbpoll's start and connection cost alone.
    std::vector<double> mbpollOne;
    for (int i = 0; i < (quick ? 3 : 50); ++i) {
        auto started = Clock::now();
        modbustest::mbpoll(port, { "-r", "0", "-c", "1" });
        mbpollOne.push_back(msSince(started));
    }
    std::printf("one poll cycle, 100 holding registers and 10 alarm queries (120 registers, 1 request):\n");
    std::printf("  panel's cycle:        median %.2f ms, p99 %.2f ms (%zu cycles)\n", percentile(cycles, 0.5),
        percentile(cycles, 0.99), cycles.size());
    std::printf("  mbpoll, a whole run:  median %.2f ms, p99 %.2f ms (%zu runs: start, connect, one read)\n",
        percentile(mbpollRuns, 0.5), percentile(mbpollRuns, 0.99), mbpollRuns.size());
    std::printf("  mbpoll, one register: median %.2f ms, p99 %.2f ms (the run's own cost)\n",
        percentile(mbpollOne, 0.5), percentile(mbpollOne, 0.99));

    // From mbpoll's write (its run ended: the server has the value) to a published state
    // that holds it, at a 100 ms period.
    std::vector<double> latencies;
    {
        Panel panel(port, mapOf(100, 100));
        while (panel.status()["line"]["state"] != "online")
            std::this_thread::sleep_for(10ms);
        std::atomic<int> target { -1 };
        std::atomic<int64_t> shownAt { 0 };
        auto listening = panel.ui->onPublished([&] {
            auto value = panel.simulation->world().variables().value(kCurve);
            auto const* whole = value ? std::get_if<int16_t>(&value->storage()) : nullptr;
            if (whole && *whole == target && shownAt == 0)
                shownAt = Clock::now().time_since_epoch().count();
        });
        for (int i = 0; i < (quick ? 5 : 200); ++i) {
            int value = 1000 + i;
            shownAt = 0;
            target = value;
            modbustest::mbpoll(port, { "-r", "0", "--", std::to_string(value) });
            auto written = Clock::now();
            while (shownAt == 0 && msSince(written) < 2000)
                std::this_thread::sleep_for(200us);
            if (shownAt != 0)
                latencies.push_back(std::chrono::duration<double, std::milli>(
                    Clock::time_point(Clock::duration(shownAt.load())) - written)
                                        .count());
            // Each write lands at another moment of the period.
            std::this_thread::sleep_for(std::chrono::milliseconds(13 + i % 37));
        }
    }
    std::printf("register written by mbpoll to the state showing it, period 100 ms:\n");
    std::printf("  p50 %.1f ms, p99 %.1f ms (%zu writes)\n", percentile(latencies, 0.5),
        percentile(latencies, 0.99), latencies.size());

    // The panel program's memory: without a line, and on the PLC with 2,000 registers mapped.
    if (!quick) {
        sim::TempFolder folder;
        auto map = folder.path() / "map.json";
        std::ofstream(map) << mapOf(200, 2000).dump();
        auto alone = panelResidentKb({}, folder.path() / "alone.log");
        auto polling
            = panelResidentKb({ "--modbus", "tcp://127.0.0.1:" + std::to_string(port), "--modbus-map",
                                  map.string(), "--state-dir", folder.path().string() },
                folder.path() / "modbus.log");
        std::printf("memory (resident, after 4 s):\n");
        std::printf(
            "  bobbin-panel alone %ld KB; on 2,000 mapped registers and 10 queries %ld KB (+%ld KB)\n", alone,
            polling, polling - alone);
    }
    return 0;
}

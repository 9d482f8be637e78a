/*
 * Builds a whole panel for a unit test without a network: it copies the demo project to a
 * temporary folder, then sets up the simulation, the UI thread and the API, each from the one
 * before. Tests hand requests straight to the API and read back the published state. Work posted
 * to the UI thread runs there later, so a test that depends on its effects calls settle() first.
 */
#pragma once

#include <bobbin/panel/api.h>
#include <bobbin/panel/language_table.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>
#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

// The panel on a copy of the demo project, its UI thread running, as the server drives it.
struct PanelApi : ::testing::Test {
    sim::TempFolder folder;
    std::optional<panel::Simulation> simulation;
    std::optional<panel::UiThread> ui;
    std::optional<panel::Api> api;

    PanelApi()
    {
        std::filesystem::copy(std::filesystem::path(BOBBIN_SOURCE_DIR) / "demo", folder.path(),
            std::filesystem::copy_options::recursive);
        simulation.emplace(
            folder.path(), panel::LanguageTable::load(folder.path() / "Q84_Bobbin" / "texts.json"));
        ui.emplace(*simulation);
        api.emplace(*ui);
        ui->start([](panel::Simulation& started) {
            started.setStartValues();
            started.open();
        });
        settle();
    }
    // The thread stops while the simulation its tasks use still exists; the members go after this
    // body.
    ~PanelApi() override { ui->stop(); }

    // Waits until everything posted so far has run.
    void settle()
    {
        // An empty task marks the end of the queue.
        auto number = ui->post([](panel::Simulation&) {});
        ASSERT_TRUE(ui->waitDone(number, std::chrono::seconds(5)));
    }

    panel::ApiReply post(
        const std::string& path, const std::string& body, const std::string& contentType = "application/json")
    {
        return api->handle({ "POST", path, contentType, body, {} });
    }

    panel::ApiReply get(const std::string& path) { return api->handle({ "GET", path, "", "", {} }); }

    nlohmann::json state() { return nlohmann::json::parse(*ui->snapshot().state); }
    std::string error(const panel::ApiReply& reply)
    {
        return nlohmann::json::parse(reply.body).value("error", "");
    }
};

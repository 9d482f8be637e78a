// The panel on a plant network, through the real server: HTTPS with a certificate this test
// makes with openssl, checked by curl with that certificate as its only authority.

#include "loopback_client.h"
#include <bobbin/panel/api.h>
#include <bobbin/panel/http_server.h>
#include <bobbin/panel/language_table.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/tls.h>
#include <bobbin/panel/ui_thread.h>
#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr auto kAnswer = 10s;

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a program to its end with standard output and error into `output`; its exit status.
int run(std::vector<std::string> args, const fs::path& output, const std::string& input = {})
{
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int feed[2] = { -1, -1 };
    if (pipe(feed) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
    posix_spawn_file_actions_addclose(&actions, feed[1]);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    auto spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(feed[0]);
    if (!input.empty()) {
        EXPECT_EQ(write(feed[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    close(feed[1]);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A self-signed certificate for 127.0.0.1, made once for every test here.
struct Certificate {
    sim::TempFolder folder;
    fs::path cert = folder.path() / "cert.pem";
    fs::path key = folder.path() / "key.pem";

    Certificate()
    {
        auto made
            = run({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj",
                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1" },
                folder.path() / "openssl.log");
        EXPECT_EQ(made, 0) << contents(folder.path() / "openssl.log");
        chmod(key.c_str(), 0600);
    }

    static const Certificate& shared()
    {
        static const Certificate made;
        return made;
    }
};

struct Reply {
    int status { 0 };
    std::string headers;
    std::string body;
    // curl's own complaint when it got no answer.
    std::string failure;

    // A header line's start, its name in lower case.
    bool hasHeader(const std::string& line) const
    {
        auto lower = headers;
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower.find(line) != std::string::npos;
    }
};

// The panel in this process, served as the options say.
struct ServedPanel {
    sim::TempFolder folder;
    std::optional<panel::Simulation> simulation;
    std::optional<panel::UiThread> ui;
    std::optional<panel::Api> api;
    std::optional<panel::HttpServer> server;
    std::thread serving;
    int port { 0 };
    int calls { 0 };

    explicit ServedPanel(panel::ServerOptions options)
    {
        fs::copy(
            fs::path(BOBBIN_SOURCE_DIR) / "demo", folder.path() / "project", fs::copy_options::recursive);
        auto project = folder.path() / "project";
        simulation.emplace(project, panel::LanguageTable::load(project / "Q84_Bobbin" / "texts.json"));
        ui.emplace(*simulation);
        api.emplace(*ui);
        options.webDir = fs::path(BOBBIN_SOURCE_DIR) / "web";
        options.projectDir = project;
        server.emplace(*ui, *api, std::move(options));
        port = server->listen("127.0.0.1", 0);
        ui->start([](panel::Simulation& started) {
            started.setStartValues();
            started.open();
        });
        serving = std::thread([this] { server->run(); });
        EXPECT_TRUE(ui->waitDone(ui->post([](panel::Simulation&) {}), kAnswer));
    }

    ~ServedPanel()
    {
        server->stop();
        serving.join();
        ui->stop();
    }

    std::string url(const std::string& scheme, const std::string& path) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port) + path;
    }

    // curl with the test's certificate as its one authority, and `more` arguments.
    Reply curl(
        const std::string& path, std::vector<std::string> more = {}, const std::string& scheme = "https")
    {
        auto name = std::to_string(++calls);
        auto headers = folder.path() / ("headers-" + name);
        auto body = folder.path() / ("body-" + name);
        auto log = folder.path() / ("curl-" + name);
        std::vector<std::string> args { "curl", "-sS", "--max-time", "10", "--cacert",
            Certificate::shared().cert.string(), "-D", headers.string(), "-o", body.string(), "-w",
            "%{http_code}" };
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(url(scheme, path));
        run(args, log);
        Reply reply;
        auto printed = contents(log);
        auto digits = printed.substr(printed.size() >= 3 ? printed.size() - 3 : 0);
        reply.status = std::atoi(digits.c_str());
        reply.failure = printed;
        reply.headers = contents(headers);
        reply.body = contents(body);
        return reply;
    }
};

panel::ServerOptions tlsOptions()
{
    panel::ServerOptions options;
    options.tls = panel::TlsFiles { Certificate::shared().cert, Certificate::shared().key };
    return options;
}

TEST(PanelTls, ServesThePageTheApiAndTheEventsOverHttps)
{
    ServedPanel panel(tlsOptions());
    auto page = panel.curl("/");
    EXPECT_EQ(page.status, 200) << page.failure;
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    EXPECT_TRUE(page.hasHeader("strict-transport-security: max-age=31536000")) << page.headers;

    auto state = panel.curl("/api/state");
    EXPECT_EQ(state.status, 200);
    EXPECT_TRUE(json::parse(state.body).contains("panel"));

    auto changed = panel.curl("/api/header",
        { "-H", "Content-Type: application/json", "-H", "Origin: " + panel.url("https", ""), "--data",
            R"({"event":"present"})" });
    EXPECT_EQ(changed.status, 200) << changed.body;

    // An event stream sends its first state at once; curl stops it after a second.
    auto events = panel.curl("/api/events", { "--max-time", "1" });
    EXPECT_NE(events.body.find("event: state"), std::string::npos) << events.failure;
    EXPECT_TRUE(events.hasHeader("strict-transport-security")) << events.headers;

    // A page of the plain scheme is another origin.
    auto foreign = panel.curl("/api/header",
        { "-H", "Content-Type: application/json", "-H", "Origin: " + panel.url("http", ""), "--data",
            R"({"event":"present"})" });
    EXPECT_EQ(foreign.status, 403);
}

TEST(PanelTls, PlainHttpToTheTlsPortGetsNoPage)
{
    ServedPanel panel(tlsOptions());
    auto plain = panel.curl("/", {}, "http");
    EXPECT_EQ(plain.status, 0) << plain.headers;
    EXPECT_TRUE(plain.body.empty());
    // Nor does a client that will not speak above TLS 1.1.
    auto old = panel.curl("/", { "--tlsv1.1", "--tls-max", "1.1" });
    EXPECT_EQ(old.status, 0) << old.headers;
    EXPECT_EQ(panel.curl("/api/state").status, 200) << "the panel still answers";
}

TEST(PanelTls, PlainHttpCarriesNoHsts)
{
    ServedPanel panel({});
    auto page = panel.curl("/", {}, "http");
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(page.hasHeader("strict-transport-security"));
}

TEST(PanelTls, AKeyOthersCanReadIsRefused)
{
    sim::TempFolder folder;
    auto key = folder.path() / "key.pem";
    fs::copy_file(Certificate::shared().key, key);
    for (auto [mode, named] : { std::pair { 0644, "others" }, std::pair { 0640, "its group" } }) {
        chmod(key.c_str(), static_cast<mode_t>(mode));
        auto problem = panel::keyFileProblem(key);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(named), std::string::npos) << *problem;
        EXPECT_NE(problem->find("chmod 600"), std::string::npos) << *problem;
    }
    chmod(key.c_str(), 0600);
    EXPECT_FALSE(panel::keyFileProblem(key));
    EXPECT_TRUE(panel::keyFileProblem(folder.path() / "none.pem"));

    // The program says so at start, and ends.
    chmod(key.c_str(), 0644);
    auto output = folder.path() / "output";
    EXPECT_EQ(run({ BOBBIN_PANEL_PROGRAM, "--listen", "127.0.0.1:0", "--tls-cert",
                      Certificate::shared().cert.string(), "--tls-key", key.string() },
                  output),
        1);
    EXPECT_NE(contents(output).find("can be read by others"), std::string::npos) << contents(output);
}

TEST(PanelTls, AKeyOfAnotherCertificateIsRefused)
{
    sim::TempFolder folder;
    auto other = folder.path() / "other.pem";
    ASSERT_EQ(run({ "openssl", "genpkey", "-algorithm", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-out", other.string() },
                  folder.path() / "log"),
        0);
    EXPECT_THROW(panel::serverContext({ Certificate::shared().cert, other }), panel::TlsError);
    EXPECT_THROW(panel::serverContext({ folder.path() / "none.pem", other }), panel::TlsError);
}

}

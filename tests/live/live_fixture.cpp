#include "live_fixture.h"

#include <bobbin/panel/language_table.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

namespace livetest {

namespace fs = std::filesystem;

namespace {

// A broker for this run alone, when no fixture gave one.
class OwnBroker : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (m_folder) {
            broker::stop(m_folder->path());
            m_folder.reset();
        }
    }
    const fs::path& folder()
    {
        if (!m_folder) {
            m_folder.emplace();
            broker::start(m_folder->path());
        }
        return m_folder->path();
    }

private:
    std::optional<sim::TempFolder> m_folder;
};

OwnBroker* ownBroker = static_cast<OwnBroker*>(::testing::AddGlobalTestEnvironment(new OwnBroker));

std::string randomSuffix()
{
    std::random_device random;
    return std::to_string(random());
}

}

const fs::path& brokerFolder()
{
    static const fs::path given = std::getenv("BOBBIN_LIVE_BROKER") ? std::getenv("BOBBIN_LIVE_BROKER") : "";
    return given.empty() ? ownBroker->folder() : given;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

ScratchBroker::ScratchBroker(const broker::Setup& setup)
{
    ports = broker::start(m_folder.path(), setup);
}

ScratchBroker::~ScratchBroker()
{
    broker::stop(m_folder.path());
}

LineSide::LineSide(uint16_t port, std::string prefix, bool keepSession, std::optional<live::Login> login)
    : m_prefix(std::move(prefix))
{
    live::ClientOptions options;
    options.login = std::move(login);
    options.broker = { "127.0.0.1", port, false };
    options.clientId = "test-line-" + randomSuffix();
    options.subscriptions
        = { m_prefix + "/write/#", m_prefix + "/select", m_prefix + "/report", m_prefix + "/panel/#" };
    options.keepSession = keepSession;
    m_client = std::make_unique<live::MqttClient>(options,
        live::ClientHandlers { {}, {},
            [this](std::string_view topic, std::string_view payload) {
                std::lock_guard lock(m_mutex);
                m_received.emplace_back(std::string(topic.substr(m_prefix.size() + 1)), std::string(payload));
            },
            [this](int id, const std::string& refusal) {
                std::lock_guard lock(m_mutex);
                if (refusal.empty())
                    m_acknowledged.insert(id);
            },
            {} });
    m_client->start();
    if (!eventually([this] { return m_client->connected(); }))
        throw std::runtime_error("the line's client did not connect");
    // A line says it is there; without that no panel counts what it says. The broker must
    // hold it before the constructor returns: a test that ends the line at once and
    // restarts the broker finds it only in the broker's saved state.
    std::optional<int> said;
    if (!eventually([&] {
            auto handed = m_client->publish(m_prefix + "/line/status", kOnlineStatus, true);
            said = handed.id;
            return handed.taken;
        })
        || !said || !eventually([&] {
               std::lock_guard lock(m_mutex);
               return m_acknowledged.contains(*said);
           }))
        throw std::runtime_error("the broker did not take the line's status");
}

void LineSide::publish(const std::string& below, const std::string& payload, bool retained)
{
    if (!eventually([&] { return m_client->publish(m_prefix + "/" + below, payload, retained).taken; }))
        throw std::runtime_error("cannot publish to " + below);
}

std::size_t LineSide::acknowledged()
{
    std::lock_guard lock(m_mutex);
    return m_acknowledged.size();
}

std::vector<std::pair<std::string, std::string>> LineSide::received()
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

LivePanel::LivePanel()
    : prefix("test/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/"
        + randomSuffix())
{
    fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", folder.path(), fs::copy_options::recursive);
    line.emplace(ports.open, prefix);
}

LivePanel::~LivePanel()
{
    endPanel();
}

void LivePanel::endPanel()
{
    if (ui)
        ui->stop();
    wiring.reset();
    ui.reset();
    simulation.reset();
}

void LivePanel::startPanel(uint16_t port, std::optional<live::Login> login, panel::BenchRole bench)
{
    simulation.emplace(
        folder.path(), panel::LanguageTable::load(folder.path() / "Q84_Bobbin" / "texts.json"));
    ui.emplace(*simulation);
    live::LineOptions options;
    options.broker = { "127.0.0.1", port, false };
    options.prefix = prefix;
    options.panelId = "test-panel";
    options.login = std::move(login);
    options.journal = journal;
    wiring.emplace(*simulation, *ui, options, bench);
    ui->start([](panel::Simulation& started) {
        started.setStartValues();
        started.open();
    });
    wiring->start();
}

void LivePanel::onUi(std::function<void(panel::Simulation&)> task)
{
    auto number = ui->post(std::move(task));
    ASSERT_TRUE(ui->waitDone(number, 5s));
}

json LivePanel::state()
{
    return json::parse(*ui->snapshot().state);
}

bool LivePanel::stateShows(const std::function<bool(const json&)>& done, std::chrono::milliseconds timeout)
{
    // Until the UI thread has published, the state is {}.
    return eventually(
        [&] {
            auto current = state();
            return current.contains("panel") && current.contains("live") && done(current);
        },
        timeout);
}

std::string LivePanel::keyColour(int key)
{
    return state()["panel"]["footer"]["keys"][key - 1]["color"]["name"];
}

std::vector<std::string> LivePanel::notes()
{
    std::vector<std::string> found;
    for (auto const& traced : ui->trace(0).lines) {
        if (traced.starts_with("-- "))
            found.push_back(traced);
    }
    return found;
}

}

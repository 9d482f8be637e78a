#include "panel_run.h"

#include <bobbin/http/limits.h>
#include <bobbin/panel/alarm_queries.h>
#include <bobbin/panel/api.h>
#include <bobbin/panel/http_server.h>
#include <bobbin/panel/journal_api.h>
#include <bobbin/panel/live_wiring.h>
#include <bobbin/panel/modbus_wiring.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>

#include <bobbin/journal/forwarder.h>
#include <bobbin/journal/writer.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace app {

namespace {

// The panel's options for the recording's heading, as a reader would type them again: the
// project and the start scenario by their full paths, and the locale in force. No option holds a secret: a
// broker's password comes from a file or the environment, never from the command line.
std::string recordedOptions(const PanelOptions& command, const std::filesystem::path& project)
{
    auto word = [](const std::string& text) {
        return text.find_first_of(" \t\"'") == std::string::npos && !text.empty() ? text : '"' + text + '"';
    };
    std::string options = "--project " + word(project.string());
    for (auto const& option : command.given) {
        if (option.name == "--project" || option.name == "--locale")
            continue;
        options += " " + option.name;
        for (auto const& value : option.values)
            options += " "
                + word(option.name == "--scenario" ? std::filesystem::absolute(value).string() : value);
    }
    return options + " --locale " + command.locale;
}

// Writes the recording beside `file` and puts it in its place only once it is whole, so
// that a failure never leaves an empty or cut file where an earlier one stood. Says what
// went wrong, if anything.
std::optional<std::string> writeRecording(panel::Simulation& simulation, const std::string& file)
{
    auto target = std::filesystem::path(file);
    auto temporary = target;
    temporary += ".partial-" + std::to_string(getpid());
    try {
        auto text = simulation.recording(target);
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << text;
            out.close();
            if (!out)
                throw std::runtime_error("the file could not be written");
        }
        std::filesystem::rename(temporary, target);
        return std::nullopt;
    } catch (const std::exception& error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return error.what();
    }
}

// The server holds as many connections as its file descriptors let it: the soft limit
// goes up to what the cap needs, as far as the hard limit allows.
void raiseDescriptorLimit()
{
    rlimit descriptors {};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0)
        return;
    rlim_t wanted = panel::limits::kConnections + panel::limits::kReservedDescriptors;
    if (descriptors.rlim_cur != RLIM_INFINITY && descriptors.rlim_cur < wanted) {
        descriptors.rlim_cur
            = descriptors.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, descriptors.rlim_max);
        setrlimit(RLIMIT_NOFILE, &descriptors);
    }
}

// Each password check maps 64 MB and unmaps it again, and while it does, any thread that
// grows or shrinks the heap waits for it: the network thread, which does so for the
// connections it takes and lets go, stalled a third of the time in a flood of logins. The
// heap grows in large steps and keeps what is freed up to a bound, so that it seldom asks.
void growHeapInLargeSteps()
{
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // Set apart, as setting the others stops glibc from raising it for the large answers.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
}

std::string hostName()
{
    char name[256] {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0)
        return "panel";
    return name;
}

// The live line's wiring, once the port is known: two panels on one host are two on the line.
std::optional<int> wireLine(PanelConfiguration& configuration, int port, panel::Simulation& simulation,
    panel::UiThread& ui, panel::BenchRole bench, std::optional<panel::LiveWiring>& live, std::string& panelId)
{
    auto& liveOptions = configuration.line;
    if (liveOptions->panelId.empty()) {
        liveOptions->panelId = hostName() + "-" + std::to_string(port);
        if (live::Contract::panelIdProblem(liveOptions->panelId))
            liveOptions->panelId = "panel-" + std::to_string(port);
    }
    panelId = liveOptions->panelId;
    if (liveOptions->journal)
        *liveOptions->journal /= "outbox-" + liveOptions->panelId + ".journal";
    else
        std::cerr << "bobbin-panel: no state folder (neither --state-dir, XDG_STATE_HOME nor HOME): the "
                     "outbox is kept in memory only\n";
    try {
        live.emplace(simulation, ui, std::move(*liveOptions), bench);
    } catch (const std::exception& error) {
        std::cerr << "bobbin-panel: --broker: " << error.what() << '\n';
        return kStartError;
    }
    return std::nullopt;
}

// The Modbus line's poller; what it publishes waits in an outbox in the state folder.
std::optional<int> wireModbus(const PanelOptions& command, const PanelConfiguration& configuration, int port,
    panel::Simulation& simulation, panel::UiThread& ui, std::optional<panel::ModbusWiring>& modbus)
{
    auto const& line = *configuration.modbus;
    std::optional<std::filesystem::path> journal;
    if (auto folder = !command.stateDir.empty() ? std::optional(std::filesystem::absolute(command.stateDir))
                                                : defaultStateDir())
        journal = *folder
            / ("modbus-outbox-"
                + (command.panelId.empty() ? hostName() + "-" + std::to_string(port) : command.panelId)
                + ".journal");
    try {
        modbus.emplace(simulation, ui, line.server, line.map, journal);
    } catch (const std::exception& error) {
        std::cerr << "bobbin-panel: --modbus: " << error.what() << '\n';
        return kStartError;
    }
    return std::nullopt;
}

// The journal in the state folder, with its copy to a plant server, if any.
struct KeptJournal {
    // The copy goes before the file it is woken by.
    std::unique_ptr<journal::Forwarder> forwarder;
    std::unique_ptr<journal::Journal> file;
    std::unique_ptr<panel::JournalApi> api;
};

// The journal, in the state folder: refused at start when its file is not one.
std::optional<int> keepJournal(const PanelOptions& command, const std::string& panel,
    const std::string& prefix, panel::UiThread& ui, panel::Api& api, panel::HttpServer& server,
    KeptJournal& kept)
{
    if (command.noJournal && !command.journalServer.empty()) {
        std::cerr << "bobbin-panel: --journal copies the journal that --no-journal does not keep\n";
        return kUsageError;
    }
    if (command.noJournal)
        return std::nullopt;
    auto folder = !command.stateDir.empty() ? std::optional(std::filesystem::absolute(command.stateDir))
                                            : defaultStateDir();
    if (!folder) {
        std::cerr
            << "bobbin-panel: no state folder (neither --state-dir, XDG_STATE_HOME nor HOME): no journal "
               "is kept\n";
        return std::nullopt;
    }
    journal::JournalOptions options;
    options.panel = panel;
    options.prefix = prefix;
    options.keepDays = command.journalKeepDays;
    if (command.journalMaxMb)
        options.maxBytes = static_cast<uint64_t>(*command.journalMaxMb) * 1024 * 1024;
    try {
        std::filesystem::create_directories(*folder);
        kept.file = std::make_unique<journal::Journal>(*folder / "journal.db", std::move(options));
    } catch (const std::exception& error) {
        std::cerr << "bobbin-panel: " << error.what() << '\n';
        return kStartError;
    }
    if (!command.journalServer.empty()) {
        try {
            journal::ForwarderOptions copying;
            copying.connection = command.journalServer;
            kept.forwarder = std::make_unique<journal::Forwarder>(kept.file->file(), std::move(copying));
        } catch (const journal::ForwardError& error) {
            std::cerr << "bobbin-panel: --journal: " << error.what() << '\n';
            return kUsageError;
        }
        std::cout << "Journal copied to " << kept.forwarder->status().server << std::endl;
    }
    // Each batch on disk wakes the copy to the plant's server and tells the pages.
    kept.file->onWritten([plant = kept.forwarder.get(), &server](const std::vector<journal::Entry>& batch) {
        if (plant)
            plant->wake();
        server.journalWritten(batch);
    });
    kept.file->onProblem([&ui](const std::string& problem) {
        ui.note(problem.empty() ? "the journal writes again" : problem);
    });
    kept.api = std::make_unique<panel::JournalApi>(*kept.file);
    api.setJournal(kept.api.get());
    std::cout << "Journal: " << kept.file->file().string() << std::endl;
    return std::nullopt;
}

void sayWhereToFind(const PanelOptions& command, const PanelConfiguration& configuration, int port)
{
    auto url = configuration.address.url(port);
    if (configuration.tls)
        url = "https" + url.substr(url.find(':'));
    std::cout << "Bobbin panel: " << url << std::endl;
    if (auto const& people = configuration.people)
        std::cout << "Logins: " << people->size() << (people->size() == 1 ? " person" : " people") << " in "
                  << command.users.file << ", a session ends after " << configuration.sessionIdle.count()
                  << " s idle" << std::endl;
    if (configuration.audit)
        std::cout << "Audit trail: " << configuration.audit->file().string() << std::endl;
}

}

int runPanel(const PanelOptions& command, PanelConfiguration& configuration)
{
    // Signals are taken by one thread of their own, so no other thread is interrupted.
    // Every signal that would end the process ends the panel in order, the recording written.
    sigset_t signals;
    sigemptyset(&signals);
    for (int ending : { SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM })
        sigaddset(&signals, ending);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    raiseDescriptorLimit();
    growHeapInLargeSteps();
    auto const& projectDir = configuration.projectDir;
    panel::Simulation simulation(projectDir, std::move(configuration.texts));
    {
        auto given = std::filesystem::absolute(command.project);
        simulation.setRecordingOrigin({ given, recordedOptions(command, given) });
    }
    panel::UiThread ui(simulation);
    panel::Api api(ui);
    std::optional<panel::HttpServer> server;
    int port = 0;
    try {
        panel::ServerOptions options { std::filesystem::absolute(command.web), projectDir };
        options.tls = configuration.tls;
        options.users = configuration.people;
        options.sessionIdle = configuration.sessionIdle;
        options.anyHost = configuration.remote;
        options.insecureRemote = configuration.insecureRemote;
        options.audit = configuration.audit;
        server.emplace(ui, api, std::move(options));
        port = server->listen(configuration.address.host, configuration.address.port);
    } catch (const panel::TlsError& error) {
        std::cerr << "bobbin-panel: " << error.what() << '\n';
        return kStartError;
    } catch (const panel::ListenError& error) {
        std::cerr << "bobbin-panel: cannot listen on " << command.listen << ": " << error.what() << '\n';
        return kStartError;
    }
    std::optional<panel::LiveWiring> live;
    // The panel as the line and the journal name it.
    std::string panelId
        = !command.panelId.empty() ? command.panelId : hostName() + "-" + std::to_string(port);
    std::string prefix = configuration.line ? configuration.line->prefix : std::string();
    if (configuration.line)
        if (auto status = wireLine(configuration, port, simulation, ui,
                command.benchDrivesLine ? panel::BenchRole::DrivesLine : panel::BenchRole::FollowsLine, live,
                panelId))
            return *status;

    std::optional<panel::ModbusWiring> modbus;
    if (configuration.modbus)
        if (auto status = wireModbus(command, configuration, port, simulation, ui, modbus))
            return *status;

    KeptJournal kept;
    if (auto status = keepJournal(command, panelId, prefix, ui, api, *server, kept))
        return *status;
    journal::RecorderOptions recorderOptions;
    recorderOptions.trend = command.trend;
    for (const auto& query : panel::AlarmAnswers::queries())
        recorderOptions.alarms.push_back(query);

    const host::Locale locale = *host::findLocale(command.locale);
    ui.start([&script = configuration.script, scenarioFile = command.scenarioFile, locale, &kept,
                 recorderOptions](panel::Simulation& running) {
        if (kept.file) {
            auto* file = kept.file.get();
            auto* plant = kept.forwarder.get();
            running.keepJournal(
                *file, recorderOptions, [file, plant] { return panel::journalStatus(*file, plant); });
        }
        running.setLocale(locale);
        running.setStartValues();
        if (script) {
            auto outcome = running.play(*script, scenarioFile, std::cout);
            if (outcome.error)
                std::cerr << *outcome.error << '\n';
            std::cout << "scenario " << scenarioFile << ": " << outcome.passed << " expectations held, "
                      << outcome.failed << " failed" << std::endl;
        }
        running.open();
    });
    if (live) {
        live->start();
        std::cout << live->banner() << std::endl;
    }
    if (modbus) {
        modbus->start();
        auto const& line = *configuration.modbus;
        std::cout << "Modbus line: " << line.server.text() << ", unit " << line.map.unit << ", every "
                  << line.map.period.count() << " ms" << std::endl;
    }
    sayWhereToFind(command, configuration, port);

    std::atomic<bool> signalled { false };
    std::thread watcher([&signals, &signalled, &ui, &server] {
        int received = 0;
        sigwait(&signals, &received);
        signalled = true;
        ui.stop();
        server->stop();
    });

    server->run();
    ui.stop();
    live.reset();
    modbus.reset();
    // The server ended by itself: the watcher still waits for its signal.
    if (!signalled)
        pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    // The UI thread has ended: the simulation is this thread's now.
    auto const& recordFile = command.recordFile;
    if (!recordFile.empty()) {
        if (auto problem = writeRecording(simulation, recordFile)) {
            std::cerr << "bobbin-panel: cannot write the recording to " << recordFile << ": " << *problem
                      << '\n';
            return kStartError;
        }
        std::cout << "Recording written to " << recordFile << std::endl;
    }
    return 0;
}

}

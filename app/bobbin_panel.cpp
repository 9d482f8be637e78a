// bobbin-panel: the bobbin screen on the simulated runtime, shown and operated in the
// browser, with a test bench that drives the simulated world.
//
//   bobbin-panel [--project DIR] [--listen HOST:PORT] [--scenario FILE] [--web DIR]
//                [--locale NAME] [--record FILE] [--tls-cert FILE --tls-key FILE]
//                [--users FILE [--session-idle DURATION]] [--insecure-http]
//                [--broker mqtt://HOST:PORT [--topic-prefix PREFIX] [--panel-id ID] [--broker-ca FILE]
//                 [--broker-user NAME [--broker-password-file FILE]] [--state-dir DIR]
//                 [--bench-drives-line | --sparkplug GROUP/EDGE_NODE[/DEVICE]]]
//                [--modbus tcp://HOST:PORT --modbus-map FILE [--panel-id ID] [--state-dir DIR]]
//
// With --broker the panel follows a live line on that MQTT broker; the password comes from
// the file or from BOBBIN_BROKER_PASSWORD, never from the command line. The line owns its
// data: the bench sets none of it unless --bench-drives-line. What the panel publishes
// waits in an outbox kept in --state-dir until the broker has it. With --sparkplug the line
// speaks Sparkplug B: the panel is a host application following one edge node. With --modbus
// the line is a Modbus TCP server, polled as the map says.
//
// Prints the address to open. Listens on 127.0.0.1:8080 unless told otherwise, and ends
// with status 1 when that port is taken. With --users every request but the page's files
// needs a person logged in with a role that reaches it; another address than loopback needs
// --users, and TLS unless --insecure-http says otherwise on purpose. Ends on SIGINT, SIGTERM or SIGHUP;
// with --record, it then writes what it did as a scenario file that bobbin-sim replays.

#include "broker_options.h"
#include "command_line.h"
#include "installation.h"
#include "modbus_options.h"

#include <bobbin/access/audit_trail.h>
#include <bobbin/access/users.h>
#include <bobbin/http/limits.h>
#include <bobbin/http/listen_address.h>
#include <bobbin/http/tls.h>
#include <bobbin/panel/alarm_queries.h>
#include <bobbin/panel/api.h>
#include <bobbin/panel/http_server.h>
#include <bobbin/panel/journal_api.h>
#include <bobbin/panel/language_table.h>
#include <bobbin/panel/live_wiring.h>
#include <bobbin/panel/modbus_wiring.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>

#include <bobbin/journal/forwarder.h>
#include <bobbin/journal/writer.h>

#include <bobbin/scenario/parser.h>
#include <bobbin/scenario/project_copy.h>

#include <bobbin/sim/project_folder.h>

#include <bobbin/host/file_io.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kStartError = 1;

// The language table lies beside the screen's INI file.
panel::LanguageTable loadTexts(const std::filesystem::path& project)
{
    auto file = sim::ProjectFolder(project).resolve("Q84_Bobbin\\texts.json");
    if (!std::filesystem::exists(file)) {
        std::cerr << "bobbin-panel: no language table " << file << ": the keys show their text numbers\n";
        return {};
    }
    return panel::LanguageTable::load(file);
}

// Said at start, since the screen tells it only by its message box.
void sayWhenNoIniFile(const std::filesystem::path& project)
{
    const std::string ini = "Q84_Bobbin\\Q84_Bobbin.ini";
    std::error_code error;
    if (!std::filesystem::is_regular_file(sim::ProjectFolder(project).resolve(ini), error))
        std::cerr << "bobbin-panel: " << project.string() << " has no " << ini
                  << ": the screen will show its missing-file message\n";
}

// What stands in the way of the options' files, found before the panel starts rather than
// when the session ends or the first page is asked for.
std::optional<std::string> fileProblem(const std::string& web, const std::string& recordFile)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(web) / "index.html", error))
        return "--web " + web + ": no index.html in it";
    if (recordFile.empty())
        return std::nullopt;
    bool existed = std::filesystem::exists(recordFile, error);
    if (!std::ofstream(recordFile, std::ios::binary | std::ios::app))
        return "--record " + recordFile + ": cannot write to it (" + std::strerror(errno) + ")";
    if (!existed)
        std::filesystem::remove(recordFile, error);
    return std::nullopt;
}

// A folder that comes with the program, or else the option that names it.
bool given(const std::string& folder, const char* option)
{
    if (!folder.empty())
        return true;
    std::cerr << "bobbin-panel: no share/bobbin folder beside the program; give " << option << " DIR\n";
    return false;
}

// The panel's options for the recording's heading, as a reader would type them again: the
// project and the start scenario by their full paths, and the locale in force. No option holds a secret: a
// broker's password comes from a file or the environment, never from the command line.
std::string recordedOptions(const app::PanelOptions& command, const std::filesystem::path& project)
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

// A change to the users file, asked for on the command line.
using app::UserCommand;

// Adds or removes a person; the password comes from standard input (its first line), never
// from the command line, where other users of the machine could read it.
int runUserCommand(const UserCommand& command, bool adding)
{
    auto refuse = [](const std::string& why) {
        std::cerr << "bobbin-panel: " << why << '\n';
        return app::kUsageError;
    };
    if (command.file.empty())
        return refuse("--add-user and --remove-user need --users FILE");
    if (adding && !command.remove.empty())
        return refuse("give --add-user or --remove-user, not both");
    if (adding && command.add.empty())
        return refuse("--add-user needs a NAME: 1 to " + std::to_string(panel::Users::kNameCharacters)
            + " letters, digits, '.', '_' or '-'");
    auto role = panel::roleNamed(command.role);
    if (adding && !role)
        return refuse("--add-user needs --role viewer, operator or engineer");
    if (!adding && !command.role.empty())
        return refuse("--role belongs to --add-user");
    if (!adding && command.remove.empty())
        return refuse("--remove-user needs a NAME");
    try {
        auto people = panel::Users::load(command.file);
        if (adding) {
            std::string password;
            std::getline(std::cin, password);
            if (!password.empty() && password.back() == '\r')
                password.pop_back();
            people.add(command.add, *role, password);
            explicit_bzero(password.data(), password.size());
            people.save(command.file);
            std::cout << command.add << " is " << panel::roleName(*role) << " in " << command.file
                      << std::endl;
            return 0;
        }
        if (!people.remove(command.remove)) {
            std::cerr << "bobbin-panel: " << command.file << " has no user " << command.remove << '\n';
            return kStartError;
        }
        people.save(command.file);
        std::cout << command.remove << " removed from " << command.file << std::endl;
        return 0;
    } catch (const panel::UsersError& error) {
        std::cerr << "bobbin-panel: " << error.what() << '\n';
        return kStartError;
    }
}

// "90", "90s", "30m", "8h": a whole number of seconds, at least one.
std::optional<std::chrono::seconds> durationOf(const std::string& text)
{
    std::size_t digits = 0;
    while (digits < text.size() && digits < 9 && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    if (digits == 0 || text.size() > digits + 1)
        return std::nullopt;
    long long count = std::stoll(text.substr(0, digits));
    auto unit = digits < text.size() ? text[digits] : 's';
    long long factor = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : 0;
    if (factor == 0 || count < 1)
        return std::nullopt;
    return std::chrono::seconds(count * factor);
}

std::string hostName()
{
    char name[256] {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0)
        return "panel";
    return name;
}

// $XDG_STATE_HOME/bobbin, else ~/.local/state/bobbin; nothing without either.
std::optional<std::filesystem::path> defaultStateDir()
{
    if (auto const* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::filesystem::path(state) / "bobbin";
    if (auto const* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".local" / "state" / "bobbin";
    return std::nullopt;
}

}

int main(int argc, char** argv)
{
    // Without a project or a page found beside the program, the options must name them.
    app::PanelOptions command;
    command.project = app::findDataFolder("demo").value_or("").string();
    command.web = app::findDataFolder("web").value_or("").string();
    if (auto status = app::readCommandLine(argc, argv, command))
        return *status;
    const std::string& project = command.project;
    const std::string& listen = command.listen;
    const std::string& scenarioFile = command.scenarioFile;
    const std::string& web = command.web;
    const std::string& localeName = command.locale;
    const app::BrokerSettings& line = command.line;
    const std::string& panelId = command.panelId;
    const std::string& recordFile = command.recordFile;
    const std::string& stateDir = command.stateDir;
    const bool benchDrivesLine = command.benchDrivesLine;
    // Given at all, even as '': an empty name is refused as such, not taken for a removal.
    auto gave = [&](const char* name) {
        return std::any_of(command.given.begin(), command.given.end(),
            [&](const app::GivenOption& option) { return option.name == name; });
    };
    if (gave("--add-user") || gave("--remove-user") || gave("--role"))
        return runUserCommand(command.users, gave("--add-user"));
    if (!given(project, "--project") || !given(web, "--web"))
        return app::kUsageError;
    if (auto problem = fileProblem(web, recordFile)) {
        std::cerr << "bobbin-panel: " << *problem << '\n';
        return app::kUsageError;
    }

    std::string addressError;
    auto address = panel::ListenAddress::parse(listen, addressError);
    if (!address) {
        std::cerr << "bobbin-panel: --listen " << listen << ": " << addressError << '\n';
        return app::kUsageError;
    }
    std::string modbusProblem;
    auto modbusLine = app::modbusSetup(command, modbusProblem);
    if (!modbusProblem.empty()) {
        std::cerr << "bobbin-panel: " << modbusProblem << '\n';
        return app::kUsageError;
    }
    std::optional<live::LineOptions> liveOptions;
    if (!line.broker.empty()) {
        std::string problem;
        auto connection = brokerConnection(line, problem);
        if (connection && !panelId.empty())
            if (auto wrong = live::Contract::panelIdProblem(panelId))
                problem = "--panel-id: " + *wrong;
        if (!connection || !problem.empty()) {
            std::cerr << "bobbin-panel: " << problem << '\n';
            return app::kUsageError;
        }
        liveOptions = live::LineOptions { .broker = connection->address,
            .prefix = connection->prefix,
            .panelId = panelId,
            .caFile = connection->caFile,
            .login = connection->login,
            .alarmPairs = {},
            .journal = {},
            .sparkplug = {} };
        if (!stateDir.empty())
            liveOptions->journal = std::filesystem::absolute(stateDir);
        else if (auto fallback = defaultStateDir())
            liveOptions->journal = *fallback;
        if (!command.sparkplug.empty()) {
            liveOptions->sparkplug = live::sparkplug::Target::parse(command.sparkplug, problem);
            if (!liveOptions->sparkplug)
                problem = "--sparkplug " + command.sparkplug + ": " + problem;
            else if (benchDrivesLine)
                problem
                    = "--bench-drives-line: a Sparkplug host application publishes none of the node's data";
            else if (!panelId.empty())
                if (auto wrong = live::sparkplug::Host::hostIdProblem(panelId))
                    problem = "--panel-id: " + *wrong;
            if (!problem.empty()) {
                std::cerr << "bobbin-panel: " << problem << '\n';
                return app::kUsageError;
            }
        }
    } else if (!line.caFile.empty() || !line.user.empty() || !line.passwordFile.empty() || benchDrivesLine
        || !command.sparkplug.empty()) {
        std::cerr << "bobbin-panel: the broker options need --broker\n";
        return app::kUsageError;
    }

    std::optional<panel::TlsFiles> tls;
    if (command.tlsCertificate.empty() != command.tlsKey.empty()) {
        std::cerr << "bobbin-panel: --tls-cert and --tls-key go together\n";
        return app::kUsageError;
    }
    if (!command.tlsCertificate.empty()) {
        if (auto problem = panel::keyFileProblem(command.tlsKey)) {
            std::cerr << "bobbin-panel: --tls-key " << *problem << '\n';
            return kStartError;
        }
        tls = panel::TlsFiles { command.tlsCertificate, command.tlsKey };
        if (auto warning = panel::certificateWarning(*tls))
            std::cerr << "bobbin-panel: warning: " << *warning << '\n';
    }
    auto idle = durationOf(command.sessionIdle);
    if (!idle) {
        std::cerr << "bobbin-panel: --session-idle " << command.sessionIdle
                  << ": give seconds, or a number with s, m or h (as 8h), of at least one second\n";
        return app::kUsageError;
    }
    std::shared_ptr<const panel::Users> people;
    if (!command.users.file.empty()) {
        if (auto problem = panel::Users::fileProblem(command.users.file)) {
            std::cerr << "bobbin-panel: --users " << *problem << '\n';
            return kStartError;
        }
        try {
            people = std::make_shared<const panel::Users>(panel::Users::load(command.users.file));
        } catch (const panel::UsersError& error) {
            std::cerr << "bobbin-panel: --users: " << error.what() << '\n';
            return kStartError;
        }
        if (people->empty()) {
            std::cerr << "bobbin-panel: --users " << command.users.file
                      << " holds nobody: add a person first with --add-user NAME --role ROLE\n";
            return kStartError;
        }
    }
    bool remote = !panel::isLoopback(address->host);
    if (remote && !people) {
        std::cerr
            << "bobbin-panel: listening on " << address->host
            << " lets other machines reach the panel: give --users FILE, so that each person logs in with "
               "a role\n";
        return app::kUsageError;
    }
    if (remote && !tls && !command.insecureHttp) {
        std::cerr
            << "bobbin-panel: listening on " << address->host
            << " needs TLS (--tls-cert FILE --tls-key FILE), so that passwords do not cross the network "
               "in the clear; --insecure-http serves plain HTTP on purpose\n";
        return app::kUsageError;
    }
    // The people's actions are written down: where --audit says, else in the state folder.
    std::shared_ptr<panel::AuditTrail> audit;
    {
        std::filesystem::path auditFile = command.auditFile;
        if (auditFile.empty() && people) {
            if (!stateDir.empty())
                auditFile = std::filesystem::absolute(stateDir) / "audit.jsonl";
            else if (auto fallback = defaultStateDir())
                auditFile = *fallback / "audit.jsonl";
            else
                std::cerr
                    << "bobbin-panel: no state folder (neither --state-dir, XDG_STATE_HOME nor HOME) and no "
                       "--audit FILE: nothing is written down of who did what\n";
        }
        if (!auditFile.empty()) {
            try {
                audit = std::make_shared<panel::AuditTrail>(auditFile);
            } catch (const panel::AuditError& error) {
                std::cerr << "bobbin-panel: --audit: " << error.what() << '\n';
                return kStartError;
            }
        }
    }
    bool insecureRemote = remote && !tls;
    if (insecureRemote)
        std::cerr << "bobbin-panel: warning: plain HTTP beyond loopback: passwords and sessions cross the "
                     "network unencrypted\n";

    // A scenario may write files; it gets a copy of the project, not the project itself.
    std::optional<scenario::Script> script;
    std::optional<scenario::ProjectCopy> copy;
    std::filesystem::path projectDir = std::filesystem::absolute(project);
    panel::LanguageTable texts;
    try {
        // A start scenario may write the file itself.
        if (scenarioFile.empty())
            sayWhenNoIniFile(projectDir);
        texts = loadTexts(projectDir);
        if (!scenarioFile.empty()) {
            auto text = host::readWholeFile(scenarioFile);
            if (!text) {
                std::cerr << "bobbin-panel: cannot read " << scenarioFile << '\n';
                return app::kUsageError;
            }
            script = scenario::parse(*text);
            if (script->error) {
                std::cerr << scenarioFile << ':' << script->error->line << ": " << script->error->message
                          << '\n';
                return app::kUsageError;
            }
            copy.emplace(projectDir);
            projectDir = copy->path();
        }
    } catch (const std::exception& error) {
        std::cerr << "bobbin-panel: " << error.what() << '\n';
        return kStartError;
    }

    // Signals are taken by one thread of their own, so no other thread is interrupted.
    // Every signal that would end the process ends the panel in order, the recording written.
    sigset_t signals;
    sigemptyset(&signals);
    for (int ending : { SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM })
        sigaddset(&signals, ending);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    raiseDescriptorLimit();
    panel::Simulation simulation(projectDir, std::move(texts));
    {
        auto given = std::filesystem::absolute(project);
        simulation.setRecordingOrigin({ given, recordedOptions(command, given) });
    }
    panel::UiThread ui(simulation);
    panel::Api api(ui);
    std::optional<panel::HttpServer> server;
    int port = 0;
    try {
        panel::ServerOptions options { std::filesystem::absolute(web), projectDir };
        options.tls = tls;
        options.users = people;
        options.sessionIdle = *idle;
        options.anyHost = remote;
        options.insecureRemote = insecureRemote;
        options.audit = audit;
        server.emplace(ui, api, std::move(options));
        port = server->listen(address->host, address->port);
    } catch (const panel::TlsError& error) {
        std::cerr << "bobbin-panel: " << error.what() << '\n';
        return kStartError;
    } catch (const panel::ListenError& error) {
        std::cerr << "bobbin-panel: cannot listen on " << listen << ": " << error.what() << '\n';
        return kStartError;
    }
    std::optional<panel::LiveWiring> live;
    if (liveOptions) {
        // Two panels on one host are two on the line.
        if (liveOptions->panelId.empty()) {
            liveOptions->panelId = hostName() + "-" + std::to_string(port);
            if (live::Contract::panelIdProblem(liveOptions->panelId))
                liveOptions->panelId = "panel-" + std::to_string(port);
        }
        if (liveOptions->journal)
            *liveOptions->journal /= "outbox-" + liveOptions->panelId + ".journal";
        else
            std::cerr << "bobbin-panel: no state folder (neither --state-dir, XDG_STATE_HOME nor HOME): the "
                         "outbox is kept in memory only\n";
        try {
            live.emplace(simulation, ui, std::move(*liveOptions),
                benchDrivesLine ? panel::BenchRole::DrivesLine : panel::BenchRole::FollowsLine);
        } catch (const std::exception& error) {
            std::cerr << "bobbin-panel: --broker: " << error.what() << '\n';
            return kStartError;
        }
    }

    std::optional<panel::ModbusWiring> modbus;
    if (modbusLine) {
        std::optional<std::filesystem::path> journal;
        if (auto folder
            = !stateDir.empty() ? std::optional(std::filesystem::absolute(stateDir)) : defaultStateDir())
            journal = *folder
                / ("modbus-outbox-" + (panelId.empty() ? hostName() + "-" + std::to_string(port) : panelId)
                    + ".journal");
        try {
            modbus.emplace(simulation, ui, modbusLine->server, modbusLine->map, journal);
        } catch (const std::exception& error) {
            std::cerr << "bobbin-panel: --modbus: " << error.what() << '\n';
            return kStartError;
        }
    }

    // The journal, in the state folder: refused at start when its file is not one.
    // The copy goes before the file it is woken by.
    std::unique_ptr<journal::Forwarder> forwarder;
    std::unique_ptr<journal::Journal> journalFile;
    std::unique_ptr<panel::JournalApi> journalApi;
    if (command.noJournal && !command.journalServer.empty()) {
        std::cerr << "bobbin-panel: --journal copies the journal that --no-journal does not keep\n";
        return app::kUsageError;
    }
    if (!command.noJournal) {
        std::optional<std::filesystem::path> folder;
        if (!stateDir.empty())
            folder = std::filesystem::absolute(stateDir);
        else
            folder = defaultStateDir();
        if (!folder) {
            std::cerr
                << "bobbin-panel: no state folder (neither --state-dir, XDG_STATE_HOME nor HOME): no journal "
                   "is kept\n";
        } else {
            journal::JournalOptions options;
            options.panel = live   ? live->status()["panelId"].get<std::string>()
                : !panelId.empty() ? panelId
                                   : hostName() + "-" + std::to_string(port);
            options.prefix = live ? live->status()["prefix"].get<std::string>() : std::string();
            options.keepDays = command.journalKeepDays;
            if (command.journalMaxMb)
                options.maxBytes = static_cast<uint64_t>(*command.journalMaxMb) * 1024 * 1024;
            try {
                std::filesystem::create_directories(*folder);
                journalFile = std::make_unique<journal::Journal>(*folder / "journal.db", std::move(options));
            } catch (const std::exception& error) {
                std::cerr << "bobbin-panel: " << error.what() << '\n';
                return kStartError;
            }
            if (!command.journalServer.empty()) {
                try {
                    journal::ForwarderOptions copying;
                    copying.connection = command.journalServer;
                    forwarder = std::make_unique<journal::Forwarder>(journalFile->file(), std::move(copying));
                } catch (const journal::ForwardError& error) {
                    std::cerr << "bobbin-panel: --journal: " << error.what() << '\n';
                    return app::kUsageError;
                }
                journalFile->onWritten([plant = forwarder.get()](const auto&) { plant->wake(); });
                std::cout << "Journal copied to " << forwarder->status().server << std::endl;
            }
            journalFile->onProblem([&ui](const std::string& problem) {
                ui.note(problem.empty() ? "the journal writes again" : problem);
            });
            journalApi = std::make_unique<panel::JournalApi>(*journalFile);
            api.setJournal(journalApi.get());
            std::cout << "Journal: " << journalFile->file().string() << std::endl;
        }
    }
    journal::RecorderOptions recorderOptions;
    recorderOptions.trend = command.trend;
    for (const auto& query : panel::AlarmAnswers::queries())
        recorderOptions.alarms.push_back(query);

    const host::Locale locale = *host::findLocale(localeName);
    ui.start([&script, scenarioFile, locale, &journalFile, &forwarder, recorderOptions](
                 panel::Simulation& running) {
        if (journalFile) {
            auto* file = journalFile.get();
            auto* plant = forwarder.get();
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
        auto status = live->status();
        if (status["sparkplug"].is_object())
            std::cout << "Live line: " << status["broker"].get<std::string>() << ", Sparkplug B node "
                      << command.sparkplug << ", host id " << status["panelId"].get<std::string>()
                      << std::endl;
        else
            std::cout << "Live line: " << status["broker"].get<std::string>() << ", topics under "
                      << status["prefix"].get<std::string>() << "/, panel "
                      << status["panelId"].get<std::string>() << std::endl;
    }

    if (modbus) {
        modbus->start();
        std::cout << "Modbus line: " << modbusLine->server.text() << ", unit " << modbusLine->map.unit
                  << ", every " << modbusLine->map.period.count() << " ms" << std::endl;
    }

    auto url = address->url(port);
    if (tls)
        url = "https" + url.substr(url.find(':'));
    std::cout << "Bobbin panel: " << url << std::endl;
    if (people)
        std::cout << "Logins: " << people->size() << (people->size() == 1 ? " person" : " people") << " in "
                  << command.users.file << ", a session ends after " << idle->count() << " s idle"
                  << std::endl;
    if (audit)
        std::cout << "Audit trail: " << audit->file().string() << std::endl;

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

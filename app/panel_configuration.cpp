/*
 * Turns the options into a PanelConfiguration, and carries out the commands that change the users
 * file. configure checks the folders, the listen address and the Modbus options, then runs the
 * line, access, audit and project steps in turn, stopping at the first that returns an exit
 * status. The steps share the configuration: what one stores, a later one may read. A refusal is
 * printed where it is found, so the status that comes back needs no further message.
 */
#include "panel_configuration.h"

#include "broker_options.h"

#include <bobbin/sim/project_folder.h>

#include <bobbin/host/file_io.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace app {

namespace {

// The language table lies beside the screen's INI file.
panel::LanguageTable loadTexts(const std::filesystem::path& project)
{
    // std::filesystem on Linux takes a backslash for part of a file name, so the path goes through
    // ProjectFolder and not straight into a path.
    auto file = sim::ProjectFolder(project).resolve("Q84_Bobbin\\texts.json");
    // A missing table is no failure: the panel starts with an empty one. This form of exists can
    // throw, as may the loading; the try block in configureProject takes both.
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
    // With the error code, a path that cannot be examined counts as a missing file instead of
    // throwing.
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
    // The test below opens the file for appending, which keeps what an earlier recording holds but
    // creates a file that was not there. Whether it existed must therefore be known first, so that
    // only a file made by the test is removed again.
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

// "90", "90s", "30m", "8h": a whole number of seconds, at least one.
std::optional<std::chrono::seconds> durationOf(const std::string& text)
{
    std::size_t digits = 0;
    // Nine digits at most keep stoll and the product within range: 999999999 hours are about
    // 3.6e12 seconds. In "1234567890" the tenth digit is then read as the unit and refused. The
    // cast is needed because isdigit is undefined for negative char values.
    while (digits < text.size() && digits < 9 && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    // At most one character may follow the digits: "90ms" has two digits and four characters, more
    // than three, and is refused.
    if (digits == 0 || text.size() > digits + 1)
        return std::nullopt;
    long long count = std::stoll(text.substr(0, digits));
    // "8h" gives count 8 and factor 3600, so 28800 seconds; "90" has no unit and counts as
    // seconds. An unknown unit gets factor 0 and is refused below, as is a count of zero such as
    // "0m".
    auto unit = digits < text.size() ? text[digits] : 's';
    long long factor = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : 0;
    if (factor == 0 || count < 1)
        return std::nullopt;
    return std::chrono::seconds(count * factor);
}

// Refuses what the panel could not run with: a folder it lacks, a file it cannot write.
std::optional<int> checkFolders(const PanelOptions& command)
{
    // This comes before fileProblem, since an empty web folder would make it look for index.html
    // in the working directory.
    if (!given(command.project, "--project") || !given(command.web, "--web"))
        return kUsageError;
    if (auto problem = fileProblem(command.web, command.recordFile)) {
        std::cerr << "bobbin-panel: " << *problem << '\n';
        return kUsageError;
    }
    return std::nullopt;
}

// The live line the broker options name, if any.
std::optional<int> configureLine(const PanelOptions& command, PanelConfiguration& configuration)
{
    const BrokerSettings& line = command.line;
    const std::string& panelId = command.panelId;
    const std::string& stateDir = command.stateDir;
    const bool benchDrivesLine = command.benchDrivesLine;
    if (line.broker.empty()) {
        // Without a broker these options would have no effect, so they are refused rather than
        // ignored. --panel-id and --state-dir are not among them, because the Modbus line uses
        // both as well.
        if (!line.caFile.empty() || !line.user.empty() || !line.passwordFile.empty() || benchDrivesLine
            || !command.sparkplug.empty()) {
            std::cerr << "bobbin-panel: the broker options need --broker\n";
            return kUsageError;
        }
        return std::nullopt;
    }
    std::string problem;
    auto connection = brokerConnection(line, problem);
    // The id is checked only once there is a connection, so that its message cannot replace the
    // reason the connection failed. An empty id passes: wireLine makes one when the port is known.
    if (connection && !panelId.empty())
        if (auto wrong = live::Contract::panelIdProblem(panelId))
            problem = "--panel-id: " + *wrong;
    if (!connection || !problem.empty()) {
        std::cerr << "bobbin-panel: " << problem << '\n';
        return kUsageError;
    }
    auto& liveOptions = configuration.line;
    liveOptions = live::LineOptions { .broker = connection->address,
        .prefix = connection->prefix,
        .panelId = panelId,
        .caFile = connection->caFile,
        .login = connection->login,
        .alarmPairs = {},
        .journal = {},
        .sparkplug = {} };
    // Only the folder is stored here; wireLine appends the outbox's file name, which contains the
    // panel id. With no folder at all the field stays empty and wireLine reports that the outbox
    // is kept in memory.
    if (!stateDir.empty())
        liveOptions->journal = std::filesystem::absolute(stateDir);
    else if (auto fallback = defaultStateDir())
        liveOptions->journal = *fallback;
    if (command.sparkplug.empty())
        return std::nullopt;
    // `problem` is still empty here, as anything in it has already ended the function, so the test
    // after this chain sees only what Sparkplug adds. A panel id given with --sparkplug has to
    // pass two checks: the plain contract's above and the host id's here.
    liveOptions->sparkplug = live::sparkplug::Target::parse(command.sparkplug, problem);
    if (!liveOptions->sparkplug)
        problem = "--sparkplug " + command.sparkplug + ": " + problem;
    else if (benchDrivesLine)
        problem = "--bench-drives-line: a Sparkplug host application publishes none of the node's data";
    else if (!panelId.empty())
        if (auto wrong = live::sparkplug::Host::hostIdProblem(panelId))
            problem = "--panel-id: " + *wrong;
    if (!problem.empty()) {
        std::cerr << "bobbin-panel: " << problem << '\n';
        return kUsageError;
    }
    return std::nullopt;
}

// TLS, the people who log in, and how long a login lasts idle.
std::optional<int> configureAccess(const PanelOptions& command, PanelConfiguration& configuration)
{
    // True when exactly one of the two is given; both or neither pass.
    if (command.tlsCertificate.empty() != command.tlsKey.empty()) {
        std::cerr << "bobbin-panel: --tls-cert and --tls-key go together\n";
        return kUsageError;
    }
    if (!command.tlsCertificate.empty()) {
        if (auto problem = panel::keyFileProblem(command.tlsKey)) {
            std::cerr << "bobbin-panel: --tls-key " << *problem << '\n';
            return kStartError;
        }
        configuration.tls = panel::TlsFiles { command.tlsCertificate, command.tlsKey };
        // A warning about the certificate is printed but does not stop the start.
        if (auto warning = panel::certificateWarning(*configuration.tls))
            std::cerr << "bobbin-panel: warning: " << *warning << '\n';
    }
    auto idle = durationOf(command.sessionIdle);
    if (!idle) {
        std::cerr << "bobbin-panel: --session-idle " << command.sessionIdle
                  << ": give seconds, or a number with s, m or h (as 8h), of at least one second\n";
        return kUsageError;
    }
    configuration.sessionIdle = *idle;
    // A reference into the configuration, so loading the file below sets configuration.people
    // itself. Without --users it stays null, which the checks below and configureAudit read as
    // "nobody logs in".
    auto& people = configuration.people;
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
        // A file without people is refused here and not treated like a missing --users, since the
        // pointer would be set and logins required with nobody to log in.
        if (people->empty()) {
            std::cerr << "bobbin-panel: --users " << command.users.file
                      << " holds nobody: add a person first with --add-user NAME --role ROLE\n";
            return kStartError;
        }
    }
    auto const& host = configuration.address.host;
    configuration.remote = !panel::isLoopback(host);
    // The people are asked for before TLS, so --insecure-http does not replace --users: a host
    // beyond loopback needs logins either way.
    if (configuration.remote && !people) {
        std::cerr
            << "bobbin-panel: listening on " << host
            << " lets other machines reach the panel: give --users FILE, so that each person logs in with "
               "a role\n";
        return kUsageError;
    }
    if (configuration.remote && !configuration.tls && !command.insecureHttp) {
        std::cerr
            << "bobbin-panel: listening on " << host
            << " needs TLS (--tls-cert FILE --tls-key FILE), so that passwords do not cross the network "
               "in the clear; --insecure-http serves plain HTTP on purpose\n";
        return kUsageError;
    }
    // A remote panel without TLS gets this far only with --insecure-http, so the flag is true just
    // when plain HTTP was chosen on purpose. On loopback it stays false, whatever the options say.
    configuration.insecureRemote = configuration.remote && !configuration.tls;
    if (configuration.insecureRemote)
        std::cerr << "bobbin-panel: warning: plain HTTP beyond loopback: passwords and sessions cross the "
                     "network unencrypted\n";
    return std::nullopt;
}

// The people's actions are written down: where --audit says, else in the state folder.
std::optional<int> configureAudit(const PanelOptions& command, PanelConfiguration& configuration)
{
    std::filesystem::path auditFile = command.auditFile;
    // The default place is used only when people log in, while a file named by --audit is opened
    // even without them. If no state folder is found, the path stays empty and the panel starts
    // without a trail, having said so.
    if (auditFile.empty() && configuration.people) {
        if (!command.stateDir.empty())
            auditFile = std::filesystem::absolute(command.stateDir) / "audit.jsonl";
        else if (auto fallback = defaultStateDir())
            auditFile = *fallback / "audit.jsonl";
        else
            std::cerr
                << "bobbin-panel: no state folder (neither --state-dir, XDG_STATE_HOME nor HOME) and no "
                   "--audit FILE: nothing is written down of who did what\n";
    }
    if (auditFile.empty())
        return std::nullopt;
    try {
        configuration.audit = std::make_shared<panel::AuditTrail>(auditFile);
    } catch (const panel::AuditError& error) {
        std::cerr << "bobbin-panel: --audit: " << error.what() << '\n';
        return kStartError;
    }
    return std::nullopt;
}

// The project and its texts; a start scenario, which may write files, gets a copy of the
// project, not the project itself.
std::optional<int> configureProject(const PanelOptions& command, PanelConfiguration& configuration)
{
    auto const& scenarioFile = command.scenarioFile;
    configuration.projectDir = std::filesystem::absolute(command.project);
    try {
        // A start scenario may write the file itself.
        if (scenarioFile.empty())
            sayWhenNoIniFile(configuration.projectDir);
        // The texts are read from the project itself, before projectDir is pointed at the copy.
        configuration.texts = loadTexts(configuration.projectDir);
        if (scenarioFile.empty())
            return std::nullopt;
        auto text = host::readWholeFile(scenarioFile);
        if (!text) {
            std::cerr << "bobbin-panel: cannot read " << scenarioFile << '\n';
            return kUsageError;
        }
        auto& script = configuration.script;
        script = scenario::parse(*text);
        if (script->error) {
            std::cerr << scenarioFile << ':' << script->error->line << ": " << script->error->message << '\n';
            return kUsageError;
        }
        // The copy is made only once the scenario has been read and parsed, so a faulty one costs
        // no copying. It has to be taken before projectDir changes, and it is kept in the
        // configuration because projectDir then points into it.
        configuration.copy.emplace(configuration.projectDir);
        configuration.projectDir = configuration.copy->path();
    } catch (const std::exception& error) {
        std::cerr << "bobbin-panel: " << error.what() << '\n';
        return kStartError;
    }
    return std::nullopt;
}

}

std::optional<int> configure(const PanelOptions& command, PanelConfiguration& configuration)
{
    if (auto status = checkFolders(command))
        return status;
    std::string addressError;
    auto address = panel::ListenAddress::parse(command.listen, addressError);
    if (!address) {
        std::cerr << "bobbin-panel: --listen " << command.listen << ": " << addressError << '\n';
        return kUsageError;
    }
    configuration.address = *address;
    std::string modbusProblem;
    configuration.modbus = modbusSetup(command, modbusProblem);
    // The message decides, not the result: configuration.modbus is also empty when --modbus was
    // not given.
    if (!modbusProblem.empty()) {
        std::cerr << "bobbin-panel: " << modbusProblem << '\n';
        return kUsageError;
    }
    // configureAccess must run before configureAudit, which looks at the people it loaded; the
    // other way round, the default audit file would not be opened. It also reads
    // configuration.address, stored above.
    for (auto step : { configureLine, configureAccess, configureAudit, configureProject })
        if (auto status = step(command, configuration))
            return status;
    return std::nullopt;
}

std::optional<std::filesystem::path> defaultStateDir()
{
    // An empty or relative value counts as unset and the search goes on to HOME, so the folder
    // does not depend on where the program was started.
    if (auto const* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::filesystem::path(state) / "bobbin";
    if (auto const* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".local" / "state" / "bobbin";
    return std::nullopt;
}

// `name` is the long form with its dashes and must match in full; a misspelled one just answers
// false.
bool gave(const PanelOptions& options, const char* name)
{
    return std::any_of(options.given.begin(), options.given.end(),
        [&](const GivenOption& option) { return option.name == name; });
}

bool isUserCommand(const PanelOptions& options)
{
    // --role counts too, so that a lone --role reaches runUserCommand and is refused there rather
    // than passing unnoticed in a normal start.
    return gave(options, "--add-user") || gave(options, "--remove-user") || gave(options, "--role");
}

// The options are checked first and refused with kUsageError; only then is the file loaded,
// changed in memory and saved whole. A UsersError from any of these steps ends with kStartError.
int runUserCommand(const UserCommand& command, bool adding)
{
    auto refuse = [](const std::string& why) {
        std::cerr << "bobbin-panel: " << why << '\n';
        return kUsageError;
    };
    if (command.file.empty())
        return refuse("--add-user and --remove-user need --users FILE");
    if (adding && !command.remove.empty())
        return refuse("give --add-user or --remove-user, not both");
    if (adding && command.add.empty())
        return refuse("--add-user needs a NAME: 1 to " + std::to_string(panel::Users::kNameCharacters)
            + " letters, digits, '.', '_' or '-'");
    // An unknown or missing role gives nothing, which matters only when adding; the refusal below
    // is what allows *role to be used further down.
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
            // getline drops the '\n' but leaves the '\r' of a line that ends in CRLF, which would
            // otherwise become part of the password.
            if (!password.empty() && password.back() == '\r')
                password.pop_back();
            people.add(command.add, *role, password);
            // Overwrites the characters in place; explicit_bzero is used because a plain memset of
            // a string that is not read again may be optimised away.
            explicit_bzero(password.data(), password.size());
            people.save(command.file);
            std::cout << command.add << " is " << panel::roleName(*role) << " in " << command.file
                      << std::endl;
            return 0;
        }
        // For an unknown name the function returns before save, so the file on disk stays as it
        // was.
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

}

#include "command_line.h"

#include "arguments.h"
#include "installation.h"

#include <bobbin/host/file_names.h>
#include <bobbin/host/locale.h>

#include <CLI/CLI.hpp>

#include <filesystem>
#include <system_error>

namespace app {

namespace {

// --version, then the parse: what every program does with its command line. The
// arguments are taken as UTF-8 on every system (app::Arguments).
std::optional<int> parse(CLI::App& app, const char* program, int argc, char** argv)
{
    app.set_version_flag("--version", versionText(program));
    Arguments arguments { argc, argv };
    try {
        app.parse(arguments.count(), arguments.values());
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kUsageError;
    }
    return std::nullopt;
}

// Each option the command line gave, in the order of the program's options.
std::vector<GivenOption> givenOptions(const CLI::App& app)
{
    std::vector<GivenOption> given;
    for (auto const* option : app.get_options()) {
        if (option->count() == 0 || option->get_lnames().empty())
            continue;
        GivenOption one { "--" + option->get_lnames().front(), {} };
        if (option->get_expected_min() > 0)
            one.values = option->results();
        given.push_back(std::move(one));
    }
    return given;
}

// --locale NAME: the user's locale the simulated runtime converts numbers in. An unknown
// name is a usage error that lists the known ones.
void addLocaleOption(CLI::App& app, std::string& name)
{
    app.add_option("--locale", name,
           "The user's locale that numbers are converted to and from text in: " + host::knownLocaleNames())
        ->default_val(std::string(host::kEnglishUS.name))
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                if (host::findLocale(value))
                    return {};
                return "unknown locale '" + value + "': known are " + host::knownLocaleNames();
            },
            "LOCALE"));
}

enum class BrokerRequired { No, Yes };

// --broker, --topic-prefix, --broker-ca, --broker-user and --broker-password-file.
void addBrokerOptions(CLI::App& app, BrokerSettings& settings, BrokerRequired required)
{
    auto* broker = app.add_option(
        "--broker", settings.broker, "The MQTT broker of the line: mqtt://HOST:PORT or mqtts://HOST:PORT");
    if (required == BrokerRequired::Yes)
        broker->required();
    app.add_option(
        "--topic-prefix", settings.prefix, "The line's topics lie under this prefix (default: bobbin)");
    app.add_option("--broker-ca", settings.caFile, "The certificate authorities for mqtts://")
        ->check(CLI::ExistingFile);
    app.add_option("--broker-user", settings.user, "The user name on the broker");
    app.add_option("--broker-password-file", settings.passwordFile,
           "A file whose first line is the broker password (or set BOBBIN_BROKER_PASSWORD)")
        ->check(CLI::ExistingFile);
}

}

std::optional<int> readCommandLine(int argc, char** argv, SimOptions& options)
{
    CLI::App app { "Runs scenario files against the bobbin screen on the simulated HMI runtime.",
        "bobbin-sim" };
    // Names are UTF-8, so they are checked through host::pathFromUtf8 rather than by
    // CLI11's checks, which take them in the system's code page.
    app.add_option(
           "--project", options.project, "Copy this project folder into each scenario's project folder")
        ->check(CLI::Validator(
            [](std::string& folder) {
                std::error_code error;
                if (!std::filesystem::is_directory(host::pathFromUtf8(folder), error))
                    return "Directory does not exist: " + folder;
                return std::string();
            },
            "DIR", "existing directory"));
    app.add_flag("--quiet", options.quiet, "Print no trace, only failed expectations, errors and the totals");
    addLocaleOption(app, options.locale);
    app.add_option("SCENARIO", options.files, "Scenario files, each run in a fresh world")
        ->required()
        ->check(CLI::Validator(
            [](std::string& file) {
                // A FIFO, a device or a folder would block, never end, or not read at all.
                std::error_code error;
                const auto path = host::pathFromUtf8(file);
                if (!std::filesystem::exists(path, error))
                    return "no such file: " + file;
                if (!std::filesystem::is_regular_file(path, error))
                    return "not a regular file: " + file;
                return std::string();
            },
            "FILE", "regular file"));
    return parse(app, "bobbin-sim", argc, argv);
}

std::optional<int> readCommandLine(int argc, char** argv, PanelOptions& options)
{
    CLI::App app { "Shows the bobbin screen on the simulated HMI runtime in the browser.", "bobbin-panel" };
    app.add_option("--project", options.project, "The HMI project folder (default: the demo project)")
        ->check(CLI::ExistingDirectory);
    app.add_option("--listen", options.listen, "Address to listen on, HOST:PORT; port 0 takes a free one");
    app.add_option("--scenario", options.scenarioFile, "A scenario file to play into the panel first")
        ->check(CLI::ExistingFile);
    app.add_option("--web", options.web, "The folder of the page")->check(CLI::ExistingDirectory);
    addLocaleOption(app, options.locale);
    addBrokerOptions(app, options.line, BrokerRequired::No);
    app.add_option("--panel-id", options.panelId,
        "This panel's name on the line (default: HOST-PORT, the host name and HTTP port)");
    app.add_option("--state-dir", options.stateDir,
        "Where the outbox of the line's publications is kept across restarts (default: "
        "$XDG_STATE_HOME/bobbin or ~/.local/state/bobbin)");
    app.add_flag("--bench-drives-line", options.benchDrivesLine,
        "The bench publishes what it sets to the line's topics, for a test line without a machine");
    app.add_option(
        "--record", options.recordFile, "Write the session as a scenario file to FILE when the panel ends");
    app.add_option(
        "--users", options.users.file, "The users file: one line per person, name, role and password hash");
    app.add_option("--add-user", options.users.add,
        "Add NAME to the users file (or give them a new role and password), the password read from standard "
        "input");
    app.add_option("--role", options.users.role, "The role of --add-user: viewer, operator or engineer");
    app.add_option("--remove-user", options.users.remove, "Remove NAME from the users file");
    app.add_option("--session-idle", options.sessionIdle,
        "A login ends after this long without a request: seconds, or a number with s, m or h (default 8h)");
    app.add_option("--tls-cert", options.tlsCertificate,
        "Serve HTTPS only, with this certificate (PEM, the chain after it); needs --tls-key");
    app.add_option("--tls-key", options.tlsKey,
        "The certificate's private key (PEM), readable by its owner alone; needs --tls-cert");
    app.add_option("--audit", options.auditFile,
        "Append who did what to FILE, one JSON line each (default with --users: audit.jsonl in the state "
        "folder)");
    app.add_flag("--insecure-http", options.insecureHttp,
        "Serve plain HTTP beyond loopback all the same: passwords and sessions cross the network "
        "unencrypted");
    auto status = parse(app, "bobbin-panel", argc, argv);
    if (!status)
        options.given = givenOptions(app);
    return status;
}

std::optional<int> readCommandLine(int argc, char** argv, LineOptions& options)
{
    CLI::App app { "A demo line on an MQTT broker for bobbin-panel --broker.", "bobbin-line" };
    addBrokerOptions(app, options.line, BrokerRequired::Yes);
    app.add_option("--interval", options.interval, "Seconds between the steps of the round (default: 3)")
        ->check(CLI::Range(0.05, 3600.0));
    return parse(app, "bobbin-line", argc, argv);
}

}

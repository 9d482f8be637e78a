#include "command_line.h"

#include "arguments.h"
#include "installation.h"

#include <bobbin/host/file_names.h>
#include <bobbin/host/locale.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace app {

namespace {

// The help puts each option's default at the end of its description, where a reader looks
// for it, rather than beside its type as CLI11 does. An option whose description already
// names its default in words keeps it so.
class DefaultsFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override
    {
        auto text = CLI::Formatter::make_option_opts(option);
        auto beside = "=" + option->get_default_str();
        if (auto at = text.find(beside); !option->get_default_str().empty() && at != std::string::npos)
            text.erase(at, beside.size());
        return text;
    }

    std::string make_option_desc(const CLI::Option* option) const override
    {
        auto text = option->get_description();
        auto const& given = option->get_default_str();
        if (option->get_type_size() == 0 || given.empty() || given == "[]"
            || text.find("(default") != std::string::npos)
            return text;
        return text + " (default: " + given + ")";
    }
};

// Every program's help shows what an option is when it is not given.
void showDefaults(CLI::App& app)
{
    app.formatter(std::make_shared<DefaultsFormatter>());
    app.option_defaults()->always_capture_default();
}

// The edits (insertions, deletions, substitutions and swaps of neighbours) that turn one
// word into the other.
std::size_t editDistance(std::string_view from, std::string_view to)
{
    std::vector<std::vector<std::size_t>> d(from.size() + 1, std::vector<std::size_t>(to.size() + 1));
    for (std::size_t i = 0; i <= from.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= to.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        for (std::size_t j = 1; j <= to.size(); ++j) {
            std::size_t cost = from[i - 1] == to[j - 1] ? 0 : 1;
            d[i][j] = std::min({ d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost });
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[from.size()][to.size()];
}

// The program's long option nearest to `given` (--name or --name=value), if one is near
// enough to be what was meant: at most two edits, and at most half the name.
std::optional<std::string> nearestOption(const CLI::App& app, std::string_view given)
{
    if (!given.starts_with("--"))
        return std::nullopt;
    given.remove_prefix(2);
    given = given.substr(0, given.find('='));
    const std::size_t allowed = std::clamp<std::size_t>(given.size() / 2, 1, 2);
    std::optional<std::string> best;
    std::size_t bestDistance = allowed + 1;
    for (auto const* option : app.get_options()) {
        for (auto const& name : option->get_lnames()) {
            if (auto distance = editDistance(given, name); distance < bestDistance) {
                bestDistance = distance;
                best = "--" + name;
            }
        }
    }
    return best;
}

// --version, then the parse: what every program does with its command line. The
// arguments are taken as UTF-8 on every system (app::Arguments). An option the program
// does not know is answered with the nearest one it does, when one is near.
std::optional<int> parse(CLI::App& app, const char* program, int argc, char** argv)
{
    app.set_version_flag("--version", versionText(program));
    Arguments arguments { argc, argv };
    try {
        app.parse(arguments.count(), arguments.values());
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        // A mistyped option is the mistake, whatever else CLI11 makes of it (a value left
        // over, a required option missing): it alone is said, one line each, in the order given.
        auto extras = app.remaining();
        std::reverse(extras.begin(), extras.end());
        bool named = false;
        for (auto const& extra : extras) {
            if (auto meant = nearestOption(app, extra)) {
                std::cerr << program << ": " << extra << ": did you mean " << *meant
                          << "? (--help lists them all)\n";
                named = true;
            }
        }
        if (!named)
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
    app.add_option("--topic-prefix", settings.prefix, "The line's topics lie under this prefix");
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
    showDefaults(app);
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
    showDefaults(app);
    // Where the program found them differs between the build tree and an installation; the
    // help, which the manual pages are made of, says what they are instead.
    app.add_option("--project", options.project,
           "The HMI project folder (default: the demo project that comes with the program)")
        ->check(CLI::ExistingDirectory);
    app.add_option("--listen", options.listen, "Address to listen on, HOST:PORT; port 0 takes a free one");
    app.add_option("--scenario", options.scenarioFile, "A scenario file to play into the panel first")
        ->check(CLI::ExistingFile);
    app.add_option(
           "--web", options.web, "The folder of the page (default: the page that comes with the program)")
        ->check(CLI::ExistingDirectory);
    addLocaleOption(app, options.locale);
    addBrokerOptions(app, options.line, BrokerRequired::No);
    app.add_option("--panel-id", options.panelId,
        "This panel's name on the line (default: HOST-PORT, the host name and HTTP port)");
    app.add_option("--state-dir", options.stateDir,
        "Where the alarm and event journal and the outbox of the line's publications are kept across "
        "restarts "
        "(default: $XDG_STATE_HOME/bobbin or ~/.local/state/bobbin)");
    app.add_option(
           "--journal-keep", options.journalKeepDays, "Keep the journal's entries DAYS days (default: all)")
        ->check(CLI::Range(1, 36500));
    app.add_option("--journal-max-mb", options.journalMaxMb,
           "Keep the journal's entries within MB megabytes, the oldest going first (default: no bound)")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--trend", options.trend,
        "Sample the line variable NAME into the journal for the trend chart, besides the curve value "
        "(repeatable)");
    app.add_flag("--no-journal", options.noJournal, "Keep no alarm and event journal");
    app.add_option("--journal", options.journalServer,
        "Copy the journal to the plant's PostgreSQL server (postgresql://USER@HOST[:PORT]/DATABASE; a "
        "password "
        "in a password file, passfile= or PGPASSFILE, never in the string)");
    app.add_flag("--bench-drives-line", options.benchDrivesLine,
        "The bench publishes what it sets to the line's topics, for a test line without a machine");
    app.add_option("--sparkplug", options.sparkplug,
        "Follow the Sparkplug B edge node GROUP/EDGE_NODE (or its device GROUP/EDGE_NODE/DEVICE) as a host "
        "application, in place of the plain contract; --panel-id is the host id");
    app.add_option("--modbus", options.modbus,
        "Follow a line on the Modbus TCP server tcp://HOST:PORT (502 when left out), as --modbus-map maps "
        "it");
    app.add_option("--modbus-map", options.modbusMap,
        "The JSON file that maps the Modbus server's registers to variables, alarm answers, the header and "
        "the screen's writes");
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
    showDefaults(app);
    addBrokerOptions(app, options.line, BrokerRequired::Yes);
    app.add_option("--interval", options.interval, "Seconds between the steps of the round")
        ->check(CLI::Range(0.05, 3600.0));
    app.add_option("--sparkplug", options.sparkplug,
        "Be the Sparkplug B edge node GROUP/EDGE_NODE, in place of the plain contract");
    return parse(app, "bobbin-line", argc, argv);
}

}

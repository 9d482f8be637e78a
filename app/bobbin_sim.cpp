// bobbin-sim: runs scenario files against the bobbin screen on the simulated runtime.
//
//   bobbin-sim [--project DIR] [--quiet] [--locale NAME] SCENARIO...
//
// A `# project: DIR` line among the comment lines that open a file names its project,
// relative to the file; --project overrides it.
// Exit status 0 when every expectation held, 1 when any failed, 2 for a usage error or a
// scenario error, 70 for a fault of the program itself.

#include "arguments.h"
#include "installation.h"
#include "locale_option.h"

#include "host/file_names.h"
#include "scenario/runner.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kUsageError = 2;
// A fault of this program, not of a scenario (EX_SOFTWARE).
constexpr int kInternalError = 70;

}

int main(int argc, char** argv)
{
    CLI::App app { "Runs scenario files against the bobbin screen on the simulated HMI runtime.",
        "bobbin-sim" };
    std::string project;
    bool quiet = false;
    std::vector<std::string> files;
    std::string locale;
    // Names are UTF-8 (app::Arguments), so they are checked through host::pathFromUtf8
    // rather than by CLI11's checks, which take them in the system's code page.
    app.add_option("--project", project, "Copy this project folder into each scenario's project folder")
        ->check(CLI::Validator(
            [](std::string& folder) {
                std::error_code error;
                if (!std::filesystem::is_directory(host::pathFromUtf8(folder), error))
                    return "Directory does not exist: " + folder;
                return std::string();
            },
            "DIR", "existing directory"));
    app.add_flag("--quiet", quiet, "Print no trace, only failed expectations, errors and the totals");
    addLocaleOption(app, locale);
    app.add_option("SCENARIO", files, "Scenario files, each run in a fresh world")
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
    app.set_version_flag("--version", app::versionText("bobbin-sim"));

    app::Arguments arguments { argc, argv };
    try {
        app.parse(arguments.count(), arguments.values());
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kUsageError;
    }

    scenario::RunOptions options;
    options.quiet = quiet;
    options.locale = *host::findLocale(locale);
    if (!project.empty())
        options.project = std::filesystem::absolute(host::pathFromUtf8(project));

    scenario::Runner runner(std::cout, std::cerr, options);
    try {
        for (auto const& file : files)
            runner.runFile(host::pathFromUtf8(file));
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "bobbin-sim: internal error: " << error.what() << std::endl;
        return kInternalError;
    }

    auto const& tally = runner.tally();
    std::cout << tally.passed << " passed, " << tally.failed << " failed" << std::endl;
    return tally.exitStatus();
}

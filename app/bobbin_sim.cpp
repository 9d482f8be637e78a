// bobbin-sim: runs scenario files against the bobbin screen on the simulated runtime.
//
//   bobbin-sim [--project DIR] [--quiet] [--locale NAME] SCENARIO...
//
// A `# project: DIR` line among the comment lines that open a file names its project,
// relative to the file; --project overrides it.
// Exit status 0 when every expectation held, 1 when any failed, 2 for a usage error or a
// scenario error, 70 for a fault of the program itself.

#include "command_line.h"

#include <bobbin/host/file_names.h>
#include <bobbin/host/locale.h>
#include <bobbin/scenario/runner.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

// A fault of this program, not of a scenario (EX_SOFTWARE).
constexpr int kInternalError = 70;

}

int main(int argc, char** argv)
{
    app::SimOptions given;
    if (auto status = app::readCommandLine(argc, argv, given))
        return *status;

    scenario::RunOptions options;
    options.quiet = given.quiet;
    options.locale = *host::findLocale(given.locale);
    if (!given.project.empty())
        options.project = std::filesystem::absolute(host::pathFromUtf8(given.project));

    scenario::Runner runner(std::cout, std::cerr, options);
    try {
        for (auto const& file : given.files)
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

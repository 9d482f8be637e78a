#pragma once

// Runs scenario files, each in a fresh session, printing the trace as it goes, each failed
// expectation as `FILE:LINE: expected ..., got ...`, and each scenario error as
// `FILE:LINE: message` (the file stops there). Counts the expectations of all files. A file
// without a single expectation is an error, `FILE: no expectations`.

#include <bobbin/scenario/parser.h>

#include <bobbin/host/locale.h>

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace scenario {

struct RunOptions {
    // A project to copy into each file's folder; without it the folder starts empty.
    std::optional<std::filesystem::path> project;
    // Leave out the trace.
    bool quiet { false };
    // The user's locale each file starts in, until its `locale` command.
    host::Locale locale { host::kEnglishUS };
};

struct Tally {
    int passed { 0 };
    int failed { 0 };
    int scenarioErrors { 0 };

    // 0 when every expectation held, 1 when any failed, 2 for a scenario error.
    int exitStatus() const { return scenarioErrors > 0 ? 2 : failed > 0 ? 1 : 0; }
};

class Runner {
public:
    // The trace and the failed expectations go to `out`, scenario errors to `errors`.
    Runner(std::ostream& out, std::ostream& errors, RunOptions options);

    // `name` is how messages name the file.
    void runText(std::string_view text, const std::string& name);
    // Only a regular file is read. Without a project in the options, a `# project: DIR`
    // line among the comment lines that open the file names one, relative to the file.
    void runFile(const std::filesystem::path& file);

    const Tally& tally() const { return m_tally; }

private:
    // The project a file runs on, and where it was named: the line of its `# project:`, or
    // 0 for the options.
    struct Project {
        std::optional<std::filesystem::path> folder;
        std::string named;
        int line { 0 };
    };

    void runText(std::string_view text, const std::string& name, const Project& project);
    void scenarioError(const std::string& name, int line, const std::string& message);
    void fileError(const std::string& name, const std::string& message);

    std::ostream& m_out;
    std::ostream& m_errors;
    RunOptions m_options;
    Tally m_tally;
};

}

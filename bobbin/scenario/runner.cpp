/*
 * Turns a file or a text into one played scenario and adds its outcome to a tally kept across
 * calls. Both routes end in the private runText, which parses, fills a temporary project folder,
 * builds a Run on it and plays the script through a Printer. The Printer keeps its position in the
 * trace and writes just what was added since the last command. Reported errors return early but
 * leave the Runner ready for the next file.
 */
#include <bobbin/scenario/runner.h>

#include <bobbin/scenario/expectations.h>
#include <bobbin/scenario/play.h>
#include <bobbin/scenario/project_copy.h>
#include <bobbin/scenario/run.h>

#include <bobbin/host/file_io.h>
#include <bobbin/host/file_names.h>
#include <bobbin/sim/trace.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <system_error>

namespace scenario {

namespace {

// Prints the trace as it grows, the failed expectations, and counts them.
class Printer final : public PlayObserver {
public:
    Printer(std::ostream& out, Run& session, const std::string& name)
        : m_out(out)
        , m_session(session)
        , m_name(name)
    {
    }

    void performed(const Command&) override { printTrace(); }

    void checked(const Command& command, const Outcome& outcome) override
    {
        // The trace goes first, so that a failed expectation is printed below the calls that led
        // to it.
        printTrace();
        if (!outcome.held)
            m_out << m_name << ':' << command.line << ": expected " << outcome.expected << ", got "
                  << outcome.got << '\n';
    }

    // Shows the calls that the failing command made before it stopped; the message itself is
    // written by runText.
    void stopped(const ScenarioError&) override { printTrace(); }

private:
    // What the trace and the shell gained since the last command; a quiet session records
    // no trace, and its escapes are not printed.
    void printTrace()
    {
        auto const& calls = m_session.world().trace().calls();
        // With 5 calls printed and 8 in the trace, this writes those at index 5 to 7 and leaves
        // the position at 8.
        for (; m_printedCalls < calls.size(); ++m_printedCalls)
            m_out << sim::format(calls[m_printedCalls]) << '\n';
        if (!m_session.world().trace().recording())
            return;
        auto const& escapes = m_session.shell().escapes();
        for (; m_printedEscapes < escapes.size(); ++m_printedEscapes) {
            auto const& escape = escapes[m_printedEscapes];
            m_out << "!! escaped from " << escape.event << ": " << escape.what << '\n';
        }
    }

    std::ostream& m_out;
    Run& m_session;
    // Held by reference, so the name must outlive the printer.
    const std::string& m_name;
    std::size_t m_printedCalls { 0 };
    std::size_t m_printedEscapes { 0 };
};

struct ProjectLine {
    std::string folder;
    int line;
};

// The folder named by a `# project: DIR` line among the comment lines that open the file.
std::optional<ProjectLine> projectLine(std::string_view text)
{
    constexpr std::string_view kPrefix = "# project:";
    // Ends at the first line that does not start with '#', a blank one included.
    for (int number = 1; !text.empty() && text.front() == '#'; ++number) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The prefix must match exactly, with one space after '#'. The line "# project:  demo "
        // gives "demo".
        if (line.starts_with(kPrefix)) {
            auto folder = line.substr(kPrefix.size());
            while (!folder.empty() && folder.front() == ' ')
                folder.remove_prefix(1);
            while (!folder.empty() && folder.back() == ' ')
                folder.remove_suffix(1);
            // A line that names nothing is passed over, and the search goes on to the next comment
            // line.
            if (!folder.empty())
                return ProjectLine { std::string(folder), number };
        }
        // The last line may lack its line break. Adding 1 to npos would wrap to 0 and read the
        // same line forever.
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
    }
    return std::nullopt;
}

bool hasExpectations(const Script& script)
{
    return std::any_of(script.commands.begin(), script.commands.end(),
        [](const Command& command) { return command.group == Group::Expectation; });
}

}

Runner::Runner(std::ostream& out, std::ostream& errors, RunOptions options)
    : m_out(out)
    , m_errors(errors)
    , m_options(std::move(options))
{
}

void Runner::scenarioError(const std::string& name, int line, const std::string& message)
{
    ++m_tally.scenarioErrors;
    // Flushed first so that, where both streams share a terminal, the error appears after the
    // output that preceded it.
    m_out.flush();
    m_errors << name << ':' << line << ": " << message << std::endl;
}

void Runner::fileError(const std::string& name, const std::string& message)
{
    ++m_tally.scenarioErrors;
    m_out.flush();
    m_errors << name << ": " << message << std::endl;
}

void Runner::runFile(const std::filesystem::path& file)
{
    // A FIFO or a device could block or never end; only a regular file is read.
    std::error_code error;
    // With the error code, a path that cannot be queried gives false instead of an exception, and
    // is reported as missing.
    if (!std::filesystem::exists(file, error)) {
        fileError(host::utf8Of(file), "no such file");
        return;
    }
    if (!std::filesystem::is_regular_file(file, error)) {
        fileError(host::utf8Of(file), "not a regular file");
        return;
    }
    auto text = host::readWholeFile(file);
    if (!text) {
        scenarioError(host::utf8Of(file), 0, "cannot read the scenario file");
        return;
    }
    Project project { m_options.project, {}, 0 };
    if (!project.folder) {
        // Resolved against the scenario file's folder, not the working directory: "../demo" in
        // /t/a/x.txt gives /t/demo. An absolute folder replaces the base altogether.
        if (auto named = projectLine(*text))
            project = { (std::filesystem::absolute(file).parent_path() / host::pathFromUtf8(named->folder))
                            .lexically_normal(),
                named->folder, named->line };
    }
    runText(*text, host::utf8Of(file), project);
}

void Runner::runText(std::string_view text, const std::string& name)
{
    // A bare text has no location to resolve a folder against, so a `# project:` line in it has no
    // effect here.
    runText(text, name, { m_options.project, {}, 0 });
}

void Runner::runText(std::string_view text, const std::string& name, const Project& projectDir)
{
    auto script = parse(text);

    // Optional, so that it can be built inside the try and still live until the function ends.
    // Declared before the session, it is destroyed after it, and the folder outlasts its user.
    std::optional<ProjectCopy> project;
    try {
        std::error_code missing;
        // Gives a plain message when the path is missing or is not a folder, before any copying
        // starts.
        if (projectDir.folder && !std::filesystem::is_directory(*projectDir.folder, missing))
            throw std::runtime_error("no such folder");
        project.emplace(projectDir.folder);
    } catch (const std::exception& error) {
        // The message depends on who chose the folder: nobody (the temporary folder itself
        // failed), the options, or a line of the file, which is then named.
        if (!projectDir.folder)
            scenarioError(name, 0, std::string("cannot set up the project folder: ") + error.what());
        else if (projectDir.line == 0)
            fileError(name,
                "cannot set up the project folder " + projectDir.folder->string()
                    + " of --project: " + error.what());
        else
            scenarioError(name, projectDir.line,
                "cannot set up the project folder '" + projectDir.named + "' that this line names ("
                    + projectDir.folder->string() + "): " + error.what()
                    + "; --project DIR gives the project instead");
        return;
    }
    Run session(project->path(), !m_options.quiet);
    // Set before playing, so that a `locale` command in the script can still change it.
    session.world().platform().setLocale(m_options.locale);
    Printer printer(m_out, session, name);
    auto tally = play(session, script, printer);
    // Added even when playing stopped early: expectations checked before the error still count.
    m_tally.passed += tally.passed;
    m_tally.failed += tally.failed;
    // A file that stopped with an error gets that one report, not a second one about missing
    // expectations.
    if (tally.error)
        scenarioError(name, tally.error->line, tally.error->message);
    else if (!hasExpectations(script))
        // As lit treats a test without RUN lines: a file that checks nothing proves nothing.
        fileError(name, "no expectations");
}

}

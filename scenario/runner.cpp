/*
 * Plays a scenario: parses the text, sets up a project folder and a fresh session, then runs the
 * commands in order. Expectations go to check() and count as passed or failed; the rest go to the
 * session. A failed expectation lets the run continue, while an exception ends it as a scenario
 * error. After each command the printer writes what the trace and the shell have gained, unless
 * the run is quiet.
 */
#include "scenario/runner.h"

#include "scenario/expectations.h"
#include "scenario/project_copy.h"
#include "scenario/session.h"

#include "sim/trace.h"

#include <fstream>
#include <ostream>
#include <sstream>

namespace scenario {

namespace {

// Prints what the trace and the shell gained since the last call.
class TracePrinter {
public:
    TracePrinter(std::ostream& out, bool quiet)
        : m_out(out)
        , m_quiet(quiet)
    {
    }

    void update(Session& session)
    {
        auto const& calls = session.world().trace().calls();
        auto const& escapes = session.shell().escapes();
        // With 3 calls printed and 5 now recorded, this prints entries 3 and 4. Calls come before
        // escapes within one update, whatever order they happened in.
        if (!m_quiet) {
            for (; m_printedCalls < calls.size(); ++m_printedCalls)
                m_out << sim::format(calls[m_printedCalls]) << '\n';
            for (; m_printedEscapes < escapes.size(); ++m_printedEscapes) {
                auto const& escape = escapes[m_printedEscapes];
                m_out << "!! escaped from " << escape.event << ": " << escape.what << '\n';
            }
        }
        m_printedCalls = calls.size();
        m_printedEscapes = escapes.size();
    }

private:
    std::ostream& m_out;
    bool m_quiet;
    std::size_t m_printedCalls { 0 };
    std::size_t m_printedEscapes { 0 };
};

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
    // Flushed first so that the error follows the output before it when both streams end up in one
    // place.
    m_out.flush();
    m_errors << name << ':' << line << ": " << message << std::endl;
}

void Runner::runFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // True when the file could not be opened; an empty file passes, since copying nothing marks
    // only the string stream as failed.
    if (!in) {
        scenarioError(file.string(), 0, "cannot read the scenario file");
        return;
    }
    runText(text.str(), file.string());
}

void Runner::runText(std::string_view text, const std::string& name)
{
    auto script = parse(text);

    // Declared before the session so that it is destroyed after it; the optional lets the
    // construction sit inside the try block.
    std::optional<ProjectCopy> project;
    try {
        project.emplace(m_options.project);
    } catch (const std::exception& error) {
        scenarioError(name, 0, std::string("cannot set up the project folder: ") + error.what());
        return;
    }
    Session session(project->path());
    session.world().setLocale(m_options.locale);
    TracePrinter printer(m_out, m_options.quiet);

    for (auto const& command : script.commands) {
        try {
            if (isExpectation(command.op)) {
                auto outcome = check(session, command);
                if (outcome.held) {
                    ++m_tally.passed;
                } else {
                    ++m_tally.failed;
                    m_out << name << ':' << command.line << ": expected " << outcome.expected << ", got "
                          << outcome.got << '\n';
                }
            } else {
                session.perform(command);
            }
        } catch (const std::exception& error) {
            // Anything the runtime refuses (a bad design setting, a file that cannot be
            // written) is the scenario's error, reported on its line.
            printer.update(session);
            scenarioError(name, command.line, "'" + command.written() + "': " + error.what());
            return;
        }
        printer.update(session);
    }
    // Reached only if no command threw: the commands the parser delivered have run by then.
    if (script.error)
        scenarioError(name, script.error->line, script.error->message);
}

}

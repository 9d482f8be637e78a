/*
 * Applies a scenario's commands to a session and keeps the points its expectations count from.
 * Calls are counted in one of two ways: from the recorded trace, starting at the marked index, or
 * by CallCounter, which knows only the calls registered through expectCallsOf before playing.
 * `mark` and `journal on` are handled here, and other commands pass their action to the session
 * core.
 */
#include <bobbin/scenario/run.h>

#include <bobbin/scenario/parser.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace scenario {

void CallCounter::watch(std::string member, std::optional<std::string> firstArg)
{
    // Expectations that ask for the same calls share one entry, because count reads only the first
    // match.
    if (!watches(member, firstArg))
        m_watched.push_back({ std::move(member), std::move(firstArg) });
}

// A missing first argument is compared like a value: it matches only an entry registered without
// one, not every entry of the member.
bool CallCounter::watches(std::string_view member, std::optional<std::string_view> firstArg) const
{
    return std::any_of(m_watched.begin(), m_watched.end(),
        [&](const Watched& watched) { return watched.member == member && watched.firstArg == firstArg; });
}

std::size_t CallCounter::count(std::string_view member, std::optional<std::string_view> firstArg) const
{
    for (auto const& watched : m_watched) {
        if (watched.member == member && watched.firstArg == firstArg)
            return watched.count;
    }
    return 0;
}

void CallCounter::restart()
{
    for (auto& watched : m_watched)
        watched.count = 0;
}

// Looks at the member alone; called sorts out the first argument.
bool CallCounter::wants(std::string_view member) const
{
    return std::any_of(
        m_watched.begin(), m_watched.end(), [&](const Watched& watched) { return watched.member == member; });
}

void CallCounter::called(const sim::Call& call)
{
    std::optional<std::string> firstArg;
    for (auto& watched : m_watched) {
        if (watched.member != call.member)
            continue;
        // An entry without a first argument counts every call of its member. With entries for X
        // and for X with "a", a call X("a") raises both and X("b") only the first.
        if (watched.firstArg) {
            if (call.args.empty())
                continue;
            // Unquoted at most once per call, and only when an entry needs it.
            if (!firstArg)
                firstArg = sim::unquoted(call.args.front());
            if (*firstArg != *watched.firstArg)
                continue;
        }
        ++watched.count;
    }
}

Run::Run(const std::filesystem::path& projectDir, bool trace)
    : m_owned(std::make_unique<::session::Session>(projectDir))
    , m_core(m_owned.get())
{
    world().trace().setRecording(trace);
    if (!trace)
        m_counting = world().log().addListener(m_counter);
}

Run::Run(::session::Session& core)
    : m_core(&core)
{
    // The session may already hold calls and selections from before this script; counting starts
    // after them.
    mark();
}

// Moves the journal's time on by the timer's interval at each tick, so that a scenario's
// samples are as far apart as its ticks.
class Run::JournalClock final : public ::session::Observer {
public:
    explicit JournalClock(int64_t& ms)
        : m_ms(ms)
    {
    }
    void applying(const ::session::Applied& applied, ::session::Session& session) override
    {
        if (auto* tick = std::get_if<::session::Tick>(&applied.action)) {
            // Stays 0 without a shown current instance, so the journal's time then stands still.
            // With an interval of 500, a tick of count 3 adds 1500.
            int64_t interval = 0;
            if (session.hasCurrent() && session.shown())
                interval = shell_sim::site(*session.shown()).timer().state().interval;
            m_ms += tick->count * interval;
        }
    }

private:
    int64_t& m_ms;
};

// Defined here because the unique_ptr to JournalClock needs the complete type to delete it.
Run::~Run() = default;

void Run::expectCallsOf(const Script& script)
{
    for (auto const& command : script.commands) {
        if (command.op != Op::ExpectCalls)
            continue;
        std::optional<std::string> arg;
        if (command.has("arg"))
            arg = command.text("arg");
        m_counter.watch(command.text("member"), arg);
    }
}

std::size_t Run::callsSinceMark(std::string_view member, std::optional<std::string_view> firstArg) const
{
    if (m_core->world().trace().recording())
        return m_core->world().trace().count(member, firstArg, m_markedCall);
    if (!m_counter.watches(member, firstArg))
        throw std::logic_error("calls of " + std::string(member) + " were not counted");
    return m_counter.count(member, firstArg);
}

void Run::mark()
{
    // The trace is not cleared; its present size becomes the index that later counts start from.
    m_markedCall = world().trace().calls().size();
    m_counter.restart();
    m_markedSelection = world().screenHost().selectedScreens().size();
}

void Run::perform(const Command& command)
{
    if (command.op == Op::Mark) {
        mark();
        return;
    }
    if (command.op == Op::JournalOn) {
        // A second `journal on` keeps the running journal and its time.
        if (m_journal)
            return;
        // A fixed start, so that the times a scenario's journal holds are the same each run.
        m_journalMs = 1'798'941'600'000;
        m_journal = std::make_unique<journal::MemoryLog>();
        m_journalClock = std::make_unique<JournalClock>(m_journalMs);
        journal::RecorderOptions options;
        // Reads the same member that JournalClock advances by reference, so this object must stay
        // at its address; its copying is deleted.
        options.clock = [this] { return m_journalMs; };
        m_recorder = std::make_unique<journal::Recorder>(*m_journal, *m_core, std::move(options));
        m_clockWatch = m_core->addObserver(*m_journalClock);
        m_recording = m_core->addObserver(*m_recorder);
        return;
    }
    // A std::logic_error is not caught by play, so this ends the run instead of becoming a
    // scenario error.
    if (!command.action)
        throw std::logic_error("not a world or event command: " + command.written());
    m_core->apply(*command.action, ::session::Source::Scenario);
}

}

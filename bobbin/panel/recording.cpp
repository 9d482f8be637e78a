/*
 * Writes the actions applied to a session as the lines of a scenario that replays them, together
 * with expectations about what the screen showed and the world reported. restart() puts the
 * starting state first; then applying() and applied() are called around each action, and check()
 * puts the expectations at that point. Timer ticks are only counted until another line needs them
 * before it. Messages, reports and selections gather in m_told until a check turns them into
 * lines. Once a bound is reached the recording is full and takes no more lines until the next
 * restart.
 */
#include <bobbin/panel/recording.h>

#include <bobbin/shell_sim/sim_container.h>

#include <bobbin/panel/alarm_queries.h>

#include <bobbin/scenario/screen_expectations.h>
#include <bobbin/scenario/writer.h>

#include <bobbin/host/file_io.h>
#include <bobbin/host/text.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace panel {

namespace write = scenario::write;

namespace {

// A message box may name a file by its full path, which in a replay lies in the runner's
// own copy of the project: the folder then matches as '*', as does a line break, which a
// scenario cannot write.
std::string messagePattern(std::string text, const std::string& folder)
{
    if (!folder.empty()) {
        for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 1))
            text.replace(at, folder.size(), "*");
    }
    std::replace(text.begin(), text.end(), '\n', '*');
    // Text that is not valid UTF-8 gives way to a pattern that matches any message, so the message
    // still counts in the replay though its wording is not compared.
    return host::isValidUtf8(text) ? text : "*";
}

// A comment keeps to its line.
std::string oneLine(std::string text)
{
    for (auto& c : text) {
        // The cast matters where char is signed: the bytes of a multibyte character would be
        // negative there and be replaced as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    }
    return text;
}

// What the query answers: as it was set, or not at all while the world withholds answers.
std::string alarmLine(const sim::World& world, const AlarmQuery& query)
{
    auto pair = std::to_string(query.screen) + " " + std::to_string(query.mode);
    auto answer = world.screenHost().alarmAnswer(query.screen, query.mode);
    // Withholding goes before the answer that is set, which the world keeps meanwhile. A query
    // with no answer set at all, and not withheld, reads as "0 0" below.
    if (world.screenHost().alarmWithheld(query.screen, query.mode) || (answer && !answer->answered))
        return write::line({ "alarm", pair, "unanswered" });
    if (!answer)
        return write::line({ "alarm", pair, "0 0" });
    return write::line({ "alarm", pair, std::to_string(answer->faults), std::to_string(answer->warnings) });
}

std::string tickLine(uint64_t count)
{
    return count == 1 ? "tick" : "tick " + std::to_string(count);
}

}

Recording::Recording(RecordingOrigin origin)
    : m_origin(std::move(origin))
    , m_started(host::utcText(std::chrono::system_clock::now()))
{
}

void Recording::restart(
    sim::World& world, const std::vector<std::string>& names, const RecordCounts& forgotten)
{
    // The set-up lines kept from earlier come first, so that a replay builds the same world before
    // any value is set in it.
    m_lines = m_setup;
    m_target.clear();
    m_full = false;
    m_pendingTicks = 0;
    m_started = host::utcText(std::chrono::system_clock::now());
    m_told = {};
    // What the world has recorded up to now belongs to the time before this recording. Counting it
    // as taken, with the entries already forgotten, keeps it out of the first check.
    m_told.taken = { forgotten.messages + world.platform().messages().size(),
        forgotten.reports + world.platform().reports().size(),
        forgotten.selectedScreens + world.screenHost().selectedScreens().size() };
    m_locale = world.platform().locale();

    // The locale first: typed values are read in it.
    m_lines.push_back(write::line({ "locale", m_locale.name }));
    for (auto const& name : names) {
        if (auto value = world.variables().value(name))
            push([&] { return write::action(session::SetVariable { name, *value }); });
    }
    for (auto const& query : AlarmAnswers::queries()) {
        auto answer = world.screenHost().alarmAnswer(query.screen, query.mode);
        // Only a query that differs from the answer "0 0" gets a line, or one that is withheld,
        // even if the answer behind it is the default.
        bool asDefault = !answer || (answer->answered && answer->faults == 0 && answer->warnings == 0);
        if (!asDefault || world.screenHost().alarmWithheld(query.screen, query.mode))
            m_lines.push_back(alarmLine(world, query));
    }
    for (auto const& fault : world.faults().armed())
        push([&] { return write::action(session::Fail { fault.member, fault.firstArg, fault.once }); });
}

void Recording::flushTicks()
{
    // A tick line carries at most the largest 32-bit signed count. With 2147483648 ticks pending,
    // one line of 2147483647 is written and then a single "tick".
    constexpr uint64_t kMostPerLine = std::numeric_limits<int32_t>::max();
    for (; m_pendingTicks > kMostPerLine; m_pendingTicks -= kMostPerLine)
        append(tickLine(kMostPerLine));
    if (m_pendingTicks > 0)
        append(tickLine(m_pendingTicks));
    m_pendingTicks = 0;
}

void Recording::append(std::string line)
{
    if (m_full)
        return;
    // The 1 is for the line break. The bytes of what is gathered for the next check are counted
    // too, so that its expectations are likely to find room. A line that does not fit ends the
    // recording, even if a shorter one would still fit.
    if (m_lines.size() >= kMaxLines || m_bytes + line.size() + 1 + m_told.bytes > kMaxBytes) {
        m_full = true;
        return;
    }
    m_bytes += line.size() + 1;
    m_lines.push_back(std::move(line));
}

void Recording::push(const std::function<std::string()>& write)
{
    // A full recording takes nothing more: nothing is written for it either.
    if (m_full)
        return;
    // An action that cannot be written leaves its reason and the word "unreplayable" in its place,
    // so the gap shows in the scenario instead of being passed over.
    try {
        append(write());
    } catch (const scenario::Unwritable& error) {
        append(std::string("# Not replayable: ") + error.what() + ".");
        append("unreplayable");
    }
}

void Recording::add(const std::function<std::string()>& write)
{
    // Ticks that came before the action have to stand before its line, or the replay would run
    // them too late.
    flushTicks();
    push(write);
}

void Recording::target(const std::string& id)
{
    if (id == m_target)
        return;
    // The target is empty after a restart, so the first event always names its instance; further
    // events to the same one need no line.
    add([&] { return write::action(session::Use { id }); });
    m_target = id;
}

void Recording::applying(const session::Applied& applied, session::Session& session)
{
    // Only withholding needs the state from before: one such action may cover many queries, and
    // applied() finds the changed ones by comparing with this list, kept in the order of the
    // queries.
    if (m_full || !std::holds_alternative<session::WithholdAlarms>(applied.action))
        return;
    m_withheldBefore.clear();
    for (auto const& query : AlarmAnswers::queries())
        m_withheldBefore.push_back(session.world().screenHost().alarmWithheld(query.screen, query.mode));
}

void Recording::applied(const session::Applied& applied, session::Session& session)
{
    auto const& action = applied.action;
    // Once full, only what the next recording starts from is kept: the set-up.
    if (m_full) {
        if (session::kindOf(action) == session::Kind::Setup)
            keepSetup(action);
        return;
    }
    auto const& world = session.world();
    if (std::holds_alternative<session::WithholdAlarms>(action)) {
        // What a query answers once withheld or no longer.
        auto const& queries = AlarmAnswers::queries();
        for (std::size_t i = 0; i < queries.size() && i < m_withheldBefore.size(); ++i) {
            // The effect is written, not the action. If three queries were answered and one was
            // withheld already, withholding all gives three lines "unanswered", and releasing them
            // later gives each its answer of that moment.
            if (world.screenHost().alarmWithheld(queries[i].screen, queries[i].mode) != m_withheldBefore[i])
                add([&] { return alarmLine(world, queries[i]); });
        }
        return;
    }
    if (session::formsOf(action).empty())
        return;
    // An answer set while its query is withheld changes nothing that can be seen. It is written
    // when the withholding ends, by the comparison above.
    if (auto const* alarm = std::get_if<session::SetAlarm>(&action);
        alarm && world.screenHost().alarmWithheld(alarm->query.screen, alarm->query.mode))
        return;
    // The timer's ticks stand together, as many as came between two other actions.
    if (auto const* tick = std::get_if<session::Tick>(&action);
        tick && applied.source != session::Source::Scenario) {
        // Ticks from a scenario do not come here; they are written below as lines of their own.
        m_pendingTicks += static_cast<uint64_t>(tick->count);
        return;
    }
    // The locale the lines stand in is written already; only a change is news, and it
    // replaces a locale line that nothing has followed yet.
    if (std::holds_alternative<session::SetLocale>(action)) {
        if (world.platform().locale().name == m_locale.name)
            return;
        if (!m_lines.empty() && m_lines.back().starts_with("locale ")) {
            // The bytes of the line taken out are given back. Taking the smaller of the two keeps
            // the unsigned count from wrapping below zero.
            m_bytes -= std::min(m_bytes, m_lines.back().size() + 1);
            m_lines.pop_back();
        }
    }
    auto kind = session::kindOf(action);
    // An event goes to the current instance, so the line that names it has to come before the
    // event's own.
    if (kind == session::Kind::Event)
        target(session.current().id());
    m_locale = world.platform().locale();
    flushTicks();
    // Only what the bench did directly is credited to someone, not what followed from it at a
    // greater depth. The ticks are flushed before this, so that the credit stands right above its
    // action.
    if (!m_actor.empty() && applied.depth == 0 && applied.source == session::Source::Bench)
        append("# by " + m_actor);
    if (kind == session::Kind::Setup) {
        if (auto line = keepSetup(action))
            append(*line);
        return;
    }
    push([&] { return write::action(action); });
    // Read after the action was applied, so it is the instance the action left current; an event
    // to it then needs no line to name it.
    if (kind == session::Kind::Instance)
        m_target = session.current().id();
}

// Keeps both the line and the action for later recordings and returns the line for this one.
// Nothing is returned when the action cannot be written; the notice is then appended here already,
// unless the recording is full.
std::optional<std::string> Recording::keepSetup(const session::Action& action)
{
    try {
        auto line = write::action(action);
        if (!line.empty()) {
            m_setup.push_back(line);
            m_setupActions.push_back(action);
        }
        return line;
    } catch (const scenario::Unwritable& error) {
        append(std::string("# Not replayable: ") + error.what() + ".");
        append("unreplayable");
        return std::nullopt;
    }
}

namespace {

// The entries of `records` from `taken` on, counted from the world's start, of which the
// first `forgotten` are gone.
template<typename T, typename Measure>
void takeNew(std::vector<T>& into, const std::vector<T>& records, std::size_t forgotten, std::size_t& taken,
    std::size_t& bytes, Measure measure)
{
    // With 5 entries forgotten and 7 taken, reading starts at index 2 of what is left. If 4 are
    // left, the entries at 2 and 3 are copied and the count taken becomes 9. Where more were
    // forgotten than taken, it starts at 0 and the entries lost between are not recorded.
    for (auto i = taken > forgotten ? taken - forgotten : 0; i < records.size(); ++i) {
        bytes += measure(records[i]);
        into.push_back(records[i]);
    }
    taken = forgotten + records.size();
}

// About what an entry takes as an expectation line.
constexpr std::size_t kLineCost = 32;

}

void Recording::Told::collect(const sim::World& world, const RecordCounts& forgotten)
{
    takeNew(messages, world.platform().messages(), forgotten.messages, taken.messages, bytes,
        [](const std::string& message) { return message.size() + kLineCost; });
    takeNew(reports, world.platform().reports(), forgotten.reports, taken.reports, bytes,
        [](const sim::Report& report) {
            return report.procedure.size() + report.description.size() + report.source.size() + kLineCost;
        });
    takeNew(selectedScreens, world.screenHost().selectedScreens(), forgotten.selectedScreens,
        taken.selectedScreens, bytes, [](int32_t) { return kLineCost; });
}

void Recording::collect(const sim::World& world, const RecordCounts& forgotten)
{
    m_told.collect(world, forgotten);
    // More than a recording holds: it ends here.
    if (m_told.size() > kMaxLines || m_bytes + m_told.bytes > kMaxBytes) {
        m_full = true;
        // The counts outlive the entries: without them the next collect would gather everything
        // the world still holds once more.
        auto taken = m_told.taken;
        m_told = {};
        m_told.taken = taken;
    }
}

std::vector<std::string> Recording::checkLines(
    const sim::World& world, shell::Shell::Instance* shown, const Told& told) const
{
    std::vector<std::string> lines;
    if (shown)
        lines = scenario::screenExpectations(shell_sim::site(*shown));

    // `expect selected` counts from the last mark, which therefore follows it.
    std::string selected = "expect selected";
    // Written even with no screens behind it, which then expects that none was selected.
    for (auto screen : told.selectedScreens)
        selected += " " + std::to_string(screen);
    lines.push_back(selected);
    lines.push_back("mark");

    auto folder = world.screenHost().projectDir().string();
    // One expectation for each message in the order they came, then a count of zero, so that a
    // message too many in the replay is noticed as well as a missing one.
    for (auto const& message : told.messages)
        lines.push_back(write::line({ "expect message", write::textWord(messagePattern(message, folder)) }));
    lines.push_back("expect messages 0");

    for (auto const& report : told.reports) {
        // A report whose number cannot be written in a scenario is still expected, by its
        // procedure alone.
        try {
            lines.push_back(write::line({ "expect report", write::textWord(report.procedure), "number",
                write::numberWord(report.number), "first", write::booleanWord(report.firstCall) }));
        } catch (const scenario::Unwritable&) {
            lines.push_back(write::line({ "expect report", write::textWord(report.procedure) }));
        }
    }
    lines.push_back("expect reports 0");
    return lines;
}

void Recording::check(const sim::World& world, shell::Shell::Instance* shown, const RecordCounts& forgotten)
{
    // Collecting comes first, since it may find the recording over its bound; nothing below is
    // then added. The ticks follow, so that the replay has run them before it compares.
    collect(world, forgotten);
    flushTicks();
    auto lines = checkLines(world, shown, m_told);
    auto taken = m_told.taken;
    // Emptied before the lines are appended: append() counts the bytes gathered here against the
    // bound, and they would otherwise be counted beside the lines made from them.
    m_told = {};
    m_told.taken = taken;
    append("# Checked here.");
    for (auto& line : lines)
        append(std::move(line));
}

std::string Recording::heading(const std::filesystem::path& file) const
{
    auto project = m_origin.project;
    if (!file.empty()) {
        std::error_code error;
        auto folder = std::filesystem::absolute(file, error).parent_path();
        // A project in /w/line/proj and a file in /w/line give "proj", so both can be moved
        // together. Where no relative path exists the result is empty and the project's path stays
        // as it was.
        auto relative = project.lexically_relative(folder);
        if (!error && !relative.empty())
            project = relative;
    }
    std::string text = "# project: " + oneLine(project.string()) + "\n";
    text += "# Recorded by bobbin-panel";
    if (!m_origin.options.empty())
        text += " " + oneLine(m_origin.options);
    text += ", started " + m_started + ".\n";
    return text;
}

std::string Recording::text(const sim::World& world, shell::Shell::Instance* shown,
    const RecordCounts& forgotten, const std::filesystem::path& file) const
{
    auto text = heading(file);
    for (auto const& line : m_lines)
        text += line + "\n";
    // A full recording ends with this note and gets no expectations, because the world has gone on
    // past the last line written.
    if (m_full)
        return text + "# The recording stopped here: it holds at most " + std::to_string(kMaxLines)
            + " lines or " + std::to_string(kMaxBytes / (1024 * 1024)) + " MB.\n";
    if (m_pendingTicks > 0)
        text += tickLine(m_pendingTicks) + "\n";
    // Works on a copy, so that asking for the text takes nothing from the next check and the
    // recording can go on.
    auto told = m_told;
    told.collect(world, forgotten);
    text += "# At the end.\n";
    for (auto const& line : checkLines(world, shown, told))
        text += line + "\n";
    return text;
}

}

/*
 * Carries out world and event commands on a simulated runtime and the shell running in it.
 * perform() sends a command either to the world's setup or to the current instance, which `create`
 * and `use` choose. A `mark` notes positions that later counts start from; calls are counted from
 * the recorded trace, or by CallCounter when nothing is recorded, and then expectCallsOf() must
 * run before the script does. Answers of alarm-information events are kept for expectations to
 * read. m_endedId is set only while m_current is null, which separates an ended instance from none
 * created yet.
 */
#include "scenario/session.h"

#include "scenario/parser.h"

#include "host/arithmetic.h"

#include <algorithm>

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace scenario {

namespace {

// Scenario paths stay inside the project folder, whatever the helpers below would allow.
const std::string& checkedPath(const std::string& path)
{
    std::string part;
    bool climbs = false;
    // Runs one step past the end so that the last part is tested too: "a/.." is refused, and so is
    // "a/../b", although it would lead back inside. A name such as "a..b" passes, since only a
    // whole part equal to ".." counts.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            climbs = climbs || part == "..";
            part.clear();
        } else {
            part += path[i];
        }
    }
    bool absolute = !path.empty()
        && (path.front() == '/' || path.front() == '\\' || (path.size() >= 2 && path[1] == ':'));
    if (path.empty() || absolute || climbs)
        throw ScenarioFailure("the path '" + path + "' must stay inside the project folder");
    return path;
}

int32_t toInt32(int64_t value)
{
    return static_cast<int32_t>(value);
}
int16_t toInt16(int64_t value)
{
    return static_cast<int16_t>(value);
}

float toFloat(double value)
{
    try {
        return host::checkedSingle(value);
    } catch (const host::RuntimeError&) {
        throw ScenarioFailure("the number " + std::to_string(value) + " does not fit a 32-bit float");
    }
}

// What the simulated runtime refuses to set up (a design setting a child lacks, a file that
// cannot be written) is the scenario's error.
template<typename Setup> void refusedAsFailure(Setup&& setup)
{
    // Each handler keeps the text and changes the type. invalid_argument needs its own handler
    // because it is a logic_error; other logic errors, such as a missing argument, pass through
    // unchanged. A ScenarioFailure thrown inside, by checkedPath() for one, is a runtime_error and
    // comes out as a new one with the same text.
    try {
        setup();
    } catch (const std::invalid_argument& refused) {
        throw ScenarioFailure(refused.what());
    } catch (const host::RuntimeError& refused) {
        throw ScenarioFailure(refused.what());
    } catch (const std::filesystem::filesystem_error& refused) {
        throw ScenarioFailure(refused.what());
    } catch (const std::runtime_error& refused) {
        throw ScenarioFailure(refused.what());
    }
}

}

void CallCounter::watch(std::string member, std::optional<std::string> firstArg)
{
    if (!watches(member, firstArg))
        m_watched.push_back({ std::move(member), std::move(firstArg) });
}

// An absent first argument matches only an entry watched without one, not entries for a particular
// argument.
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
    // Also the answer for a pair that is not watched, which is why callsSinceMark() asks watches()
    // first.
    return 0;
}

void CallCounter::restart()
{
    for (auto& watched : m_watched)
        watched.count = 0;
}

// Looks at the member name alone; called() sorts out the first argument.
bool CallCounter::wants(std::string_view member) const
{
    return std::any_of(
        m_watched.begin(), m_watched.end(), [&](const Watched& watched) { return watched.member == member; });
}

void CallCounter::called(const sim::Call& call)
{
    std::optional<std::string> firstArg;
    // One call can raise several counters: with a member watched both without an argument and with
    // "a", a call passing "a" adds one to each.
    for (auto& watched : m_watched) {
        if (watched.member != call.member)
            continue;
        if (watched.firstArg) {
            if (call.args.empty())
                continue;
            if (!firstArg)
                firstArg = sim::unquoted(call.args.front());
            if (*firstArg != *watched.firstArg)
                continue;
        }
        ++watched.count;
    }
}

// The shell is built on the world, so the world comes first. The counter listens only when nothing
// is recorded; m_counting is declared after m_counter and so goes before it on destruction.
Session::Session(const std::filesystem::path& projectDir, bool trace)
    : m_world(projectDir)
    , m_shell(m_world)
{
    m_world.trace().setRecording(trace);
    if (!trace)
        m_counting = m_world.log().addListener(m_counter);
}

Session::~Session() = default;

// Matters when nothing is recorded: a pair not announced here makes callsSinceMark() throw, and
// calls made earlier are missing from its count.
void Session::expectCallsOf(const Script& script)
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

// The recorded trace is counted from the index noted at the last `mark`; the counter was set back
// to zero at that point, so both give the calls since then.
std::size_t Session::callsSinceMark(std::string_view member, std::optional<std::string_view> firstArg) const
{
    if (m_world.trace().recording())
        return m_world.trace().count(member, firstArg, m_markedCall);
    if (!m_counter.watches(member, firstArg))
        throw std::logic_error("calls of " + std::string(member) + " were not counted");
    return m_counter.count(member, firstArg);
}

shell::Shell::Instance& Session::current()
{
    // Tested first, because m_current is null in this case too and would give the wrong message.
    if (!m_endedId.empty())
        throw ScenarioFailure("instance '" + m_endedId + "' has terminated: nothing of it is left to read");
    if (!m_current)
        throw ScenarioFailure("no screen instance yet: 'create' one first");
    return *m_current;
}

void Session::perform(const Command& command)
{
    // Expectations are not for this method: they would fall to the default case of
    // performWorldCommand() and throw.
    if (command.group == Group::Event)
        performEvent(command);
    else
        performWorldCommand(command);
}

void Session::performWorldCommand(const Command& command)
{
    auto& world = m_world;
    switch (command.op) {
    case Op::Var:
        world.variables().set(command.text("name"), command.value("value"));
        return;
    case Op::Unset:
        world.variables().unset(command.text("name"));
        return;
    case Op::Alarm: {
        auto screen = toInt32(command.integer("screen"));
        auto mode = toInt32(command.integer("mode"));
        if (command.hasKeyword("unanswered"))
            world.screenHost().setAlarmUnanswered(screen, mode);
        else
            world.screenHost().setAlarm(
                screen, mode, toInt32(command.integer("faults")), toInt32(command.integer("warnings")));
        return;
    }
    case Op::File:
        refusedAsFailure(
            [&] { world.screenHost().folder().writeFile(checkedPath(command.text("path")), command.body); });
        return;
    case Op::Picture: {
        int width = command.has("width") ? static_cast<int>(command.integer("width")) : 16;
        int height = command.has("height") ? static_cast<int>(command.integer("height")) : 16;
        refusedAsFailure([&] {
            world.screenHost().folder().writePicture(checkedPath(command.text("path")), width, height);
        });
        return;
    }
    case Op::Remove:
        refusedAsFailure([&] { world.screenHost().folder().remove(checkedPath(command.text("path"))); });
        return;
    case Op::Component:
        world.platform().setComponentName(command.text("name"));
        return;
    case Op::Twips:
        world.platform().setTwips(toFloat(command.number("x")), toFloat(command.number("y")));
        return;
    case Op::Footer: {
        // The footer's own state, as the control would have it: no call of the screen.
        auto& key = site().footer().key(static_cast<int>(command.integer("key")));
        if (command.hasKeyword("enabled"))
            key.enabled = command.boolean("state");
        else
            key.color = toInt32(command.integer("color"));
        return;
    }
    case Op::Child:
        // The value is converted inside the lambda so that a runtime error from the conversion
        // also becomes a ScenarioFailure.
        refusedAsFailure([&] {
            m_shell.container().designOverrides().set(
                command.text("name"), command.text("property"), host::toDouble(command.value("value")));
        });
        return;
    case Op::Fail: {
        std::optional<std::string> arg;
        if (command.has("arg"))
            arg = command.text("arg");
        world.faults().fail(command.text("member"), arg, command.hasKeyword("once"));
        return;
    }
    case Op::Locale:
        world.platform().setLocale(*host::findLocale(command.text("name")));
        return;
    case Op::Heal: {
        std::optional<std::string> arg;
        if (command.has("arg"))
            arg = command.text("arg");
        world.faults().heal(command.text("member"), arg);
        return;
    }
    default:
        throw std::logic_error("not a world command: " + command.written());
    }
}

void Session::create(const Command& command)
{
    std::string id;
    if (command.has("id")) {
        id = command.text("id");
        if (shell().known(id))
            throw ScenarioFailure("an instance '" + id + "' exists already");
    } else {
        // Automatic ids count 1, 2, ... and step over ids the scenario gave itself.
        do
            id = std::to_string(++m_autoIds);
        while (shell().known(id));
    }
    m_endedId.clear();
    m_current = shell().create(id);
}

void Session::performEvent(const Command& command)
{
    switch (command.op) {
    case Op::Create:
        create(command);
        return;
    case Op::Use: {
        auto const& id = command.text("id");
        // Keeps the instance held. Should it have terminated and been let go by the shell, a fresh
        // lookup would find nothing, though it can still be read through m_current.
        if (m_current && m_current->id() == id)
            return;
        if (!shell().known(id))
            throw ScenarioFailure("no instance '" + id + "'");
        // A known id without an instance means the shell has let it go; the id then goes to
        // m_endedId and m_current stays null.
        m_current = shell().find(id);
        m_endedId = m_current ? std::string() : id;
        return;
    }
    // Handled ahead of the instance check below, so a `mark` may come before the first `create`.
    case Op::Mark:
        m_markedCall = m_world.trace().calls().size();
        m_counter.restart();
        m_markedSelection = m_world.screenHost().selectedScreens().size();
        return;
    default:
        break;
    }

    using shell::Event;
    using shell::EventArgs;
    // Events to an instance that the shell has let go are dropped, as it drops events to
    // any that terminated: their arguments come back unchanged.
    auto raise = [this](Event event, EventArgs args = {}) {
        if (!m_endedId.empty())
            return args;
        return shell().raise(current(), event, std::move(args));
    };
    // Needed besides the check inside raise(): a `tick` whose count is 0 raises nothing and would
    // otherwise pass without an instance.
    if (m_endedId.empty())
        current(); // no event before the first create

    switch (command.op) {
    case Op::Show:
        raise(Event::Show);
        return;
    case Op::Tick: {
        auto count = command.has("count") ? command.integer("count") : 1;
        for (int64_t i = 0; i < count; ++i)
            raise(Event::Tick);
        return;
    }
    case Op::Scan:
        raise(Event::Scan);
        return;
    case Op::Press:
        raise(Event::TasteClick, { .key = toInt16(command.integer("key")) });
        return;
    case Op::HeaderPresent:
        raise(Event::EreignisVorhanden);
        return;
    case Op::HeaderAbsent:
        raise(Event::EreignisNichtVorhanden);
        return;
    case Op::HeaderHighAlarm:
        raise(Event::Highalarm,
            { .alarmNumber = toInt16(command.integer("number")),
                .alarmMachine = toInt16(command.integer("machine")) });
        return;
    case Op::AlarmInfoEndTest:
        raise(Event::EndOfTestMode);
        return;
    case Op::AlarmInfoSymbol:
        // For an ended instance this stores the default symbol, replacing the earlier answer.
        m_lastSymbol = raise(Event::GetAlarmSymbol, { .symbolName = command.text("name") }).symbol;
        return;
    case Op::AlarmInfoParent: {
        // Without a handle the event carries 0. The answer is read from the returned arguments;
        // for an ended instance these are the handle as given and the default text.
        auto handle = command.has("handle") ? toInt32(command.integer("handle")) : 0;
        auto answered = raise(Event::GetParentInfo, { .handle = handle });
        m_lastParent = std::pair { answered.handle, answered.parentText };
        return;
    }
    case Op::Curve:
        raise(Event::Change, { .value = command.value("value") });
        return;
    case Op::Resize:
        // The height decides the form: with it the width must be present too, without it the event
        // goes out with default arguments.
        if (command.has("height"))
            raise(Event::Resize,
                { .height = toFloat(command.number("height")), .width = toFloat(command.number("width")) });
        else
            raise(Event::Resize);
        return;
    case Op::Paint:
        raise(Event::Paint);
        return;
    case Op::Terminate:
        raise(Event::Terminate);
        return;
    default:
        throw std::logic_error("not an event command: " + command.written());
    }
}

}

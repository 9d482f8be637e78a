#include "scenario/session.h"

#include "host/arithmetic.h"

#include <optional>

namespace scenario {

namespace {

// Scenario paths stay inside the project folder, whatever the helpers below would allow.
const std::string& checkedPath(const std::string& path)
{
    std::string part;
    bool climbs = false;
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

}

Session::Session(const std::filesystem::path& projectDir)
    : m_world(projectDir)
    , m_shell(m_world)
{
}

sim::Shell::Instance& Session::current()
{
    if (!m_current)
        throw ScenarioFailure("no screen instance yet: 'create' one first");
    return *m_current;
}

void Session::perform(const Command& command)
{
    if (command.op >= Op::Create && command.op <= Op::Mark)
        performEvent(command);
    else
        performWorldCommand(command);
}

void Session::performWorldCommand(const Command& command)
{
    auto& world = m_world;
    switch (command.op) {
    case Op::Var:
        world.setVariable(command.text("name"), command.value("value", world.locale()));
        return;
    case Op::Unset:
        world.unsetVariable(command.text("name"));
        return;
    case Op::Alarm: {
        auto screen = toInt32(command.integer("screen"));
        auto mode = toInt32(command.integer("mode"));
        if (command.hasKeyword("unanswered"))
            world.setAlarmUnanswered(screen, mode);
        else
            world.setAlarm(
                screen, mode, toInt32(command.integer("faults")), toInt32(command.integer("warnings")));
        return;
    }
    case Op::File:
        world.writeFile(checkedPath(command.text("path")), command.body);
        return;
    case Op::Picture: {
        int width = command.has("width") ? static_cast<int>(command.integer("width")) : 16;
        int height = command.has("height") ? static_cast<int>(command.integer("height")) : 16;
        world.writePicture(checkedPath(command.text("path")), width, height);
        return;
    }
    case Op::Remove:
        world.removeFile(checkedPath(command.text("path")));
        return;
    case Op::Component:
        world.setComponentName(command.text("name"));
        return;
    case Op::Twips:
        world.setTwips(toFloat(command.number("x")), toFloat(command.number("y")));
        return;
    case Op::Footer: {
        // The footer's own state, as the control would have it: no call of the screen.
        auto& key = current().footer().key(static_cast<int>(command.integer("key")));
        if (command.hasKeyword("enabled"))
            key.enabled = command.boolean("state");
        else
            key.color = toInt32(command.integer("color"));
        return;
    }
    case Op::Child:
        world.overrideChild(command.text("name"), command.text("property"),
            host::toDouble(command.value("value", world.locale())));
        return;
    case Op::Fail: {
        std::optional<std::string> arg;
        if (command.has("arg"))
            arg = command.text("arg");
        world.faults().fail(command.text("member"), arg, command.hasKeyword("once"));
        return;
    }
    case Op::Locale:
        world.setLocale(*host::findLocale(command.text("name")));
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
        if (m_shell.find(id))
            throw ScenarioFailure("an instance '" + id + "' exists already");
    } else {
        // Automatic ids count 1, 2, ... and step over ids the scenario gave itself.
        do
            id = std::to_string(++m_autoIds);
        while (m_shell.find(id));
    }
    m_current = &m_shell.create(id);
}

void Session::performEvent(const Command& command)
{
    switch (command.op) {
    case Op::Create:
        create(command);
        return;
    case Op::Use: {
        auto* instance = m_shell.find(command.text("id"));
        if (!instance)
            throw ScenarioFailure("no instance '" + command.text("id") + "'");
        m_current = instance;
        return;
    }
    case Op::Mark:
        m_markedCall = m_world.trace().calls().size();
        m_markedSelection = m_world.selectedScreens().size();
        return;
    default:
        break;
    }

    auto& instance = current();
    switch (command.op) {
    case Op::Show:
        m_shell.show(instance);
        return;
    case Op::Tick: {
        auto count = command.has("count") ? command.integer("count") : 1;
        for (int64_t i = 0; i < count; ++i)
            m_shell.tick(instance);
        return;
    }
    case Op::Scan:
        m_shell.scan(instance);
        return;
    case Op::Press:
        m_shell.press(instance, toInt16(command.integer("key")));
        return;
    case Op::HeaderPresent:
        m_shell.headerPresent(instance);
        return;
    case Op::HeaderAbsent:
        m_shell.headerAbsent(instance);
        return;
    case Op::HeaderHighAlarm:
        m_shell.headerHighAlarm(
            instance, toInt16(command.integer("number")), toInt16(command.integer("machine")));
        return;
    case Op::AlarmInfoEndTest:
        m_shell.alarmInfoEndTest(instance);
        return;
    case Op::AlarmInfoSymbol:
        m_lastSymbol = m_shell.alarmInfoSymbol(instance, command.text("name"));
        return;
    case Op::AlarmInfoParent: {
        auto handle = command.has("handle") ? toInt32(command.integer("handle")) : 0;
        m_lastParent = m_shell.alarmInfoParent(instance, handle);
        return;
    }
    case Op::Curve:
        m_shell.curve(instance, command.value("value", m_world.locale()));
        return;
    case Op::Resize:
        if (command.has("height"))
            m_shell.resize(instance, toFloat(command.number("height")), toFloat(command.number("width")));
        else
            m_shell.resize(instance);
        return;
    case Op::Paint:
        m_shell.paint(instance);
        return;
    case Op::Terminate:
        m_shell.terminate(instance);
        return;
    default:
        throw std::logic_error("not an event command: " + command.written());
    }
}

}

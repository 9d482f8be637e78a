#include "sim/world.h"

#include "sim/picture_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace sim {

namespace {

constexpr int32_t kNoSuchVariable = 5001;

Call method(std::string member, std::vector<std::string> args = {})
{
    return Call { .member = std::move(member), .args = std::move(args) };
}

Call property(std::string member)
{
    return Call { .member = std::move(member), .form = Call::Form::Get };
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The member name of an overridable design setting, or nothing.
std::optional<std::string> designProperty(std::string_view property)
{
    auto lower = lowerCase(property);
    if (lower == "fontsize")
        lower = "font.size";
    static const std::array<std::string_view, 6> names { "Left", "Top", "Width", "Height", "Font.Size",
        "Alignment" };
    for (auto name : names) {
        if (lowerCase(name) == lower)
            return std::string(name);
    }
    return std::nullopt;
}

}

class SimReporter final : public host::ErrorReporter {
public:
    SimReporter(World& world, int serial)
        : m_world(world)
        , m_serial(serial)
    {
    }

    void ErrMessage(double& number, std::string& description, std::string& source, std::string& procedureName,
        bool firstCall) override
    {
        auto call = method("ErrorReporter.ErrMessage",
            { show::real(number), show::text(description), show::text(source), show::text(procedureName),
                show::boolean(firstCall) });
        m_world.run(std::move(call), source::ErrorReporter, [&](Call&) {
            m_world.m_reports.push_back({ number, description, source, procedureName, firstCall, m_serial });
        });
    }

    void CloseMe() override
    {
        m_world.run(
            method("ErrorReporter.CloseMe"), source::ErrorReporter, [&](Call&) { ++m_world.m_closeCalls; });
    }

private:
    World& m_world;
    int m_serial;
};

class SimVariables final : public host::HmiVariables {
public:
    explicit SimVariables(World& world)
        : m_world(world)
    {
    }

    host::Variant ReadVariable(const std::string& name) override
    {
        return m_world.run(
            method("HmiVariables.ReadVariable", { show::text(name) }), source::Variables, [&](Call& call) {
                auto found = m_world.m_variables.find(name);
                if (found == m_world.m_variables.end())
                    throw host::RuntimeError(
                        kNoSuchVariable, "Variable '" + name + "' does not exist", source::Variables);
                call.result = show::variant(found->second);
                return found->second;
            });
    }

    void WriteVariable(const std::string& name, const host::Variant& value) override
    {
        m_world.run(method("HmiVariables.WriteVariable", { show::text(name), show::variant(value) }),
            source::Variables, [&](Call&) { m_world.m_variables[name] = value; });
        m_world.notifyWritten(name);
    }

private:
    World& m_world;
};

class SimScreenHost final : public host::ScreenHost {
public:
    explicit SimScreenHost(World& world)
        : m_world(world)
    {
    }

    void SelectScreen(int32_t number) override
    {
        m_world.run(method("ScreenHost.SelectScreen", { show::integer(number) }), source::ScreenHost,
            [&](Call&) { m_world.m_selectedScreens.push_back(number); });
    }

    bool GetScreenAlarmState(
        int32_t screenNumber, int32_t mode, int32_t& faultCount, int32_t& warningCount) override
    {
        auto call
            = method("ScreenHost.GetScreenAlarmState", { show::integer(screenNumber), show::integer(mode) });
        return m_world.run(std::move(call), source::ScreenHost, [&](Call& call) {
            World::AlarmAnswer answer;
            if (auto found = m_world.m_alarms.find({ screenNumber, mode }); found != m_world.m_alarms.end())
                answer = found->second;
            if (!answer.answered) {
                call.result = show::boolean(false);
                return false;
            }
            faultCount = answer.faults;
            warningCount = answer.warnings;
            call.result
                = show::boolean(true) + " " + show::integer(faultCount) + " " + show::integer(warningCount);
            return true;
        });
    }

    std::string ResolvePath(const std::string& name) override
    {
        return m_world.run(
            method("ScreenHost.ResolvePath", { show::text(name) }), source::ScreenHost, [&](Call& call) {
                auto path = m_world.m_folder.resolve(name);
                call.result = show::text(path);
                return path;
            });
    }

private:
    World& m_world;
};

class SimPlatform final : public host::Platform {
public:
    explicit SimPlatform(World& world)
        : m_world(world)
    {
    }

    std::string ComponentName() override
    {
        return m_world.run(property("App.EXEName"), source::Own, [&](Call& call) {
            call.result = show::text(m_world.m_componentName);
            return m_world.m_componentName;
        });
    }

    const host::Locale& UserLocale() override { return m_world.locale(); }
    float TwipsPerPixelX() override { return twips("Screen.TwipsPerPixelX", m_world.m_twipsPerPixelX); }
    float TwipsPerPixelY() override { return twips("Screen.TwipsPerPixelY", m_world.m_twipsPerPixelY); }

    host::PictureRef LoadPicture(const std::string& path) override
    {
        return m_world.run(method("LoadPicture", { show::text(path) }), source::Own, [&](Call& call) {
            auto picture = loadPictureFile(path);
            call.result = show::picture(picture);
            return picture;
        });
    }

    void MsgBox(const std::string& text) override
    {
        m_world.run(method("MsgBox", { show::text(text) }), source::Own,
            [&](Call&) { m_world.m_messages.push_back(text); });
        if (m_world.m_messageBoxHandler)
            m_world.m_messageBoxHandler(text);
    }

    std::unique_ptr<host::ErrorReporter> CreateErrorReporter() override
    {
        return m_world.run(method("ErrorReporter.Create"), source::Own, [&](Call& call) {
            int serial = ++m_world.m_reportersCreated;
            call.result = "Reporter " + std::to_string(serial);
            return std::unique_ptr<host::ErrorReporter>(std::make_unique<SimReporter>(m_world, serial));
        });
    }

private:
    float twips(const char* member, float value)
    {
        return m_world.run(property(member), source::Own, [&](Call& call) {
            call.result = show::single(value);
            return value;
        });
    }

    World& m_world;
};

World::World(const std::filesystem::path& projectDir)
    : m_folder(projectDir)
    , m_variablesService(std::make_unique<SimVariables>(*this))
    , m_screenHostService(std::make_unique<SimScreenHost>(*this))
    , m_platformService(std::make_unique<SimPlatform>(*this))
{
}

World::~World() = default;

host::HmiVariables& World::variables()
{
    return *m_variablesService;
}
host::ScreenHost& World::screenHost()
{
    return *m_screenHostService;
}
host::Platform& World::platform()
{
    return *m_platformService;
}

void World::recordFailure(Call call, const host::RuntimeError& error)
{
    call.failed = true;
    call.result.clear();
    call.error = std::to_string(error.number()) + " " + error.description();
    m_trace.record(std::move(call));
}

void World::setVariable(const std::string& name, host::Variant value)
{
    m_variables[name] = std::move(value);
    notifyWritten(name);
}

void World::unsetVariable(const std::string& name)
{
    m_variables.erase(name);
}

std::optional<host::Variant> World::variable(const std::string& name) const
{
    auto found = m_variables.find(name);
    if (found == m_variables.end())
        return std::nullopt;
    return found->second;
}

std::size_t World::onVariableWritten(VariableListener listener)
{
    auto id = m_nextListenerId++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void World::removeVariableListener(std::size_t id)
{
    std::erase_if(m_listeners, [id](auto const& entry) { return entry.first == id; });
}

void World::notifyWritten(const std::string& name)
{
    // A listener may add or remove listeners; work on a copy.
    auto listeners = m_listeners;
    for (auto const& [id, listener] : listeners)
        listener(name);
}

void World::setAlarm(int32_t screen, int32_t mode, int32_t faults, int32_t warnings)
{
    m_alarms[{ screen, mode }] = { true, faults, warnings };
}

void World::setAlarmUnanswered(int32_t screen, int32_t mode)
{
    m_alarms[{ screen, mode }] = { false, 0, 0 };
}

void World::clearAlarm(int32_t screen, int32_t mode)
{
    m_alarms.erase({ screen, mode });
}

std::optional<World::AlarmAnswer> World::alarmAnswer(int32_t screen, int32_t mode) const
{
    if (auto found = m_alarms.find({ screen, mode }); found != m_alarms.end())
        return found->second;
    return std::nullopt;
}

void World::writeFile(const std::string& relativeName, const std::string& contents) const
{
    m_folder.writeFile(relativeName, contents);
}

void World::writePicture(const std::string& relativeName, int width, int height) const
{
    m_folder.writePicture(relativeName, width, height);
}

void World::makeDirectory(const std::string& relativeName) const
{
    m_folder.makeDirectory(relativeName);
}

void World::removeFile(const std::string& relativeName) const
{
    m_folder.remove(relativeName);
}

void World::setTwips(float x, float y)
{
    m_twipsPerPixelX = x;
    m_twipsPerPixelY = y;
}

void World::setMessageBoxHandler(std::function<void(const std::string&)> handler)
{
    m_messageBoxHandler = std::move(handler);
}

void World::overrideChild(const std::string& object, const std::string& property, double value)
{
    static const std::array<std::string_view, 4> objects { "Fußzeile", "Header", "Überschrift", "Kurve" };
    if (std::find(objects.begin(), objects.end(), object) == objects.end())
        throw std::invalid_argument("no positioned child '" + object + "'");
    auto name = designProperty(property);
    if (!name || (*name == "Alignment" && object != "Überschrift"))
        throw std::invalid_argument("'" + object + "' has no design setting '" + property + "'");
    m_overrides[object][*name] = value;
}

std::optional<double> World::childOverride(std::string_view object, std::string_view property) const
{
    auto found = m_overrides.find(object);
    if (found == m_overrides.end())
        return std::nullopt;
    auto value = found->second.find(std::string(property));
    if (value == found->second.end())
        return std::nullopt;
    return value->second;
}

void World::forgetOldRecords(std::size_t keep)
{
    auto forget = [keep](auto& records) {
        if (records.size() > keep)
            records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(keep));
    };
    forget(m_messages);
    forget(m_reports);
    forget(m_selectedScreens);
}

}

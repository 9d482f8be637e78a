/*
 * Serves the platform's calls from plain settings and records. Each service hands the call log its
 * member, a way to describe the arguments and a body that does the work, so the state changes
 * inside the body. What must follow a completed call, such as telling report watchers or the
 * message box handler, comes after the log returns. Reporters keep no records themselves but write
 * into the platform that created them.
 */
#include <bobbin/sim/platform.h>

#include <bobbin/sim/picture_file.h>
#include <bobbin/sim/sources.h>

namespace sim {

namespace {

const Member kErrMessage { "ErrorReporter.ErrMessage" };
const Member kCloseMe { "ErrorReporter.CloseMe" };
const Member kCreateReporter { "ErrorReporter.Create" };
const Member kMsgBox { "MsgBox" };
const Member kLoadPicture { "LoadPicture" };
const Member kExeName { "App.EXEName" };
const Member kTwipsPerPixelX { "Screen.TwipsPerPixelX" };
const Member kTwipsPerPixelY { "Screen.TwipsPerPixelY" };

}

// A reporter tells its platform, which keeps what every reporter of the world was told.
class SimPlatform::Reporter final : public host::ErrorReporter {
public:
    Reporter(SimPlatform& platform, int serial)
        : m_platform(platform)
        , m_serial(serial)
    {
    }

    void ErrMessage(double& number, std::string& description, std::string& source, std::string& procedureName,
        bool firstCall) override
    {
        // Captures by reference and builds the texts only when called.
        auto describe = [&] {
            return Args { show::real(number), show::text(description), show::text(source),
                show::text(procedureName), show::boolean(firstCall) };
        };
        m_platform.m_log.run(
            kErrMessage, Call::Form::Method, source::ErrorReporter, describe, [&](ResultText&) {
                // The serial number tells apart the reports of several reporters, which all land
                // in this one list.
                m_platform.m_reports.push_back(
                    { number, description, source, procedureName, firstCall, m_serial });
            });
        // Stands after the logged call, so an exception from it skips the watchers, and they are
        // told only of a report already stored.
        m_platform.m_reportWatchers.notify(m_platform.m_reports.back());
    }

    void CloseMe() override
    {
        m_platform.m_log.run(kCloseMe, Call::Form::Method, source::ErrorReporter, noArgs,
            [&](ResultText&) { ++m_platform.m_closeCalls; });
    }

private:
    // A plain reference: the platform must outlive every reporter it hands out.
    SimPlatform& m_platform;
    int m_serial;
};

SimPlatform::SimPlatform(CallLog& log)
    : m_log(log)
{
}

std::string SimPlatform::ComponentName()
{
    return m_log.run(kExeName, Call::Form::Get, source::Own, noArgs, [&](ResultText& result) {
        result([&] { return show::text(m_componentName); });
        return m_componentName;
    });
}

float SimPlatform::TwipsPerPixelX()
{
    return twips(kTwipsPerPixelX, m_twipsPerPixelX);
}

float SimPlatform::TwipsPerPixelY()
{
    return twips(kTwipsPerPixelY, m_twipsPerPixelY);
}

// Both axes share this path; the member decides under which name the read is logged.
float SimPlatform::twips(const Member& member, float value)
{
    return m_log.run(member, Call::Form::Get, source::Own, noArgs, [&](ResultText& result) {
        result([&] { return show::single(value); });
        return value;
    });
}

host::PictureRef SimPlatform::LoadPicture(const std::string& path)
{
    return m_log.run(
        kLoadPicture, Call::Form::Method, source::Own, [&] { return Args { show::text(path) }; },
        [&](ResultText& result) {
            // Throws when the file is missing or no picture, so the result text is set only for a
            // picture that loaded.
            auto picture = loadPictureFile(path);
            result([&] { return show::picture(picture); });
            return picture;
        });
}

void SimPlatform::MsgBox(const std::string& text)
{
    m_log.run(
        kMsgBox, Call::Form::Method, source::Own, [&] { return Args { show::text(text) }; },
        [&](ResultText&) { m_messages.push_back(text); });
    // The text is already recorded when the handler runs, and the logged call is over, so calls
    // the handler makes are not nested in it.
    if (m_messageBoxHandler)
        m_messageBoxHandler(text);
}

std::unique_ptr<host::ErrorReporter> SimPlatform::CreateErrorReporter()
{
    return m_log.run(kCreateReporter, Call::Form::Method, source::Own, noArgs, [&](ResultText& result) {
        // Counted inside the body, so a call that never gets this far uses up no number; the first
        // reporter gets 1.
        int serial = ++m_reportersCreated;
        result([&] { return "Reporter " + std::to_string(serial); });
        return std::unique_ptr<host::ErrorReporter>(std::make_unique<Reporter>(*this, serial));
    });
}

void SimPlatform::setTwips(float x, float y)
{
    m_twipsPerPixelX = x;
    m_twipsPerPixelY = y;
}

void SimPlatform::setMessageBoxHandler(std::function<void(const std::string&)> handler)
{
    // Replaces any earlier handler; an empty function brings back the box that returns at once.
    m_messageBoxHandler = std::move(handler);
}

}

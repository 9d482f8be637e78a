#pragma once

// The platform's services on the simulated runtime: the component's name, twips per pixel,
// pictures from disk, message boxes, and the error reporters with what they were told.

#include <bobbin/sim/call_log.h>

#include <bobbin/host/platform.h>
#include <bobbin/host/subscription.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// One ErrMessage call on a reporter.
struct Report {
    double number { 0 };
    std::string description;
    std::string source;
    std::string procedure;
    bool firstCall { false };
    // The serial number of the reporter that got it, counted from 1 per world.
    int reporter { 0 };
};

class SimPlatform final : public host::Platform {
public:
    explicit SimPlatform(CallLog& log);

    std::string ComponentName() override;
    const host::Locale& UserLocale() override { return m_locale; }
    float TwipsPerPixelX() override;
    float TwipsPerPixelY() override;
    host::PictureRef LoadPicture(const std::string& path) override;
    void MsgBox(const std::string& text) override;
    std::unique_ptr<host::ErrorReporter> CreateErrorReporter() override;

    void setComponentName(std::string name) { m_componentName = std::move(name); }
    // The user's locale that conversions read; en-US until set. Reading it is not traced:
    // every number converted to or from text reads it.
    void setLocale(const host::Locale& locale) { m_locale = locale; }
    const host::Locale& locale() const { return m_locale; }
    void setTwips(float x, float y);

    // Every message box text, in order. Without a handler a box is answered OK at once;
    // a handler is called with the text and the box closes when it returns.
    const std::vector<std::string>& messages() const { return m_messages; }
    void setMessageBoxHandler(std::function<void(const std::string&)> handler);

    // The error reporters: every ErrMessage, the CloseMe calls that went through, and how
    // many reporters were created.
    const std::vector<Report>& reports() const { return m_reports; }
    std::size_t closeCalls() const { return m_closeCalls; }
    int reportersCreated() const { return m_reportersCreated; }
    // Told of every ErrMessage that went through.
    [[nodiscard]] host::Subscription watchReports(std::function<void(const Report&)> watcher)
    {
        return m_reportWatchers.subscribe(std::move(watcher));
    }

    // Drops all but the latest `keep` message texts and reports.
    void forgetOldRecords(std::size_t keep)
    {
        keepLatest(m_messages, keep);
        keepLatest(m_reports, keep);
    }

private:
    class Reporter;

    float twips(const Member& member, float value);

    CallLog& m_log;
    std::string m_componentName { "Q84_Bobbin" };
    host::Locale m_locale { host::kEnglishUS };
    float m_twipsPerPixelX { 15 };
    float m_twipsPerPixelY { 15 };
    std::vector<std::string> m_messages;
    std::function<void(const std::string&)> m_messageBoxHandler;
    std::vector<Report> m_reports;
    std::size_t m_closeCalls { 0 };
    int m_reportersCreated { 0 };
    host::Listeners<const Report&> m_reportWatchers;
};

}

#pragma once

// The loaded component: what all instances of the screen in one process share. The
// host's global objects, the error reporter with its report count, and the layout values.
// Each screen is given the one component object; two tests never share one by accident.

#include <bobbin/host/platform.h>
#include <bobbin/host/runtime.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace support {

// Module-level layout values, rewritten by every HoleAufloesung.
struct Layout {
    int16_t resolution { 0 };
    std::string resolutionText;
    float scaleX { 0 };
    float scaleY { 0 };
    float twipsPerPixelX { 0 };
    float twipsPerPixelY { 0 };
    bool rightToLeft { false };
};

class Component {
public:
    Component(host::HmiVariables& variables, host::ScreenHost& screenHost, host::Platform& platform)
        : m_variables(variables)
        , m_screenHost(screenHost)
        , m_platform(platform)
    {
    }

    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    host::HmiVariables& variables() { return m_variables; }
    host::ScreenHost& screenHost() { return m_screenHost; }
    host::Platform& platform() { return m_platform; }
    // The user's locale in force now, for a conversion that reads or writes numbers as text.
    const host::Locale& locale() { return m_platform.UserLocale(); }

    Layout& layout() { return m_layout; }
    const Layout& layout() const { return m_layout; }

    // Hands a failure to the shared error reporter, creating it on the first report since
    // the component was loaded or the reporter last closed. Has no error trapping of its
    // own: a failing reporter propagates to the caller.
    void ReportError(double number, std::string description, std::string source, std::string procedureName);
    void ReportError(const host::RuntimeError& error, std::string_view procedureName);

    int16_t reportCount() const { return m_reportCount; }
    bool hasErrorReporter() const { return m_errorReporter != nullptr; }

    // At the end of an instance that follows reports: closes the reporter, ignoring its
    // failure, and starts the count afresh.
    void closeErrorReporter();

private:
    host::HmiVariables& m_variables;
    host::ScreenHost& m_screenHost;
    host::Platform& m_platform;
    Layout m_layout;
    std::unique_ptr<host::ErrorReporter> m_errorReporter;
    int16_t m_reportCount { 0 };
};

}

#include <bobbin/support/component.h>

#include <limits>

namespace support {

void Component::ReportError(
    double number, std::string description, std::string source, std::string procedureName)
{
    bool firstCall = false;
    if (m_reportCount == 0) {
        m_errorReporter = m_platform.CreateErrorReporter();
        firstCall = true;
    }
    m_errorReporter->ErrMessage(number, description, source, procedureName, firstCall);
    // Only whether the count is zero matters; at its ceiling it stays there, so that a fault
    // that lasts for days keeps being reported instead of failing every report.
    if (m_reportCount < std::numeric_limits<int16_t>::max())
        ++m_reportCount;
}

void Component::ReportError(const host::RuntimeError& error, std::string_view procedureName)
{
    ReportError(error.number(), error.description(), error.source(), std::string(procedureName));
}

void Component::closeErrorReporter()
{
    try {
        if (m_errorReporter)
            m_errorReporter->CloseMe();
    } catch (const host::RuntimeError&) {
        // A reporter that cannot close is not reported: there is nobody left to tell.
    }
    m_errorReporter.reset();
    m_reportCount = 0;
}

}

/*
 * Creates the error reporter on the first report and reuses it for later ones, with a zero
 * m_reportCount marking the first. Closing resets both, so the next report gets a new reporter.
 */
#include "support/component.h"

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
    // Reached only if ErrMessage returns: when the first report throws, the count stays 0 and the
    // next one creates a reporter again.
    m_reportCount = host::checkedInteger(int64_t { m_reportCount } + 1);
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

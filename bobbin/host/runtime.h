#pragma once

// What the screen needs of the HMI runtime and of the maker's error reporter. A real HMI
// shell implements these; the screen reaches the outside only through them. Every member
// may throw host::RuntimeError, carrying the component's own number, description, source.
//
// A host implements HmiVariables and ScreenHost, which it gives to support::Component and
// keeps alive as long as that component, and ErrorReporter, which Platform creates and the
// component owns. A failure must leave as host::RuntimeError and as nothing else: the
// screen's error convention reports exactly that type and goes on, while any other
// exception leaves the running handler.

#include <bobbin/host/value.h>

#include <cstdint>
#include <memory>
#include <string>

namespace host {

class HmiVariables {
public:
    virtual ~HmiVariables() = default;
    // The current value; reading a variable that does not exist fails.
    virtual Variant ReadVariable(const std::string& name) = 0;
    // Writes (and creates) a variable. The runtime's status output is not part of the
    // contract: the screen ignores it.
    virtual void WriteVariable(const std::string& name, const Variant& value) = 0;
};

class ScreenHost {
public:
    virtual ~ScreenHost() = default;
    virtual void SelectScreen(int32_t number) = 0;
    // Fills the counts and returns whether the host answered; the counts mean something
    // only when it did.
    virtual bool GetScreenAlarmState(
        int32_t screenNumber, int32_t mode, int32_t& faultCount, int32_t& warningCount)
        = 0;
    // The full path of a file of the project, from a name relative to the project folder.
    virtual std::string ResolvePath(const std::string& name) = 0;
};

class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void ErrMessage(double& number, std::string& description, std::string& source,
        std::string& procedureName, bool firstCall)
        = 0;
    virtual void CloseMe() = 0;
};

}

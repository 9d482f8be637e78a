#pragma once

#include <bobbin/host/language_standard.h>

#include <cstdint>
#include <stdexcept>
#include <string>

// Given to hosts: the error that every host call raises for a failure (runtime.h).

namespace host {

// The source that errors raised by the screen's own code carry.
inline constexpr const char* kOwnSource = "XQ84_Bobbin";

// Error numbers of the runtime that the screen meets.
namespace err {
inline constexpr int32_t Overflow = 6;
inline constexpr int32_t SubscriptOutOfRange = 9;
inline constexpr int32_t DivisionByZero = 11;
inline constexpr int32_t TypeMismatch = 13;
inline constexpr int32_t FileNotFound = 53;
inline constexpr int32_t InvalidUseOfNull = 94;
inline constexpr int32_t ObjectDoesntSupport = 438;
inline constexpr int32_t InvalidPicture = 481;
}

// A failure as the runtime raises it: number, description and source. Every call on the
// host may throw one; the error convention of the screen catches exactly this type.
class RuntimeError : public std::runtime_error {
public:
    RuntimeError(int32_t number, std::string description, std::string source = kOwnSource)
        : std::runtime_error(description)
        , m_number(number)
        , m_description(std::move(description))
        , m_source(std::move(source))
    {
    }

    int32_t number() const { return m_number; }
    const std::string& description() const { return m_description; }
    const std::string& source() const { return m_source; }

private:
    int32_t m_number;
    std::string m_description;
    std::string m_source;
};

// The runtime's own description of a known error number ("Overflow" for 6 and so on).
std::string describeError(int32_t number);

// An error of the screen's own code: the runtime's description, source "XQ84_Bobbin".
inline RuntimeError ownError(int32_t number)
{
    return RuntimeError(number, describeError(number));
}

}

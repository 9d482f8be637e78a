#pragma once

// The record of everything the screen asked of its host, and of every event the shell
// raised into it, in the order it happened. Tests and scenarios read it back either as
// structured calls or as one readable line per call.

#include <bobbin/host/picture.h>
#include <bobbin/host/value.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Call {
    enum class Kind { Call, Event };
    // How the member was used, which decides how the line reads:
    // Method: Obj.M(args) [-> result]; Get: Obj.P[(keys)] -> result;
    // Set: Obj.P = value, or Obj.P(keys, value) for a keyed property.
    enum class Form { Method, Get, Set };

    Kind kind { Kind::Call };
    std::string member {};
    // Each argument as the line shows it: texts quoted, colours as &H hex, numbers in decimal.
    std::vector<std::string> args {};
    std::string result {};
    bool failed { false };
    // "<number> <description>" of the failure.
    std::string error {};
    Form form { Form::Method };
};

class Trace {
public:
    std::size_t record(Call call);
    void setResult(std::size_t index, std::string result);
    void clear() { m_calls.clear(); }

    // Recording is on from the start. While it is off, calls are dropped (so that a long
    // run keeps no record) and record() gives an index that setResult() ignores.
    void setRecording(bool on) { m_recording = on; }
    bool recording() const { return m_recording; }

    const std::vector<Call>& calls() const { return m_calls; }

    // Calls (and events) of `member` from index `from` on, failed ones included; with
    // `firstArg`, only those whose first argument, without quotes, equals it.
    std::size_t count(
        std::string_view member, std::optional<std::string_view> firstArg = {}, std::size_t from = 0) const;

    // Every call from index `from` on, one formatted line each.
    std::vector<std::string> lines(std::size_t from = 0) const;

private:
    std::vector<Call> m_calls;
    bool m_recording { true };
};

// One readable line, such as `Fußzeile.KeyColor(4, &HFF)`, `Fußzeile.Left = 795`,
// `ScreenHost.GetScreenAlarmState(1104, 0) -> True 2 1`, `>> Fußzeile.TasteClick(3)` or
// `!! Fußzeile.KeyColorState(4) failed: -2147467259 Simulated failure of ...`.
std::string format(const Call& call);

// An argument as the trace prints it, without the quotes of a text.
std::string unquoted(std::string_view shown);

// How values are shown in a call's arguments and result.
namespace show {
std::string text(std::string_view value);
std::string colour(int32_t value);
std::string integer(int64_t value);
std::string real(double value);
std::string single(float value);
std::string boolean(bool value);
std::string variant(const host::Variant& value);
std::string picture(const host::PictureRef& picture);
}

}

/*
 * Writes values as scenario text meant to read back as the same value, and lists a screen's
 * present state as `expect` lines. The functions in `write` turn single values into words and
 * throw Unwritable when the language has no form for one. screenExpectations() joins such words
 * into lines and turns an Unwritable into a `# not checked` comment, so one odd value does not
 * cost the other lines.
 */
#include "scenario/writer.h"

#include "scenario/lexer.h"

#include "host/text.h"

#include "sim/trace.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace scenario {

namespace {

// Callers run this ahead of fixedPoint(), since to_chars would print inf or nan without an error.
void needFinite(double value)
{
    if (!std::isfinite(value))
        throw Unwritable("the number " + std::to_string(value) + " has no form in a scenario");
}

// The integer form when it gives back the same value; -0 is not the integer 0.
std::optional<std::string> asInteger(double value)
{
    // NaN fails the first comparison, and the range test keeps the cast below defined. So 3.0
    // gives "3", while 2.5 and 3000000000 give nothing.
    if (value != std::trunc(value) || value < std::numeric_limits<int32_t>::min()
        || value > std::numeric_limits<int32_t>::max() || (value == 0 && std::signbit(value)))
        return std::nullopt;
    return std::to_string(static_cast<int32_t>(value));
}

// The shortest fixed-point digits that read back as `value` in its own type. The
// language has no exponents, and a decimal number needs its '.'.
template<typename T> std::string fixedPoint(T value)
{
    // Room for any finite double: the largest has 309 digits before the point, the smallest 324
    // places after it.
    std::array<char, 400> buffer {};
    auto [end, ec]
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (ec != std::errc {})
        throw Unwritable("the number " + std::to_string(value) + " is too long to write");
    std::string digits(buffer.data(), end);
    // Whole numbers come out without a point: 3 becomes "3.0" and negative zero "-0.0".
    if (digits.find('.') == std::string::npos)
        digits += ".0";
    return digits;
}

double readBack(const std::string& digits)
{
    double value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

}

namespace write {

std::string text(std::string_view text)
{
    // A scenario has no escape for a line break, and reads only UTF-8.
    if (text.find('\n') != std::string_view::npos)
        throw Unwritable("a text with a line break has no form in a scenario");
    if (!host::isValidUtf8(text))
        throw Unwritable("a text that is not UTF-8 has no form in a scenario");
    // Marked as quoted even when it need not be, so a text does not look like a keyword or a
    // number.
    return spelled(Word { std::string(text), true });
}

std::string number(double value)
{
    needFinite(value);
    if (auto integer = asInteger(value))
        return *integer;
    return fixedPoint(value);
}

std::string single(float value)
{
    needFinite(value);
    if (auto integer = asInteger(value))
        return *integer;
    // The parser reads a double and narrows it: the float's own shortest digits nearly
    // always survive that, and the double's digits of the same value always do.
    auto digits = fixedPoint(value);
    // 0.1f gives "0.1"; read as a double and narrowed, that is 0.1f again, so the short form is
    // kept.
    auto back = static_cast<float>(readBack(digits));
    if (back == value && std::signbit(back) == std::signbit(value))
        return digits;
    return fixedPoint(static_cast<double>(value));
}

std::string colour(int32_t value)
{
    return sim::show::colour(value);
}

std::string boolean(bool value)
{
    return value ? "true" : "false";
}

std::string value(const host::Variant& value)
{
    // Most small types are wrapped in their name so that the type survives: an int16_t 5 gives
    // Integer(5), while an int32_t 5 is a plain 5. The last branch takes the text.
    return std::visit(
        [](const auto& held) -> std::string {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, host::Empty>)
                return "empty";
            else if constexpr (std::is_same_v<T, host::Null>)
                return "null";
            else if constexpr (std::is_same_v<T, bool>)
                return boolean(held);
            else if constexpr (std::is_same_v<T, uint8_t>)
                return "Byte(" + std::to_string(held) + ")";
            else if constexpr (std::is_same_v<T, int16_t>)
                return "Integer(" + std::to_string(held) + ")";
            else if constexpr (std::is_same_v<T, int32_t>)
                return std::to_string(held);
            else if constexpr (std::is_same_v<T, float>)
                return "Single(" + single(held) + ")";
            else if constexpr (std::is_same_v<T, double>) {
                // Not the integer form: 3.0 must stay "3.0", since a bare 3 is how an int32_t is
                // written.
                needFinite(held);
                return fixedPoint(held);
            } else
                return text(held);
        },
        value.storage());
}

std::string line(std::initializer_list<std::string_view> words)
{
    std::string text;
    // The views may point at temporaries of the caller's expression; those last until line() has
    // returned, and the result is a copy.
    for (auto word : words) {
        if (!text.empty())
            text += ' ';
        text += word;
    }
    return text;
}

}

std::vector<std::string> screenExpectations(const sim::Site& instance)
{
    using namespace write;
    std::vector<std::string> lines;
    // What cannot be written is left unchecked, and says so.
    auto expectText = [&](std::string_view subject, const std::string& shown) {
        // text() throws before push_back runs, so a refused text leaves only the comment line.
        try {
            lines.push_back(line({ subject, text(shown) }));
        } catch (const Unwritable& error) {
            lines.push_back("# not checked: " + std::string(subject) + ": " + error.what());
        }
    };
    // Keys are numbered from 1, and each gives four lines: color, enabled, text and picture.
    for (int k = 1; k <= sim::SimFooter::kKeyCount; ++k) {
        auto const& key = instance.footer().key(k);
        auto expectKey = "expect key " + std::to_string(k);
        lines.push_back(line({ expectKey, "color", colour(key.color) }));
        lines.push_back(line({ expectKey, "enabled", boolean(key.enabled) }));
        lines.push_back(line({ expectKey, "text", std::to_string(key.textIndex) }));
        expectText(expectKey + " picture", key.picture);
    }
    expectText("expect caption", instance.label().state().caption);
    auto const& bound = instance.varServer().state().variableName;
    // An empty name is written as the bare word none, where a variable of that name would be
    // quoted.
    if (bound.empty())
        lines.push_back("expect bound none");
    else
        expectText("expect bound", bound);
    lines.push_back(line({ "expect header testmode", boolean(instance.header().state().testMode) }));
    lines.push_back(line({ "expect alarminfo testmode", boolean(instance.alarmInfo().state().testMode) }));
    lines.push_back(line({ "expect timer", boolean(instance.timer().state().enabled) }));
    auto const& surface = instance.surface().state();
    // A height or width that is infinite or NaN gives a comment in place of the whole line.
    try {
        lines.push_back(line({ "expect size", single(surface.height), single(surface.width) }));
    } catch (const Unwritable& error) {
        lines.push_back(std::string("# not checked: expect size: ") + error.what());
    }
    lines.push_back(line({ "expect background", colour(surface.backColor) }));
    lines.push_back(line({ "expect picture", surface.picture ? "loaded" : "empty" }));
    return lines;
}

}

/*
 * Reads the words of the scenario language into values and compares, shows and matches them. The
 * parsers return a Parsed that holds either a value or an error message, and they build on three
 * helpers that return nothing for a form they do not know: hexadecimal, decimal and fraction.
 * parseNumber and parseValue try the integer forms first and the fraction after them. On the
 * comparing side, sameValue converts the expected value to the type of the actual one, so its two
 * arguments cannot be swapped.
 */
#include <bobbin/scenario/values.h>

#include <bobbin/sim/trace.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace scenario {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Only chooses the message of parseValue: `12abc` is reported as a bad number, `abc` with the list
// of value forms. A leading '+' counts here although no parser accepts it.
bool startsLikeNumber(std::string_view text)
{
    if (text.empty())
        return false;
    char c = text.front();
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == '&';
}

std::optional<int64_t> hexadecimal(std::string_view text)
{
    std::string_view digits;
    // A prefix without digits, such as `0x`, is not taken as hexadecimal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        digits = text.substr(2);
    else if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h'))
        digits = text.substr(2);
    else
        return std::nullopt;
    // Leading zeros count too: `0x000000001` has nine digits and is refused.
    if (digits.size() > 8)
        return std::nullopt;
    // Unsigned, so that all 32 bits fit and a sign after the prefix is refused. The cast below
    // then gives the signed value: &H80000000 becomes -2147483648.
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc {} || end != digits.data() + digits.size())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<int64_t> decimal(std::string_view text)
{
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-')
        digits.remove_prefix(1);
    // Refuses a lone `-`, and also `+5`, since only '-' was taken off.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    // Wider than the result, so that 2147483648 is read and then refused by the range check.
    // Digits too many even for 64 bits fail in from_chars.
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return value;
}

std::optional<double> fraction(std::string_view text)
{
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '-')
        rest.remove_prefix(1);
    auto point = rest.find('.');
    if (point == std::string_view::npos)
        return std::nullopt;
    auto whole = rest.substr(0, point);
    auto part = rest.substr(point + 1);
    // Digits may be missing on one side of the point but not on both: `5.` and `.5` pass, `.` does
    // not. Checking the digits here also keeps out exponents such as `1.5e3`, which from_chars
    // would accept.
    if ((whole.empty() && part.empty()) || !std::all_of(whole.begin(), whole.end(), isDigit)
        || !std::all_of(part.begin(), part.end(), isDigit))
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc {} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string badNumber(const Word& word)
{
    return "bad number '" + word.text + "'";
}

template<typename T> Parsed<T> failure(std::string error)
{
    return Parsed<T> { std::nullopt, std::move(error) };
}

template<typename T> Parsed<T> success(T value)
{
    return Parsed<T> { std::move(value), {} };
}

// Converts `expected` to T; nothing when it has no such form.
template<typename T, typename Convert>
std::optional<T> converted(const host::Variant& expected, Convert convert)
{
    try {
        return convert(expected);
    } catch (const host::RuntimeError&) {
        return std::nullopt;
    }
}

}

Parsed<int64_t> parseInteger(const Word& word)
{
    if (word.quoted)
        return failure<int64_t>("expected a number, not the text \"" + word.text + "\"");
    if (auto value = hexadecimal(word.text))
        return success(*value);
    if (auto value = decimal(word.text))
        return success(*value);
    return failure<int64_t>(badNumber(word));
}

// Integers keep their 32-bit range here too: `3000000000` is a bad number, while `3000000000.0` is
// read as a fraction. Hexadecimal works as well, so `0xFF` gives 255.
Parsed<double> parseNumber(const Word& word)
{
    if (word.quoted)
        return failure<double>("expected a number, not the text \"" + word.text + "\"");
    if (auto value = parseInteger(word))
        return success(static_cast<double>(*value.value));
    if (auto value = fraction(word.text))
        return success(*value);
    return failure<double>(badNumber(word));
}

// The result tests true whenever a value was read, even if that value is `false`; callers must
// look at `value` for the truth itself.
Parsed<bool> parseBool(const Word& word)
{
    if (!word.quoted && word.text == "true")
        return success(true);
    if (!word.quoted && word.text == "false")
        return success(false);
    return failure<bool>("expected true or false, not '" + word.text + "'");
}

Parsed<host::Variant> parseValue(const Word& word)
{
    // Comes first so that quoted words such as "true" or "5" stay texts.
    if (word.quoted)
        return success(host::Variant(word.text));
    const auto& text = word.text;
    if (text == "true")
        return success(host::Variant(true));
    if (text == "false")
        return success(host::Variant(false));
    if (text == "null")
        return success(host::Variant::null());
    if (text == "empty")
        return success(host::Variant());
    // The cast loses nothing, because both integer forms stay within 32 bits. `5` becomes an
    // integer value, `5.0` a double.
    if (auto value = parseInteger(word))
        return success(host::Variant(static_cast<int32_t>(*value.value)));
    if (auto value = fraction(text))
        return success(host::Variant(*value));
    if (startsLikeNumber(text))
        return failure<host::Variant>(badNumber(word));
    return failure<host::Variant>(
        "bad value '" + text + "': a value is a number, a quoted text, true, false, null or empty");
}

std::optional<Parsed<TypedValue>> parseTypedValue(const Word& word)
{
    const auto& text = word.text;
    auto open = text.find('(');
    // The first '(' and the last ')' delimit the text, so `String(a(b))` holds `a(b)`. An empty
    // word has no '(' and stops the test before back() is reached.
    if (word.quoted || open == std::string::npos || open == 0 || text.back() != ')')
        return std::nullopt;
    // For `Single(1.5)`, '(' is at 6 and the size is 11, so the text is the 11 - 6 - 2 = 3
    // characters from 7 on: `1.5`.
    TypedValue typed { text.substr(0, open), text.substr(open + 1, text.size() - open - 2) };
    static constexpr std::string_view kTypes[]
        = { "Boolean", "Byte", "Integer", "Long", "Single", "Double", "String" };
    if (std::find(std::begin(kTypes), std::end(kTypes), typed.type) == std::end(kTypes))
        return failure<TypedValue>("unknown type '" + typed.type + "' in '" + text
            + "': a value is typed as Boolean, Byte, Integer, Long, Single, Double or String");
    try {
        // Run only to find out whether the text converts. The result is dropped, and the word is
        // returned as its type and text.
        convertedTo(typed.type, typed.text);
        return success(std::move(typed));
    } catch (const host::RuntimeError& error) {
        return failure<TypedValue>("'" + text + "' does not convert: " + error.description()
            + " (a typed value is written as a bare number is, with '.' before the decimals)");
    }
}

bool sameValue(const host::Variant& actual, const host::Variant& expected)
{
    // Settled before any conversion, so that neither Empty nor Null can equal a value it might
    // convert to.
    if (actual.isEmpty() || actual.isNull() || expected.isEmpty() || expected.isNull())
        return actual == expected;
    return std::visit(
        [&](const auto& held) -> bool {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>) {
                auto text = converted<std::string>(expected, [](auto& v) { return host::toText(v); });
                return text && *text == held;
            } else if constexpr (std::is_same_v<T, bool>) {
                auto truth = converted<bool>(expected, [](auto& v) { return host::toBoolean(v); });
                return truth && *truth == held;
            } else if constexpr (std::is_same_v<T, float>) {
                // The expected value is narrowed rather than the held one widened: a float holding
                // 0.1 widens to about 0.1000000015, which is not the double 0.1.
                auto single = converted<float>(expected, [](auto& v) { return host::toSingle(v); });
                return single && *single == held;
            } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, double>) {
                // By value: 5.4 is not the integer 5, although it would round to it.
                auto number = converted<double>(expected, [](auto& v) { return host::toDouble(v); });
                return number && *number == static_cast<double>(held);
            } else {
                return false;
            }
        },
        actual.storage());
}

std::string shown(const host::Variant& value)
{
    return sim::show::variant(value);
}

// Texts, Empty and Null are shown as ordinary values, and so is a number that toLong refuses: the
// empty handler falls through to the last line.
std::string shownColour(const host::Variant& value)
{
    try {
        if (!value.isText() && !value.isEmpty() && !value.isNull())
            return sim::show::colour(host::toLong(value));
    } catch (const host::RuntimeError&) {
    }
    return shown(value);
}

bool matchesPattern(std::string_view text, std::string_view pattern)
{
    // Greedy matching with a single backtrack point: the last '*' seen.
    std::size_t t = 0, p = 0;
    std::size_t starAt = std::string_view::npos, textAtStar = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so that a '*' in the text cannot use up the
        // pattern's '*' as a plain character.
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            textAtStar = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starAt != std::string_view::npos) {
            // The last '*' takes one more character and the rest of the pattern starts again. With
            // `*bc` on `abcbc`, the first `bc` ends at 3 with text left over, so the start moves
            // on to 2 and then 3, where `bc` reaches the end.
            p = starAt + 1;
            t = ++textAtStar;
        } else {
            return false;
        }
    }
    // The text is used up, and any '*' left over matches nothing at all: an empty text matches `*`
    // as well as an empty pattern.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}

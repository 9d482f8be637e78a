#include "host/value.h"

#include "host/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace host {

namespace {

template<typename... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template<typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "&H..." and "&O..." literals. Like the runtime's literals, a value that fits in 16 bits is a
// 16-bit two's complement value (so "&HFFFF" is -1); for hex that is decided by the digit count.
double parseRadixLiteral(std::string_view digits, int radix, size_t maxDigits)
{
    if (digits.empty() || digits.size() > maxDigits)
        throw ownError(err::TypeMismatch);
    uint64_t value {};
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
    if (ec != std::errc {} || end != digits.data() + digits.size() || value > 0xFFFFFFFFu)
        throw ownError(err::TypeMismatch);
    bool sixteenBit = radix == 16 ? digits.size() <= 4 : value <= 0xFFFFu;
    if (sixteenBit)
        return static_cast<int16_t>(static_cast<uint16_t>(value));
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Decides whether a decimal number that from_chars found out of range was too large or too
// small: the position of its first significant digit plus its exponent.
bool isTooLarge(std::string_view mantissa, std::string_view exponent)
{
    int64_t magnitude {};
    auto point = mantissa.find('.');
    auto whole = mantissa.substr(0, point);
    auto firstSignificant = whole.find_first_not_of('0');
    if (firstSignificant != std::string_view::npos) {
        magnitude = static_cast<int64_t>(whole.size() - firstSignificant);
    } else if (point != std::string_view::npos) {
        auto fraction = mantissa.substr(point + 1);
        magnitude = -static_cast<int64_t>(fraction.find_first_not_of('0'));
    }
    bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+'))
        exponent.remove_prefix(1);
    // Saturate: anything past a few thousand decides the outcome alone.
    int64_t shift {};
    for (char c : exponent)
        shift = std::min<int64_t>(shift * 10 + (c - '0'), 100000);
    return magnitude + (negative ? -shift : shift) > 0;
}

// Text as the runtime reads a number in `locale`: blanks around it, an optional sign,
// digits with an optional decimal separator, an optional exponent; or a hexadecimal or octal
// literal. The thousands separator is skipped anywhere among the digits once one has come.
double parseNumber(std::string_view text, const Locale& locale)
{
    text = trimmed(text);
    if (text.size() >= 2 && text[0] == '&') {
        if (text[1] == 'H' || text[1] == 'h')
            return parseRadixLiteral(text.substr(2), 16, 8);
        if (text[1] == 'O' || text[1] == 'o')
            return parseRadixLiteral(text.substr(2), 8, 11);
        throw ownError(err::TypeMismatch);
    }

    size_t pos {};
    bool negative {};
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    // The digits with '.' as the point, for from_chars.
    std::string mantissa;
    size_t digits {};
    for (; pos < text.size(); ++pos) {
        if (isDigit(text[pos]))
            mantissa += text[pos], ++digits;
        else if (text[pos] != locale.thousandsSeparator || digits == 0)
            break;
    }
    if (pos < text.size() && text[pos] == locale.decimalSeparator) {
        mantissa += '.';
        for (++pos; pos < text.size(); ++pos) {
            if (isDigit(text[pos]))
                mantissa += text[pos], ++digits;
            else if (text[pos] != locale.thousandsSeparator || digits == 0)
                break;
        }
    }
    if (digits == 0)
        throw ownError(err::TypeMismatch);
    std::string_view exponent;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        size_t exponentStart = ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            ++pos;
        size_t exponentDigits {};
        while (pos < text.size() && isDigit(text[pos]))
            ++pos, ++exponentDigits;
        if (exponentDigits == 0)
            throw ownError(err::TypeMismatch);
        exponent = text.substr(exponentStart, pos - exponentStart);
    }
    if (pos != text.size())
        throw ownError(err::TypeMismatch);

    auto number = exponent.empty() ? mantissa : mantissa + 'e' + std::string(exponent);
    double value {};
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range) {
        if (isTooLarge(mantissa, exponent))
            throw ownError(err::Overflow);
        value = 0.0;
    } else if (ec != std::errc {} || end != number.data() + number.size()) {
        throw ownError(err::TypeMismatch);
    }
    return negative ? -value : value;
}

// Half to even, independent of the floating-point environment's rounding mode.
double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        throw ownError(err::Overflow);
    double below = std::floor(value);
    double fraction = value - below;
    if (fraction > 0.5)
        return below + 1.0;
    if (fraction < 0.5)
        return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

int64_t toWhole(const Variant& value, int64_t min, int64_t max, const Locale& locale)
{
    auto fromDouble = [&](double number) -> int64_t {
        double rounded = roundHalfEven(number);
        if (rounded < static_cast<double>(min) || rounded > static_cast<double>(max))
            throw ownError(err::Overflow);
        return static_cast<int64_t>(rounded);
    };
    int64_t result
        = std::visit(Overloaded {
                         [](Empty) -> int64_t { return 0; },
                         [](Null) -> int64_t { throw ownError(err::InvalidUseOfNull); },
                         [](bool b) -> int64_t { return b ? -1 : 0; },
                         [](uint8_t n) -> int64_t { return n; },
                         [](int16_t n) -> int64_t { return n; },
                         [](int32_t n) -> int64_t { return n; },
                         [&](float n) { return fromDouble(n); },
                         [&](double n) { return fromDouble(n); },
                         [&](const std::string& text) { return fromDouble(parseNumber(text, locale)); },
                     },
            value.storage());
    if (result < min || result > max)
        throw ownError(err::Overflow);
    return result;
}

// The digits of `magnitude` in scientific form, correctly rounded to `digits` significant
// ones, and the decimal exponent of the first: 12345.65 to 6 digits is "123457" and 4.
std::pair<std::string, int> scientific(double magnitude, int digits)
{
    // A double's exact value has at most 767 significant digits.
    std::array<char, 800> buffer;
    auto [end, ec] = std::to_chars(
        buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific, digits - 1);
    std::string_view text { buffer.data(), static_cast<size_t>(end - buffer.data()) };
    auto e = text.find('e');
    int exponent {};
    auto exponentText = text.substr(e + 1);
    if (exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    std::string kept;
    for (char c : text.substr(0, e))
        if (c != '.')
            kept += c;
    return { kept, exponent };
}

// |value| rounded to `significant` digits with a tie away from zero, without trailing zeros.
// Correct rounding differs from that only on an exact tie, which shows as a 5 in the first
// digit not kept; only then is the exact value looked at.
std::pair<std::string, int> roundedDigits(double value, int significant)
{
    const double magnitude = std::fabs(value);
    const auto kept = static_cast<size_t>(significant);
    auto [digits, exponent] = scientific(magnitude, significant);
    if (auto oneMore = scientific(magnitude, significant + 1); oneMore.first[kept] == '5') {
        auto [exact, exactExponent] = scientific(magnitude, 767);
        digits = exact.substr(0, kept);
        exponent = exactExponent;
        // The exact digits after the 5 decide nothing: a tie and above both round up.
        if (exact[kept] >= '5') {
            auto carry = digits.find_last_not_of('9');
            if (carry == std::string::npos) {
                digits = "1";
                ++exponent;
            } else {
                ++digits[carry];
                digits.resize(carry + 1);
            }
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    return { digits, exponent };
}

// Formats like the runtime: at most `significant` digits, trailing zeros dropped, the
// locale's decimal separator, no grouping; exponent form ("1.5E+15", "1E-05") from
// 1E+`significant` on and below 1E-04.
std::string formatNumber(double value, int significant, const Locale& locale)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-1.#IND" : "1.#QNAN";
    if (std::isinf(value))
        return value < 0 ? "-1.#INF" : "1.#INF";
    if (value == 0.0)
        return "0";

    auto [digits, exponent] = roundedDigits(value, significant);
    std::string out;
    if (value < 0)
        out += '-';
    if (exponent >= significant || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) {
            out += locale.decimalSeparator;
            out.append(digits, 1);
        }
        char exponentBuffer[16];
        std::snprintf(
            exponentBuffer, sizeof exponentBuffer, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exponentBuffer;
    } else if (exponent < 0) {
        out += '0';
        out += locale.decimalSeparator;
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        auto wholeDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= wholeDigits) {
            out += digits;
            out.append(wholeDigits - digits.size(), '0');
        } else {
            out.append(digits, 0, wholeDigits);
            out += locale.decimalSeparator;
            out.append(digits, wholeDigits);
        }
    }
    return out;
}

float narrowToSingle(double value)
{
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        throw ownError(err::Overflow);
    return static_cast<float>(value);
}

}

bool Variant::isNumeric() const
{
    return std::visit(Overloaded {
                          [](Empty) { return false; },
                          [](Null) { return false; },
                          [](const std::string&) { return false; },
                          [](auto) { return true; },
                      },
        m_storage);
}

const char* Variant::typeName() const
{
    return std::visit(Overloaded {
                          [](Empty) { return "Empty"; },
                          [](Null) { return "Null"; },
                          [](bool) { return "Boolean"; },
                          [](uint8_t) { return "Byte"; },
                          [](int16_t) { return "Integer"; },
                          [](int32_t) { return "Long"; },
                          [](float) { return "Single"; },
                          [](double) { return "Double"; },
                          [](const std::string&) { return "String"; },
                      },
        m_storage);
}

int16_t toInteger(const Variant& value, const Locale& locale)
{
    return static_cast<int16_t>(toWhole(value, INT16_MIN, INT16_MAX, locale));
}

uint8_t toByte(const Variant& value, const Locale& locale)
{
    // True is all bits set, in the 8 bits of a Byte as in the 16 of an Integer.
    if (auto* truth = std::get_if<bool>(&value.storage()))
        return *truth ? UINT8_MAX : 0;
    return static_cast<uint8_t>(toWhole(value, 0, UINT8_MAX, locale));
}

int32_t toLong(const Variant& value, const Locale& locale)
{
    return static_cast<int32_t>(toWhole(value, INT32_MIN, INT32_MAX, locale));
}

bool toBoolean(const Variant& value, const Locale& locale)
{
    return std::visit(Overloaded {
                          [](Empty) { return false; },
                          [](Null) -> bool { throw ownError(err::InvalidUseOfNull); },
                          [](bool b) { return b; },
                          [&](const std::string& text) {
                              // The words take no blanks around them; a number does.
                              if (equalsIgnoringCase(text, "true"))
                                  return true;
                              if (equalsIgnoringCase(text, "false"))
                                  return false;
                              return parseNumber(text, locale) != 0.0;
                          },
                          [](auto number) { return number != 0; },
                      },
        value.storage());
}

std::string toText(const Variant& value, const Locale& locale)
{
    return std::visit(Overloaded {
                          [](Empty) { return std::string {}; },
                          [](Null) -> std::string { throw ownError(err::InvalidUseOfNull); },
                          [](bool b) { return std::string { b ? "True" : "False" }; },
                          [](uint8_t n) { return std::to_string(n); },
                          [](int16_t n) { return std::to_string(n); },
                          [](int32_t n) { return std::to_string(n); },
                          [&](float n) { return formatNumber(n, 7, locale); },
                          [&](double n) { return formatNumber(n, 15, locale); },
                          [](const std::string& text) { return text; },
                      },
        value.storage());
}

double toDouble(const Variant& value, const Locale& locale)
{
    return std::visit(Overloaded {
                          [](Empty) { return 0.0; },
                          [](Null) -> double { throw ownError(err::InvalidUseOfNull); },
                          [](bool b) { return b ? -1.0 : 0.0; },
                          [&](const std::string& text) { return parseNumber(text, locale); },
                          [](auto number) { return static_cast<double>(number); },
                      },
        value.storage());
}

float toSingle(const Variant& value, const Locale& locale)
{
    if (auto* single = std::get_if<float>(&value.storage()))
        return *single;
    return narrowToSingle(toDouble(value, locale));
}

}

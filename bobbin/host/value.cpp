#include <bobbin/host/value.h>

#include <bobbin/host/text.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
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

// What a text holds as a number. A "&H" or "&O" literal keeps its bit pattern, which each
// target type reads in its own width.
struct ParsedNumber {
    double value {};
    std::optional<uint64_t> bits;
};

// The types a number in text is converted to, as far as they read a literal's bits apart.
enum class Target { Byte, Integer, Long, Floating };

// A literal's bits in `target`: a Byte takes up to 8 bits, an Integer and a Long up to 16
// and 32 bits as two's complement (so "&HFFFF" is -1 as an Integer and 65535 as a Long);
// a floating-point number and a Boolean take up to 31 bits, or exactly the 32-bit
// pattern of the smallest Long. Anything wider is an overflow.
double literalValue(uint64_t bits, Target target)
{
    switch (target) {
    case Target::Byte:
        if (bits <= UINT8_MAX)
            return static_cast<double>(bits);
        break;
    case Target::Integer:
        if (bits <= UINT16_MAX)
            return static_cast<int16_t>(static_cast<uint16_t>(bits));
        break;
    case Target::Long:
        if (bits <= UINT32_MAX)
            return static_cast<int32_t>(static_cast<uint32_t>(bits));
        break;
    case Target::Floating:
        if (bits <= static_cast<uint64_t>(INT32_MAX))
            return static_cast<double>(bits);
        if (bits == static_cast<uint64_t>(INT32_MAX) + 1)
            return static_cast<double>(INT32_MIN);
        break;
    }
    throw ownError(err::Overflow);
}

double numberIn(const ParsedNumber& number, Target target)
{
    return number.bits ? literalValue(*number.bits, target) : number.value;
}

// The length in bytes of the white-space character that starts at `pos`, or 0: the ASCII
// blanks and controls from tab to carriage return, the next line and no-break spaces, and
// the spaces of the general punctuation and CJK blocks (U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
size_t whiteSpaceAt(std::string_view text, size_t pos)
{
    auto rest = text.substr(pos);
    if (rest.empty())
        return 0;
    auto byteAt = [&](size_t i) { return i < rest.size() ? static_cast<unsigned char>(rest[i]) : 0u; };
    auto first = byteAt(0);
    if (first == ' ' || (first >= '\t' && first <= '\r'))
        return 1;
    if (first == 0xC2 && (byteAt(1) == 0x85 || byteAt(1) == 0xA0))
        return 2;
    if (first == 0xE1 && byteAt(1) == 0x9A && byteAt(2) == 0x80)
        return 3;
    if (first == 0xE2 && byteAt(1) == 0x80) {
        auto third = byteAt(2);
        if ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF)
            return 3;
    }
    if (first == 0xE2 && byteAt(1) == 0x81 && byteAt(2) == 0x9F)
        return 3;
    if (first == 0xE3 && byteAt(1) == 0x80 && byteAt(2) == 0x80)
        return 3;
    return 0;
}

// The digits of a "&H" or "&O" literal from `pos` on, leading zeros skipped; more than 64
// bits saturate, which every target then finds too wide. Nothing when there is no digit.
std::optional<uint64_t> literalBits(std::string_view text, size_t& pos, unsigned radix)
{
    auto digitValue = [&](char c) -> unsigned {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned>(c - '0');
        if (radix == 16 && c >= 'a' && c <= 'f')
            return static_cast<unsigned>(c - 'a' + 10);
        if (radix == 16 && c >= 'A' && c <= 'F')
            return static_cast<unsigned>(c - 'A' + 10);
        return radix;
    };
    const auto start = pos;
    uint64_t bits {};
    for (; pos < text.size(); ++pos) {
        auto digit = digitValue(text[pos]);
        if (digit >= radix)
            break;
        bits = bits > (UINT64_MAX - digit) / radix ? UINT64_MAX : bits * radix + digit;
    }
    if (pos == start)
        return std::nullopt;
    return bits;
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

// Text as the runtime reads a number in `locale`. Before the number, in any order and each
// at most once: a plus, a minus, the currency symbol, an opening parenthesis, with white
// space anywhere among them. Then a "&H" (hexadecimal) or "&O" (octal) literal, or digits
// with the thousands separator skipped among them once a digit has come, one decimal
// separator and an exponent ("E", any signs, digits). After it, any number of times: white
// space, a plus (unless one came before), a minus (unless one came before), a closing
// parenthesis (when one was opened, which it must be unless a minus came), the currency
// symbol. A minus anywhere or the parentheses make the number negative; a literal ignores
// both.
ParsedNumber parseNumber(std::string_view text, const Locale& locale)
{
    size_t pos {};
    auto at = [&](char c) { return pos < text.size() && text[pos] == c; };
    auto atCurrency = [&] {
        return !locale.currencySymbol.empty() && text.substr(pos).starts_with(locale.currencySymbol);
    };
    bool leadingPlus {}, leadingMinus {}, currency {}, parenthesis {};
    for (;;) {
        if (auto blank = whiteSpaceAt(text, pos)) {
            pos += blank;
        } else if (!leadingPlus && at('+')) {
            leadingPlus = true, ++pos;
        } else if (!leadingMinus && at('-')) {
            leadingMinus = true, ++pos;
        } else if (!currency && atCurrency()) {
            currency = true, pos += locale.currencySymbol.size();
        } else if (!parenthesis && at('(')) {
            parenthesis = true, ++pos;
        } else {
            break;
        }
    }

    ParsedNumber number;
    std::string mantissa; // the digits with '.' as the point, for from_chars
    std::string exponent;
    if (pos + 1 < text.size() && text[pos] == '&') {
        auto letter = text[pos + 1];
        unsigned radix = letter == 'H' || letter == 'h' ? 16 : letter == 'O' || letter == 'o' ? 8 : 0;
        if (radix == 0)
            throw ownError(err::TypeMismatch);
        pos += 2;
        number.bits = literalBits(text, pos, radix);
        if (!number.bits)
            throw ownError(err::TypeMismatch);
    } else {
        size_t digits {};
        bool point {};
        for (; pos < text.size(); ++pos) {
            if (isDigit(text[pos])) {
                mantissa += text[pos], ++digits;
            } else if (locale.thousandsSeparator != '\0' && text[pos] == locale.thousandsSeparator
                && digits > 0) {
                continue;
            } else if (text[pos] == locale.decimalSeparator && !point) {
                mantissa += '.', point = true;
            } else {
                break;
            }
        }
        if (digits == 0)
            throw ownError(err::TypeMismatch);
        if (at('e') || at('E')) {
            ++pos;
            bool negativeExponent {};
            for (; at('+') || at('-'); ++pos)
                negativeExponent = negativeExponent || text[pos] == '-';
            auto exponentStart = pos;
            while (pos < text.size() && isDigit(text[pos]))
                ++pos;
            if (pos == exponentStart)
                throw ownError(err::TypeMismatch);
            exponent = (negativeExponent ? "-" : "")
                + std::string(text.substr(exponentStart, pos - exponentStart));
        }
    }

    bool negative = leadingMinus;
    bool closed {};
    for (;;) {
        if (auto blank = whiteSpaceAt(text, pos)) {
            pos += blank;
        } else if (!leadingPlus && at('+')) {
            ++pos;
        } else if (!leadingMinus && at('-')) {
            negative = true, ++pos;
        } else if (parenthesis && at(')')) {
            closed = true, ++pos;
        } else if (atCurrency()) {
            pos += locale.currencySymbol.size();
        } else {
            break;
        }
    }
    if (pos != text.size() || (parenthesis && !closed && !negative))
        throw ownError(err::TypeMismatch);
    if (number.bits)
        return number;

    auto digitsAndExponent = exponent.empty() ? mantissa : mantissa + 'e' + exponent;
    double value {};
    auto [end, ec] = std::from_chars(
        digitsAndExponent.data(), digitsAndExponent.data() + digitsAndExponent.size(), value);
    if (ec == std::errc::result_out_of_range) {
        if (isTooLarge(mantissa, exponent))
            throw ownError(err::Overflow);
        value = 0.0;
    } else if (ec != std::errc {} || end != digitsAndExponent.data() + digitsAndExponent.size()) {
        throw ownError(err::TypeMismatch);
    }
    number.value = negative || closed ? -value : value;
    return number;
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

int64_t toWhole(const Variant& value, Target target, int64_t min, int64_t max, const Locale& locale)
{
    auto fromDouble = [&](double number) -> int64_t {
        double rounded = roundHalfEven(number);
        if (rounded < static_cast<double>(min) || rounded > static_cast<double>(max))
            throw ownError(err::Overflow);
        return static_cast<int64_t>(rounded);
    };
    int64_t result = std::visit(
        Overloaded {
            [](Empty) -> int64_t { return 0; },
            [](Null) -> int64_t { throw ownError(err::InvalidUseOfNull); },
            [](bool b) -> int64_t { return b ? -1 : 0; },
            [](uint8_t n) -> int64_t { return n; },
            [](int16_t n) -> int64_t { return n; },
            [](int32_t n) -> int64_t { return n; },
            [&](float n) { return fromDouble(n); },
            [&](double n) { return fromDouble(n); },
            [&](const std::string& text) { return fromDouble(numberIn(parseNumber(text, locale), target)); },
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
    return static_cast<int16_t>(toWhole(value, Target::Integer, INT16_MIN, INT16_MAX, locale));
}

uint8_t toByte(const Variant& value, const Locale& locale)
{
    // True is all bits set, in the 8 bits of a Byte as in the 16 of an Integer.
    if (auto* truth = std::get_if<bool>(&value.storage()))
        return *truth ? UINT8_MAX : 0;
    return static_cast<uint8_t>(toWhole(value, Target::Byte, 0, UINT8_MAX, locale));
}

int32_t toLong(const Variant& value, const Locale& locale)
{
    return static_cast<int32_t>(toWhole(value, Target::Long, INT32_MIN, INT32_MAX, locale));
}

bool toBoolean(const Variant& value, const Locale& locale)
{
    return std::visit(Overloaded {
                          [](Empty) { return false; },
                          [](Null) -> bool { throw ownError(err::InvalidUseOfNull); },
                          [](bool b) { return b; },
                          [&](const std::string& text) {
                              // The words take no blanks around them; a number does.
                              if (equalsIgnoringCase(text, "true") || text == "#TRUE#")
                                  return true;
                              if (equalsIgnoringCase(text, "false") || text == "#FALSE#")
                                  return false;
                              return numberIn(parseNumber(text, locale), Target::Floating) != 0.0;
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
    return std::visit(
        Overloaded {
            [](Empty) { return 0.0; },
            [](Null) -> double { throw ownError(err::InvalidUseOfNull); },
            [](bool b) { return b ? -1.0 : 0.0; },
            [&](const std::string& text) { return numberIn(parseNumber(text, locale), Target::Floating); },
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

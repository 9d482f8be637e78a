/*
 * Converts between register words and the host's variants, with one switch on the field's type for
 * each direction. Types of two registers pass through joined and split, the only places where word
 * order counts, so the two must stay each other's inverse. Failures come back as text for the
 * caller to show; encode also turns the errors thrown by the host's conversions into such text.
 */
#include <bobbin/modbus/codec.h>

#include <bobbin/host/runtime_error.h>
#include <bobbin/host/text.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace modbus {

namespace {

// Needs two words, which decode's count check ensures for a field of width 2. The words 0x1234,
// 0x5678 give 0x12345678 in Big order and 0x56781234 otherwise.
uint32_t joined(const Field& field, std::span<const uint16_t> words)
{
    uint32_t high = field.wordOrder == WordOrder::Big ? words[0] : words[1];
    uint32_t low = field.wordOrder == WordOrder::Big ? words[1] : words[0];
    return high << 16 | low;
}

std::vector<uint16_t> split(const Field& field, uint32_t value)
{
    auto high = static_cast<uint16_t>(value >> 16);
    auto low = static_cast<uint16_t>(value & 0xFFFF);
    if (field.wordOrder == WordOrder::Big)
        return { high, low };
    return { low, high };
}

}

std::variant<host::Variant, std::string> decode(const Field& field, std::span<const uint16_t> words)
{
    // Must come before the switch: indexing a span checks no bounds, and the cases read words[0]
    // and words[1] directly.
    if (words.size() != static_cast<std::size_t>(field.width))
        return "the answer holds " + std::to_string(words.size()) + " words, not "
            + std::to_string(field.width);
    switch (field.type) {
    case Type::Bool:
        // Other numbers are refused rather than taken as true, since they suggest that the
        // register holds something else.
        if (words[0] > 1)
            return "Bool is 0 or 1, not " + std::to_string(words[0]);
        return host::Variant(words[0] == 1);
    case Type::Int16:
        return host::Variant(static_cast<int16_t>(words[0]));
    case Type::UInt16:
        // Widened to 32 bits because 65535 would turn into -1 in an Integer.
        return host::Variant(static_cast<int32_t>(words[0]));
    case Type::Int32:
        return host::Variant(static_cast<int32_t>(joined(field, words)));
    case Type::UInt32:
        return host::Variant(static_cast<double>(joined(field, words)));
    case Type::Float32: {
        auto value = std::bit_cast<float>(joined(field, words));
        // The runtime holds no NaN nor infinity a Single could show.
        if (!std::isfinite(value))
            return std::string("Float32 is not a finite number");
        return host::Variant(value);
    }
    case Type::String: {
        std::string text;
        for (auto word : words) {
            text += static_cast<char>(word >> 8);
            text += static_cast<char>(word & 0xFF);
        }
        // Without a NUL, find gives npos, the largest size, and min keeps the whole text. Cutting
        // comes before the UTF-8 check, so leftover bytes after the NUL cannot cause a refusal.
        text.resize(std::min(text.size(), text.find('\0')));
        if (!host::isValidUtf8(text))
            return std::string("String is not UTF-8");
        return host::Variant(text);
    }
    }
    return std::string("unknown type");
}

std::variant<std::vector<uint16_t>, std::string> encode(const Field& field, const host::Variant& value)
{
    // A fraction fails the floor test, and NaN fails the comparisons.
    auto range = [](double number, double low, double high) {
        return number >= low && number <= high && std::floor(number) == number;
    };
    try {
        switch (field.type) {
        case Type::Bool:
            return std::vector<uint16_t> { static_cast<uint16_t>(host::toBoolean(value) ? 1 : 0) };
        case Type::Int16:
            return std::vector<uint16_t> { static_cast<uint16_t>(host::toInteger(value)) };
        case Type::UInt16: {
            // Converted as a Long, which has room for 32768 to 65535, and then held to the
            // register's range.
            auto number = host::toLong(value);
            if (number < 0 || number > 65535)
                return std::to_string(number) + " does not fit UInt16";
            return std::vector<uint16_t> { static_cast<uint16_t>(number) };
        }
        case Type::Int32:
            return split(field, static_cast<uint32_t>(host::toLong(value)));
        case Type::UInt32: {
            // The range test must precede the cast to uint32_t, which is undefined for a double
            // outside that type. 2.5 is refused, not rounded.
            auto number = host::toDouble(value);
            if (!range(number, 0, 4294967295.0))
                return host::toText(value) + " does not fit UInt32";
            return split(field, static_cast<uint32_t>(number));
        }
        case Type::Float32:
            return split(field, std::bit_cast<uint32_t>(host::toSingle(value)));
        case Type::String: {
            auto text = host::toText(value);
            // Counted in bytes, not characters. A text may fill the registers completely and then
            // has no closing NUL.
            auto room = static_cast<std::size_t>(field.width) * 2;
            if (text.size() > room)
                return "a text of " + std::to_string(text.size()) + " bytes does not fit "
                    + std::to_string(field.width) + " registers";
            // The padding overwrites what the registers held and makes the length even, so text[i
            // + 1] exists. "ABC" in two registers becomes 0x4142, 0x4300.
            text.resize(room, '\0');
            std::vector<uint16_t> words;
            // Without the unsigned casts, a byte from 0x80 up could be sign-extended where char is
            // signed and spoil the other half of the word.
            for (std::size_t i = 0; i < room; i += 2)
                words.push_back(static_cast<uint16_t>(
                    static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1])));
            return words;
        }
        }
    } catch (const host::RuntimeError& error) {
        return error.description() + " converting to " + std::string(nameOf(field.type));
    }
    return std::string("unknown type");
}

// Takes the forms decode gives whole numbers: Integer, Long, and Double for UInt32. Any other
// variant, a Single or a text included, gives nothing.
std::optional<int64_t> wholeOf(const host::Variant& value)
{
    if (auto const* small = std::get_if<int16_t>(&value.storage()))
        return *small;
    if (auto const* wide = std::get_if<int32_t>(&value.storage()))
        return *wide;
    // The cast drops a fraction; a Double decoded from UInt32 has none.
    if (auto const* large = std::get_if<double>(&value.storage()))
        return static_cast<int64_t>(*large);
    return std::nullopt;
}

}

#include <bobbin/support/profile.h>

#include <bobbin/host/file_names.h>
#include <bobbin/host/text.h>

#include <array>
#include <exception>
#include <filesystem>
#include <fstream>

namespace support::profile {

namespace {

// What the system trims around section names, keys and values: the blank, the controls
// from tab to carriage return, and Ctrl-Z (the DOS end-of-file mark).
constexpr std::string_view blanks = " \t\n\v\f\r\x1A";

std::string_view trimmed(std::string_view text)
{
    return host::trimmed(text, blanks);
}

// Windows-1252 from 0x80 to 0x9F. The five bytes it leaves undefined keep their C1 code
// points, as the system's own conversion does; 0xA0 to 0xFF equal their Latin-1 code points.
constexpr std::array<char32_t, 32> windows1252High {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

unsigned char byteAt(std::string_view text, std::size_t index)
{
    return static_cast<unsigned char>(text[index]);
}

void appendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::string fromWindows1252(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        auto byte = byteAt(bytes, index);
        if (byte >= 0x80 && byte <= 0x9F)
            appendUtf8(out, windows1252High[byte - 0x80]);
        else
            appendUtf8(out, byte);
    }
    return out;
}

// A file saved as "Unicode", after its byte-order mark. A surrogate without its partner
// becomes U+FFFD; an odd last byte is taken as if a zero byte followed it.
std::string fromUtf16(std::string_view bytes, bool bigEndian)
{
    auto unitAt = [&](std::size_t index) -> char32_t {
        const char32_t first = byteAt(bytes, index);
        const char32_t second = index + 1 < bytes.size() ? byteAt(bytes, index + 1) : 0;
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    constexpr char32_t replacement = 0xFFFD;
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t index = 0; index < bytes.size(); index += 2) {
        auto unit = unitAt(index);
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 2 < bytes.size()) {
            auto low = unitAt(index + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                index += 2;
                continue;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? replacement : unit);
    }
    return out;
}

std::optional<std::string> readBytes(const std::string& name)
{
    namespace fs = std::filesystem;
    const auto path = host::pathFromUtf8(name);
    std::error_code error;
    // Also keeps directories and FIFOs away from the stream, which would fail late or block.
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;

    std::string bytes;
    auto expected = fs::file_size(path, error);
    if (!error)
        bytes.reserve(expected);
    // Read to the end rather than to the size found above: the file may change meanwhile.
    std::array<char, 1 << 16> chunk;
    while (stream.read(chunk.data(), chunk.size()) || stream.gcount() > 0)
        bytes.append(chunk.data(), static_cast<std::size_t>(stream.gcount()));
    if (stream.bad())
        return std::nullopt;
    return bytes;
}

// The file as UTF-8 text.
std::optional<std::string> loadText(const std::string& path)
{
    try {
        auto bytes = readBytes(path);
        if (!bytes)
            return std::nullopt;
        constexpr std::string_view littleEndianMark = "\xFF\xFE";
        constexpr std::string_view bigEndianMark = "\xFE\xFF";
        if (bytes->starts_with(littleEndianMark) || bytes->starts_with(bigEndianMark))
            return fromUtf16(std::string_view(*bytes).substr(2), bytes->starts_with(bigEndianMark));
        constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
        if (bytes->starts_with(byteOrderMark))
            bytes->erase(0, byteOrderMark.size());
        if (host::isValidUtf8(*bytes))
            return bytes;
        return fromWindows1252(*bytes);
    } catch (const std::exception&) {
        // Running out of memory on a huge file is one more way of being unreadable.
        return std::nullopt;
    }
}

// The byte at `index`, in lower case for ASCII and for the Latin-1 capitals À to Þ (not ×).
// Those capitals are C3 80 to C3 9E in UTF-8 and their small letters lie 0x20 higher in
// the second byte, so folding keeps the length. C3 is never a continuation byte.
unsigned char foldedAt(std::string_view text, std::size_t index)
{
    auto byte = byteAt(text, index);
    if (byte >= 'A' && byte <= 'Z')
        return static_cast<unsigned char>(byte + ('a' - 'A'));
    if (index > 0 && byteAt(text, index - 1) == 0xC3 && byte >= 0x80 && byte <= 0x9E && byte != 0x97)
        return static_cast<unsigned char>(byte + 0x20);
    return byte;
}

bool namesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        if (foldedAt(a, index) != foldedAt(b, index))
            return false;
    }
    return true;
}

std::string_view withoutQuotes(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The value of `key` in the first section named `section`, pointing into `text`.
std::optional<std::string_view> lookUp(std::string_view text, std::string_view section, std::string_view key)
{
    bool inSection = false;
    std::size_t position = 0;
    while (position < text.size()) {
        // A plain scan: find_first_of tests each byte against the set with a call of its own.
        auto end = position;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        auto line = trimmed(text.substr(position, end - position));
        position = end + 1;

        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // The name runs to the last bracket of the line: "[S]x]" is the section S]x.
            auto close = line.rfind(']');
            if (close != std::string_view::npos) {
                if (inSection)
                    return std::nullopt;
                inSection = namesEqual(trimmed(line.substr(1, close - 1)), section);
                continue;
            }
        }
        if (!inSection)
            continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (namesEqual(trimmed(line.substr(0, equals)), key))
            return withoutQuotes(trimmed(line.substr(equals + 1)));
    }
    return std::nullopt;
}

// The system's integer read takes the entry into a buffer of this many characters and
// reads the number from what fits.
constexpr std::size_t kIntegerBufferSize = 30;

// The number at the start of `text` as the system reads it: characters up to the blank
// skipped, an optional sign, then "0x", "0o" or "0b" for hexadecimal, octal or binary, else
// decimal digits, up to the first character that is no digit of that base ("12abc" gives
// 12, "abc" 0). The value wraps to 32 bits: 4294967319 and 0x100000017 give 23, 4294967295
// and 0xFFFFFFFF give -1.
int32_t leadingInteger(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size() && byteAt(text, index) <= ' ')
        ++index;
    bool negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
        negative = text[index] == '-';
        ++index;
    }
    uint32_t radix = 10;
    if (index + 1 < text.size() && text[index] == '0') {
        const char letter = text[index + 1];
        radix = letter == 'x' ? 16 : letter == 'o' ? 8 : letter == 'b' ? 2 : 10;
        if (radix != 10)
            index += 2;
    }
    uint32_t magnitude = 0;
    for (; index < text.size(); ++index) {
        const char c = text[index];
        uint32_t digit = c >= '0' && c <= '9' ? static_cast<uint32_t>(c - '0')
            : c >= 'a' && c <= 'z'            ? static_cast<uint32_t>(c - 'a' + 10)
            : c >= 'A' && c <= 'Z'            ? static_cast<uint32_t>(c - 'A' + 10)
                                              : radix;
        if (digit >= radix)
            break;
        magnitude = magnitude * radix + digit; // unsigned: wraps as the system's does
    }
    if (negative)
        magnitude = 0u - magnitude;
    return static_cast<int32_t>(magnitude);
}

}

std::optional<std::string> findEntry(const std::string& path, std::string_view section, std::string_view key)
{
    auto text = loadText(path);
    if (!text)
        return std::nullopt;
    auto value = lookUp(*text, section, key);
    if (!value)
        return std::nullopt;
    return std::string(*value);
}

std::string readString(const std::string& path, std::string_view section, std::string_view key,
    std::string_view defaultValue, std::size_t bufferSize)
{
    if (bufferSize == 0)
        return {};
    if (auto text = loadText(path)) {
        if (auto value = lookUp(*text, section, key))
            return host::firstUtf16Units(*value, bufferSize - 1);
    }
    // npos + 1 is 0: a default of blanks only becomes empty.
    auto kept = defaultValue.substr(0, defaultValue.find_last_not_of(" \t") + 1);
    return host::firstUtf16Units(kept, bufferSize - 1);
}

int32_t readInteger(
    const std::string& path, std::string_view section, std::string_view key, int32_t defaultValue)
{
    auto text = loadText(path);
    if (!text)
        return defaultValue;
    auto value = lookUp(*text, section, key);
    if (!value || value->empty())
        return defaultValue;
    return leadingInteger(host::firstUtf16Units(*value, kIntegerBufferSize - 1));
}

}

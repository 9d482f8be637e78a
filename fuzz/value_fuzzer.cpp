// The runtime's conversions on any text and any number, in every known locale: each either
// gives a value or raises the runtime's error, never anything else, and the conversions
// agree with one another where they overlap.

#include <bobbin/host/value.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

template<typename F> auto attempt(F&& convert) -> std::optional<decltype(convert())>
{
    try {
        return convert();
    } catch (const host::RuntimeError&) {
        return std::nullopt;
    }
}

void convertAll(const host::Variant& value, const host::Locale& locale)
{
    auto integer = attempt([&] { return host::toInteger(value, locale); });
    auto byte = attempt([&] { return host::toByte(value, locale); });
    auto whole = attempt([&] { return host::toLong(value, locale); });
    auto boolean = attempt([&] { return host::toBoolean(value, locale); });
    auto text = attempt([&] { return host::toText(value, locale); });
    auto single = attempt([&] { return host::toSingle(value, locale); });
    auto real = attempt([&] { return host::toDouble(value, locale); });

    // A narrower whole number is the wider one that fits; True is all bits set in each. A
    // "&H" or "&O" literal is read in the width of each type instead (&HFFFF is -1 as an
    // Integer and 65535 as a Long, and no Double past &H80000000), so there only the bits
    // agree.
    const bool literal
        = value.isText() && std::get<std::string>(value.storage()).find('&') != std::string::npos;
    if (integer && literal)
        check(whole && static_cast<int16_t>(*whole) == *integer);
    else if (integer)
        check(whole && *whole == *integer);
    if (byte && std::holds_alternative<bool>(value.storage()))
        check(integer && (*integer == -1) == (*byte == 255));
    else if (byte)
        check(integer && *integer == *byte);
    if (literal) {
        if (real)
            check(whole && *whole == *real);
    } else if (whole) {
        check(real && std::fabs(*real - *whole) <= 0.5);
    }
    if (real && !value.isText())
        check(boolean && *boolean == (*real != 0));
    (void)single;

    // Text that came from a number reads back as that number.
    if (text && !value.isText() && !value.isEmpty()) {
        auto back = attempt([&] { return host::toDouble(host::Variant(*text), locale); });
        if (std::holds_alternative<double>(value.storage())) {
            double d = std::get<double>(value.storage());
            if (std::isnormal(d) && std::fabs(d) < 1e308)
                check(back && std::fabs(*back - d) <= std::fabs(d) * 1e-14);
        } else if (std::holds_alternative<float>(value.storage())) {
            float f = std::get<float>(value.storage());
            if (std::isnormal(f) && std::fabs(f) < 3e38f)
                check(back && std::fabs(*back - f) <= std::fabs(double(f)) * 1e-6);
        } else if (!std::holds_alternative<bool>(value.storage())) {
            check(back && whole && *back == *whole);
        }
    }
}

template<typename T> T read(const uint8_t* data, std::size_t size)
{
    T value {};
    std::memcpy(&value, data, std::min(size, sizeof value));
    return value;
}

}

void convertAll(const host::Variant& value)
{
    for (const auto& locale : host::knownLocales())
        convertAll(value, locale);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    convertAll(host::Variant(std::string(reinterpret_cast<const char*>(data), size)));
    convertAll(host::Variant(read<double>(data, size)));
    convertAll(host::Variant(read<float>(data, size)));
    convertAll(host::Variant(read<int32_t>(data, size)));
    convertAll(host::Variant(read<int16_t>(data, size)));
    convertAll(host::Variant(read<uint8_t>(data, size)));
    convertAll(host::Variant(size > 0 && data[0] % 2 == 1));
    return 0;
}

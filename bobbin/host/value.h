#pragma once

// The runtime's variant value and the conversion rules the screen relies on. Handlers never
// convert by hand: every conversion goes through here (and every checked result through
// arithmetic.h), and each raises the runtime's own error (see runtime_error.h) when it
// cannot be done.
// Hosts give and take HMI values as Variant and implement nothing here.

#include <bobbin/host/locale.h>
#include <bobbin/host/runtime_error.h>

#include <cstdint>
#include <string>
#include <variant>

namespace host {

struct Empty {
    bool operator==(const Empty&) const = default;
};
struct Null {
    bool operator==(const Null&) const = default;
};

class Variant {
public:
    using Storage = std::variant<Empty, Null, bool, uint8_t, int16_t, int32_t, float, double, std::string>;

    Variant() = default;
    Variant(Empty) { }
    Variant(Null v)
        : m_storage(v)
    {
    }
    Variant(bool v)
        : m_storage(v)
    {
    }
    Variant(uint8_t v)
        : m_storage(v)
    {
    }
    Variant(int16_t v)
        : m_storage(v)
    {
    }
    Variant(int32_t v)
        : m_storage(v)
    {
    }
    Variant(float v)
        : m_storage(v)
    {
    }
    Variant(double v)
        : m_storage(v)
    {
    }
    Variant(std::string v)
        : m_storage(std::move(v))
    {
    }
    Variant(const char* v)
        : m_storage(std::string(v))
    {
    }

    static Variant null() { return Variant(Null {}); }

    bool isEmpty() const { return std::holds_alternative<Empty>(m_storage); }
    bool isNull() const { return std::holds_alternative<Null>(m_storage); }
    bool isText() const { return std::holds_alternative<std::string>(m_storage); }
    bool isNumeric() const; // a number or a Boolean
    const Storage& storage() const { return m_storage; }

    // The runtime's name of the held type: "Empty", "Null", "Boolean", "Byte", "Integer",
    // "Long", "Single", "Double", "String".
    const char* typeName() const;

    bool operator==(const Variant&) const = default;

private:
    Storage m_storage;
};

// Conversions, with the runtime's rules in the user's locale (each takes the locale in force
// at the moment it converts; en-US when none is given):
//  - to integers: fractions round half to even; out of range after rounding is error 6;
//    text is parsed as the runtime parses numbers (blanks around it, the locale's decimal
//    separator, its thousands separator skipped among the digits, exponent, &H
//    hexadecimal), other text is error 13; True is -1 (255 as a Byte), False 0; Empty is
//    0; Null is error 94.
//  - to Boolean: non-zero numbers are True; "True"/"False" in any case and without blanks
//    around them, or numeric text; other text is error 13; Empty is False; Null is error 94.
//  - to text: integers as digits; Double with at most 15 significant digits, Single with
//    at most 7, rounded from the exact value with ties away from zero; the locale's decimal
//    separator and no grouping; exponent form from 1E+15 (Single 1E+07) on and below 1E-04
//    ("1E+15", "1.234568E+07", "1E-05"); "True"/"False"; Empty is ""; Null is error 94.
int16_t toInteger(const Variant& value, const Locale& locale = kEnglishUS); // 16-bit signed
uint8_t toByte(const Variant& value, const Locale& locale = kEnglishUS); // 8-bit unsigned
int32_t toLong(const Variant& value, const Locale& locale = kEnglishUS); // 32-bit signed
bool toBoolean(const Variant& value, const Locale& locale = kEnglishUS);
std::string toText(const Variant& value, const Locale& locale = kEnglishUS);
float toSingle(const Variant& value, const Locale& locale = kEnglishUS);
double toDouble(const Variant& value, const Locale& locale = kEnglishUS);

}

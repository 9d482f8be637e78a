#pragma once

// The value words of the scenario language and how an expected value is compared with
// what the screen or the runtime holds.
//
//   VALUE   a decimal integer (a 32-bit integer value), a decimal number with '.' (a
//           double), a quoted text, true, false, null or empty; integers may also be
//           written in hexadecimal as 0xFF or &HFF. TYPE(TEXT) gives a value its type:
//           TEXT converted to Boolean, Byte, Integer, Long, Single, Double or String by
//           the runtime's rules in the locale in force (Single(12345678), Double(1,5)).
//   COLOR   an integer, mostly written in hexadecimal: &HC0C0C0.
//   BOOL    true or false.

#include <bobbin/scenario/command.h>

#include <bobbin/scenario/lexer.h>
#include <bobbin/session/fields.h>

#include <bobbin/host/value.h>

#include <cstdint>
#include <optional>
#include <string>

namespace scenario {

// Either the value or why the word is none.
template<typename T> struct Parsed {
    std::optional<T> value;
    std::string error;

    explicit operator bool() const { return value.has_value(); }
};

// An unquoted integer word: decimal with an optional '-', or 0x / &H hexadecimal of up
// to eight digits (taken as the 32 bits of the value, so &HFFFFFFFF is -1).
Parsed<int64_t> parseInteger(const Word& word);
// An integer or a decimal number with '.'.
Parsed<double> parseNumber(const Word& word);
Parsed<bool> parseBool(const Word& word);
Parsed<host::Variant> parseValue(const Word& word);
using session::kTypedValueForm;

// A word written TYPE(TEXT); nothing for a word of another form, an error for an unknown
// type or a text that does not convert.
std::optional<Parsed<TypedValue>> parseTypedValue(const Word& word);

using session::convertedTo;

// Whether `actual` equals `expected` once `expected` is converted to the type of
// `actual`: numbers by value whatever their width, texts exactly, Booleans by truth.
// Empty and Null equal only themselves. An expected value that does not convert is
// not equal.
bool sameValue(const host::Variant& actual, const host::Variant& expected);

// How values read in messages: as the trace shows them, colours in &H hexadecimal.
std::string shown(const host::Variant& value);
std::string shownColour(const host::Variant& value);

// Glob matching where '*' stands for any run of characters, and nothing else is special.
bool matchesPattern(std::string_view text, std::string_view pattern);

}

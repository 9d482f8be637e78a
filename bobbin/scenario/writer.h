#pragma once

// Scenario lines written by a program, so that the parser reads each back to the command
// it stands for: every text in quotes (a quoted word is never taken for a keyword, and
// keeps its blanks, '#', quotes and backslashes), numbers in a form that gives back their
// exact value, and values in a form that gives back their type as well.

#include <bobbin/host/locale.h>
#include <bobbin/host/value.h>

#include <bobbin/session/action.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

// A value that no word of the language can hold: a number that is not finite.
class Unwritable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace write {

// TEXT or WORD: always quoted.
std::string textWord(std::string_view text);
// NUMBER: an integer where the value is one, else a decimal number with '.'.
std::string numberWord(double value);
// NUMBER that reads back, once narrowed to 32 bits, as exactly `value`.
std::string singleWord(float value);
// COLOR, in &H hexadecimal.
std::string colourWord(int32_t value);
// BOOL.
std::string booleanWord(bool value);
// VALUE of the same type: Long, Double, String, Boolean, Empty and Null in their plain
// forms, the others as TYPE(TEXT), whose text is a bare number in every locale:
// Integer(1280), Byte(7), Single(0.1).
std::string valueWord(const host::Variant& value);

// The words of one line, blank-separated.
std::string line(std::initializer_list<std::string_view> words);

// The scenario line of an action that has one, its file's lines after it: the parser
// reads it back to the same action. Unwritable for a value that no word holds.
std::string action(const session::Action& action);

}

}

/*
 * Checks how a Variant converts to whole numbers, floating point, Boolean and text, and which
 * error number a refused conversion raises. A typical group has a row struct with an input and its
 * expected results, a PrintTo overload that shows the row, and a parameterised test that converts
 * the input once for each target. outcomeOf folds a returned value and a raised RuntimeError into
 * one Outcome, so a single comparison covers success and failure. Rows share no changing state and
 * need no order. Plain tests cover error details, locale lookup and the UTF-8 and UTF-16 helpers.
 */
#include "case_name.h"

#include <bobbin/host/arithmetic.h>
#include <bobbin/host/text.h>
#include <bobbin/host/value.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <limits>
#include <ostream>

using host::Empty;
using host::Variant;
namespace err = host::err;

namespace {

// What a conversion produced: its value, or the number of the error it raised.
struct Outcome {
    // A double holds every Byte, Integer, Long and Single exactly, so widening the result to it
    // loses nothing in the comparison.
    double value {};
    // Zero means that no error was raised.
    int32_t error {};
    // Compares both members with the ordinary double comparison, so 0.0 and -0.0 count as equal
    // and a NaN result would equal nothing.
    bool operator==(const Outcome&) const = default;
};

// A Boolean result also goes through here, as 1 or 0, so ok(true) and ok(1) are the same Outcome.
Outcome ok(double value)
{
    return { value, 0 };
}
// The value stays 0, as it does in outcomeOf after an error, so two outcomes with the same error
// number are equal.
Outcome fails(int32_t error)
{
    return { 0, error };
}

// Takes a callable instead of a value, so that the conversion runs inside the try block. An
// exception of another type is not caught here and fails the test that called it.
template<typename F> Outcome outcomeOf(F convert)
{
    try {
        // The cast admits any arithmetic result; a conversion that gives a string has to be
        // reduced to a number by the caller first.
        return ok(static_cast<double>(convert()));
    } catch (const host::RuntimeError& e) {
        return fails(e.number());
    }
}

// Shows a value as its type and text, for example Double(2.5), so that rows with the same digits
// but different types can be told apart.
std::string describe(const Variant& v)
{
    std::string out = v.typeName();
    // Null has to leave here, because toText raises InvalidUseOfNull for it and printing a row
    // must not throw.
    if (v.isNull())
        return out;
    // The quotes make blanks inside a text visible, as in String(" 12 ").
    if (v.isText())
        return out + "(\"" + host::toText(v) + "\")";
    return out + "(" + host::toText(v) + ")";
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Outcome. The same holds for the other PrintTo overloads and their row types.
void PrintTo(const Outcome& o, std::ostream* os)
{
    // A failure then reads as an error number instead of the meaningless value 0.
    if (o.error)
        *os << "error " << o.error;
    else
        *os << o.value;
}

// Neither NaN nor an infinity has a whole number to round to; the rows that use them expect
// Overflow from every integer type.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}

// One row per input, one column per integer type, so each range is checked on the same value.
struct WholeCase {
    // Rows write plain literals here, and the C++ type of the literal picks the Variant type: 2.5
    // is a Double, 2.5f a Single, int16_t an Integer, int32_t a Long.
    Variant input;
    Outcome integer;
    Outcome byte;
    // Long is the 32-bit type of the runtime, not the C++ long.
    Outcome longValue;
};

// Shows the input only, since the failed expectation already prints the expected and actual
// outcomes.
void PrintTo(const WholeCase& c, std::ostream* os)
{
    *os << describe(c.input);
}

class ValueToWhole : public testing::TestWithParam<WholeCase> { };

// The three expectations do not stop at the first failure, so one run shows every target that is
// wrong for the row, each marked with its type name.
TEST_P(ValueToWhole, ConvertsOrRaises)
{
    auto const& c = GetParam();
    EXPECT_EQ(outcomeOf([&] { return host::toInteger(c.input); }), c.integer) << "Integer";
    EXPECT_EQ(outcomeOf([&] { return host::toByte(c.input); }), c.byte) << "Byte";
    EXPECT_EQ(outcomeOf([&] { return host::toLong(c.input); }), c.longValue) << "Long";
}

// A half goes to the even neighbour: 2.5 gives 2 but 3.5 gives 4, and 1023.5 gives 1024. Single
// inputs follow the same rule. The row -0.4 fits a Byte because it has become 0 by the time the
// range is checked.
INSTANTIATE_TEST_SUITE_P(HalfToEven, ValueToWhole,
    testing::Values(WholeCase { 2.5, ok(2), ok(2), ok(2) }, WholeCase { 3.5, ok(4), ok(4), ok(4) },
        WholeCase { -2.5, ok(-2), fails(err::Overflow), ok(-2) },
        WholeCase { 1023.5, ok(1024), fails(err::Overflow), ok(1024) },
        WholeCase { -0.4, ok(0), ok(0), ok(0) }, WholeCase { 0.5, ok(0), ok(0), ok(0) },
        WholeCase { 1.5, ok(2), ok(2), ok(2) }, WholeCase { 2.5f, ok(2), ok(2), ok(2) },
        WholeCase { -3.5f, ok(-4), fails(err::Overflow), ok(-4) }),
    printedName);

INSTANTIATE_TEST_SUITE_P(RangeAfterRounding, ValueToWhole,
    testing::Values(WholeCase { 254.5, ok(254), ok(254), ok(254) },
        WholeCase { 255.5, ok(256), fails(err::Overflow), ok(256) },
        WholeCase { 32767.5, fails(err::Overflow), fails(err::Overflow), ok(32768) },
        WholeCase { -32768.5, ok(-32768), fails(err::Overflow), ok(-32768) },
        WholeCase { -32769.0, fails(err::Overflow), fails(err::Overflow), ok(-32769) },
        WholeCase { 2147483647.5, fails(err::Overflow), fails(err::Overflow), fails(err::Overflow) },
        WholeCase { -2147483648.5, fails(err::Overflow), fails(err::Overflow), ok(-2147483648.0) },
        WholeCase { 1e300, fails(err::Overflow), fails(err::Overflow), fails(err::Overflow) },
        WholeCase { kNaN, fails(err::Overflow), fails(err::Overflow), fails(err::Overflow) },
        WholeCase { -kInf, fails(err::Overflow), fails(err::Overflow), fails(err::Overflow) }),
    printedName);

// Empty counts as 0, while Null is an error of its own and not an overflow. True is -1 in the
// signed types and 255 in a Byte, all bits set in each. That is a rule for Booleans alone: the
// Integer -1 does overflow a Byte.
INSTANTIATE_TEST_SUITE_P(OtherTypes, ValueToWhole,
    testing::Values(WholeCase { Variant {}, ok(0), ok(0), ok(0) },
        WholeCase { Variant::null(), fails(err::InvalidUseOfNull), fails(err::InvalidUseOfNull),
            fails(err::InvalidUseOfNull) },
        WholeCase { true, ok(-1), ok(255), ok(-1) }, WholeCase { false, ok(0), ok(0), ok(0) },
        WholeCase { uint8_t { 200 }, ok(200), ok(200), ok(200) },
        WholeCase { int16_t { -1 }, ok(-1), fails(err::Overflow), ok(-1) },
        WholeCase { int32_t { 40000 }, fails(err::Overflow), fails(err::Overflow), ok(40000) }),
    printedName);

// Text is read as a number and then rounded and range-checked like one, so "2.5" gives 2 and "1e3"
// overflows a Byte. Hexadecimal and octal texts are bit patterns: "&HFFFF" is -1 as an Integer but
// 65535 as a Long, and "&HFFFFFFFF" is -1 as a Long. A leading zero changes nothing. An exponent
// too large overflows, one too small gives 0.
INSTANTIATE_TEST_SUITE_P(NumericText, ValueToWhole,
    testing::Values(WholeCase { " 12 ", ok(12), ok(12), ok(12) },
        WholeCase { "\t12\t", ok(12), ok(12), ok(12) }, WholeCase { "2.5", ok(2), ok(2), ok(2) },
        WholeCase { "-3.5", ok(-4), fails(err::Overflow), ok(-4) }, WholeCase { "+7", ok(7), ok(7), ok(7) },
        WholeCase { ".5", ok(0), ok(0), ok(0) }, WholeCase { "5.", ok(5), ok(5), ok(5) },
        WholeCase { "1e3", ok(1000), fails(err::Overflow), ok(1000) },
        WholeCase { "1.5E+1", ok(15), ok(15), ok(15) }, WholeCase { "250e-1", ok(25), ok(25), ok(25) },
        WholeCase { "&H10", ok(16), ok(16), ok(16) }, WholeCase { "&hff", ok(255), ok(255), ok(255) },
        WholeCase { "&HFFFF", ok(-1), fails(err::Overflow), ok(65535) },
        WholeCase { "&H8000", ok(-32768), fails(err::Overflow), ok(32768) },
        WholeCase { "&H10000", fails(err::Overflow), fails(err::Overflow), ok(65536) },
        WholeCase { "&HFFFFFFFF", fails(err::Overflow), fails(err::Overflow), ok(-1) },
        WholeCase { "&H0FFFF", ok(-1), fails(err::Overflow), ok(65535) },
        WholeCase { "&H7FFFFFFF", fails(err::Overflow), fails(err::Overflow), ok(2147483647) },
        WholeCase { "&O17", ok(15), ok(15), ok(15) },
        WholeCase { "&O177777", ok(-1), fails(err::Overflow), ok(65535) },
        WholeCase { "&O200000", fails(err::Overflow), fails(err::Overflow), ok(65536) },
        WholeCase { "1e400", fails(err::Overflow), fails(err::Overflow), fails(err::Overflow) },
        WholeCase { "1e-400", ok(0), ok(0), ok(0) }),
    printedName);

// Text that is not a number is a type mismatch for every numeric target.
class ValueNotANumber : public testing::TestWithParam<const char*> { };

// Checks each target separately, because Boolean also accepts words and could let through a text
// that the numeric ones refuse.
TEST_P(ValueNotANumber, IsTypeMismatchForEveryTarget)
{
    // The row is a bare C string, made into a String Variant once and used for all six
    // conversions.
    Variant text { GetParam() };
    EXPECT_EQ(outcomeOf([&] { return host::toInteger(text); }), fails(err::TypeMismatch)) << "Integer";
    EXPECT_EQ(outcomeOf([&] { return host::toByte(text); }), fails(err::TypeMismatch)) << "Byte";
    EXPECT_EQ(outcomeOf([&] { return host::toLong(text); }), fails(err::TypeMismatch)) << "Long";
    EXPECT_EQ(outcomeOf([&] { return host::toSingle(text); }), fails(err::TypeMismatch)) << "Single";
    EXPECT_EQ(outcomeOf([&] { return host::toDouble(text); }), fails(err::TypeMismatch)) << "Double";
    EXPECT_EQ(outcomeOf([&] { return host::toBoolean(text); }), fails(err::TypeMismatch)) << "Boolean";
}

// An empty or blank text is refused, unlike an Empty Variant, which is 0. Other rows sit just
// beside an accepted form: "1e" has no exponent digits, "&O8" no octal digit, ",5" no digit before
// the thousands separator, and "0x10" and "1d3" use notations that are not read.
INSTANTIATE_TEST_SUITE_P(Texts, ValueNotANumber,
    testing::Values("12abc", "yes", "", "  ", ".", "-", "1e", "1e+", "--1", "1 2", ",5", "+,5", "0x10", "1d3",
        "&H", "&HG", "&O8", "&X1", "truth", "(5", "5)", "-5-", "()", "$", "5%", "1 000"),
    printedName);

// Text in each form the runtime reads as a number, converted to every type at once; the
// answers are the platform's own.
struct FormCase {
    // Kept as the source literal, in UTF-8, since some rows hold currency signs and Unicode
    // blanks.
    const char* text;
    // Points at one of the locale constants of the host library and must not be null, because both
    // the test and PrintTo dereference it.
    const host::Locale* locale;
    Outcome integer;
    Outcome byte;
    Outcome longValue;
    // Not derivable from the integer columns: "(0.5)" is 0 as an Integer and still true.
    Outcome boolean;
    Outcome doubleValue;
};

// The locale is part of the printed row because the same text can stand under two locales with
// different answers.
void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.locale->name << " \"" << c.text << '"';
}

class TextForms : public testing::TestWithParam<FormCase> { };

// Passes the row's locale to every conversion explicitly, so the default locale plays no part in
// these rows.
TEST_P(TextForms, ConvertLikeThePlatform)
{
    auto const& c = GetParam();
    const Variant text { c.text };
    EXPECT_EQ(outcomeOf([&] { return host::toInteger(text, *c.locale); }), c.integer) << "Integer";
    EXPECT_EQ(outcomeOf([&] { return host::toByte(text, *c.locale); }), c.byte) << "Byte";
    EXPECT_EQ(outcomeOf([&] { return host::toLong(text, *c.locale); }), c.longValue) << "Long";
    EXPECT_EQ(outcomeOf([&] { return host::toBoolean(text, *c.locale); }), c.boolean) << "Boolean";
    EXPECT_EQ(outcomeOf([&] { return host::toDouble(text, *c.locale); }), c.doubleValue) << "Double";
}

// Parentheses and a minus, before or after, each mark the number negative and do not cancel out:
// "(-5)" is -5, not 5. Their acceptance is not symmetric. "(-5" and "(5))" give -5, while "(5",
// "5)" and "((5))" are refused, and "5--" passes where "--5" does not. The dot is a thousands
// separator in German, so "(0.5)" is -5 there and -0.5 in English. "(0)" is written as -0.0 but
// compares equal to 0.
INSTANTIATE_TEST_SUITE_P(SignsAndParentheses, TextForms,
    testing::Values(
        FormCase { "(5)", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "5-", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "- 5", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "5+", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "(-5)", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "( 5 )", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "(5)-", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "-(5)", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "+-5", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "5--", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "(5-)", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "(5))", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "(-5", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "(0)", &host::kEnglishUS, ok(0), ok(0), ok(0), ok(false), ok(-0.0) },
        FormCase { "(1)", &host::kEnglishUS, ok(-1), fails(err::Overflow), ok(-1), ok(true), ok(-1) },
        FormCase { "2.5-", &host::kEnglishUS, ok(-2), fails(err::Overflow), ok(-2), ok(true), ok(-2.5) },
        FormCase { "2.5-", &host::kGerman, ok(-25), fails(err::Overflow), ok(-25), ok(true), ok(-25) },
        FormCase { "(0.5)", &host::kEnglishUS, ok(0), ok(0), ok(0), ok(true), ok(-0.5) },
        FormCase { "(0.5)", &host::kGerman, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase {
            "1e3-", &host::kEnglishUS, ok(-1000), fails(err::Overflow), ok(-1000), ok(true), ok(-1000) },
        FormCase {
            "(1e3)", &host::kEnglishUS, ok(-1000), fails(err::Overflow), ok(-1000), ok(true), ok(-1000) },
        FormCase { "5.-", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "(5", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "5)", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "--5", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "-5-", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "+5+", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "((5))", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "5-5", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "- 5-", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) }),
    printedName);

// A currency sign is read only in the locale it belongs to: "$" in English and "€" in German, and
// "DM" in neither. It may stand before or after the number, inside or outside the parentheses, and
// "$5$" passes while "$$5" does not. The number keeps its usual rules, so "$5.5" is 5.5 as a
// Double and 6 as an Integer, and "$1,000" drops its separator.
INSTANTIATE_TEST_SUITE_P(Currency, TextForms,
    testing::Values(FormCase { "$5", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "$5", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "5$", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "5$", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "$ 5", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "$ 5", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "$-5", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "$-5", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "($5)", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "($5)", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "$(5)", &host::kEnglishUS, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "$(5)", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "$5.5", &host::kEnglishUS, ok(6), ok(6), ok(6), ok(true), ok(5.5) },
        FormCase { "$5.5", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase {
            "$1,000", &host::kEnglishUS, ok(1000), fails(err::Overflow), ok(1000), ok(true), ok(1000) },
        FormCase { "$1,000", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "$5$", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "$5$", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "$$5", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "$$5", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "€5", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "€5", &host::kGerman, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "5 €", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "5 €", &host::kGerman, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "5,5 €", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "5,5 €", &host::kGerman, ok(6), ok(6), ok(6), ok(true), ok(5.5) },
        FormCase { "(€5)", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "(€5)", &host::kGerman, ok(-5), fails(err::Overflow), ok(-5), ok(true), ok(-5) },
        FormCase { "DM5", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "DM5", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) }),
    printedName);

INSTANTIATE_TEST_SUITE_P(WhiteSpace, TextForms,
    testing::Values(FormCase { "\u00A05", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "5\u00A0", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "\v5", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "5\f", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "\u30005", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "\u20285", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "\u2003 5", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "\u00855", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "\u202F5", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "\u205F5", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "\u16805", &host::kEnglishUS, ok(5), ok(5), ok(5), ok(true), ok(5) },
        FormCase { "\u200B5", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "\uFEFF5", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "\x1C"
                   "5",
            &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "\u00A0", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) }),
    printedName);

// Words convert to Boolean only; the numeric targets refuse even "True". The form with number
// signs is accepted in exactly this upper-case spelling, without a trailing blank or parentheses
// around it, whereas the plain words are matched without regard to case.
INSTANTIATE_TEST_SUITE_P(Words, TextForms,
    testing::Values(
        FormCase { "#TRUE#", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), ok(true), fails(err::TypeMismatch) },
        FormCase { "#FALSE#", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), ok(false), fails(err::TypeMismatch) },
        FormCase { "#true#", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "#TRUE# ", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "(#TRUE#)", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "True", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), ok(true), fails(err::TypeMismatch) },
        FormCase { " True", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "Wahr", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) }),
    printedName);

// A pattern that fits 16 bits is signed for Integer only: "&HFF80" is 65408, and less 65536 gives
// -128. With bit 31 set, Long takes the signed value but Double and Boolean overflow, except for
// "&H80000000", which all three read. Leading zeros do not count towards the width. A sign or
// closed parentheses around a literal do not negate it: "-&H10" is 16. In "&H1E3" the E is a
// digit, 256 + 224 + 3 = 483, not an exponent.
INSTANTIATE_TEST_SUITE_P(Literals, TextForms,
    testing::Values(FormCase { "&HFFFF", &host::kEnglishUS, ok(-1), fails(err::Overflow), ok(65535), ok(true),
                        ok(65535) },
        FormCase {
            "&H0000FFFF", &host::kEnglishUS, ok(-1), fails(err::Overflow), ok(65535), ok(true), ok(65535) },
        FormCase { "&H00000000FFFF", &host::kEnglishUS, ok(-1), fails(err::Overflow), ok(65535), ok(true),
            ok(65535) },
        FormCase {
            "&H8000", &host::kEnglishUS, ok(-32768), fails(err::Overflow), ok(32768), ok(true), ok(32768) },
        FormCase { "&H10000", &host::kEnglishUS, fails(err::Overflow), fails(err::Overflow), ok(65536),
            ok(true), ok(65536) },
        FormCase {
            "&HFF80", &host::kEnglishUS, ok(-128), fails(err::Overflow), ok(65408), ok(true), ok(65408) },
        FormCase { "&HFFFFFFFF", &host::kEnglishUS, fails(err::Overflow), fails(err::Overflow), ok(-1),
            fails(err::Overflow), fails(err::Overflow) },
        FormCase { "&HFFFF8000", &host::kEnglishUS, fails(err::Overflow), fails(err::Overflow), ok(-32768),
            fails(err::Overflow), fails(err::Overflow) },
        FormCase { "&H80000000", &host::kEnglishUS, fails(err::Overflow), fails(err::Overflow),
            ok(-2147483648), ok(true), ok(-2147483648) },
        FormCase { "&H80000001", &host::kEnglishUS, fails(err::Overflow), fails(err::Overflow),
            ok(-2147483647), fails(err::Overflow), fails(err::Overflow) },
        FormCase { "&H7FFFFFFF", &host::kEnglishUS, fails(err::Overflow), fails(err::Overflow),
            ok(2147483647), ok(true), ok(2147483647) },
        FormCase { "&H100000000", &host::kEnglishUS, fails(err::Overflow), fails(err::Overflow),
            fails(err::Overflow), fails(err::Overflow), fails(err::Overflow) },
        FormCase { "&H0000000000000001", &host::kEnglishUS, ok(1), ok(1), ok(1), ok(true), ok(1) },
        FormCase {
            "&O177777", &host::kEnglishUS, ok(-1), fails(err::Overflow), ok(65535), ok(true), ok(65535) },
        FormCase { "&O200000", &host::kEnglishUS, fails(err::Overflow), fails(err::Overflow), ok(65536),
            ok(true), ok(65536) },
        FormCase {
            "&O100000", &host::kEnglishUS, ok(-32768), fails(err::Overflow), ok(32768), ok(true), ok(32768) },
        FormCase { "&O37777777777", &host::kEnglishUS, fails(err::Overflow), fails(err::Overflow), ok(-1),
            fails(err::Overflow), fails(err::Overflow) },
        FormCase { "&O20000000000", &host::kEnglishUS, fails(err::Overflow), fails(err::Overflow),
            ok(-2147483648), ok(true), ok(-2147483648) },
        FormCase { "&O000000000000000017", &host::kEnglishUS, ok(15), ok(15), ok(15), ok(true), ok(15) },
        FormCase { "-&H10", &host::kEnglishUS, ok(16), ok(16), ok(16), ok(true), ok(16) },
        FormCase {
            "(&HFFFF)", &host::kEnglishUS, ok(-1), fails(err::Overflow), ok(65535), ok(true), ok(65535) },
        FormCase {
            "&HFFFF-", &host::kEnglishUS, ok(-1), fails(err::Overflow), ok(65535), ok(true), ok(65535) },
        FormCase { "(&H10", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "&H", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "&H 10", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "&H-1", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "&O8", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "&H1E3", &host::kEnglishUS, ok(483), fails(err::Overflow), ok(483), ok(true), ok(483) },
        FormCase { "&H1.5", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) }),
    printedName);

// An exponent may carry two signs, and a minus among them wins: "1E+-3" and "1E--3" are both
// 0.001. A sign after the exponent digits belongs to the whole number, so "5e-1-" is -0.5, which
// rounds to 0 as an Integer yet is true as a Boolean. An E without digits is refused.
INSTANTIATE_TEST_SUITE_P(Exponents, TextForms,
    testing::Values(FormCase { "1E+-3", &host::kEnglishUS, ok(0), ok(0), ok(0), ok(true), ok(0.001) },
        FormCase { "1E--3", &host::kEnglishUS, ok(0), ok(0), ok(0), ok(true), ok(0.001) },
        FormCase { "1E+3+", &host::kEnglishUS, ok(1000), fails(err::Overflow), ok(1000), ok(true), ok(1000) },
        FormCase { "5e-1-", &host::kEnglishUS, ok(0), ok(0), ok(0), ok(true), ok(-0.5) },
        FormCase { "5e", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) },
        FormCase { "1E", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch),
            fails(err::TypeMismatch), fails(err::TypeMismatch), fails(err::TypeMismatch) }),
    printedName);

struct BooleanCase {
    // A Variant and not a text, so that the rows can cover the number types, Empty and Null as
    // well.
    Variant input;
    Outcome expected;
};

void PrintTo(const BooleanCase& c, std::ostream* os)
{
    *os << describe(c.input);
}

class ValueToBoolean : public testing::TestWithParam<BooleanCase> { };

// Uses the conversion without a locale argument; the rows with an explicit locale are in
// TextForms.
TEST_P(ValueToBoolean, ConvertsOrRaises)
{
    EXPECT_EQ(outcomeOf([&] { return host::toBoolean(GetParam().input); }), GetParam().expected);
}

// Everything but zero is true, tested on the value before any rounding, so -0.4 and "0.4" are true
// although both would round to 0. The Long 65536 is true although its low 16 bits are all zero, so
// the test must not pass through a narrower type. Empty is false, Null an error.
INSTANTIATE_TEST_SUITE_P(Cases, ValueToBoolean,
    testing::Values(BooleanCase { 0.0, ok(false) }, BooleanCase { 2.0, ok(true) },
        BooleanCase { -0.4, ok(true) }, BooleanCase { 0.0f, ok(false) },
        BooleanCase { int16_t { 0 }, ok(false) }, BooleanCase { int16_t { -1 }, ok(true) },
        BooleanCase { uint8_t { 1 }, ok(true) }, BooleanCase { int32_t { 65536 }, ok(true) },
        BooleanCase { true, ok(true) }, BooleanCase { Variant {}, ok(false) },
        BooleanCase { Variant::null(), fails(err::InvalidUseOfNull) }, BooleanCase { "True", ok(true) },
        BooleanCase { "FALSE", ok(false) }, BooleanCase { "tRuE", ok(true) }, BooleanCase { "0", ok(false) },
        BooleanCase { "2", ok(true) }, BooleanCase { "0.0", ok(false) }, BooleanCase { "0.4", ok(true) },
        BooleanCase { "&H0", ok(false) },
        // Blanks around a number are allowed, around the words they are not.
        BooleanCase { " 1 ", ok(true) }, BooleanCase { "\t0", ok(false) },
        BooleanCase { " true ", fails(err::TypeMismatch) }, BooleanCase { "true ", fails(err::TypeMismatch) },
        BooleanCase { "\ttrue", fails(err::TypeMismatch) },
        BooleanCase { " false", fails(err::TypeMismatch) }),
    printedName);

struct TextCase {
    Variant input;
    // Compared as a whole, so blanks, letter case and the digits of the exponent all matter.
    const char* expected;
};

// Prints the type and the expected text and does not convert the input, since toText is the very
// function under test.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.input.typeName() << " -> \"" << c.expected << '"';
}

class ValueToText : public testing::TestWithParam<TextCase> { };

// Calls toText without a locale, whose decimal separator in these rows is a dot.
TEST_P(ValueToText, Formats)
{
    EXPECT_EQ(host::toText(GetParam().input), GetParam().expected);
}

// Texts pass through unchanged, blanks included, and Empty gives an empty text. The lowest Long is
// written as a subtraction because 2147483648 does not fit an int, so negating it would not be an
// int expression.
INSTANTIATE_TEST_SUITE_P(NonFractional, ValueToText,
    testing::Values(TextCase { uint8_t { 255 }, "255" }, TextCase { int16_t { -32768 }, "-32768" },
        TextCase { int32_t { -2147483647 - 1 }, "-2147483648" }, TextCase { true, "True" },
        TextCase { false, "False" }, TextCase { Variant {}, "" }, TextCase { " as is ", " as is " }),
    printedName);

// At most 15 significant digits are kept, and trailing zeros go: 0.1 + 0.2 shows as 0.3. Plain
// digits serve from 0.0001 up to 999999999999999; outside that comes the exponent form, with at
// least two exponent digits. The form is chosen after rounding, so 0.00009999999999999999 becomes
// "0.0001" and 9999999999999999 becomes "1E+16". Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(Double, ValueToText,
    testing::Values(TextCase { 1e15, "1E+15" }, TextCase { 1e-5, "1E-05" },
        TextCase { -1.25e-5, "-1.25E-05" }, TextCase { 123456789012345678.0, "1.23456789012346E+17" },
        TextCase { 999999999999999.0, "999999999999999" }, TextCase { 0.0001, "0.0001" },
        TextCase { 0.5, "0.5" }, TextCase { -0.5, "-0.5" }, TextCase { 100.0, "100" },
        TextCase { 1.5, "1.5" }, TextCase { 0.0, "0" }, TextCase { -0.0, "0" }, TextCase { 0.1 + 0.2, "0.3" },
        TextCase { 9.999999999999999, "10" }, TextCase { 9999999999999999.0, "1E+16" },
        TextCase { 0.00009999999999999999, "0.0001" }, TextCase { 123.456, "123.456" },
        TextCase { 0.000123, "0.000123" }, TextCase { 1e100, "1E+100" },
        TextCase { -1.7976931348623157e308, "-1.79769313486232E+308" },
        TextCase { 4.9406564584124654e-324, "4.94065645841247E-324" }),
    printedName);

// The digits are those of the stored float, not of the literal. 16777217 is stored as 16777216 and
// shows as 1.677722E+07. Floats near 99999995 lie 8 apart, so it is stored as 99999992 and shows
// as 9.999999E+07, not as 1E+08. Likewise 1e-45f is stored as the smallest float and shows as
// 1.401298E-45.
INSTANTIATE_TEST_SUITE_P(Single, ValueToText,
    testing::Values(TextCase { 0.1f, "0.1" }, TextCase { 1.5e15f, "1.5E+15" },
        TextCase { 3.14159265f, "3.141593" }, TextCase { -2.5f, "-2.5" }, TextCase { 1e-5f, "1E-05" },
        TextCase { 9.9999999f, "10" }, TextCase { 0.0f, "0" },
        // Seven digits and the exponent form from 1E+07 on.
        TextCase { 12345678.0f, "1.234568E+07" }, TextCase { 1e7f, "1E+07" },
        TextCase { 9999999.0f, "9999999" }, TextCase { 1234567.0f, "1234567" },
        TextCase { 123.456f, "123.456" }, TextCase { 0.00001f, "1E-05" }, TextCase { 0.0001f, "0.0001" },
        TextCase { 16777217.0f, "1.677722E+07" }, TextCase { 99999995.0f, "9.999999E+07" },
        TextCase { 3.4e38f, "3.4E+38" }, TextCase { 1e-45f, "1.401298E-45" }),
    printedName);

// Rounding to the significant digits takes the exact binary value and rounds a tie away
// from zero.
INSTANTIATE_TEST_SUITE_P(Ties, ValueToText,
    testing::Values(TextCase { 100000000000000.5, "100000000000001" },
        TextCase { 12345678901234.25, "12345678901234.3" },
        TextCase { -620488000422896.5, "-620488000422897" }, TextCase { 999999999999999.5, "1E+15" },
        TextCase { 1.0000000000000005, "1" }, TextCase { 0.000123456789012345678, "0.000123456789012346" },
        TextCase { 0.00009999, "9.999E-05" }, TextCase { 2.675, "2.675" }, TextCase { 1234567.5f, "1234568" },
        TextCase { 1234568.5f, "1234569" }, TextCase { -2.5e-5f, "-2.5E-05" }),
    printedName);

TEST(ValueToText, NullIsInvalidUseOfNull)
{
    // size() turns the text into a number that outcomeOf can cast. It is not reached here, because
    // toText raises first.
    EXPECT_EQ(outcomeOf([] { return host::toText(Variant::null()).size(); }), fails(err::InvalidUseOfNull));
}

// Single and Double share their rules; each row is checked against both, Single only where
// the value is a float.
struct FloatingCase {
    // The source type matters here: 0.1f and 0.1 are different numbers once widened, and the rows
    // keep them apart.
    Variant input;
    // Given as a float constant where the value is not exact, as in ok(0.1f); ok(0.1) would not
    // equal a Single widened to double.
    Outcome single;
    Outcome doubleValue;
};

void PrintTo(const FloatingCase& c, std::ostream* os)
{
    *os << describe(c.input);
}

class ValueToFloating : public testing::TestWithParam<FloatingCase> { };

// Both targets run on the same input, so a row such as 1e39 shows that one overflows where the
// other does not.
TEST_P(ValueToFloating, ConvertsOrRaises)
{
    auto const& c = GetParam();
    EXPECT_EQ(outcomeOf([&] { return host::toSingle(c.input); }), c.single) << "Single";
    EXPECT_EQ(outcomeOf([&] { return host::toDouble(c.input); }), c.doubleValue) << "Double";
}

// A Long of 16777217 needs 25 bits, one more than a Single holds, and becomes 16777216 without an
// error. Too large for the target is an Overflow, too small is 0: 1e39 and 1e-50 show both for
// Single, "1e400" and ".5E-400" for Double. "&HFFFF" is 65535 here, as only Integer reads it as
// -1. Converting 0.1f to Double keeps the float's value and does not become 0.1.
INSTANTIATE_TEST_SUITE_P(Cases, ValueToFloating,
    testing::Values(FloatingCase { " -2.5 ", ok(-2.5), ok(-2.5) }, FloatingCase { "1e3", ok(1000), ok(1000) },
        FloatingCase { "&HFFFF", ok(65535), ok(65535) }, FloatingCase { "0.1", ok(0.1f), ok(0.1) },
        FloatingCase { true, ok(-1), ok(-1) }, FloatingCase { false, ok(0), ok(0) },
        FloatingCase { Variant {}, ok(0), ok(0) },
        FloatingCase { Variant::null(), fails(err::InvalidUseOfNull), fails(err::InvalidUseOfNull) },
        FloatingCase { int16_t { -7 }, ok(-7), ok(-7) },
        FloatingCase { int32_t { 16777217 }, ok(16777216), ok(16777217) },
        FloatingCase { 0.1f, ok(0.1f), ok(0.1f) }, FloatingCase { 1e39, fails(err::Overflow), ok(1e39) },
        FloatingCase { -1e39, fails(err::Overflow), ok(-1e39) },
        FloatingCase { "1e39", fails(err::Overflow), ok(1e39) },
        FloatingCase { static_cast<double>(FLT_MAX), ok(FLT_MAX), ok(FLT_MAX) },
        FloatingCase { 1e-50, ok(0), ok(1e-50) },
        FloatingCase { "1e400", fails(err::Overflow), fails(err::Overflow) },
        FloatingCase { "1" + std::string(400, '0'), fails(err::Overflow), fails(err::Overflow) },
        FloatingCase { ".5E+400", fails(err::Overflow), fails(err::Overflow) },
        FloatingCase { ".5E-400", ok(0), ok(0) }),
    printedName);

struct RangeCase {
    // Wider than either target, so that a row can hold results of arithmetic far outside both
    // ranges.
    int64_t value;
    Outcome integer;
    Outcome byte;
};

void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.value;
}

class ValueChecked : public testing::TestWithParam<RangeCase> { };

// These functions start from a whole number, so there is no rounding and only the range decides.
TEST_P(ValueChecked, FitsOrOverflows)
{
    auto const& c = GetParam();
    EXPECT_EQ(outcomeOf([&] { return host::checkedInteger(c.value); }), c.integer) << "Integer";
    EXPECT_EQ(outcomeOf([&] { return host::checkedByte(c.value); }), c.byte) << "Byte";
}

// Each limit is tested with its neighbour: 255 and 256, 32767 and 32768, -32768 and -32769. The
// last row is 2 to the power 40, whose low 32 bits are all zero; a check made after narrowing
// would take it for 0.
INSTANTIATE_TEST_SUITE_P(Bounds, ValueChecked,
    testing::Values(RangeCase { 0, ok(0), ok(0) }, RangeCase { 255, ok(255), ok(255) },
        RangeCase { 256, ok(256), fails(err::Overflow) }, RangeCase { -1, ok(-1), fails(err::Overflow) },
        RangeCase { 32767, ok(32767), fails(err::Overflow) },
        RangeCase { 32768, fails(err::Overflow), fails(err::Overflow) },
        RangeCase { -32768, ok(-32768), fails(err::Overflow) },
        RangeCase { -32769, fails(err::Overflow), fails(err::Overflow) },
        RangeCase { int64_t { 1 } << 40, fails(err::Overflow), fails(err::Overflow) }),
    printedName);

struct SubscriptCase {
    int64_t index;
    int64_t size;
    // Zero stands for an accepted subscript, and can go into the expected Outcome as it is.
    int32_t error;
};

// Reads as "3 of 3", which makes an index equal to the size easy to spot.
void PrintTo(const SubscriptCase& c, std::ostream* os)
{
    *os << c.index << " of " << c.size;
}

class ValueSubscript : public testing::TestWithParam<SubscriptCase> { };

TEST_P(ValueSubscript, InsideBoundsOrError9)
{
    auto const& c = GetParam();
    // The comma expression gives outcomeOf a number to return, 0, once the check has passed. The
    // parentheses around the expected Outcome keep the macro from splitting its arguments at the
    // comma within the braces.
    EXPECT_EQ(
        outcomeOf([&] { return (host::checkSubscript(c.index, c.size), 0); }), (Outcome { 0, c.error }));
}

// Subscripts start at 0, so a size of 3 takes 0 to 2 and refuses 3 and -1. With a size of 0 even
// the first subscript is out of range.
INSTANTIATE_TEST_SUITE_P(Bounds, ValueSubscript,
    testing::Values(SubscriptCase { 0, 3, 0 }, SubscriptCase { 2, 3, 0 },
        SubscriptCase { 3, 3, err::SubscriptOutOfRange }, SubscriptCase { -1, 3, err::SubscriptOutOfRange },
        SubscriptCase { 0, 0, err::SubscriptOutOfRange }),
    printedName);

struct TypeCase {
    Variant input;
    const char* name;
    // Concerns the type held, not whether a conversion would succeed.
    bool numeric;
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ValueType : public testing::TestWithParam<TypeCase> { };

// Compares the characters of the type name, not the pointers, because both sides are C strings.
TEST_P(ValueType, NameAndNumeric)
{
    EXPECT_STREQ(GetParam().input.typeName(), GetParam().name);
    EXPECT_EQ(GetParam().input.isNumeric(), GetParam().numeric);
}

// Numeric covers Boolean and the number types. Empty is not numeric although it converts to 0, and
// neither is the String "1" although it converts to 1.
INSTANTIATE_TEST_SUITE_P(AllTypes, ValueType,
    testing::Values(TypeCase { Variant {}, "Empty", false }, TypeCase { Variant::null(), "Null", false },
        TypeCase { true, "Boolean", true }, TypeCase { uint8_t { 1 }, "Byte", true },
        TypeCase { int16_t { 1 }, "Integer", true }, TypeCase { int32_t { 1 }, "Long", true },
        TypeCase { 1.0f, "Single", true }, TypeCase { 1.0, "Double", true },
        TypeCase { "1", "String", false }),
    printedName);

// outcomeOf keeps only the number of an error, so the source and description are looked at here
// with a try block of its own.
TEST(ValueError, CarriesOwnSourceAndDescription)
{
    try {
        host::toByte(Variant { int16_t { -1 } });
        // Reached only if toByte returned; it ends the test at once, so a missing error cannot
        // pass unnoticed.
        FAIL() << "no error raised";
    } catch (const host::RuntimeError& e) {
        EXPECT_EQ(e.number(), err::Overflow);
        EXPECT_EQ(e.description(), "Overflow");
        EXPECT_EQ(e.source(), "XQ84_Bobbin");
    }
}

// Numbers to text and back in the user's locale: its decimal separator, no grouping, and
// its thousands separator skipped among the whole digits of a text.
struct LocaleTextCase {
    // Covers numbers as well as a Boolean and a String, which must come out the same in each
    // locale.
    Variant input;
    const host::Locale* locale;
    // Always the text for the locale of the same row; the English and German rows for 1234.5
    // differ in the separator alone.
    const char* expected;
};

void PrintTo(const LocaleTextCase& c, std::ostream* os)
{
    *os << c.locale->name << ' ' << c.input.typeName() << " -> \"" << c.expected << '"';
}

class ValueToTextInLocale : public testing::TestWithParam<LocaleTextCase> { };

// The same formatter as in ValueToText, with the locale given, so the digits and the choice of
// exponent form must not change.
TEST_P(ValueToTextInLocale, UsesItsDecimalSeparator)
{
    EXPECT_EQ(host::toText(GetParam().input, *GetParam().locale), GetParam().expected);
}

// Only the decimal separator follows the locale. A million is written without grouping, "True" is
// not translated, and the String "1.5" keeps its dot because it is already text and is not read as
// a number.
INSTANTIATE_TEST_SUITE_P(Both, ValueToTextInLocale,
    testing::Values(LocaleTextCase { 1.5, &host::kGerman, "1,5" },
        LocaleTextCase { 1234.5, &host::kGerman, "1234,5" }, LocaleTextCase { -2.5f, &host::kGerman, "-2,5" },
        LocaleTextCase { 1.5e20, &host::kGerman, "1,5E+20" },
        LocaleTextCase { 0.00015, &host::kGerman, "0,00015" },
        LocaleTextCase { 1234567.5, &host::kGerman, "1234567,5" },
        LocaleTextCase { 12345678.0f, &host::kGerman, "1,234568E+07" },
        LocaleTextCase { int32_t { 1000000 }, &host::kGerman, "1000000" },
        LocaleTextCase { true, &host::kGerman, "True" }, LocaleTextCase { "1.5", &host::kGerman, "1.5" },
        LocaleTextCase { 1234.5, &host::kEnglishUS, "1234.5" },
        LocaleTextCase { 1.5e20, &host::kEnglishUS, "1.5E+20" }),
    printedName);

struct LocaleNumberCase {
    // Turned into a Variant by the conversions' own parameter in the test body.
    const char* text;
    const host::Locale* locale;
    Outcome doubleValue;
    // Follows from the Double by rounding a half to even, so 1000.5 gives 1000 and 1.5 gives 2.
    Outcome integer;
};

void PrintTo(const LocaleNumberCase& c, std::ostream* os)
{
    *os << c.locale->name << " \"" << c.text << '"';
}

class TextToNumberInLocale : public testing::TestWithParam<LocaleNumberCase> { };

// Checks Integer besides Double, since a separator read wrongly would change both, and a refused
// text must be refused by both.
TEST_P(TextToNumberInLocale, ReadsItsSeparators)
{
    auto const& c = GetParam();
    EXPECT_EQ(outcomeOf([&] { return host::toDouble(c.text, *c.locale); }), c.doubleValue) << "Double";
    EXPECT_EQ(outcomeOf([&] { return host::toInteger(c.text, *c.locale); }), c.integer) << "Integer";
}

// The thousands separator is dropped wherever it stands after a first digit, with no regard to
// groups of three: "1,5" is 15 and "12,34,5" is 12345. In "1,0E2" it leaves 10E2, which is 1000,
// and "1.5,0" shows that it is skipped after the decimal separator as well. It is refused before
// the first digit, in an exponent and in a hexadecimal literal.
INSTANTIATE_TEST_SUITE_P(EnglishUS, TextToNumberInLocale,
    testing::Values(LocaleNumberCase { "1,024", &host::kEnglishUS, ok(1024), ok(1024) },
        LocaleNumberCase { "1,5", &host::kEnglishUS, ok(15), ok(15) },
        LocaleNumberCase { "1,000.5", &host::kEnglishUS, ok(1000.5), ok(1000) },
        LocaleNumberCase { ",5", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch) },
        LocaleNumberCase { ".5", &host::kEnglishUS, ok(0.5), ok(0) },
        LocaleNumberCase { "12,34,5", &host::kEnglishUS, ok(12345), ok(12345) },
        LocaleNumberCase { "1,", &host::kEnglishUS, ok(1), ok(1) },
        LocaleNumberCase { " -1,024 ", &host::kEnglishUS, ok(-1024), ok(-1024) },
        LocaleNumberCase { "1,0E2", &host::kEnglishUS, ok(1000), ok(1000) },
        LocaleNumberCase { "1.5,0", &host::kEnglishUS, ok(1.5), ok(2) },
        LocaleNumberCase { "1E2,0", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch) },
        LocaleNumberCase { "&H1,0", &host::kEnglishUS, fails(err::TypeMismatch), fails(err::TypeMismatch) }),
    printedName);

// The two separators change roles, so "1,024" is a little over 1 and "1.024" is 1024. "1.5E1"
// loses its dot and becomes 15E1, which is 150, while "1,5E1" is 15. A second decimal separator,
// as in "1,,5", is refused, and so is a dot before the first digit.
INSTANTIATE_TEST_SUITE_P(German, TextToNumberInLocale,
    testing::Values(LocaleNumberCase { "1.024", &host::kGerman, ok(1024), ok(1024) },
        LocaleNumberCase { "1,5", &host::kGerman, ok(1.5), ok(2) },
        LocaleNumberCase { "1,024", &host::kGerman, ok(1.024), ok(1) },
        LocaleNumberCase { "1.024,5", &host::kGerman, ok(1024.5), ok(1024) },
        LocaleNumberCase { ",5", &host::kGerman, ok(0.5), ok(0) },
        LocaleNumberCase { ".5", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch) },
        LocaleNumberCase { "1,,5", &host::kGerman, fails(err::TypeMismatch), fails(err::TypeMismatch) },
        LocaleNumberCase { "1.5E1", &host::kGerman, ok(150), ok(150) },
        LocaleNumberCase { "1,5E1", &host::kGerman, ok(15), ok(15) },
        LocaleNumberCase { " 3,5 ", &host::kGerman, ok(3.5), ok(4) },
        LocaleNumberCase { "1.", &host::kGerman, ok(1), ok(1) },
        LocaleNumberCase { "1,5.0", &host::kGerman, ok(1.5), ok(2) },
        LocaleNumberCase { "&H10", &host::kGerman, ok(16), ok(16) }),
    printedName);

// Boolean reads its text by the same number rules, so the separator decides between zero and
// non-zero.
TEST(TextToBooleanInLocale, ReadsNumbersWithItsSeparators)
{
    EXPECT_TRUE(host::toBoolean(Variant { "0,5" }, host::kGerman));
    EXPECT_FALSE(host::toBoolean(Variant { "0,0" }, host::kGerman));
    // Without a locale argument the comma is the thousands separator, which may not come first;
    // the German rows would read the same text as 0.5.
    EXPECT_EQ(outcomeOf([] { return host::toBoolean(Variant { ",5" }); }), fails(err::TypeMismatch));
}

TEST(Locales, AreFoundByNameWithoutRegardToCase)
{
    // Compares addresses: the lookup returns a pointer into the list of known locales, where
    // German is second, as the names checked below also show.
    EXPECT_EQ(host::findLocale("de-DE"), &host::knownLocales()[1]);
    EXPECT_EQ(host::findLocale("EN-us")->decimalSeparator, '.');
    // An unknown name gives a null pointer and no fallback locale, so callers have to test the
    // result.
    EXPECT_EQ(host::findLocale("fr-FR"), nullptr);
    EXPECT_EQ(host::knownLocaleNames(), "en-US, de-DE");
}

TEST(HostText, Utf16UnitsAreTheRuntimesCharacters)
{
    // Characters past U+FFFF take two units: U+10000 is the pair D800 DC00, the lowest there is,
    // and U+10FFFF the highest, DBFF DFFF. The pairs are built from numbers because a string
    // literal may not name half a pair. The text with the byte FF is split in two because the
    // letters abc would otherwise be read as more hex digits of the escape.
    const std::pair<std::string_view, std::u16string> cases[] = {
        { "", u"" },
        { "\xC3\xA9", u"\u00E9" },
        { "\xEF\xBF\xBF", u"\uFFFF" },
        { "\xF0\x90\x80\x80", { char16_t(0xD800), char16_t(0xDC00) } },
        { "\xF4\x8F\xBF\xBF", { char16_t(0xDBFF), char16_t(0xDFFF) } },
        // A byte that starts no well-formed character is one unit, U+FFFD, and the rest reads on.
        { "Hx\xFF"
          "abc",
            u"Hx\uFFFDabc" },
        { "a\xC3", u"a\uFFFD" },
    };
    // The text is copied into a std::string for the message, so that bytes which form no character
    // are printed as escapes.
    for (const auto& [text, units] : cases)
        EXPECT_EQ(host::utf16Units(text), units) << testing::PrintToString(std::string(text));
}

TEST(HostText, Utf8IsChecked)
{
    // Holds characters of one, two, three and four bytes, so every length of sequence is accepted
    // once.
    EXPECT_TRUE(host::isValidUtf8("Fußzeile Überschrift € 😀"));
    EXPECT_FALSE(host::isValidUtf8("\xC3")); // cut short
    // These two bytes would decode to 2F, the slash, which has to be written as one byte.
    EXPECT_FALSE(host::isValidUtf8("\xC0\xAF")); // overlong
    // Would decode to D800, a value that stands only for half of a UTF-16 pair.
    EXPECT_FALSE(host::isValidUtf8("\xED\xA0\x80")); // a surrogate
    // Would decode to 110000, the first value past the end; the text F4 8F BF BF above is the last
    // one allowed.
    EXPECT_FALSE(host::isValidUtf8("\xF4\x90\x80\x80")); // past U+10FFFF
    // The byte FF occurs nowhere in UTF-8, neither as a first byte nor as a later one.
    EXPECT_FALSE(host::isValidUtf8("\xFF"));
}

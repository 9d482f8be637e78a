#include <bobbin/support/profile.h>

#include "case_name.h"

#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

namespace fs = std::filesystem;
using namespace std::string_literals;
using support::profile::findEntry;
using support::profile::readInteger;
using support::profile::readString;

namespace {

// A fresh folder per test for the INI files it writes.
class ProfileFolder : public testing::Test {
protected:
    // Replaces any earlier file of the same name, so a test can call this twice to change what the
    // same path holds. The stream is a local object: it is flushed and closed when the function
    // returns, before the caller can hand the path to a reader.
    std::string write(std::string_view bytes, std::string_view name = "settings.ini") const
    {
        auto path = m_folder.path() / name;
        // Binary mode matters because text mode on Windows would turn each "\n" into "\r\n", and
        // the cases on line ends and UTF-16 depend on exact bytes.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The length comes from the view and not from a terminator, so NUL bytes inside the
        // content reach the file as well.
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // Only builds the path and creates nothing, which lets a test name a file that is absent or
    // make a directory there itself.
    std::string pathOf(std::string_view name) const { return (m_folder.path() / name).string(); }

    sim::TempFolder m_folder { "profile_test_" };
};

// Cases run through findEntry; `content` is the whole file, byte for byte.
struct EntryCase {
    std::string name;
    // Content with a NUL inside needs the s suffix on its literal, since building a string from a
    // plain character pointer stops at the first NUL. A hex escape takes in every hex digit that
    // follows, so "\x1A" before an F or a b is closed and continued in a second literal.
    std::string content;
    std::string section;
    std::string key;
    // No value means the entry was not found; an empty string means it was found with nothing
    // after the '='. The two must stay distinct, because readString uses its default for the first
    // and not for the second.
    std::optional<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EntryCase. Without it a failure message would show the parameter as a dump of raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << c.name;
}

// The bytes of a file saved as "Unicode": its byte-order mark, then the text in that order.
std::string utf16(std::u16string_view text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Works on code units, not characters. A character beyond U+FFFF arrives as two surrogates
    // that keep their order while each has its own bytes arranged: 😀 is D83D DE00, which becomes
    // 3D D8 00 DE in little-endian order.
    for (char16_t unit : text) {
        // Shifting and masking work on the value, so the result does not depend on the byte order
        // of the machine running the test. For ä, U+00E4, high is 00 and low is E4, giving 00 E4
        // in big-endian order and E4 00 in little-endian order.
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// The cases look these names up in a different case in both directions: the capital Ä of the
// section is asked for as ä, and the small ü of the key as Ü. The 😀 value adds a surrogate pair
// that has to be joined again in either byte order.
const std::u16string kUnicodeFile = u"[Standard]\r\nF1=Standard\\Bild_ä.gif\r\n[MÄSCHINE]\r\nkühl=😀\r\n";

}

class ProfileFindEntry : public ProfileFolder, public testing::WithParamInterface<EntryCase> { };

TEST_P(ProfileFindEntry, FindsValue)
{
    auto const& c = GetParam();
    // The section and key are passed as UTF-8 whatever the encoding of the file, so a match on
    // Mäschine in a Windows-1252 or UTF-16 file shows that the content was decoded before the
    // comparison.
    EXPECT_EQ(findEntry(write(c.content), c.section, c.key), c.expected);
}

// A section name runs from the first '[' to the last ']' on its line, even when that bracket sits
// in a trailing comment: "[Machine1] ; winder [A]" is named "Machine1] ; winder [A", so asking for
// Machine1 finds nothing. A '[' line without any ']' does not end the current section. Lookup
// stops with the first section that matches, so a key present only in a second [S] is not found.
// Case folding covers the Latin-1 letters À to Þ but not the × among them, which must not match ÷.
INSTANTIATE_TEST_SUITE_P(Lines, ProfileFindEntry,
    testing::Values(EntryCase { "SemicolonInValue", "[S]\nF1=TRUE;x\n", "S", "F1", "TRUE;x" },
        EntryCase { "EqualsInValue", "[S]\nF1=x=y=z\n", "S", "F1", "x=y=z" },
        EntryCase { "BlanksAroundNameAndValue", "[S]\n \t F1 \t= \t a b \t \n", "S", "F1", "a b" },
        EntryCase { "EmptyValueIsPresent", "[S]\nF1=\n", "S", "F1", "" },
        EntryCase { "CommentLineIgnored", "[S]\n;F1=x\nF1=y\n", "S", "F1", "y" },
        EntryCase { "IndentedCommentIgnored", "[S]\n  ;F1=x\n", "S", "F1", std::nullopt },
        EntryCase { "LineWithoutEqualsIgnored", "[S]\nF1\nF1=y\n", "S", "F1", "y" },
        EntryCase { "EntryBeforeFirstSectionIgnored", "F1=x\n[S]\nF2=y\n", "S", "F1", std::nullopt },
        EntryCase { "EntryOfOtherSection", "[A]\nF1=x\n[S]\nF2=y\n", "S", "F1", std::nullopt },
        EntryCase { "EntryAfterSectionEnds", "[S]\nF2=y\n[A]\nF1=x\n", "S", "F1", std::nullopt },
        EntryCase { "MissingSection", "[A]\nF1=x\n", "S", "F1", std::nullopt },
        EntryCase { "MissingEntry", "[S]\nF1=x\n", "S", "F2", std::nullopt },
        EntryCase { "EmptyFile", "", "S", "F1", std::nullopt },
        EntryCase { "LastLineWithoutNewline", "[S]\nF1=x", "S", "F1", "x" },
        EntryCase { "CrLf", "[S]\r\nF1=x\r\nF2=y\r\n", "S", "F2", "y" },
        EntryCase { "LoneCr", "[S]\rF1=x\rF2=y", "S", "F2", "y" },
        EntryCase { "SectionNameTrimmed", " [ \tS  ] \nF1=x\n", "S", "F1", "x" },
        EntryCase { "TextAfterLastBracketIgnored", "[S] x\nF1=x\n", "S", "F1", "x" },
        EntryCase { "SectionNameRunsToLastBracket", "[S]x]\nF1=x\n", "S]x", "F1", "x" },
        EntryCase { "SectionNameNotCutAtFirstBracket", "[S]x]\nF1=x\n", "S", "F1", std::nullopt },
        EntryCase { "BracketInCommentJoinsTheName", "[Machine1] ; winder [A]\nF4=TRUE\n", "Machine1", "F4",
            std::nullopt },
        EntryCase { "NameUpToBracketInComment", "[Machine1] ; winder [A]\nF4=TRUE\n", "Machine1] ; winder [A",
            "F4", "TRUE" },
        EntryCase { "BracketWithoutCloseIsNoSection", "[S]\n[T\nF1=x\n", "S", "F1", "x" },
        EntryCase { "SectionCaseIgnored", "[mAcHiNe1]\nF1=x\n", "MACHINE1", "F1", "x" },
        EntryCase { "KeyCaseIgnored", "[S]\ncam1=12\n", "S", "CAM1", "12" },
        EntryCase { "Latin1CaseIgnored", "[MÄSCHINE]\nKÜHL=x\n", "mäschine", "kühl", "x" },
        EntryCase { "FirstLatin1Capital", "[Àrea]\nF1=x\n", "àrea", "F1", "x" },
        EntryCase { "LastLatin1Capital", "[Þing]\nF1=x\n", "þing", "F1", "x" },
        EntryCase { "TimesSignIsNoLetter", "[a×]\nF1=x\n", "a÷", "F1", std::nullopt },
        EntryCase { "FirstEntryWins", "[S]\nF1=first\nf1=second\n", "S", "F1", "first" },
        EntryCase { "FirstSectionWins", "[S]\nF1=first\n[s]\nF1=second\n", "S", "F1", "first" },
        EntryCase { "LaterSectionNotLookedAt", "[S]\nF1=x\n[T]\n[S]\nF2=y\n", "S", "F2", std::nullopt },
        EntryCase { "NulInsideValue", "[S]\nF1=a\0b\n"s, "S", "F1", "a\0b"s },
        EntryCase { "NulBeforeBracketIsNoSection", "\0[S]\nF1=x\n"s, "S", "F1", std::nullopt }),
    caseName);

// What the system trims: blanks, the controls from tab to carriage return and Ctrl-Z, the
// DOS end-of-file mark; other controls and the no-break space stay.
INSTANTIATE_TEST_SUITE_P(Blanks, ProfileFindEntry,
    testing::Values(EntryCase { "CtrlZAfterValue", "[S]\nF4=TRUE\x1A\n", "S", "F4", "TRUE" },
        EntryCase { "VerticalTabAndFormFeed", "[S]\n\vF4\f=\vTRUE\f\n", "S", "F4", "TRUE" },
        EntryCase { "CtrlZAroundEverything",
            "[S]\n\x1A"
            "F4\x1A=\x1ATRUE\x1A\n",
            "S", "F4", "TRUE" },
        EntryCase { "ControlsAroundSectionName", "[\vS\x1A]\nF1=x\n", "S", "F1", "x" },
        EntryCase { "ControlBeforeBracket", "\v[S]\nF1=x\n", "S", "F1", "x" },
        EntryCase { "ControlBeforeComment", "[S]\n\f;F1=x\n", "S", "F1", std::nullopt },
        EntryCase { "CtrlZInsideValueKept",
            "[S]\nF4=a\x1A"
            "b\n",
            "S", "F4",
            "a\x1A"
            "b" },
        EntryCase { "CtrlZDoesNotEndTheFile", "[S]\nF4=x\x1A\x1A\n[T]\nF1=y\n", "T", "F1", "y" },
        EntryCase { "ControlInsideQuotesKept", "[S]\nF4='\va\v'\n", "S", "F4", "\va\v" },
        EntryCase { "OtherControlsKept", "[S]\nF4=\x01TRUE\x1F\n", "S", "F4", "\x01TRUE\x1F" },
        EntryCase { "OnlyControlsIsEmpty", "[S]\nF4=\v\n", "S", "F4", "" },
        EntryCase { "NoBreakSpaceKept", utf16(u"[S]\nF4=TRUE\u00A0\n", false), "S", "F4", "TRUE\u00A0" },
        EntryCase { "IdeographicSpaceKept", utf16(u"[S]\nF4=\u3000x\n", false), "S", "F4", "\u3000x" },
        EntryCase {
            "NoBreakSpaceAroundNameKept", utf16(u"[S]\n\u00A0F4=x\n", false), "S", "F4", std::nullopt }),
    caseName);

// Quotes come off only when the value has the same quote character at both ends and these are two
// separate characters, so a lone " stays. Just one pair goes: ''x'' becomes 'x'. Blanks are
// trimmed outside the quotes before this step and not again afterwards, which is why " a " in
// quotes keeps its blanks.
INSTANTIATE_TEST_SUITE_P(Quotes, ProfileFindEntry,
    testing::Values(EntryCase { "SingleQuotesStripped", "[S]\nF1='TRUE'\n", "S", "F1", "TRUE" },
        EntryCase { "DoubleQuotesStripped", "[S]\nF1=\"a b\"\n", "S", "F1", "a b" },
        EntryCase { "BlanksInsideQuotesKept", "[S]\nF1=\" a \"\n", "S", "F1", " a " },
        EntryCase { "OnlyOnePairStripped", "[S]\nF1=''x''\n", "S", "F1", "'x'" },
        EntryCase { "EmptyQuotes", "[S]\nF1=\"\"\n", "S", "F1", "" },
        EntryCase { "OpeningQuoteOnly", "[S]\nF1=\"a b\n", "S", "F1", "\"a b" },
        EntryCase { "MixedQuotesKept", "[S]\nF1='a\"\n", "S", "F1", "'a\"" },
        EntryCase { "SingleQuoteCharacterKept", "[S]\nF1=\"\n", "S", "F1", "\"" }),
    caseName);

// A file that is not valid UTF-8 is Windows-1252, as a whole.
INSTANTIATE_TEST_SUITE_P(Encoding, ProfileFindEntry,
    testing::Values(EntryCase { "Windows1252SectionName", "[M\xE4schine]\nF1=x\n", "Mäschine", "F1", "x" },
        EntryCase { "Windows1252Value", "[S]\nF1=M\xE4schine\n", "S", "F1", "Mäschine" },
        EntryCase { "Windows1252High", "[S]\nF1=\x80\x8A\x9F\n", "S", "F1", "€ŠŸ" },
        EntryCase { "Windows1252Undefined", "[S]\nF1=\x81\x8D\x8F\x90\x9D\n", "S", "F1",
            "\u0081\u008D\u008F\u0090\u009D" },
        EntryCase { "OneBadByteDecodesAll", "[S]\nF1=ä\nF2=\xFF\n", "S", "F1", "Ã¤" },
        EntryCase { "Utf8KeptAsIs", "[Mäschine]\nF1=ä€😀\n", "Mäschine", "F1", "ä€😀" },
        EntryCase { "Utf8ByteOrderMarkSkipped", "\xEF\xBB\xBF[S]\nF1=ä\n", "S", "F1", "ä" },
        EntryCase { "OverlongIsNoUtf8", "[S]\nF1=\xC0\xAF\n", "S", "F1", "À¯" },
        EntryCase { "SurrogateIsNoUtf8", "[S]\nF1=\xED\xA0\x80\n", "S", "F1", "í\u00A0€" },
        EntryCase { "BeyondUnicodeIsNoUtf8", "[S]\nF1=\xF4\x90\x80\x80\n", "S", "F1", "ô\u0090€€" },
        EntryCase { "TruncatedAtEndIsNoUtf8", "[S]\nF1=\xC3", "S", "F1", "Ã" }),
    caseName);

// A UTF-16 byte-order mark makes the file UTF-16 text of that order, read by the same rules.
INSTANTIATE_TEST_SUITE_P(Utf16, ProfileFindEntry,
    testing::Values(
        EntryCase { "LittleEndian", utf16(kUnicodeFile, false), "standard", "f1", "Standard\\Bild_ä.gif" },
        EntryCase { "BigEndian", utf16(kUnicodeFile, true), "Standard", "F1", "Standard\\Bild_ä.gif" },
        EntryCase { "LittleEndianCaseAndPair", utf16(kUnicodeFile, false), "Mäschine", "KÜHL", "😀" },
        EntryCase { "BigEndianCaseAndPair", utf16(kUnicodeFile, true), "Mäschine", "KÜHL", "😀" },
        EntryCase { "FirstPair", utf16(u"[S]\nF1="s + char16_t(0xD800) + char16_t(0xDC00) + u"\n", false),
            "S", "F1", "\xF0\x90\x80\x80" },
        EntryCase {
            "LoneSurrogate", utf16(u"[S]\nF1=a"s + char16_t(0xD800) + u"b\n", false), "S", "F1", "a\uFFFDb" },
        EntryCase { "OddLastByte", utf16(u"[S]\nF1=z", false) + "x", "S", "F1", "zx" },
        EntryCase { "MarkOnly", "\xFF\xFE", "S", "F1", std::nullopt },
        EntryCase { "WithoutMarkIsBytes", "[\0S\0]\0\n\0F\0001\0=\0x\0"s, "S", "F1", std::nullopt }),
    caseName);

struct StringCase {
    std::string name;
    std::string content;
    std::string key;
    // Returned only when the entry is missing. It loses its trailing blanks but keeps leading
    // ones, and is then cut to the same limit as a value: "äbcdef" with a size of 4 gives "äbc".
    std::string defaultValue;
    // Counts one place for a terminator, so at most bufferSize - 1 UTF-16 units come back. With 8,
    // "aaaaaäöü" gives seven characters, "aaaaaäö", although these take nine bytes in UTF-8. Sizes
    // 0 and 1 both give an empty string; the type is unsigned, so subtracting one from 0 without a
    // check would wrap to a huge limit.
    std::size_t bufferSize;
    std::string expected;
};

void PrintTo(const StringCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileReadString : public ProfileFolder, public testing::WithParamInterface<StringCase> { };

TEST_P(ProfileReadString, DeliversAtMostBufferLessOne)
{
    auto const& c = GetParam();
    EXPECT_EQ(readString(write(c.content), "S", c.key, c.defaultValue, c.bufferSize), c.expected);
}

// The prefix is left empty, so these tests are listed under the plain suite name. The lengths sit
// right at the limit of 254 units: a value of exactly 254 is whole, and 252 letters plus a
// surrogate pair just fit, while 253 letters leave room for only half of the pair.
INSTANTIATE_TEST_SUITE_P(, ProfileReadString,
    testing::Values(StringCase { "ShortValue", "[S]\nF1=pic.bmp\n", "F1", "", 255, "pic.bmp" },
        StringCase {
            "LongValueCut", "[S]\nF1=" + std::string(300, 'a') + "\n", "F1", "", 255, std::string(254, 'a') },
        StringCase { "ValueOfExactLimit", "[S]\nF1=" + std::string(254, 'a') + "\n", "F1", "", 255,
            std::string(254, 'a') },
        StringCase { "CutCountsCharactersNotBytes", "[S]\nF1=" + std::string(5, 'a') + "äöü\n", "F1", "", 8,
            "aaaaaäö" },
        // A character beyond U+FFFF is two UTF-16 units; a cut between them leaves U+FFFD.
        StringCase { "PairCountsTwice", "[S]\nF1=" + std::string(252, 'a') + "😀b\n", "F1", "", 255,
            std::string(252, 'a') + "😀" },
        StringCase { "CutThroughPair", "[S]\nF1=" + std::string(253, 'a') + "😀b\n", "F1", "", 255,
            std::string(253, 'a') + "\uFFFD" },
        StringCase { "EmptyValueNotReplacedByDefault", "[S]\nF1=\n", "F1", "dflt", 255, "" },
        StringCase { "MissingGivesDefault", "[S]\n", "F1", "dflt", 255, "dflt" },
        StringCase { "DefaultOfBlanksIsEmpty", "[S]\n", "F1", std::string(255, ' '), 255, "" },
        StringCase { "DefaultLosesTrailingBlanksOnly", "[S]\n", "F1", "  a b \t ", 255, "  a b" },
        StringCase { "DefaultCut", "[S]\n", "F1", "äbcdef", 4, "äbc" },
        StringCase { "BufferOfOneHoldsNothing", "[S]\nF1=x\n", "F1", "", 1, "" },
        StringCase { "BufferOfZero", "[S]\nF1=x\n", "F1", "d", 0, "" }),
    caseName);

struct IntegerCase {
    std::string name;
    std::string line; // the entry's line, or nothing for a missing entry
    // The value is kept modulo 2^32 and read as signed: 4294967319 is 4294967296 + 23 and gives
    // 23. The limit of 29 characters shows in the padded cases: 27 zeros and "12" fit and give 12,
    // but after 28 zeros only the "1" is still read. The smallest value is written as -2147483647
    // - 1 because the literal 2147483648 does not fit in a 32-bit int.
    int32_t expected;
};

void PrintTo(const IntegerCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileReadInteger : public ProfileFolder, public testing::WithParamInterface<IntegerCase> { };

TEST_P(ProfileReadInteger, ParsesLeadingDigits)
{
    auto const& c = GetParam();
    // An empty line leaves the section without any entry, which is how the missing case is made.
    // The default of -1 differs from the 0 given for text without digits, so those two outcomes
    // can be told apart.
    EXPECT_EQ(readInteger(write("[Project]\n" + c.line + "\n"), "Project", "Cam1", -1), c.expected);
}

// An empty value, quoted or not, gives the default, whereas a value that holds only blanks or text
// without digits gives 0. Blanks and control characters before the number are skipped, even those
// that findEntry leaves in place, such as \x01. After an optional sign the digits must follow at
// once, so "- 5" is 0, and reading ends at the first character that is not a digit: "1e3" is 1.
INSTANTIATE_TEST_SUITE_P(, ProfileReadInteger,
    testing::Values(IntegerCase { "Plain", "Cam1=12", 12 }, IntegerCase { "TrailingText", "Cam1=12abc", 12 },
        IntegerCase { "NoDigits", "Cam1=abc", 0 }, IntegerCase { "LeadingZerosAreDecimal", "Cam1=0017", 17 },
        IntegerCase { "MinusOne", "Cam1=-1", -1 }, IntegerCase { "PlusSign", "Cam1=+7", 7 },
        IntegerCase { "SignOnly", "Cam1=-", 0 }, IntegerCase { "BlankAfterSign", "Cam1=- 5", 0 },
        IntegerCase { "StopsAtBlank", "Cam1=1 2", 1 }, IntegerCase { "NoExponent", "Cam1=1e3", 1 },
        IntegerCase { "NoFraction", "Cam1=1.5", 1 },
        IntegerCase { "BlanksInsideQuotesSkipped", "Cam1=' \t42'", 42 },
        IntegerCase { "ControlsBeforeDigitsSkipped",
            "Cam1=\x01\x02"
            "12",
            12 },
        IntegerCase { "NoBreakSpaceStops",
            "Cam1=\xC2\xA0"
            "12",
            0 },
        IntegerCase { "QuotedNumber", "Cam1=\"-3\"", -3 }, IntegerCase { "Missing", "", -1 },
        IntegerCase { "EmptyValue", "Cam1=", -1 }, IntegerCase { "EmptyQuotes", "Cam1=''", -1 },
        IntegerCase { "BlanksInQuotesAreNotEmpty", "Cam1='  '", 0 }),
    caseName);

// The C prefixes, in small letters only, with a sign before them.
INSTANTIATE_TEST_SUITE_P(Prefixes, ProfileReadInteger,
    testing::Values(IntegerCase { "Hexadecimal", "Cam1=0x17", 23 },
        IntegerCase { "HexLetters", "Cam1=0xfFfF", 65535 },
        IntegerCase { "CapitalXIsNoPrefix", "Cam1=0X17", 0 }, IntegerCase { "Octal", "Cam1=0o27", 23 },
        IntegerCase { "Binary", "Cam1=0b10111", 23 }, IntegerCase { "NegativeHex", "Cam1=-0x10", -16 },
        IntegerCase { "PlusHex", "Cam1=+0x10", 16 }, IntegerCase { "QuotedNegativeHex", "Cam1='-0x10'", -16 },
        IntegerCase { "PrefixOnly", "Cam1=0x", 0 }, IntegerCase { "NoHexDigits", "Cam1=0xZZ", 0 },
        IntegerCase { "OctalStopsAtNine", "Cam1=0o19", 1 },
        IntegerCase { "BinaryStopsAtTwo", "Cam1=0b12", 1 }, IntegerCase { "SignAfterPrefix", "Cam1=0x-1", 0 },
        IntegerCase { "PrefixAfterZero", "Cam1=00x17", 0 }),
    caseName);

// The value wraps to 32 bits, both ways, and only the first 29 characters are read.
INSTANTIATE_TEST_SUITE_P(Range, ProfileReadInteger,
    testing::Values(IntegerCase { "Largest", "Cam1=2147483647", 2147483647 },
        IntegerCase { "Smallest", "Cam1=-2147483648", -2147483647 - 1 },
        IntegerCase { "OnePastLargest", "Cam1=2147483648", -2147483647 - 1 },
        IntegerCase { "AllBits", "Cam1=4294967295", -1 },
        IntegerCase { "AllBitsInHex", "Cam1=0xFFFFFFFF", -1 },
        IntegerCase { "PastThirtyTwoBits", "Cam1=4294967319", 23 },
        IntegerCase { "PastThirtyTwoBitsInHex", "Cam1=0x100000017", 23 },
        IntegerCase { "NegativeWraps", "Cam1=-4294967295", 1 },
        IntegerCase { "LargestInt64", "Cam1=9223372036854775807", -1 },
        IntegerCase { "SmallestInt64", "Cam1=-9223372036854775808", 0 },
        IntegerCase { "Huge", "Cam1=99999999999999999999999", -159383553 },
        IntegerCase { "TwentyNineCharacters", "Cam1=" + std::string(27, '0') + "12", 12 },
        IntegerCase { "ThirtyCharacters", "Cam1=" + std::string(28, '0') + "12", 1 },
        IntegerCase { "ThirtyFourCharacters", "Cam1=" + std::string(32, '0') + "12", 0 }),
    caseName);

// What the file system can do wrong: every reader gives its default.
class ProfileFile : public ProfileFolder {
protected:
    // The expectations are non-fatal, so one call reports on all three readers even if the first
    // one fails.
    void expectDefaults(const std::string& path)
    {
        EXPECT_EQ(findEntry(path, "S", "F1"), std::nullopt);
        EXPECT_EQ(readString(path, "S", "F1", "dflt", 255), "dflt");
        EXPECT_EQ(readInteger(path, "S", "F1", -1), -1);
    }
};

TEST_F(ProfileFile, MissingFileGivesDefaults)
{
    expectDefaults(pathOf("absent.ini"));
    // Here the parent folder is absent too, not just the file.
    expectDefaults(pathOf("absent/settings.ini"));
    expectDefaults("");
}

TEST_F(ProfileFile, DirectoryGivesDefaults)
{
    // On POSIX systems a directory can be opened for reading and only the read itself fails, so
    // checking that the open succeeded is not enough to get the defaults here.
    fs::create_directory(pathOf("folder.ini"));
    expectDefaults(pathOf("folder.ini"));
}

TEST_F(ProfileFile, UnreadableFileGivesDefaults)
{
    // The file holds a valid F1, so a reader that did get in would return 12 and fail the
    // expectations instead of passing by chance.
    auto path = write("[S]\nF1=12\n");
    fs::permissions(path, fs::perms::none);
    // Taking the permissions away does not stop every user: root can still open the file. Trying
    // to open it is the direct way to find out, and the test is skipped when that works.
    if (std::ifstream(path).is_open())
        GTEST_SKIP() << "permissions do not keep this user out";
    expectDefaults(path);
}

TEST_F(ProfileFile, ReadAfreshAtEveryCall)
{
    auto path = write("[S]\nF1=1\n");
    EXPECT_EQ(readInteger(path, "S", "F1", -1), 1);
    // The path stays the same because the default name is used again. Old and new content also
    // have the same length, so a result kept from the first call and checked against the file size
    // alone would go unnoticed as stale.
    write("[S]\nF1=2\n");
    EXPECT_EQ(readInteger(path, "S", "F1", -1), 2);
    // Once the file is gone the default has to come back, not the last value read.
    fs::remove(path);
    EXPECT_EQ(readInteger(path, "S", "F1", -1), -1);
}

TEST_F(ProfileFile, TenMegabyteLine)
{
    const std::string huge(10 * 1024 * 1024, 'x');
    // F2 follows the huge line, so finding it shows that the reader gets past the line and splits
    // it off correctly.
    auto path = write("[S]\nF1=" + huge + "\nF2=7\n");
    EXPECT_EQ(findEntry(path, "S", "F1"), huge);
    // findEntry returns the value whole, while readString cuts the same value to 254 characters.
    EXPECT_EQ(readString(path, "S", "F1", "", 255), std::string(254, 'x'));
    EXPECT_EQ(readInteger(path, "S", "F2", -1), 7);

    // One line without any line end, with no '=' and with no ']'.
    EXPECT_EQ(findEntry(write("[" + huge), "S", "F1"), std::nullopt);
}

TEST_F(ProfileFile, RandomBytesGiveDefaults)
{
    // The fixed seed makes a run repeatable with the same standard library. The distribution's
    // algorithm is left to the implementation, so another library may produce other bytes.
    std::mt19937 generator { 84 };
    // The distribution works on int because the standard does not allow character types as its
    // result type; each number is narrowed to a byte afterwards.
    std::uniform_int_distribution<int> byte { 0, 255 };
    std::string noise(1024 * 1024, '\0');
    for (auto& c : noise)
        c = static_cast<char>(byte(generator));
    // Noise of this size contains many line ends, brackets and equals signs, so the parser meets
    // broken sections and entries, but a matching Machine1 section with an F4 entry is too
    // unlikely to matter.
    auto path = write(noise);
    EXPECT_EQ(findEntry(path, "Machine1", "F4"), std::nullopt);
    EXPECT_EQ(readString(path, "Machine1", "F4", "dflt", 255), "dflt");
    EXPECT_EQ(readInteger(path, "Machine1", "F4", -1), -1);

    // The same noise around a real section decodes as Windows-1252 and still finds it.
    path = write(noise + "\n[Machine1]\nF4=TRUE\n" + noise);
    // The line end placed before the bracket is needed: without it the header would be the tail of
    // a noise line and not a section. The one after TRUE keeps the following noise out of the
    // value.
    EXPECT_EQ(findEntry(path, "Machine1", "F4"), "TRUE");
}

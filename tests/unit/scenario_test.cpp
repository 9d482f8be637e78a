/*
 * Checks the scenario language step by step: a line is split into words, a bare word becomes a
 * typed value, a text becomes commands with actions, and a Runner executes them and tallies the
 * expectations. Much of it is table-driven: a row type, a PrintTo that names the row in a failure,
 * a TEST_P with the logic and an instantiation with the data, so a new case is often one more row.
 * Runs share no Runner or streams. Exit status 0 means all expectations met, 1 a failed one, and 2
 * a scenario that broke off or holds no expectation.
 */
#include "case_name.h"

#include <bobbin/scenario/lexer.h>
#include <bobbin/scenario/parser.h>
#include <bobbin/scenario/runner.h>
#include <bobbin/scenario/values.h>
#include <bobbin/scenario/writer.h>
#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using scenario::Op;
using scenario::Word;

namespace {

// The second member of Word tells whether the word stood in quotes. Later steps depend on it: a
// bare 12 is a number and a bare once a keyword, while both are text in quotes.
Word plain(std::string text)
{
    return { std::move(text), false };
}
Word quoted(std::string text)
{
    return { std::move(text), true };
}

}

namespace scenario {
// Lets failed table cases name their words.
void PrintTo(const Word& word, std::ostream* out)
{
    *out << spelled(word);
}
}

// --- Words -------------------------------------------------------------------------------

struct SplitCase {
    const char* line;
    std::vector<Word> words;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of its
// type, here the global one. Without it a failed case would show up as raw bytes.
void PrintTo(const SplitCase& row, std::ostream* out)
{
    *out << row.line;
}

class ScenarioWords : public testing::TestWithParam<SplitCase> { };

TEST_P(ScenarioWords, SplitOnBlanksWithQuotesAndComments)
{
    auto result = scenario::splitWords(GetParam().line);
    // The streamed part is evaluated only when the assertion fails, so the error is dereferenced
    // only when there is one.
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.words, GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Lines, ScenarioWords,
    testing::Values(SplitCase { "", {} }, SplitCase { "   \t ", {} }, SplitCase { "# only a comment", {} },
        SplitCase { "press 3", { plain("press"), plain("3") } },
        SplitCase { "  press\t3  # the test key", { plain("press"), plain("3") } },
        SplitCase { "press 3#no blank needed", { plain("press"), plain("3") } },
        // HMI names keep their punctuation.
        SplitCase { "unset Ch-1.intern<.bildname>", { plain("unset"), plain("Ch-1.intern<.bildname>") } },
        SplitCase { R"(var x "a b # c")", { plain("var"), plain("x"), quoted("a b # c") } },
        SplitCase { R"(var x "")", { plain("var"), plain("x"), quoted("") } },
        SplitCase { R"("say \"hi\"")", { quoted(R"(say "hi")") } },
        SplitCase { R"("a\\b")", { quoted(R"(a\b)") } },
        // A backslash before any other character stands for itself.
        SplitCase { R"("Standard\Pic4.gif")", { quoted(R"(Standard\Pic4.gif)") } },
        SplitCase { R"("x\n")", { quoted(R"(x\n)") } }, SplitCase { R"("a"# comment)", { quoted("a") } },
        SplitCase { "key Fußzeile.KeyColor Überschrift",
            { plain("key"), plain("Fußzeile.KeyColor"), plain("Überschrift") } }),
    printedName);

class ScenarioBadWords : public testing::TestWithParam<const char*> { };

TEST_P(ScenarioBadWords, AreRefused)
{
    auto result = scenario::splitWords(GetParam());
    EXPECT_TRUE(result.error) << GetParam();
}

// In the second row the backslash makes the last quote part of the text, so the word never closes.
// The last two rows show that a quote must stand at the edge of its word: nothing but a blank, a
// comment or the line's end may follow a closing one, and none may open inside a bare word.
INSTANTIATE_TEST_SUITE_P(Lines, ScenarioBadWords,
    testing::Values(R"(var x "open)", R"(var x "ends in \")", R"(var x "a"b)", R"(var x a"b")"), printedName);

// A plain TEST may share the name of the parameterized class, because the table cases run under
// the suite name Lines/ScenarioWords.
TEST(ScenarioWords, SpelledWordsReadBackTheSame)
{
    for (auto const& word :
        { plain("Ch-1.intern<.bildname>"), quoted("a b"), quoted(R"(q"\)"), quoted(""), quoted("plain") }) {
        auto result = scenario::splitWords(scenario::spelled(word));
        // Asserted before front(), which is undefined on an empty vector. A word spelled without
        // the quotes it needs is caught here: a b would come back as two words.
        ASSERT_EQ(result.words.size(), 1u) << scenario::spelled(word);
        // Only the text is compared, so spelled() is free to put quotes round a word that was
        // bare.
        EXPECT_EQ(result.words.front().text, word.text);
    }
}

// --- Values ------------------------------------------------------------------------------

struct ValueCase {
    Word word;
    host::Variant value;
};

void PrintTo(const ValueCase& row, std::ostream* out)
{
    *out << row.word.text;
}

class ScenarioValues : public testing::TestWithParam<ValueCase> { };

TEST_P(ScenarioValues, ReadWithTheirTypes)
{
    auto parsed = scenario::parseValue(GetParam().word);
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(*parsed.value, GetParam().value);
}

// A whole number becomes an int32_t and one with a decimal point a double. Hexadecimal fills the
// 32 bits as written, so 0xFFFFFFFF sets them all and reads as -1. Quotes switch every such
// reading off: quoted 12 and quoted true stay text. Null and empty are two different values, each
// with its own word.
INSTANTIATE_TEST_SUITE_P(Words, ScenarioValues,
    testing::Values(ValueCase { plain("12"), host::Variant(int32_t { 12 }) },
        ValueCase { plain("-7"), host::Variant(int32_t { -7 }) },
        ValueCase { plain("2147483647"), host::Variant(int32_t { 2147483647 }) },
        ValueCase { plain("1.5"), host::Variant(1.5) }, ValueCase { plain("-0.25"), host::Variant(-0.25) },
        ValueCase { plain("0xFF"), host::Variant(int32_t { 255 }) },
        // Hexadecimal is the value of its digits: &HFFFF is yellow, not -1.
        ValueCase { plain("&HFFFF"), host::Variant(int32_t { 0xFFFF }) },
        ValueCase { plain("&hc0c0c0"), host::Variant(int32_t { 0xC0C0C0 }) },
        ValueCase { plain("0xFFFFFFFF"), host::Variant(int32_t { -1 }) },
        ValueCase { quoted("12"), host::Variant("12") }, ValueCase { quoted("true"), host::Variant("true") },
        ValueCase { plain("true"), host::Variant(true) }, ValueCase { plain("false"), host::Variant(false) },
        ValueCase { plain("null"), host::Variant::null() }, ValueCase { plain("empty"), host::Variant() }),
    printedName);

class ScenarioBadValues : public testing::TestWithParam<const char*> { };

TEST_P(ScenarioBadValues, AreRefusedNamingTheWord)
{
    auto parsed = scenario::parseValue(plain(GetParam()));
    ASSERT_FALSE(parsed);
    // The word is searched with its single quotes, so that a case like "." is not met by a full
    // stop elsewhere in the message.
    EXPECT_NE(parsed.error.find(std::string("'") + GetParam() + "'"), std::string::npos) << parsed.error;
}

// 2147483648 and -2147483649 lie one step outside the signed 32-bit range, and 0x123456789 has
// nine digits where eight fill 32 bits. A prefix needs at least one digit after it, a plus sign is
// not accepted, true is matched in lower case only, and a bare name is not taken for text.
INSTANTIATE_TEST_SUITE_P(Words, ScenarioBadValues,
    testing::Values("12x", "2147483648", "-2147483649", "1.2.3", ".", "0x", "0x123456789", "&HG", "+5",
        "True", "Q84_Bobbin"),
    printedName);

// TYPE(TEXT): the text converted by the runtime's rules, in the locale in force when it runs.
struct TypedCase {
    const char* word;
    host::Variant value;
};

void PrintTo(const TypedCase& c, std::ostream* os)
{
    *os << c.word;
}

class ScenarioTypedValues : public testing::TestWithParam<TypedCase> { };

// A typed value's text is read as a bare number is, whatever the locale: a `locale` line
// above it changes nothing.
TEST_P(ScenarioTypedValues, ConvertTheSameInEveryLocale)
{
    auto const& c = GetParam();
    for (const auto& locale : host::knownLocales()) {
        std::ostringstream out;
        std::ostringstream errors;
        scenario::Runner runner(out, errors, scenario::RunOptions { .project = {}, .quiet = true });
        const std::string word = c.word;
        // Both var and expect read the same word under the same locale, so this run shows that the
        // word is accepted and stable, not that its value is right. The parse after the loop holds
        // it against the value of the table.
        runner.runText(
            "locale " + std::string(locale.name) + "\nvar x " + word + "\nexpect var x " + word + "\n",
            "t.scn");
        EXPECT_EQ(runner.tally().exitStatus(), 0) << locale.name << ": " << errors.str();
    }
    auto script = scenario::parse(std::string("var x ") + c.word + "\n");
    ASSERT_TRUE(script.ok()) << script.error->message;
    EXPECT_EQ(script.commands[0].value("value"), c.value);
}

// Integer(2.5) gives 2, so a half is not simply rounded up. String takes its text untouched: 007
// keeps its zeros, and 1,5 is fine there because no number is read from it. The f suffix makes the
// Single rows hold a float, as a plain literal would make a double.
INSTANTIATE_TEST_SUITE_P(Words, ScenarioTypedValues,
    testing::Values(TypedCase { "Single(12345678)", host::Variant(12345678.0f) },
        TypedCase { "Single(-2.5)", host::Variant(-2.5f) },
        TypedCase { "Double(1.5E+20)", host::Variant(1.5e20) },
        TypedCase { "Byte(7)", host::Variant(uint8_t { 7 }) },
        TypedCase { "Byte(&HFF)", host::Variant(uint8_t { 255 }) },
        TypedCase { "Integer(-1)", host::Variant(int16_t { -1 }) },
        TypedCase { "Integer(2.5)", host::Variant(int16_t { 2 }) },
        TypedCase { "Long(&HFFFF)", host::Variant(int32_t { 65535 }) },
        TypedCase { "Boolean(True)", host::Variant(true) }, TypedCase { "Boolean(0)", host::Variant(false) },
        TypedCase { "String(007)", host::Variant("007") }, TypedCase { "String(1,5)", host::Variant("1,5") },
        TypedCase { "String()", host::Variant("") }),
    printedName);

// The locale's separators are no part of that form: a decimal comma or a thousands
// separator is an error at its line, in every locale.
TEST(ScenarioTypedValues, LocaleFormsAreAnErrorAtTheirLine)
{
    for (const char* word : { "Double(1,5)", "Integer(1.024,5)", "Single(1,000)", "Long($5)" }) {
        auto script = scenario::parse(std::string("locale de-DE\nvar x ") + word + "\n");
        ASSERT_FALSE(script.ok()) << word;
        EXPECT_EQ(script.error->line, 2) << word;
        EXPECT_NE(script.error->message.find("does not convert"), std::string::npos) << script.error->message;
    }
}

// The run starts in the options' locale, in which the screen converts the texts it reads:
// "1.024" is 1024 in German and 1 (below 800, so the design width) in English.
TEST(ScenarioRun, StartsInTheLocaleOfTheOptions)
{
    for (auto [locale, resolution] :
        { std::pair { &host::kGerman, 1024 }, std::pair { &host::kEnglishUS, 1280 } }) {
        std::ostringstream out;
        std::ostringstream errors;
        scenario::Runner runner(
            out, errors, scenario::RunOptions { .project = {}, .quiet = true, .locale = *locale });
        // 1.024 must be quoted. Bare, it would become a double while parsing, and no text would be
        // left for the screen to convert. The text has no locale line, so only the options can
        // make the two results differ.
        runner.runText("var \"parameter<.aufloesung>\" \"1.024\"\ncreate\nexpect layout resolution "
                + std::to_string(resolution) + "\n",
            "t.scn");
        EXPECT_EQ(runner.tally().passed, 1) << locale->name << out.str() << errors.str();
        EXPECT_EQ(runner.tally().exitStatus(), 0) << locale->name;
    }
}

// The columns are not interchangeable: sameValue() brings the expected value to the type of the
// actual one, so the actual value decides how a pair is compared.
struct CompareCase {
    host::Variant actual;
    host::Variant expected;
    bool same;
};

void PrintTo(const CompareCase& row, std::ostream* out)
{
    *out << row.actual.typeName() << " " << row.expected.typeName();
}

class ScenarioCompare : public testing::TestWithParam<CompareCase> { };

TEST_P(ScenarioCompare, ConvertsTheExpectedValueToTheActualType)
{
    auto const& c = GetParam();
    EXPECT_EQ(scenario::sameValue(c.actual, c.expected), c.same)
        << scenario::shown(c.actual) << " vs " << scenario::shown(c.expected);
}

INSTANTIATE_TEST_SUITE_P(Pairs, ScenarioCompare,
    testing::Values(
        // Numbers by value whatever their width.
        CompareCase { host::Variant(int16_t { 1104 }), host::Variant(int32_t { 1104 }), true },
        CompareCase { host::Variant(uint8_t { 1 }), host::Variant(1.0), true },
        CompareCase { host::Variant(int16_t { 5 }), host::Variant(5.4), false },
        CompareCase { host::Variant(uint8_t { 44 }), host::Variant(int32_t { 300 }), false },
        CompareCase { host::Variant(0.8f), host::Variant(0.8), true },
        CompareCase { host::Variant(int16_t { 5 }), host::Variant("5"), true },
        CompareCase { host::Variant(int16_t { 5 }), host::Variant("five"), false },
        // Texts exactly.
        CompareCase { host::Variant("Q84_Bobbin"), host::Variant("Q84_Bobbin"), true },
        CompareCase { host::Variant("Q84_Bobbin"), host::Variant("q84_bobbin"), false },
        CompareCase { host::Variant("12"), host::Variant(int32_t { 12 }), true },
        CompareCase { host::Variant(""), host::Variant(), false },
        // Booleans by truth.
        CompareCase { host::Variant(true), host::Variant(int32_t { -1 }), true },
        CompareCase { host::Variant(true), host::Variant(int32_t { 1 }), true },
        CompareCase { host::Variant(false), host::Variant(true), false },
        // Empty and Null only equal themselves.
        CompareCase { host::Variant(), host::Variant(), true },
        CompareCase { host::Variant(), host::Variant(int32_t { 0 }), false },
        CompareCase { host::Variant::null(), host::Variant::null(), true },
        CompareCase { host::Variant(int32_t { 0 }), host::Variant::null(), false }),
    printedName);

TEST(ScenarioCompare, MessagePatternsTakeStarForAnyRun)
{
    // The first star takes the folder part of the path, so a scenario need not know where its
    // project lies.
    EXPECT_TRUE(
        scenario::matchesPattern("Picture '/tmp/x/a.bmp' can not be loaded !", "Picture '*a.bmp' can not*"));
    EXPECT_TRUE(scenario::matchesPattern("abc", "abc"));
    // A star may also stand for no characters at all.
    EXPECT_TRUE(scenario::matchesPattern("", "*"));
    EXPECT_TRUE(scenario::matchesPattern("aXbXc", "a*c"));
    // A pattern has to cover the whole text. Here c is left over, and so it is with *b below; a
    // search for a part needs a star at both ends.
    EXPECT_FALSE(scenario::matchesPattern("abc", "ab"));
    EXPECT_FALSE(scenario::matchesPattern("abc", "*b"));
    EXPECT_FALSE(scenario::matchesPattern("File 'x'", "Picture*"));
}

// --- Parsing -----------------------------------------------------------------------------

TEST(ScenarioParse, ReadsCommandsWithTheirArguments)
{
    auto script = scenario::parse("# a scenario\n"
                                  "var \"parameter<.aufloesung>\" 1024\r\n"
                                  "alarm 1104 0 2 1\n"
                                  "alarm 0 1 unanswered\n"
                                  "\n"
                                  "fail Fußzeile.KeyColorState 4 once\n"
                                  "create main\n"
                                  "expect key 4 color &HFF\n"
                                  "expect selected 1101 1102\n"
                                  "expect selected\n"
                                  "expect calls ScreenHost.SelectScreen 1101 1\n");
    ASSERT_TRUE(script.ok()) << script.error->line << ": " << script.error->message;
    auto const& c = script.commands;
    ASSERT_EQ(c.size(), 9u);

    EXPECT_TRUE(std::holds_alternative<session::SetVariable>(c[0].action.value()));
    EXPECT_EQ(c[0].line, 2);
    EXPECT_EQ(c[0].text("name"), "parameter<.aufloesung>");
    EXPECT_EQ(c[0].value("value"), host::Variant(int32_t { 1024 }));

    EXPECT_TRUE(std::holds_alternative<session::SetAlarm>(c[1].action.value()));
    EXPECT_EQ(c[1].integer("warnings"), 1);
    // The short form of alarm: the keyword takes the place of the last two numbers, so faults is
    // absent rather than zero.
    EXPECT_TRUE(c[2].hasKeyword("unanswered"));
    EXPECT_FALSE(c[2].has("faults"));

    EXPECT_TRUE(std::holds_alternative<session::Fail>(c[3].action.value()));
    EXPECT_EQ(c[3].line, 6);
    EXPECT_EQ(c[3].text("arg"), "4");
    EXPECT_TRUE(c[3].hasKeyword("once"));

    EXPECT_EQ(c[4].text("id"), "main");
    EXPECT_TRUE(c[5].hasKeyword("color"));
    EXPECT_EQ(c[5].value("value"), host::Variant(int32_t { 0xFF }));
    // The screens take all remaining words of the line; with none, the list is empty and the
    // command still valid.
    EXPECT_EQ(c[6].integers("screens"), (std::vector<int64_t> { 1101, 1102 }));
    EXPECT_TRUE(c[7].integers("screens").empty());
    // In expect calls the last number is the count and one before it the argument. A single number
    // is the count, for any argument.
    EXPECT_EQ(c[8].text("arg"), "1101");
    EXPECT_EQ(c[8].integer("count"), 1);
}

TEST(ScenarioParse, KeywordsWinOverArgumentsUnlessQuoted)
{
    // The lines come in pairs that differ only in the quotes. A bare once, unset or none is the
    // keyword; in quotes the same letters fill the argument, which is how a scenario can name a
    // thing that is called like a keyword.
    auto script = scenario::parse("fail MsgBox once\n"
                                  "fail MsgBox \"once\"\n"
                                  "expect var x unset\n"
                                  "expect var x \"unset\"\n"
                                  "expect bound none\n"
                                  "expect bound \"none\"\n");
    ASSERT_TRUE(script.ok()) << script.error->message;
    auto const& c = script.commands;
    EXPECT_TRUE(c[0].hasKeyword("once"));
    EXPECT_FALSE(c[0].has("arg"));
    EXPECT_EQ(c[1].text("arg"), "once");
    EXPECT_FALSE(c[1].hasKeyword("once"));
    EXPECT_TRUE(c[2].hasKeyword("unset"));
    EXPECT_EQ(c[3].value("value"), host::Variant("unset"));
    EXPECT_TRUE(c[4].hasKeyword("none"));
    EXPECT_EQ(c[5].text("name"), "none");
}

TEST(ScenarioParse, FileBlocksKeepTheirLinesAsWritten)
{
    auto script = scenario::parse("file Q84_Bobbin\\Q84_Bobbin.ini\n"
                                  "[Machine1] # not a comment here\n"
                                  "  F4=TRUE\r\n"
                                  " end\n"
                                  "end\n"
                                  "show\n");
    ASSERT_TRUE(script.ok()) << script.error->message;
    ASSERT_EQ(script.commands.size(), 2u);
    EXPECT_EQ(script.commands[0].text("path"), "Q84_Bobbin\\Q84_Bobbin.ini");
    EXPECT_EQ(script.commands[0].body, "[Machine1] # not a comment here\n  F4=TRUE\n end\n");
    EXPECT_TRUE(std::holds_alternative<session::Show>(script.commands[1].action.value()));
    EXPECT_EQ(std::get<session::WriteFile>(script.commands[0].action.value()).body, script.commands[0].body);
    EXPECT_EQ(script.commands[1].line, 6);
}

// Each world and event command, written back from the action it reads as, is the same
// line: the parser and the writer take their words from one table.
TEST(ScenarioWrite, EveryActionReadsBackAsTheLineItWasReadFrom)
{
    // The comparison is by character, so each row must be in the writer's own spelling: names of
    // variables, files and instances in quotes, children and locales bare, colours as &H. A row
    // with a bare x after var would parse but not come back the same. In the alarminfo row C++
    // halves the backslashes once, and the two left are the scenario's escape for one.
    const char* lines[] = { "var \"x\" 5", "var \"x\" Integer(7)", "unset \"x\"", "alarm 1104 0 2 1",
        "alarm 0 1 unanswered", "picture \"a b.gif\"", "picture \"p.gif\" 8 9", "remove \"x.txt\"",
        "component \"Q84\"", "twips 15 12.5", "footer 4 enabled true", "footer 4 color &HFF",
        "child Kurve fontsize 30", "child Überschrift alignment Integer(2)", "fail \"LoadPicture\"",
        "fail \"LoadPicture\" once", "fail \"LoadPicture\" \"4\"", "fail \"LoadPicture\" \"4\" once",
        "heal \"LoadPicture\"", "heal \"LoadPicture\" \"4\"", "locale de-DE", "create", "create \"main\"",
        "use \"main\"", "show", "tick", "tick 3", "scan", "press 4", "header present", "header absent",
        "header highalarm 3 1", "alarminfo endtest", "alarminfo symbol \"S\\\\A.gif\"", "alarminfo parent",
        "alarminfo parent 7", "curve 0.5", "resize", "resize 100 200.5", "paint", "terminate" };
    for (std::string_view line : lines) {
        auto script = scenario::parse(line);
        ASSERT_TRUE(script.ok()) << line << ": " << script.error->message;
        ASSERT_TRUE(script.commands.at(0).action) << line;
        EXPECT_EQ(scenario::write::action(*script.commands[0].action), line);
    }
}

struct ErrorCase {
    const char* text;
    // Counted from 1. For a file block that never closes it is the line of the file command, not
    // the end of the text where the gap is noticed.
    int line;
    // A piece the message must hold: mostly the bad word.
    const char* names;
};

void PrintTo(const ErrorCase& row, std::ostream* out)
{
    *out << row.text;
}

class ScenarioParseErrors : public testing::TestWithParam<ErrorCase> { };

TEST_P(ScenarioParseErrors, StopAtTheLineAndNameTheBadWord)
{
    std::string text = GetParam().text;
    // Every row must hold a '!'. The first one is the mark, so the text before it cannot use that
    // character.
    auto bad = text.find('!');
    // Each good line gives one command and ends in a newline, so the newlines before the mark are
    // the commands to expect: one for "create\n!presss 3", none for "!launch". This holds only
    // while the good part has no comments, blank lines or file blocks.
    auto goodCommands = static_cast<std::size_t>(std::count(text.begin(), text.begin() + bad, '\n'));
    text.erase(bad, 1);

    auto script = scenario::parse(text);
    ASSERT_FALSE(script.ok()) << text;
    EXPECT_EQ(script.error->line, GetParam().line);
    EXPECT_NE(script.error->message.find(GetParam().names), std::string::npos) << script.error->message;
    // Every command before the error is kept.
    EXPECT_EQ(script.commands.size(), goodCommands);
}

// Each text has its good lines first; a '!' (taken out before parsing) marks where the bad
// part starts.
INSTANTIATE_TEST_SUITE_P(Texts, ScenarioParseErrors,
    testing::Values(ErrorCase { "!launch", 1, "'launch'" }, ErrorCase { "create\n!presss 3", 2, "'presss'" },
        ErrorCase { "create\n!press x3", 2, "'x3'" }, ErrorCase { "!press 40000", 1, "'40000'" },
        ErrorCase { "!tick -1", 1, "'-1'" }, ErrorCase { "!var x 12x", 1, "'12x'" },
        ErrorCase { "!var x abc", 1, "'abc'" }, ErrorCase { "!var x", 1, "missing a value" },
        ErrorCase { "!alarm 1104 0 2", 1, "missing" }, ErrorCase { "!alarm 1104 0 2 1 7", 1, "'7'" },
        ErrorCase { "!expect key 12 color &HFF", 1, "'12'" },
        ErrorCase { "!expect key 4 colour &HFF", 1, "'colour'" },
        ErrorCase { "!expect timer yes", 1, "'yes'" },
        ErrorCase { "!fail Fußzeile.KeyColour", 1, "'Fußzeile.KeyColour'" },
        ErrorCase { "!fail Fußzeile.FontClass", 1, "'Fußzeile.FontClass'" },
        ErrorCase { "!expect calls Nothing.Here 1", 1, "'Nothing.Here'" },
        ErrorCase { "!expect calls ScreenHost.SelectScreen x", 1, "'x'" },
        ErrorCase { "!expect field testSteps 1", 1, "'testSteps'" },
        ErrorCase { "!expect layout scale 1", 1, "'scale'" },
        ErrorCase { "!child Timer left 5", 1, "'Timer'" },
        ErrorCase { "!child Kurve alignment 2", 1, "alignment" },
        ErrorCase { "!child Kurve left \"wide\"", 1, "number" },
        ErrorCase { "!expect child Header background 0", 1, "background" },
        ErrorCase { "!expect selected 1101 x", 1, "'x'" }, ErrorCase { "!\"show\"", 1, "'show'" },
        ErrorCase { "!var x \"open", 1, "quote" }, ErrorCase { "show\n!var x \xFF", 2, "UTF-8" },
        ErrorCase { "create\n!file a.ini\nF4=TRUE\n", 2, "'end'" },
        ErrorCase { "create\n!file a.ini\nF4=TRUE\nend \n", 2, "'end'" },
        ErrorCase { "locale de-DE\n!locale fr-FR", 2, "unknown locale 'fr-FR': known are en-US, de-DE" },
        ErrorCase { "!locale", 1, "a locale (en-US, de-DE)" },
        ErrorCase { "!var x Byte(300)", 1, "'Byte(300)' does not convert: Overflow" },
        ErrorCase { "!curve Integer(abc)", 1, "'Integer(abc)'" },
        ErrorCase { "!var x Byte(true)", 1, "Type mismatch" },
        ErrorCase { "!var x Word(1)", 1, "unknown type 'Word'" }),
    printedName);

// --- Running -----------------------------------------------------------------------------

namespace {

// What is left of a run once its Runner and streams are gone. The helpers fill it by position, and
// as out and errors are both strings, swapping them would still compile.
struct Run {
    std::string out;
    std::string errors;
    scenario::Tally tally;
};

// With no project given, a project line in the file itself decides; a given one takes precedence
// over it.
Run runFile(const std::filesystem::path& file, std::optional<std::filesystem::path> project = {})
{
    std::ostringstream out;
    std::ostringstream errors;
    scenario::Runner runner(
        out, errors, scenario::RunOptions { .project = std::move(project), .quiet = true });
    runner.runFile(file);
    return { out.str(), errors.str(), runner.tally() };
}

// No file is read here: t.scn is only the name put before line numbers in messages. Tests that
// compare out as a whole rely on the quiet default, which leaves just the failed expectations in
// it.
Run run(std::string_view text, bool quiet = true)
{
    std::ostringstream out;
    std::ostringstream errors;
    scenario::Runner runner(out, errors, scenario::RunOptions { .project = {}, .quiet = quiet });
    runner.runText(text, "t.scn");
    return { out.str(), errors.str(), runner.tally() };
}

}

TEST(ScenarioRun, CountsExpectationsAndReportsFailuresWithTheirLine)
{
    auto result = run("create\n"
                      "expect timer false\n"
                      "expect key 11 enabled true\n"
                      "expect field ocxName \"Q84_Bobbin\"\n");
    EXPECT_EQ(result.tally.passed, 2);
    EXPECT_EQ(result.tally.failed, 1);
    EXPECT_EQ(result.tally.exitStatus(), 1);
    EXPECT_EQ(result.out, "t.scn:3: expected key 11 enabled True, got False\n");
}

TEST(ScenarioRun, AScenarioErrorStopsTheFileAtItsLine)
{
    auto result = run("expect messages 0\n"
                      "show\n"
                      "expect messages 0\n");
    EXPECT_EQ(result.tally.passed, 1);
    EXPECT_EQ(result.tally.exitStatus(), 2);
    EXPECT_NE(result.errors.find("t.scn:2: "), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("create"), std::string::npos) << result.errors;
}

TEST(ScenarioRun, ParseErrorsComeAfterTheCommandsBeforeThem)
{
    // The text is not refused as a whole: the two lines before the bad one are run and counted,
    // the second failing on purpose as there are no messages yet.
    auto result = run("expect messages 0\n"
                      "expect messages 1\n"
                      "bogus\n");
    EXPECT_EQ(result.tally.passed, 1);
    EXPECT_EQ(result.tally.failed, 1);
    EXPECT_EQ(result.errors, "t.scn:3: unknown command 'bogus'\n");
}

TEST(ScenarioRun, PathsStayInsideTheProjectFolder)
{
    // Three ways out of the folder: climbing with .., an absolute path, and the same climb with
    // backslashes, which count as separators on every platform. The last row needs its end line,
    // or the parser would refuse the open block before the path is looked at.
    for (auto const* text : { "picture ../escape.bmp\n", "remove /etc\n", "file \\x\\..\\..\\y\nend\n" }) {
        auto result = run(text);
        EXPECT_EQ(result.tally.exitStatus(), 2) << text;
        EXPECT_NE(result.errors.find("inside the project folder"), std::string::npos) << result.errors;
    }
}

TEST(ScenarioRun, AFileWithoutExpectationsProvesNothing)
{
    // The third text runs without any error and still gets status 2, so a scenario that has lost
    // its expect lines cannot pass for a successful one.
    for (auto const* text : { "", "# only a comment\n", "create\nshow\ntick 3\n" }) {
        auto result = run(text);
        EXPECT_EQ(result.tally.exitStatus(), 2) << text;
        EXPECT_EQ(result.errors, "t.scn: no expectations\n") << text;
    }
}

TEST(ScenarioRun, OnlyARegularFileIsRead)
{
    sim::TempFolder folder;
#ifdef _WIN32
    // Windows has neither FIFOs in the file system nor /dev/zero.
    const std::vector<std::filesystem::path> files { folder.path() };
#else
    auto fifo = folder.path() / "pipe.scn";
    // Opening a FIFO to read waits for a writer, and /dev/zero has no end. The runner therefore
    // has to check the kind of file before it opens it; if it did not, this test would hang
    // instead of fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::filesystem::path> files { fifo, folder.path(),
        std::filesystem::path("/dev/zero") };
#endif
    for (auto const& file : files) {
        auto result = runFile(file);
        EXPECT_EQ(result.tally.exitStatus(), 2) << file;
        EXPECT_EQ(result.errors, file.string() + ": not a regular file\n");
    }
}

TEST(ScenarioRun, AProjectLineNamesTheProjectRelativeToTheFile)
{
    // On the demo project the background picture is found; on an empty one its absence is
    // told in a message box.
    sim::TempFolder folder;
    // Taken relative to the temporary folder, because the project line is resolved from where the
    // scenario file lies and not from the working directory.
    auto demo = std::filesystem::relative(std::filesystem::path(BOBBIN_SOURCE_DIR) / "demo", folder.path());
    // Between two drives there is no relative path; the line takes the full one then.
    if (demo.empty())
        demo = std::filesystem::path(BOBBIN_SOURCE_DIR) / "demo";
    auto file = folder.path() / "t.scn";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before runFile() reads it. The project line is a comment to the parser and need not be
    // the first line.
    std::ofstream(file) << "# A scenario on the demo project.\n"
                           "# project: "
                        << demo.string()
                        << "\n"
                           "create\n"
                           "show\n"
                           "expect messages 0\n";
    auto onDemo = runFile(file);
    EXPECT_EQ(onDemo.tally.exitStatus(), 0) << onDemo.out << onDemo.errors;

    // --project overrides the line.
    auto overridden = runFile(file, folder.path());
    // Status 1 and not 2: the scenario ran to its end, and only its last expectation was not met.
    EXPECT_EQ(overridden.tally.exitStatus(), 1) << overridden.out << overridden.errors;
}

TEST(ScenarioRun, QuietAndTracedRunsCountCallsAlike)
{
    // A quiet run keeps only the counts its expectations ask for; they match the trace's.
    constexpr std::string_view kText = "create\n"
                                       "footer 4 enabled true\n"
                                       "expect calls UserControl.Initialize 1\n"
                                       "expect calls Fußzeile.KeyColorState 0\n"
                                       "scan\n"
                                       "scan\n"
                                       "expect calls Fußzeile.KeyColorState 4\n"
                                       "expect calls Fußzeile.KeyColorState 4 2\n"
                                       "expect calls Fußzeile.KeyColorState 5 0\n"
                                       "expect calls Timer_Timer 2\n"
                                       "mark\n"
                                       "scan\n"
                                       "expect calls Fußzeile.KeyColorState 4 1\n"
                                       "expect calls Timer_Timer 1\n"
                                       "expect calls UserControl.Initialize 0\n";
    // Each scan asks KeyColorState twice, once of them for key 4. Two scans give 4 calls in all, 2
    // with argument 4 and 0 with argument 5. mark starts the counts afresh, so one more scan gives
    // 1 for key 4, and Initialize, called once at create, is back at 0.
    for (bool quiet : { true, false }) {
        auto result = run(kText, quiet);
        EXPECT_EQ(result.tally.failed, 0) << (quiet ? "quiet: " : "traced: ") << result.out;
        EXPECT_EQ(result.tally.passed, 9);
        EXPECT_EQ(result.tally.exitStatus(), 0) << result.errors;
    }
}

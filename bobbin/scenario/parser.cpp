/*
 * Turns the text of a scenario into commands by matching every line against a table of forms. The
 * table is built once, from the patterns of the session's actions and from `kForms`, and each
 * pattern becomes a row of keyword and argument tokens. `parse` cuts the text into lines and
 * words; `matchLine` keeps all forms that still fit and drops them word by word, while `parseSlot`
 * checks and converts the arguments. Arguments are stored under the names written in the patterns,
 * and the code that runs or checks a command asks for them by those names, so a renamed argument
 * must change on both sides. The first error ends the parse and is returned in the script with its
 * line number.
 */
#include <bobbin/scenario/parser.h>

#include <bobbin/scenario/readouts.h>
#include <bobbin/scenario/values.h>

#include <bobbin/host/text.h>

#include <bobbin/sim/member.h>

#include <algorithm>
#include <array>
#include <limits>

namespace scenario {

namespace {

// What a word in a slot must be, and what it becomes.
enum class Slot {
    Word, // any word, as text
    Integer, // a 32-bit integer
    Short, // a 16-bit integer
    Count, // an integer from 0
    Size, // a picture side, 1 to 4096
    Key, // a footer key, 1 to 11
    Number, // an integer or a decimal number
    Value, // VALUE
    Colour, // COLOR
    Bool, // BOOL
    Member, // a member that can be made to fail
    Called, // a member or an event, as the trace names them
    Child, // a positioned child
    Design, // a design setting of a child
    Property, // what `expect child` can read
    Field, // a field of the screen state
    Layout, // a layout value
    Integers, // the rest of the line, each an integer
    Locale, // a locale the conversions know
};

// One position of a form. For a keyword `text` is what must be written; for an argument it is the
// key under which the value goes into `Command::args`.
struct Token {
    bool literal { false };
    // The keyword, or the name of the argument.
    std::string text;
    // Has a meaning only when `literal` is false; keywords leave it at Word.
    Slot slot { Slot::Word };
};

struct Form {
    Op op;
    Group group;
    std::vector<Token> tokens;
    // The action of a world or event command, by its index in session::Action.
    std::optional<std::size_t> alternative;
};

// A form as it stands in the table below. Form owns a vector and strings, so the constexpr table
// keeps the pattern as plain text and `makeForm` splits it at run time.
struct FormText {
    Op op;
    Group group;
    const char* pattern;
};

// The language, one form per line, after the forms of the actions (session/action.h).
// Lower-case words are keywords; NAME:TYPE is an argument.
constexpr FormText kForms[] = {
    { Op::Mark, Group::Event, "mark" },
    { Op::JournalOn, Group::World, "journal on" },

    { Op::ExpectKey, Group::Expectation, "expect key key:KEY color value:VALUE" },
    { Op::ExpectKey, Group::Expectation, "expect key key:KEY enabled value:VALUE" },
    { Op::ExpectKey, Group::Expectation, "expect key key:KEY text value:VALUE" },
    { Op::ExpectKey, Group::Expectation, "expect key key:KEY picture value:VALUE" },
    { Op::ExpectVar, Group::Expectation, "expect var name:WORD unset" },
    { Op::ExpectVar, Group::Expectation, "expect var name:WORD value:VALUE" },
    { Op::ExpectSelected, Group::Expectation, "expect selected screens:INTEGERS" },
    { Op::ExpectMessage, Group::Expectation, "expect message text:WORD" },
    { Op::ExpectMessages, Group::Expectation, "expect messages count:COUNT" },
    { Op::ExpectReport, Group::Expectation, "expect report procedure:WORD" },
    { Op::ExpectReport, Group::Expectation, "expect report procedure:WORD number number:NUMBER" },
    { Op::ExpectReport, Group::Expectation, "expect report procedure:WORD first first:BOOL" },
    { Op::ExpectReport, Group::Expectation,
        "expect report procedure:WORD number number:NUMBER first first:BOOL" },
    { Op::ExpectReports, Group::Expectation, "expect reports count:COUNT" },
    { Op::ExpectCaption, Group::Expectation, "expect caption text:WORD" },
    { Op::ExpectSize, Group::Expectation, "expect size height:NUMBER width:NUMBER" },
    { Op::ExpectBackground, Group::Expectation, "expect background color:COLOR" },
    { Op::ExpectPicture, Group::Expectation, "expect picture loaded" },
    { Op::ExpectPicture, Group::Expectation, "expect picture empty" },
    { Op::ExpectBound, Group::Expectation, "expect bound none" },
    { Op::ExpectBound, Group::Expectation, "expect bound name:WORD" },
    { Op::ExpectChild, Group::Expectation, "expect child name:CHILD property:PROPERTY value:VALUE" },
    { Op::ExpectHeader, Group::Expectation, "expect header testmode state:BOOL" },
    { Op::ExpectAlarmInfo, Group::Expectation, "expect alarminfo testmode state:BOOL" },
    { Op::ExpectTimer, Group::Expectation, "expect timer state:BOOL" },
    { Op::ExpectCalls, Group::Expectation, "expect calls member:CALLED count:COUNT" },
    { Op::ExpectCalls, Group::Expectation, "expect calls member:CALLED arg:WORD count:COUNT" },
    { Op::ExpectSymbol, Group::Expectation, "expect symbol loaded" },
    { Op::ExpectSymbol, Group::Expectation, "expect symbol empty" },
    { Op::ExpectParent, Group::Expectation, "expect parent handle:INTEGER name:WORD" },
    { Op::ExpectField, Group::Expectation, "expect field name:FIELD value:VALUE" },
    { Op::ExpectLayout, Group::Expectation, "expect layout name:LAYOUT value:VALUE" },
    { Op::ExpectJournalCount, Group::Expectation, "expect journal kind kind:WORD count count:COUNT" },
    { Op::ExpectJournalLast, Group::Expectation, "expect journal last kind:WORD text:WORD" },
    { Op::ExpectJournalLast, Group::Expectation, "expect journal last kind:WORD acknowledge state:BOOL" },
};

// Translates the TYPE part of a pattern. A new slot needs an entry here as well as a case in
// `described` and in `parseSlot`.
Slot slotNamed(std::string_view type)
{
    static constexpr std::pair<std::string_view, Slot> names[] = {
        { "WORD", Slot::Word },
        { "INTEGER", Slot::Integer },
        { "SHORT", Slot::Short },
        { "COUNT", Slot::Count },
        { "SIZE", Slot::Size },
        { "KEY", Slot::Key },
        { "NUMBER", Slot::Number },
        { "VALUE", Slot::Value },
        { "COLOR", Slot::Colour },
        { "BOOL", Slot::Bool },
        { "MEMBER", Slot::Member },
        { "CALLED", Slot::Called },
        { "CHILD", Slot::Child },
        { "DESIGN", Slot::Design },
        { "PROPERTY", Slot::Property },
        { "FIELD", Slot::Field },
        { "LAYOUT", Slot::Layout },
        { "INTEGERS", Slot::Integers },
        { "LOCALE", Slot::Locale },
    };
    for (auto const& [name, slot] : names) {
        if (name == type)
            return slot;
    }
    // Patterns are part of the program, so an unknown type is a programming error. It shows as
    // soon as the table is first built, whatever the scenario contains.
    throw std::logic_error("no slot type " + std::string(type));
}

// What a slot asks for, in messages.
std::string described(Slot slot)
{
    switch (slot) {
    case Slot::Word:
        return "a word";
    case Slot::Integer:
    case Slot::Short:
    case Slot::Integers:
        return "an integer";
    case Slot::Count:
        return "a count";
    case Slot::Size:
        return "a picture size";
    case Slot::Key:
        return "a footer key (1 to 11)";
    case Slot::Number:
        return "a number";
    case Slot::Value:
        return "a value";
    case Slot::Colour:
        return "a colour";
    case Slot::Bool:
        return "true or false";
    case Slot::Member:
    case Slot::Called:
        return "a member (Object.Member)";
    case Slot::Child:
        return "a child (Fußzeile, Header, Überschrift or Kurve)";
    case Slot::Design:
        return "a design setting (left, top, width, height, fontsize or alignment)";
    case Slot::Property:
        return "a child property (left, top, width, height, fontsize, fontclass, alignment or background)";
    case Slot::Field:
        return "a field of the screen state";
    case Slot::Layout:
        return "a layout value";
    case Slot::Locale:
        return "a locale (" + host::knownLocaleNames() + ")";
    }
    return "a word";
}

// Splits a pattern into tokens; a piece without a name is a keyword. "expect key key:KEY color
// value:VALUE" gives five: the keywords `expect` and `key`, an argument `key` of slot Key, the
// keyword `color` and an argument `value` of slot Value.
Form makeForm(Op op, Group group, std::string_view pattern, std::optional<std::size_t> alternative)
{
    Form form { op, group, {}, alternative };
    for (auto const& piece : session::piecesOf(pattern)) {
        if (piece.name.empty())
            form.tokens.push_back({ true, std::string(piece.word), Slot::Word });
        else
            form.tokens.push_back({ false, std::string(piece.name), slotNamed(piece.type) });
    }
    return form;
}

// The order of the result counts: candidates keep it, and `matchLine` takes the first complete
// form and the first argument error it meets. Forms of actions come before those of `kForms`.
std::vector<Form> makeForms()
{
    std::vector<Form> forms;
    for (auto const& action : session::actionForms()) {
        // Setup actions share the World group; every other kind that is not World becomes an
        // Event.
        bool world = action.kind == session::Kind::Setup || action.kind == session::Kind::World;
        forms.push_back(
            makeForm(Op::Action, world ? Group::World : Group::Event, action.pattern, action.alternative));
    }
    for (auto const& text : kForms)
        forms.push_back(makeForm(text.op, text.group, text.pattern, std::nullopt));
    return forms;
}

const std::vector<Form>& forms()
{
    // Built at the first call and constant from then on. Candidates hold pointers to its elements,
    // so the vector must not grow or move while lines are matched.
    static const std::vector<Form> all = makeForms();
    return all;
}

bool oneOf(std::string_view word, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), word) != names.end();
}

Parsed<Argument> failed(std::string error)
{
    return { std::nullopt, std::move(error) };
}
Parsed<Argument> accepted(Argument argument)
{
    return { std::move(argument), {} };
}

// Both limits are allowed values. A word that is no integer keeps the message of `parseInteger`;
// key 12 is an integer and gives "footer key '12' out of range 1 to 11".
Parsed<Argument> integerIn(const Word& word, int64_t low, int64_t high, const char* what)
{
    auto parsed = parseInteger(word);
    if (!parsed)
        return failed(parsed.error);
    if (*parsed.value < low || *parsed.value > high)
        return failed(std::string(what) + " '" + word.text + "' out of range " + std::to_string(low) + " to "
            + std::to_string(high));
    return accepted(*parsed.value);
}

// Carries a result of any type over into the common Argument variant, or passes its error on. The
// type of the value decides which alternative is stored, and later readers depend on it, as the
// integer list in `matchLine` does.
template<typename T> Parsed<Argument> widened(Parsed<T> parsed)
{
    if (!parsed)
        return failed(parsed.error);
    return accepted(*parsed.value);
}

// The caller has already looked the word up and passes the answer in `known`; the argument stays
// text.
Parsed<Argument> named(const Word& word, bool known, const char* what)
{
    if (!known)
        return failed("unknown " + std::string(what) + " '" + word.text + "'");
    return accepted(word.text);
}

// Judges a word on its own, without the rest of the line. Rules that need two arguments are left
// to `combinationError`.
Parsed<Argument> parseSlot(Slot slot, const Word& word)
{
    switch (slot) {
    case Slot::Word:
        return accepted(word.text);
    case Slot::Integer:
    case Slot::Integers:
        return widened(parseInteger(word));
    case Slot::Short:
        return integerIn(
            word, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), "number");
    case Slot::Count:
        return integerIn(word, 0, std::numeric_limits<int32_t>::max(), "count");
    case Slot::Size:
        return integerIn(word, 1, 4096, "picture size");
    case Slot::Key:
        return integerIn(word, 1, 11, "footer key");
    case Slot::Number:
        return widened(parseNumber(word));
    case Slot::Value:
        // An empty result means the word is not written as a typed value, and the plain reading
        // gets its turn. A word that is written as one but has a bad value returns that error here
        // and is not tried again as a plain value.
        if (auto typed = parseTypedValue(word))
            return widened(std::move(*typed));
        return widened(parseValue(word));
    case Slot::Colour:
        return widened(parseInteger(word));
    case Slot::Bool:
        return widened(parseBool(word));
    case Slot::Member:
        return named(word, sim::Member::isKnown(word.text), "member");
    case Slot::Called:
        return named(word, sim::Member::isKnown(word.text) || isEventMember(word.text), "member");
    case Slot::Child:
        return named(word, isPositionedChild(word.text), "child");
    case Slot::Design:
        return named(word, oneOf(word.text, { "left", "top", "width", "height", "fontsize", "alignment" }),
            "design setting");
    case Slot::Property:
        return named(word,
            oneOf(word.text,
                { "left", "top", "width", "height", "fontsize", "fontclass", "alignment", "background" }),
            "child property");
    case Slot::Field:
        return named(word, isScreenField(word.text), "field");
    case Slot::Layout:
        return named(word, isLayoutValue(word.text), "layout value");
    case Slot::Locale:
        if (!host::findLocale(word.text))
            return failed("unknown locale '" + word.text + "': known are " + host::knownLocaleNames());
        return accepted(word.text);
    }
    return failed("unreadable word '" + word.text + "'");
}

// The token a form expects at position `index`; a trailing list takes every further word.
const Token* tokenAt(const Form& form, std::size_t index)
{
    // A null result tells the caller that the form ends before this word. In `expect selected 3 7
    // 9` the form has three tokens, so 7 and 9, at positions 3 and 4, fall through to the list
    // below.
    if (index < form.tokens.size())
        return &form.tokens[index];
    if (!form.tokens.empty() && !form.tokens.back().literal && form.tokens.back().slot == Slot::Integers)
        return &form.tokens.back();
    return nullptr;
}

// Whether a line of this many words can end here. A trailing list may also be empty: `expect
// selected` has 2 words for 3 tokens, and 2 + 1 reaches 3. Every longer line passes too, since the
// list takes the surplus.
bool complete(const Form& form, std::size_t wordCount)
{
    if (wordCount == form.tokens.size())
        return true;
    auto const& last = form.tokens.back();
    return !last.literal && last.slot == Slot::Integers && wordCount + 1 >= form.tokens.size();
}

// Writes the words back through `spelled`, so quotes appear in the message as a scenario would
// need them.
std::string prefixOf(const std::vector<Word>& words, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count && i < words.size(); ++i) {
        if (!text.empty())
            text += ' ';
        text += spelled(words[i]);
    }
    return text;
}

// Several forms often want the same word at the same place. After a lone `expect` the four forms
// for a key each offer 'key', and it is named once; the order of first appearance is kept.
std::string alternatives(std::vector<std::string> options)
{
    std::vector<std::string> unique;
    for (auto& option : options) {
        if (std::find(unique.begin(), unique.end(), option) == unique.end())
            unique.push_back(std::move(option));
    }
    // The views point into `unique`, which lives until the joined text has been made.
    return host::joinedWords(std::vector<std::string_view>(unique.begin(), unique.end()));
}

// A form that still fits, with the command as read under that form. Each candidate needs its own
// command because forms may read one word differently: in `expect calls M 3` the 3 is a count for
// one form and the text of `arg` for the other.
struct Candidate {
    const Form* form;
    Command command;
};

// Rules that join two arguments: which child has which setting.
std::optional<std::string> combinationError(const Command& command)
{
    // Setting a design value and reading a child share the argument names `name` and `property`,
    // so one set of rules covers both. All other commands leave at once.
    bool design = command.action && std::holds_alternative<session::SetDesign>(*command.action);
    if (!design && command.op != Op::ExpectChild)
        return std::nullopt;
    auto const& child = command.text("name");
    auto const& property = command.text("property");
    bool heading = child == "Überschrift";
    // `checkChild` reads these two from the heading without looking at the child's name, so
    // another child must be turned away here.
    if ((property == "alignment" || property == "fontclass") && !heading)
        return "'" + child + "' has no " + property + ": only Überschrift has";
    if (property == "background" && !heading && child != "Kurve")
        return "'" + child + "' has no background of its own";
    // A design setting is a number, typed or not.
    if (design && std::holds_alternative<host::Variant>(command.args.at("value"))) {
        // The conversion is only a trial and its result is dropped. A value that cannot become a
        // number is reported with its line now, not when the scenario runs.
        try {
            (void)host::toDouble(command.value("value"));
        } catch (const host::RuntimeError&) {
            return "the design setting '" + property + "' takes a number";
        }
    }
    return std::nullopt;
}

// Finds the form that fits the whole line and returns the finished command, or a message saying
// why none fits. There must be at least one word; `parse` skips lines without any.
std::variant<Command, std::string> matchLine(std::vector<Word> words)
{
    auto const& first = words.front();
    std::vector<Candidate> alive;
    for (auto const& form : forms()) {
        // Compares the first word with the first token of every form, so all forms of `expect`
        // start out alive. A quoted first word selects nothing, because quoted words are never
        // keywords.
        if (!first.quoted && form.tokens.front().text == first.text)
            alive.push_back({ &form, Command {} });
    }
    if (alive.empty())
        return "unknown command '" + first.text + "'";

    // An exact-length form that a bad argument ruled out explains a failure best.
    std::optional<std::string> argumentError;
    // Each round consumes one word and keeps the candidates that accept it. The first word was
    // used up by the selection above.
    for (std::size_t i = 1; i < words.size(); ++i) {
        auto const& word = words[i];
        std::vector<Candidate> next;
        // A keyword wins over an argument slot at the same place.
        for (auto& candidate : alive) {
            auto const* token = tokenAt(*candidate.form, i);
            // `expect var x unset` takes the keyword form here, and the form with a value is
            // dropped. To expect the text itself it must be written in quotes, which makes this
            // test fail and leads to the slots below.
            if (token && token->literal && !word.quoted && token->text == word.text) {
                candidate.command.keywords.push_back(token->text);
                // Moving out of `alive` is harmless: once one candidate has moved, `next` is not
                // empty and the slot pass, which would read the old list again, is skipped.
                next.push_back(std::move(candidate));
            }
        }
        // Argument slots are tried only if no form has this word as a keyword, and several forms
        // may accept it.
        if (next.empty()) {
            std::optional<std::string> slotError;
            for (auto& candidate : alive) {
                auto const* token = tokenAt(*candidate.form, i);
                if (!token || token->literal)
                    continue;
                auto parsed = parseSlot(token->slot, word);
                if (!parsed) {
                    // The first complaint is kept, so the order of the forms decides which one is
                    // shown when several slots reject the word.
                    if (!slotError)
                        slotError = parsed.error;
                    // Remembered beyond this round. In `expect calls M abc` the form with just a
                    // count rejects abc, while the form with `arg` accepts it and then lacks its
                    // count. The line has the right length for the first form, so the complaint
                    // about the count is reported in place of a missing word.
                    if (complete(*candidate.form, words.size()) && !argumentError)
                        argumentError = parsed.error;
                    continue;
                }
                if (token->slot == Slot::Integers) {
                    auto& list = candidate.command.args[token->text];
                    // The first integer finds a freshly made entry, which is replaced by an empty
                    // list; later ones find the list and are appended.
                    if (!std::holds_alternative<std::vector<int64_t>>(list))
                        list = std::vector<int64_t> {};
                    std::get<std::vector<int64_t>>(list).push_back(std::get<int64_t>(*parsed.value));
                } else {
                    candidate.command.args[token->text] = std::move(*parsed.value);
                }
                next.push_back(std::move(candidate));
            }
            // No form takes the word. The messages go from the most specific to the least: a bad
            // argument in a form of the right length, any other bad argument, then the keywords
            // that would have fitted.
            if (next.empty()) {
                if (argumentError)
                    return *argumentError;
                if (slotError)
                    return *slotError;
                std::vector<std::string> keywords;
                for (auto const& candidate : alive) {
                    if (auto const* token = tokenAt(*candidate.form, i); token && token->literal)
                        keywords.push_back("'" + token->text + "'");
                }
                // With no keyword on offer, and no slot that complained, every remaining form had
                // already ended before this word.
                if (keywords.empty())
                    return "unexpected word '" + word.text + "' after '" + prefixOf(words, i) + "'";
                return "unknown word '" + word.text + "' after '" + prefixOf(words, i) + "': expected "
                    + alternatives(std::move(keywords));
            }
        }
        alive = std::move(next);
    }

    // All words are used up, and the forms still alive may be longer than the line. The first one
    // that can end here wins.
    for (auto& candidate : alive) {
        if (!complete(*candidate.form, words.size()))
            continue;
        auto& command = candidate.command;
        command.op = candidate.form->op;
        command.group = candidate.form->group;
        // An empty list never passed through the loop, so its argument is added here for readers
        // that ask for it by name. A list already filled is left as it is.
        if (auto const& last = candidate.form->tokens.back(); !last.literal && last.slot == Slot::Integers)
            command.args.try_emplace(last.text, std::vector<int64_t> {});
        // `readAction` works from the arguments collected in the command, so it runs after they
        // are complete and before `combinationError`, which looks at the action.
        if (auto alternative = candidate.form->alternative)
            command.action = session::readAction(*alternative, command);
        if (auto error = combinationError(command))
            return *error;
        command.words = std::move(words);
        // `command` is a reference into the candidate and not a local variable, so without the
        // move the result would be copied.
        return std::move(command);
    }
    if (argumentError)
        return *argumentError;
    // Every form still alive wants more words. For `expect key 4` these are the keywords color,
    // enabled, text and picture; an argument is named by what its slot asks for.
    std::vector<std::string> wanted;
    for (auto const& candidate : alive) {
        if (auto const* token = tokenAt(*candidate.form, words.size()))
            wanted.push_back(token->literal ? "'" + token->text + "'" : described(token->slot));
    }
    return "missing " + alternatives(std::move(wanted)) + " after '" + prefixOf(words, words.size()) + "'";
}

// The lines of `text`, without their line ends.
std::vector<std::string_view> linesOf(std::string_view text)
{
    // The views point into the caller's text, which must outlive them. "a\nb\n" gives two lines,
    // as the last line end opens no further one, while an empty line in the middle is kept so that
    // line numbers stay right.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        // Drops the carriage return of a Windows line end; otherwise it would stick to the last
        // word or keep `end` from being recognised.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        // The last line has no line end. Leaving here is necessary, because npos + 1 wraps to 0
        // and nothing would be removed from the text, so the loop would not finish.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}

Script parse(std::string_view text)
{
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the first word, and the first command would be
    // unknown.
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());

    Script script;
    // Indexes count from 0 and reported lines from 1. The script returned with the error still
    // holds the commands read before it.
    auto fail = [&](std::size_t index, std::string message) {
        script.error = ScenarioError { static_cast<int>(index + 1), std::move(message) };
        return script;
    };

    auto lines = linesOf(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        auto line = lines[index];
        if (!host::isValidUtf8(line))
            return fail(index, "the line is not valid UTF-8");
        auto lexed = splitWords(line);
        if (lexed.error)
            return fail(index, *lexed.error);
        // Blank lines and lines with only a comment give no words; `matchLine` must not be called
        // for them.
        if (lexed.words.empty())
            continue;
        auto matched = matchLine(std::move(lexed.words));
        if (auto const* error = std::get_if<std::string>(&matched))
            return fail(index, *error);
        auto command = std::get<Command>(std::move(matched));
        command.line = static_cast<int>(index + 1);
        // Writing a file is the one command that goes on over several lines. `file` points into
        // `command.action`, so it is valid only until the command is moved into the script.
        if (auto* file = command.action ? std::get_if<session::WriteFile>(&*command.action) : nullptr) {
            std::size_t start = index;
            bool ended = false;
            // Advances the index of the outer loop, so body lines are not parsed as commands and
            // the next round starts after `end`. They are taken as they stand: `#` and quotes have
            // no meaning in them.
            while (++index < lines.size()) {
                // The line must be exactly `end`. With a blank before or after it, it counts as
                // part of the body.
                if (lines[index] == "end") {
                    ended = true;
                    break;
                }
                command.body += lines[index];
                // Each body line gets a plain newline, so the content does not depend on the line
                // ends of the scenario itself.
                command.body += '\n';
            }
            if (!ended)
                return fail(start, "'file " + command.text("path") + "' has no line 'end'");
            // The action was made before the body had been read, so the text is handed to it now.
            // The command keeps its own copy.
            file->body = command.body;
        }
        script.commands.push_back(std::move(command));
    }
    return script;
}

}

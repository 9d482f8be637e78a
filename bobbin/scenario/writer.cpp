#include <bobbin/scenario/writer.h>

#include <bobbin/scenario/lexer.h>

#include <bobbin/host/text.h>

#include <bobbin/sim/trace.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

namespace scenario {

namespace {

void needFinite(double value)
{
    if (!std::isfinite(value))
        throw Unwritable("the number " + std::to_string(value) + " has no form in a scenario");
}

// The integer form when it gives back the same value; -0 is not the integer 0.
std::optional<std::string> asInteger(double value)
{
    if (value != std::trunc(value) || value < std::numeric_limits<int32_t>::min()
        || value > std::numeric_limits<int32_t>::max() || (value == 0 && std::signbit(value)))
        return std::nullopt;
    return std::to_string(static_cast<int32_t>(value));
}

// The shortest fixed-point digits that read back as `value` in its own type. The
// language has no exponents, and a decimal number needs its '.'.
template<typename T> std::string fixedPoint(T value)
{
    std::array<char, 400> buffer {};
    auto [end, ec]
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (ec != std::errc {})
        throw Unwritable("the number " + std::to_string(value) + " is too long to write");
    std::string digits(buffer.data(), end);
    if (digits.find('.') == std::string::npos)
        digits += ".0";
    return digits;
}

double readBack(const std::string& digits)
{
    double value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

}

namespace write {

std::string textWord(std::string_view text)
{
    // A scenario has no escape for a line break, and reads only UTF-8.
    if (text.find('\n') != std::string_view::npos)
        throw Unwritable("a text with a line break has no form in a scenario");
    if (!host::isValidUtf8(text))
        throw Unwritable("a text that is not UTF-8 has no form in a scenario");
    return spelled(Word { std::string(text), true });
}

std::string numberWord(double value)
{
    needFinite(value);
    if (auto integer = asInteger(value))
        return *integer;
    return fixedPoint(value);
}

std::string singleWord(float value)
{
    needFinite(value);
    if (auto integer = asInteger(value))
        return *integer;
    // The parser reads a double and narrows it: the float's own shortest digits nearly
    // always survive that, and the double's digits of the same value always do.
    auto digits = fixedPoint(value);
    auto back = static_cast<float>(readBack(digits));
    if (back == value && std::signbit(back) == std::signbit(value))
        return digits;
    return fixedPoint(static_cast<double>(value));
}

std::string colourWord(int32_t value)
{
    return sim::show::colour(value);
}

std::string booleanWord(bool value)
{
    return value ? "true" : "false";
}

std::string valueWord(const host::Variant& value)
{
    return std::visit(
        [](const auto& held) -> std::string {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, host::Empty>)
                return "empty";
            else if constexpr (std::is_same_v<T, host::Null>)
                return "null";
            else if constexpr (std::is_same_v<T, bool>)
                return booleanWord(held);
            else if constexpr (std::is_same_v<T, uint8_t>)
                return "Byte(" + std::to_string(held) + ")";
            else if constexpr (std::is_same_v<T, int16_t>)
                return "Integer(" + std::to_string(held) + ")";
            else if constexpr (std::is_same_v<T, int32_t>)
                return std::to_string(held);
            else if constexpr (std::is_same_v<T, float>)
                return "Single(" + singleWord(held) + ")";
            else if constexpr (std::is_same_v<T, double>) {
                needFinite(held);
                return fixedPoint(held);
            } else
                return textWord(held);
        },
        value.storage());
}

std::string line(std::initializer_list<std::string_view> words)
{
    std::string text;
    for (auto word : words) {
        if (!text.empty())
            text += ' ';
        text += word;
    }
    return text;
}

}

namespace {

// A name of a closed set (a child, a locale) reads back as it is when it needs no quotes.
std::string name(const std::string& word)
{
    auto plain = spelled(Word { word, false });
    return plain == word ? plain : write::textWord(word);
}

std::string argument(std::string_view type, const session::Argument& held)
{
    using namespace write;
    if (auto const* typed = std::get_if<session::TypedValue>(&held))
        return typed->type + "(" + typed->text + ")";
    if (auto const* known = std::get_if<host::Variant>(&held))
        return valueWord(*known);
    if (auto const* integer = std::get_if<int64_t>(&held))
        return type == "COLOR" ? colourWord(static_cast<int32_t>(*integer)) : std::to_string(*integer);
    if (auto const* truth = std::get_if<bool>(&held))
        return booleanWord(*truth);
    if (auto const* decimal = std::get_if<double>(&held)) {
        // The slots of numbers are narrowed to 32 bits when they run: the shorter digits
        // that give back the same float serve as well.
        auto narrowed = static_cast<float>(*decimal);
        if (std::isfinite(*decimal) && static_cast<double>(narrowed) == *decimal)
            return singleWord(narrowed);
        return numberWord(*decimal);
    }
    auto const& word = std::get<std::string>(held);
    if (type == "WORD" || type == "MEMBER" || type == "CALLED")
        return textWord(word);
    return name(word);
}

// Whether the form `pieces` is the one that `fields` fill: its arguments, and those of its
// keywords that tell it from the alternative's other forms (`header present` has one form,
// so its `present` tells nothing; `alarm ... unanswered` is one of two).
bool fills(const std::vector<session::FormPiece>& pieces, const std::vector<std::string_view>& common,
    const session::Fields& fields)
{
    std::vector<std::string> keywords;
    std::size_t arguments = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        auto const& piece = pieces[i];
        if (!piece.name.empty()) {
            if (!fields.has(piece.name))
                return false;
            ++arguments;
        } else if (std::find(common.begin(), common.end(), piece.word) == common.end()) {
            keywords.emplace_back(piece.word);
        }
    }
    std::vector<std::string> given;
    for (auto const& keyword : fields.keywords) {
        if (std::find(common.begin(), common.end(), keyword) == common.end())
            given.push_back(keyword);
    }
    return keywords == given && arguments == fields.args.size();
}

// The keywords that every one of `forms` has.
std::vector<std::string_view> commonKeywords(std::span<const std::string_view> forms)
{
    std::vector<std::string_view> common;
    for (std::size_t f = 0; f < forms.size(); ++f) {
        std::vector<std::string_view> keywords;
        auto pieces = session::piecesOf(forms[f]);
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            if (pieces[i].name.empty())
                keywords.push_back(pieces[i].word);
        }
        if (f == 0)
            common = keywords;
        else
            std::erase_if(common, [&](std::string_view word) {
                return std::find(keywords.begin(), keywords.end(), word) == keywords.end();
            });
    }
    return common;
}

// An alternative's forms as pieces and the keywords common to them, read once: a busy line
// writes a line for every variable it sets.
struct Prepared {
    std::vector<std::vector<session::FormPiece>> forms;
    std::vector<std::string_view> common;
};

Prepared prepare(std::span<const std::string_view> forms)
{
    Prepared prepared;
    for (auto pattern : forms)
        prepared.forms.push_back(session::piecesOf(pattern));
    prepared.common = commonKeywords(forms);
    return prepared;
}

template<std::size_t... I> auto prepareAll(std::index_sequence<I...>)
{
    return std::array<Prepared, sizeof...(I)> { prepare(
        std::span<const std::string_view>(std::variant_alternative_t<I, session::Action>::kForms))... };
}

const Prepared& prepared(const session::Action& action)
{
    static const auto all = prepareAll(std::make_index_sequence<std::variant_size_v<session::Action>> {});
    return all[action.index()];
}

}

namespace write {

std::string action(const session::Action& action)
{
    // The commonest line by far, one for every variable a busy line sets: written without
    // building its words first, as the form below would write it.
    if (auto const* set = std::get_if<session::SetVariable>(&action)) {
        auto const* typed = std::get_if<session::TypedValue>(&set->value);
        return "var " + textWord(set->name) + " "
            + (typed ? typed->type + "(" + typed->text + ")"
                     : valueWord(std::get<host::Variant>(set->value)));
    }
    auto fields = session::wordsOf(action);
    auto const& form = prepared(action);
    for (auto const& pieces : form.forms) {
        if (!fills(pieces, form.common, fields))
            continue;
        std::string written;
        for (auto const& piece : pieces) {
            if (!written.empty())
                written += ' ';
            if (piece.name.empty())
                written += piece.word;
            else
                written += argument(piece.type, fields.args.find(piece.name)->second);
        }
        if (std::holds_alternative<session::WriteFile>(action))
            written += "\n" + fields.body + "end";
        return written;
    }
    throw std::logic_error("no form of '" + std::string(session::nameOf(action)) + "' takes its words");
}

}

}

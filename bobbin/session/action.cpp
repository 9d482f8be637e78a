/*
 * Dispatches on the Action variant: a position in Action leads to its forms and its reader, and a
 * held action leads to its words or its effect on a session. That position is the link, given out
 * with each pattern by actionForms and taken back by readAction. Both tables expand from
 * kAlternatives, so an alternative added to Action enters them with no edit here.
 */
#include <bobbin/session/action.h>

#include <utility>
#include <vector>

namespace session {

namespace {

template<typename T> Action readAs(const Fields& fields)
{
    // An alternative that declares no read, such as Show or HealAll, comes back
    // default-constructed and the fields are ignored.
    if constexpr (requires { T::read(fields); })
        return T::read(fields);
    else
        return T {};
}

template<typename T> Fields wordsAs(const T& action)
{
    if constexpr (requires { action.words(); })
        return action.words();
    else
        return {};
}

template<std::size_t... I> std::vector<ActionForm> makeForms(std::index_sequence<I...>)
{
    std::vector<ActionForm> forms;
    // The type_identity argument lets T be deduced without building an action. WithholdAlarms has
    // no forms and adds none, but SetFooterKey after it still gets index 10.
    auto add = [&forms]<typename T>(std::size_t index, std::type_identity<T>) {
        for (auto pattern : T::kForms)
            forms.push_back({ pattern, index, T::kKind });
    };
    (add(I, std::type_identity<std::variant_alternative_t<I, Action>> {}), ...);
    return forms;
}

using Reader = Action (*)(const Fields&);

template<std::size_t... I> constexpr std::array<Reader, sizeof...(I)> makeReaders(std::index_sequence<I...>)
{
    return { &readAs<std::variant_alternative_t<I, Action>>... };
}

constexpr auto kAlternatives = std::make_index_sequence<std::variant_size_v<Action>> {};

}

std::string_view nameOf(const Action& action)
{
    return std::visit([](const auto& held) { return std::decay_t<decltype(held)>::kName; }, action);
}

Kind kindOf(const Action& action)
{
    return std::visit([](const auto& held) { return std::decay_t<decltype(held)>::kKind; }, action);
}

std::span<const ActionForm> actionForms()
{
    static const std::vector<ActionForm> all = makeForms(kAlternatives);
    return all;
}

std::vector<FormPiece> piecesOf(std::string_view pattern)
{
    std::vector<FormPiece> pieces;
    while (!pattern.empty()) {
        // Without a blank, end is npos and the rest is the last piece. "tick count:COUNT" gives
        // the keyword tick, then the name count with the type COUNT.
        auto end = pattern.find(' ');
        auto piece = pattern.substr(0, end);
        pattern = end == std::string_view::npos ? std::string_view {} : pattern.substr(end + 1);
        auto colon = piece.find(':');
        if (colon == std::string_view::npos)
            pieces.push_back({ piece, {}, {} });
        else
            pieces.push_back({ piece, piece.substr(0, colon), piece.substr(colon + 1) });
    }
    return pieces;
}

std::span<const std::string_view> formsOf(const Action& action)
{
    return std::visit(
        [](const auto& held) {
            return std::span<const std::string_view>(std::decay_t<decltype(held)>::kForms);
        },
        action);
}

Action readAction(std::size_t alternative, const Fields& fields)
{
    static constexpr auto readers = makeReaders(kAlternatives);
    // An index past the last alternative throws std::out_of_range from at.
    return readers.at(alternative)(fields);
}

Fields wordsOf(const Action& action)
{
    return std::visit([](const auto& held) { return wordsAs(held); }, action);
}

void perform(const Action& action, Session& session)
{
    std::visit([&session](const auto& held) { held.apply(session); }, action);
}

}

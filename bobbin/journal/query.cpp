/*
 * Turns a request's string parameters into a checked Filter or TrendQuery, and writes the cursor
 * text that a later request hands back. Both readers refuse unknown names first and then take the
 * fields one by one; the first bad one throws BadQuery, so a caller gets a whole query or none. An
 * empty value counts as an absent one throughout. No state is kept between calls.
 */
#include <bobbin/journal/query.h>

#include <charconv>
#include <set>
#include <string_view>

namespace journal {

namespace {

// The whole text must be the number: from_chars stops at the first character it can't use, so
// "12x" fails the end check, and leading blanks, a plus sign or a value too large for T fail too.
// With an unsigned T, "-1" is refused rather than wrapped round.
template<typename T> std::optional<T> number(std::string_view text)
{
    T value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int64_t timeField(const std::string& field, const std::string& text)
{
    if (auto ms = parseTime(text))
        return *ms;
    throw BadQuery(field
        + ": not a time (an ISO 8601 time in UTC, such as 2027-01-04T02:50:00Z, or milliseconds "
          "since 1970): \""
        + text + "\"");
}

// Refusing a misspelt name matters because ignoring it would drop a condition and quietly return
// more entries than were asked for.
void onlyKnown(const std::map<std::string, std::string>& parameters, const std::set<std::string_view>& known)
{
    for (const auto& [name, value] : parameters)
        if (!known.contains(name))
            throw BadQuery("no such parameter: \"" + name + "\"");
}

}

// Filter::read takes this form apart again, so the two must change together: time 1700 and id 42
// give "e1700-42".
std::string cursorText(int64_t timeMs, int64_t id)
{
    return "e" + std::to_string(timeMs) + "-" + std::to_string(id);
}

Filter Filter::read(const std::map<std::string, std::string>& parameters)
{
    onlyKnown(parameters,
        { "from", "to", "kind", "screen", "machine", "text", "unacknowledged", "cursor", "limit" });
    Filter filter;
    auto get = [&](const char* name) -> const std::string* {
        auto it = parameters.find(name);
        return it == parameters.end() || it->second.empty() ? nullptr : &it->second;
    };
    if (auto from = get("from"))
        filter.fromMs = timeField("from", *from);
    if (auto to = get("to"))
        filter.toMs = timeField("to", *to);
    // Equal ends pass, so a range may be a single millisecond.
    if (filter.fromMs && filter.toMs && *filter.fromMs > *filter.toMs)
        throw BadQuery("from: later than to");
    if (auto kinds = get("kind")) {
        std::string_view rest = *kinds;
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view name = rest.substr(0, comma);
            auto kind = kindNamed(name);
            if (!kind)
                throw BadQuery("kind: no such kind: \"" + std::string(name)
                    + "\" (alarm, key, line, header, alarminfo, error, audit, sample, ack)");
            filter.kinds.push_back(*kind);
            // Leaving here at the last name is what ends the loop: npos + 1 is 0, so the substr
            // below would hand back the same rest for ever.
            if (comma == std::string_view::npos)
                break;
            rest = rest.substr(comma + 1);
        }
    }
    if (auto screen = get("screen")) {
        auto value = number<int32_t>(*screen);
        if (!value)
            throw BadQuery("screen: not a whole number: \"" + *screen + "\"");
        filter.screen = value;
    }
    if (auto machine = get("machine")) {
        auto value = number<int32_t>(*machine);
        if (!value)
            throw BadQuery("machine: not a whole number: \"" + *machine + "\"");
        filter.machine = value;
    }
    if (auto text = get("text")) {
        if (text->size() > 200)
            throw BadQuery("text: longer than 200 bytes");
        filter.text = *text;
    }
    if (auto unacked = get("unacknowledged")) {
        if (*unacked != "true" && *unacked != "false" && *unacked != "1" && *unacked != "0")
            throw BadQuery("unacknowledged: not true or false: \"" + *unacked + "\"");
        filter.unacknowledged = *unacked == "true" || *unacked == "1";
    }
    if (auto cursor = get("cursor")) {
        const std::string_view text = *cursor;
        // In "e1700-42" the dash is at 5, so the time is the 4 characters from 1 and the id is
        // what follows the dash.
        const auto dash = text.find('-', 1);
        auto time = text.size() > 1 && text[0] == 'e' && dash != std::string_view::npos
            ? number<int64_t>(text.substr(1, dash - 1))
            : std::nullopt;
        // The dash is known to exist only when a time was read, hence the test before it is used.
        auto id = time ? number<int64_t>(text.substr(dash + 1)) : std::nullopt;
        if (!time || !id || *id <= 0)
            throw BadQuery("cursor: not a cursor a page gave: \"" + *cursor + "\"");
        filter.before = Filter::Place { *time, *id };
    }
    if (auto limit = get("limit")) {
        auto value = number<std::size_t>(*limit);
        if (!value || *value == 0 || *value > kMaxLimit)
            throw BadQuery(
                "limit: not a number from 1 to " + std::to_string(kMaxLimit) + ": \"" + *limit + "\"");
        filter.limit = *value;
    }
    return filter;
}

TrendQuery TrendQuery::read(const std::map<std::string, std::string>& parameters, int64_t now)
{
    onlyKnown(parameters, { "name", "from", "to", "points" });
    TrendQuery query;
    auto it = parameters.find("name");
    if (it == parameters.end() || it->second.empty())
        throw BadQuery("name: missing (the trended variable's name)");
    query.name = it->second;
    it = parameters.find("to");
    // Read before `from`, whose default is counted back from it: with `to` at 10000000, `from`
    // becomes 6400000.
    query.toMs = it == parameters.end() || it->second.empty() ? now : timeField("to", it->second);
    it = parameters.find("from");
    query.fromMs = it == parameters.end() || it->second.empty() ? query.toMs - 3600 * 1000
                                                                : timeField("from", it->second);
    // Also catches a `from` in the future when `to` was left to default to now.
    if (query.fromMs > query.toMs)
        throw BadQuery("from: later than to");
    it = parameters.find("points");
    if (it != parameters.end() && !it->second.empty()) {
        auto value = number<std::size_t>(it->second);
        if (!value || *value == 0 || *value > kMaxPoints)
            throw BadQuery(
                "points: not a number from 1 to " + std::to_string(kMaxPoints) + ": \"" + it->second + "\"");
        query.points = *value;
    }
    return query;
}

}

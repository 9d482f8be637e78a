/*
 * Collects calls in order and turns them into readable lines. A call is recorded first and its
 * result filled in later through the index record() returned. Arguments are stored as already
 * shown text, made by the show functions, so comparing one with a plain value means taking its
 * quotes off again.
 */
#include <bobbin/sim/trace.h>

#include <cstdio>

namespace sim {

std::size_t Trace::record(Call call)
{
    // The largest size_t is never below the size of the list, so the check in setResult() drops
    // it.
    if (!m_recording)
        return std::size_t(-1);
    m_calls.push_back(std::move(call));
    return m_calls.size() - 1;
}

void Trace::setResult(std::size_t index, std::string result)
{
    // Indexes count from the last clear(), so one obtained before it no longer names its call.
    if (index < m_calls.size())
        m_calls[index].result = std::move(result);
}

std::size_t Trace::count(
    std::string_view member, std::optional<std::string_view> firstArg, std::size_t from) const
{
    std::size_t n = 0;
    for (std::size_t i = from; i < m_calls.size(); ++i) {
        auto const& call = m_calls[i];
        if (call.member != member)
            continue;
        // A call without arguments cannot match a wanted first argument. The text "M1" is stored
        // with its quotes and compared without them.
        if (firstArg && (call.args.empty() || unquoted(call.args.front()) != *firstArg))
            continue;
        ++n;
    }
    return n;
}

std::vector<std::string> Trace::lines(std::size_t from) const
{
    std::vector<std::string> result;
    for (std::size_t i = from; i < m_calls.size(); ++i)
        result.push_back(format(m_calls[i]));
    return result;
}

static std::string joined(const std::vector<std::string>& args, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ", ";
        text += args[i];
    }
    return text;
}

static std::string callText(const Call& call)
{
    auto const& args = call.args;
    switch (call.form) {
    case Call::Form::Set:
        // A lone argument is the value itself. With keys the value comes last in the list, so 4
        // and &HFF read as (4, &HFF).
        if (args.size() == 1)
            return call.member + " = " + args.front();
        return call.member + "(" + joined(args, args.size()) + ")";
    case Call::Form::Get:
        if (args.empty())
            return call.member;
        return call.member + "(" + joined(args, args.size()) + ")";
    case Call::Form::Method:
        break;
    }
    // Only the Method form gets here. An event without arguments loses its parentheses, while a
    // method keeps them, as in "M()".
    if (call.kind == Call::Kind::Event && args.empty())
        return call.member;
    return call.member + "(" + joined(args, args.size()) + ")";
}

std::string format(const Call& call)
{
    std::string line = call.kind == Call::Kind::Event ? ">> " : "";
    // A failed call shows its error and leaves out any result. The failure mark precedes the event
    // mark: "!! >> ".
    if (call.failed)
        return "!! " + line + callText(call) + " failed: " + call.error;
    line += callText(call);
    if (!call.result.empty())
        line += " -> " + call.result;
    return line;
}

std::string unquoted(std::string_view shown)
{
    // The length is tested first, since front() and back() need a character and a single quote
    // mark is not a quoted text.
    if (shown.size() < 2 || shown.front() != '"' || shown.back() != '"')
        return std::string(shown);
    std::string text;
    // Stops before the closing quote, which also keeps i + 1 in range. A doubled quote is copied
    // once and its twin skipped: "a""b" gives a"b.
    for (std::size_t i = 1; i + 1 < shown.size(); ++i) {
        text += shown[i];
        if (shown[i] == '"' && shown[i + 1] == '"')
            ++i;
    }
    return text;
}

namespace show {

std::string text(std::string_view value)
{
    // Quotes inside are doubled, as the runtime writes a text literal.
    std::string shown = "\"";
    for (char c : value) {
        shown += c;
        if (c == '"')
            shown += '"';
    }
    return shown + "\"";
}

std::string colour(int32_t value)
{
    // The longest text is "&H" with eight digits and the end mark, 11 characters. The unsigned
    // cast shows -1 as &HFFFFFFFF.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "&H%X", static_cast<uint32_t>(value));
    return buffer;
}

std::string integer(int64_t value)
{
    return std::to_string(value);
}

std::string real(double value)
{
    return host::toText(host::Variant(value));
}

std::string single(float value)
{
    return host::toText(host::Variant(value));
}

std::string boolean(bool value)
{
    return value ? "True" : "False";
}

std::string variant(const host::Variant& value)
{
    // These words appear without quotes, so an empty variant differs from the text "Empty", which
    // is shown quoted.
    if (value.isEmpty())
        return "Empty";
    if (value.isNull())
        return "Null";
    if (value.isText())
        return text(std::get<std::string>(value.storage()));
    return host::toText(value);
}

std::string picture(const host::PictureRef& picture)
{
    if (!picture)
        return "Nothing";
    return "Picture " + std::to_string(picture->width) + "x" + std::to_string(picture->height);
}

}

}

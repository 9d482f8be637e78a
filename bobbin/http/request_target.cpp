/*
 * Splits a request target at its first '?' and decodes the path and the query parameters. The
 * order of steps matters: the query is cut up in its raw form, escapes are decoded once, and the
 * check for ".." looks at the decoded path. A step that fails ends the parse with a reason that
 * quotes an excerpt of the text.
 */
#include <bobbin/http/request_target.h>

#include <bobbin/http/limits.h>
#include <bobbin/wire/quoting.h>

namespace panel {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes, and + as a blank where `plusIsBlank` (a query); nothing for a
// malformed escape or an escaped NUL.
std::optional<std::string> decoded(std::string_view text, bool plusIsBlank)
{
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must lie inside the text: for "%4" the index i + 2 equals the size, so
            // both become -1 and the escape is refused.
            int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0 || (high == 0 && low == 0))
                return std::nullopt;
            plain += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            plain += plusIsBlank && text[i] == '+' ? ' ' : text[i];
        }
    }
    return plain;
}

// Looks for a segment that is exactly "..", with slash and backslash both as separators: "/a/../b"
// is found, "/a..b" is not. It needs decoded text, since "%2e%2e" would go unnoticed.
bool climbs(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find_first_of("/\\", start);
        auto segment
            = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (segment == "..")
            return true;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return false;
}

}

std::optional<RequestTarget> RequestTarget::parse(std::string_view target, std::string& error)
{
    auto question = target.find('?');
    auto rawPath = target.substr(0, question);
    if (!rawPath.starts_with('/')) {
        error = "the request target must be a path from /, not '" + wire::excerpt(rawPath) + "'";
        return std::nullopt;
    }
    auto path = decoded(rawPath, false);
    if (!path) {
        error = "the path has a malformed percent escape: " + wire::excerpt(rawPath);
        return std::nullopt;
    }
    if (climbs(*path)) {
        error = "a path with a segment '..' is refused: " + wire::excerpt(*path);
        return std::nullopt;
    }
    RequestTarget parsed;
    parsed.path = std::move(*path);
    if (question == std::string_view::npos)
        return parsed;
    auto query = target.substr(question + 1);
    std::size_t start = 0;
    while (start < query.size()) {
        // Cutting at & and = comes before decoding, so an escaped %26 or %3D stays part of its
        // name or value.
        auto end = query.find('&', start);
        auto pair = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto equals = pair.find('=');
        auto name = decoded(pair.substr(0, equals), true);
        auto value = decoded(equals == std::string_view::npos ? "" : pair.substr(equals + 1), true);
        if (!name || !value) {
            error = "the query has a malformed percent escape: " + wire::excerpt(pair);
            return std::nullopt;
        }
        // emplace keeps the first value of a repeated name: "a=1&a=2&b" gives a = "1" and b = "".
        // A pair with an empty name is dropped, but a bad escape in its value has already refused
        // the target.
        if (!name->empty())
            parsed.query.emplace(std::move(*name), std::move(*value));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parsed;
}

}

/*
 * Parses a request's text while the base reader is being constructed, so that a blank, malformed
 * or too deeply nested body is refused before a field can be read.
 */
#include <bobbin/panel/request_body.h>

#include <bobbin/http/limits.h>

namespace panel {

namespace {

constexpr std::string_view kBody = "the body";

nlohmann::json parsedBody(std::string_view text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw BadRequest("the request has no body: send a JSON object, {} for a request without fields");
    return wire::parsedJson(text, kBody, limits::kJsonDepth);
}

}

RequestBody::RequestBody(std::string_view text, std::span<const wire::Field> fields)
    : wire::ObjectReader(parsedBody(text), fields, kBody, limits::kTextCharacters)
{
}

}

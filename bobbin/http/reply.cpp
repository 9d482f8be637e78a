/*
 * Builds error answers with a JSON body, keeps the security headers in one list made on first use,
 * and tests a Content-Type for JSON.
 */
#include <bobbin/http/reply.h>

#include <bobbin/host/text.h>

#include <nlohmann/json.hpp>

namespace panel {

std::string errorBody(const std::string& message)
{
    using nlohmann::json;
    // The replace handler puts U+FFFD for invalid UTF-8 in the message; the default one would
    // throw while an error is being reported.
    return json { { "error", message } }.dump(-1, ' ', false, json::error_handler_t::replace);
}

HttpReply HttpReply::error(int status, const std::string& message)
{
    return { status, "application/json", errorBody(message) };
}

const std::vector<std::pair<std::string, std::string>>& securityHeaders()
{
    // The page's favicon is an empty data: address, so that the browser asks for none.
    static const std::vector<std::pair<std::string, std::string>> headers {
        { "X-Content-Type-Options", "nosniff" },
        { "X-Frame-Options", "DENY" },
        { "Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'" },
        { "Referrer-Policy", "no-referrer" },
    };
    return headers;
}

bool isJsonType(std::string_view contentType)
{
    // Without a ';' find gives npos and the whole header is taken.
    auto mediaType = host::trimmed(contentType.substr(0, contentType.find(';')));
    return host::equalsIgnoringCase(mediaType, "application/json");
}

}

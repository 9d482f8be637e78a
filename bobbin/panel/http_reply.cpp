#include <bobbin/panel/http_reply.h>

#include <bobbin/panel/api.h>

namespace panel {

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

}

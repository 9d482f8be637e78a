/*
 * Builds an error reply as JSON, leaving headers and `close` at their defaults.
 */
#include "panel/http_reply.h"

#include "panel/api.h"

namespace panel {

HttpReply HttpReply::error(int status, const std::string& message)
{
    return { status, "application/json", errorBody(message) };
}

}

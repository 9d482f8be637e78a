#pragma once

// An answer of the panel's HTTP side before it goes on the wire.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panel {

struct HttpReply {
    int status { 200 };
    std::string contentType { "application/json" };
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers {};
    // The connection ends after this answer: the rest of the request was not read.
    bool close { false };
    // The body when other answers share it; `body` is then empty.
    std::shared_ptr<const std::string> shared {};

    // {"error": message} with `status`.
    static HttpReply error(int status, const std::string& message);
};

// The headers every answer carries: no guessing of types, no framing by any page (its own
// included), nothing but the panel's own origin for what a page loads, no referrer.
const std::vector<std::pair<std::string, std::string>>& securityHeaders();

// The body of an error answer: {"error": message}.
std::string errorBody(const std::string& message);

// Whether a Content-Type header names application/json, with or without parameters.
bool isJsonType(std::string_view contentType);

}

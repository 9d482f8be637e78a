#pragma once

// An answer of the panel's HTTP side before it goes on the wire.

#include <string>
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

    // {"error": message} with `status`.
    static HttpReply error(int status, const std::string& message);
};

}

#pragma once

// An answer of the panel's HTTP side before it goes on the wire.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panel {

// A body made a piece at a time as it is written, for an answer too long to hold whole
// (the journal's export): only the piece on its way is in memory. next() is called off
// the network thread, one call at a time.
class BodyPieces {
public:
    virtual ~BodyPieces() = default;
    // The next piece; empty at the end. Throws when the body cannot go on: the answer then
    // ends unfinished (without its last chunk), so that no client takes a cut body for a
    // whole one.
    virtual std::string next() = 0;
};

struct HttpReply {
    int status { 200 };
    std::string contentType { "application/json" };
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers {};
    // The connection ends after this answer: the rest of the request was not read.
    bool close { false };
    // The body when other answers share it; `body` is then empty.
    std::shared_ptr<const std::string> shared {};
    // The body in pieces, sent chunked (to the end of the connection for HTTP/1.0);
    // `body` is then empty.
    std::shared_ptr<BodyPieces> pieces {};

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

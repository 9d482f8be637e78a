#pragma once

// The target of an HTTP request taken apart: the path with its percent escapes decoded,
// and the query parameters. A path that cannot name a file of the panel is refused here,
// before any route sees it.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace panel {

struct RequestTarget {
    std::string path;
    std::map<std::string, std::string> query;

    // Nothing, with the reason in `error`, for a target that is not an absolute path, has a
    // malformed escape, an escaped NUL, or a segment "..".
    static std::optional<RequestTarget> parse(std::string_view target, std::string& error);
};

}

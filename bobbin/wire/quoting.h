#pragma once

// How a refusal speaks of what it got: what was wrong is quoted only in part, so that a
// refusal stays short however much was sent. The panel's requests and the line's messages
// are refused in the same words.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace wire {

// A refusal quotes this many characters at most of what was wrong.
inline constexpr std::size_t kQuotedCharacters = 64;

// The number of characters of a UTF-8 text (bytes that start a character).
std::size_t characterCount(std::string_view text);

// `text` as a refusal may quote it: at most kQuotedCharacters characters, cut at a
// character boundary and marked with "…" where it was cut.
std::string excerpt(std::string_view text);

// A JSON value as a refusal quotes it: its compact form, excerpted.
std::string shown(const nlohmann::json& value);

}

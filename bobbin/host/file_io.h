#pragma once

// Reading and writing whole files: the same few lines that every reader of a file and every
// writer to a descriptor would otherwise spell out again.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The bytes of the file, all of them, or nothing when it is no regular file or cannot be
// opened or read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Writes all of the data to the descriptor, going on after an interrupted or a short write.
// False on an error, with errno saying which.
bool writeAll(int descriptor, std::string_view data);

// The time as ISO 8601 text in UTC, to the second ("2027-01-04T02:55:00Z") or to the
// millisecond ("2027-01-04T02:55:00.123Z").
std::string utcText(std::chrono::system_clock::time_point when);
std::string utcTextToMillisecond(std::chrono::system_clock::time_point when);
// The same to the second for milliseconds since 1970 as a peer sends them: any count, since
// the clock's own nanoseconds overflow past the year 2262.
std::string utcText(uint64_t millisecondsSinceEpoch);

}

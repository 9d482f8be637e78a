#pragma once

// Reading INI files by the private-profile rules of the panel's operating system. The file
// is read afresh at every call; a missing or unreadable file, section or entry is no error
// and gives the caller's default. A file that begins with a UTF-16 byte-order mark is
// UTF-16 text of that byte order; any other is UTF-8 when it is valid UTF-8 (a UTF-8
// byte-order mark skipped), else Windows-1252.

#include <bobbin/host/language_standard.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support::profile {

// The value of `key` in `section` of the file at `path`, as UTF-8 text, without the
// length limit of a string read; nothing when the file, section or entry is missing or
// the file cannot be read.
std::optional<std::string> findEntry(const std::string& path, std::string_view section, std::string_view key);

// A string read into a buffer of `bufferSize` characters: at most bufferSize - 1 characters
// (UTF-16 units, as the system counts them) of the entry's value, or of `defaultValue` when
// the entry is missing (the default loses its trailing blanks, as the system does with it).
std::string readString(const std::string& path, std::string_view section, std::string_view key,
    std::string_view defaultValue, std::size_t bufferSize);

// An integer read: of the value's first 29 characters, leading blanks and controls
// skipped, an optional sign, a C prefix ("0x", "0o", "0b", in small letters) or none,
// digits up to the first other character ("12abc" gives 12, "abc" 0), wrapped to 32 bits
// ("4294967295" gives -1); `defaultValue` for a missing or empty value.
int32_t readInteger(
    const std::string& path, std::string_view section, std::string_view key, int32_t defaultValue);

}

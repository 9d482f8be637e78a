#pragma once

// File names as the screen's texts hold them: UTF-8, on every system. A std::filesystem::path
// made from a std::string, and the std::string made from a path, use the system's 8-bit code
// page on Windows; these go through UTF-8 instead, so that a folder or file named
// Maschinenübersicht is the same name in a text and on the disk.

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// On Windows a byte that starts no character of UTF-8 is U+FFFD in the name.
std::filesystem::path pathFromUtf8(std::string_view name);

// The path as UTF-8 text, with the system's separators.
std::string utf8Of(const std::filesystem::path& path);

// The path as UTF-8 text with '/' as the separator, on every system.
std::string genericUtf8Of(const std::filesystem::path& path);

}

#pragma once

// What the programs know of their installation: their version, and where the files that
// come with them lie, the page (`web`) and the demo project (`demo`).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Installed or unpacked anywhere, they lie in share/bobbin beside the program's own bin/
// folder; a program run from its build folder takes them from the source tree it was built
// from. Nothing else is searched, so that an installed program never picks up a stray
// source tree.
std::optional<std::filesystem::path> findDataFolder(std::string_view name);

// "PROGRAM VERSION", as --version prints it.
std::string versionText(std::string_view program);

}

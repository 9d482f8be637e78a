/*
 * Locates the program's data folders from the path of the running executable, and forms its
 * version text.
 */
#include "installation.h"

#include <string>
#include <system_error>

namespace app {

namespace {

bool isDirectory(const std::filesystem::path& path)
{
    // With an error code, a missing or unreadable path yields false instead of an exception.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}

std::optional<std::filesystem::path> findDataFolder(std::string_view name)
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    const auto bin = program.parent_path();

    auto installed = (bin / BOBBIN_DATA_FROM_BIN / name).lexically_normal();
    if (isDirectory(installed))
        return installed;
    // Compares the folders themselves, not their spelling; if the build folder does not exist,
    // this is false and the search ends with nothing.
    if (std::filesystem::equivalent(bin, BOBBIN_BUILD_DIR, error)) {
        auto source = std::filesystem::path(BOBBIN_SOURCE_DIR) / name;
        if (isDirectory(source))
            return source;
    }
    return std::nullopt;
}

std::string versionText(std::string_view program)
{
    return std::string(program) + " " + BOBBIN_VERSION;
}

}

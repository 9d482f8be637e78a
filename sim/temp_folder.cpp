/*
 * Creates a uniquely named folder under the system's temporary directory and removes it with its
 * contents on destruction.
 */
#include "sim/temp_folder.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace sim {

TempFolder::TempFolder(std::string_view prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    // mkdtemp replaces the six X in place, so `pattern` then holds the real name.
    if (!mkdtemp(pattern.data()))
        throw std::filesystem::filesystem_error(
            "cannot create a temporary folder", pattern, std::error_code(errno, std::generic_category()));
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}

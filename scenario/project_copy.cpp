#include "scenario/project_copy.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace scenario {

ProjectCopy::ProjectCopy(const std::optional<std::filesystem::path>& source)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "bobbin-sim-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::filesystem::filesystem_error(
            "cannot create a project folder", pattern, std::error_code(errno, std::generic_category()));
    m_path = pattern;
    if (source) {
        try {
            std::filesystem::copy(*source, m_path, std::filesystem::copy_options::recursive);
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
            throw;
        }
    }
}

ProjectCopy::~ProjectCopy()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}

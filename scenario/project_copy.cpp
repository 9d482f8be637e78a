#include "scenario/project_copy.h"

namespace scenario {

ProjectCopy::ProjectCopy(const std::optional<std::filesystem::path>& source)
{
    // A copy that fails half-way is removed with the folder.
    if (source)
        std::filesystem::copy(*source, m_folder.path(), std::filesystem::copy_options::recursive);
}

}

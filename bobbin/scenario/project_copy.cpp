#include <bobbin/scenario/project_copy.h>

namespace scenario {

ProjectCopy::ProjectCopy(const std::optional<std::filesystem::path>& source)
{
    if (!source)
        return;
    // Entry by entry into the folder that exists already: the Windows library's copy of a
    // folder onto an existing one refuses with "File exists" under Wine, and finds nothing
    // behind a trailing separator ("demo/"). A copy that fails half-way is removed with the
    // folder.
    namespace fs = std::filesystem;
    for (auto const& entry : fs::directory_iterator(source->lexically_normal()))
        fs::copy(entry.path(), m_folder.path() / entry.path().filename(), fs::copy_options::recursive);
}

}

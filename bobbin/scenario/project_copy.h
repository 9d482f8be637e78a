#pragma once

// The project folder of one scenario file: a new temporary folder, empty or a copy of a
// given project, removed with this object.

#include <bobbin/sim/temp_folder.h>

#include <filesystem>
#include <optional>

namespace scenario {

class ProjectCopy {
public:
    // std::filesystem::filesystem_error when the folder cannot be made or filled.
    explicit ProjectCopy(const std::optional<std::filesystem::path>& source);

    const std::filesystem::path& path() const { return m_folder.path(); }

private:
    sim::TempFolder m_folder { "bobbin-sim-" };
};

}

#pragma once

// The project folder of one scenario file: a new temporary folder, empty or a copy of a
// given project, removed with this object.

#include <filesystem>
#include <optional>

namespace scenario {

class ProjectCopy {
public:
    // std::filesystem::filesystem_error when the folder cannot be made or filled.
    explicit ProjectCopy(const std::optional<std::filesystem::path>& source);
    ~ProjectCopy();

    ProjectCopy(const ProjectCopy&) = delete;
    ProjectCopy& operator=(const ProjectCopy&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}

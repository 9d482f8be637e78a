#pragma once

// The project folder on disk that the host resolves file names against, and the helpers
// that tests use to put files into it.

#include <filesystem>
#include <string>

namespace sim {

class ProjectFolder {
public:
    // The folder must exist.
    explicit ProjectFolder(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return m_path; }

    // The absolute path, with '/', of a name relative to the folder. Components are split
    // on '\' and '/'; each is matched exactly, else without regard to case among the
    // entries of its directory, else taken as given, so a missing file still resolves.
    // An absolute name or one with a ".." component is refused with error 5002.
    std::string resolve(const std::string& name) const;

    // Helpers for tests; names are relative, with '\' or '/'. Missing folders are created.
    void writeFile(const std::string& name, const std::string& contents) const;
    void writePicture(const std::string& name, int width, int height) const;
    void makeDirectory(const std::string& name) const;
    void remove(const std::string& name) const;

private:
    std::filesystem::path inside(const std::string& name) const;

    std::filesystem::path m_path;
};

}

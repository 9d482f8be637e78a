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
    // on '\' and '/'; "." is dropped and ".." takes back the component before it; each
    // other one is matched exactly, else without regard to case among the entries of its
    // directory, else taken as given, so a missing file still resolves. Refused with error
    // 5002: an absolute name, one whose ".." climbs above the folder, and one that reaches
    // a symbolic link leading outside it (the panel serves what resolves over HTTP).
    std::string resolve(const std::string& name) const;

    // Helpers for tests; names are relative, with '\' or '/'. Missing folders are created.
    void writeFile(const std::string& name, const std::string& contents) const;
    void writePicture(const std::string& name, int width, int height) const;
    void makeDirectory(const std::string& name) const;
    void remove(const std::string& name) const;

private:
    std::filesystem::path inside(const std::string& name) const;
    bool contains(const std::filesystem::path& path) const;
    // False for a symbolic link whose target lies outside the folder.
    bool linkStaysInside(const std::filesystem::path& path) const;

    std::filesystem::path m_path;
};

}

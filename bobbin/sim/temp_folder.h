#pragma once

// A new, empty folder in the system's temporary folder, removed with all it holds when the
// object goes. Project folders of scenarios and tests, and the benchmarks' scratch space.

#include <filesystem>
#include <string_view>

namespace sim {

class TempFolder {
public:
    // The folder's name begins with `prefix`. std::filesystem::filesystem_error when it
    // cannot be made.
    explicit TempFolder(std::string_view prefix = "bobbin-");
    ~TempFolder();

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}

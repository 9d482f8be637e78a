/*
 * Gives a test its own directory, made in the constructor and deleted with its contents in the
 * destructor.
 */
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>

// A fresh folder for one test, removed with it.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp writes the final name over the X's, so it needs this writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "bobbin-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        m_path = pattern;
    }
    ~TempFolder()
    {
        // Takes the error instead of letting the destructor throw.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

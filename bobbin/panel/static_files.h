#pragma once

// The files the panel serves besides its API: the page from the web folder, and the
// pictures of the project folder that the page shows.

#include <bobbin/http/reply.h>

#include <bobbin/sim/project_folder.h>

#include <filesystem>
#include <string>

namespace panel {

class StaticFiles {
public:
    StaticFiles(std::filesystem::path webDir, std::filesystem::path projectDir);

    // A file of the page by its plain name; "" is index.html.
    HttpReply page(std::string name) const;
    // A picture by its name in the project folder, matched as the runtime's paths are.
    HttpReply picture(const std::string& name) const;

private:
    std::filesystem::path m_webDir;
    std::filesystem::path m_projectDir;
    sim::ProjectFolder m_folder;
};

}

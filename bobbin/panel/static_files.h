#pragma once

// The files the panel serves besides its API: the page from the web folder, the
// pictures of the project folder that the page shows, and the JavaScript libraries the
// page takes from the system (Debian's /usr/share/javascript, under /javascript/ as
// Debian's web servers alias it).

#include <bobbin/http/reply.h>

#include <bobbin/sim/project_folder.h>

#include <filesystem>
#include <string>

namespace panel {

class StaticFiles {
public:
    StaticFiles(std::filesystem::path webDir, std::filesystem::path projectDir,
        std::filesystem::path javascriptDir = kSystemJavascript);

    static constexpr const char* kSystemJavascript = "/usr/share/javascript";

    // A file of the page by its plain name; "" is index.html.
    HttpReply page(std::string name) const;
    // A picture by its name in the project folder, matched as the runtime's paths are.
    HttpReply picture(const std::string& name) const;
    // A file of a library the page uses, by its path below /javascript/ ("chart.js/chart.esm.js");
    // a missing library is named with the Debian package that brings it.
    HttpReply library(const std::string& path) const;

private:
    std::filesystem::path m_webDir;
    std::filesystem::path m_projectDir;
    std::filesystem::path m_javascriptDir;
    sim::ProjectFolder m_folder;
};

}

/*
 * Turns a request's name into an HTTP reply holding a whole file, or into a 404 that says what was
 * missing. Three entry points serve three folders, and in each the extension must map to a content
 * type before a file is read. Page and library names must also match a strict pattern, while
 * picture names go through the project folder's own lookup. Pictures and library files are then
 * checked on disk, with links followed, to lie inside their folder.
 */
#include <bobbin/panel/static_files.h>

#include <bobbin/http/limits.h>

#include <bobbin/host/file_io.h>
#include <bobbin/host/text.h>
#include <bobbin/wire/quoting.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>

namespace panel {

namespace {

// Keeps the dot and lowers the case, so "Logo.PNG" gives ".png"; a name without an extension gives
// an empty string, which neither type table knows.
std::string extension(const std::string& name)
{
    return host::lowerCase(std::filesystem::path(name).extension().string());
}

const char* webType(const std::string& extension)
{
    if (extension == ".html")
        return "text/html; charset=utf-8";
    if (extension == ".js" || extension == ".mjs")
        return "text/javascript; charset=utf-8";
    if (extension == ".css")
        return "text/css; charset=utf-8";
    if (extension == ".svg")
        return "image/svg+xml";
    if (extension == ".png")
        return "image/png";
    if (extension == ".ico")
        return "image/x-icon";
    return nullptr;
}

// Null means the file is not served at all, so an extension left out here is refused even if the
// file exists.
const char* pictureType(const std::string& extension)
{
    if (extension == ".bmp")
        return "image/bmp";
    if (extension == ".gif")
        return "image/gif";
    if (extension == ".png")
        return "image/png";
    if (extension == ".jpg" || extension == ".jpeg")
        return "image/jpeg";
    if (extension == ".ico")
        return "image/x-icon";
    return nullptr;
}

// Both paths are resolved through links first, so a link inside the folder that points elsewhere
// counts as outside. The comparison goes by path components: for folder /p, /p/a.bmp gives "a.bmp"
// and passes, while /p2/a.bmp gives "../p2/a.bmp" and fails. A path that does not exist also
// fails.
bool insideFolder(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::error_code error;
    auto real = std::filesystem::canonical(path, error);
    if (error)
        return false;
    auto root = std::filesystem::canonical(folder, error);
    if (error)
        return false;
    auto relative = real.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// The system's libraries the page may load, each with the Debian package that holds it.
struct Library {
    std::string_view folder;
    std::string_view package;
};
constexpr Library kLibraries[] { { "chart.js", "libjs-chart.js" } };

HttpReply file(std::string contents, const char* type)
{
    HttpReply reply { 200, type, std::move(contents) };
    // A browser may store the file but must ask again before reusing it.
    reply.headers.emplace_back("Cache-Control", "no-cache");
    return reply;
}

}

// The lookup folder is built from the member, since the parameter has been moved from by then;
// this relies on m_projectDir being declared before m_folder.
StaticFiles::StaticFiles(
    std::filesystem::path webDir, std::filesystem::path projectDir, std::filesystem::path javascriptDir)
    : m_webDir(std::move(webDir))
    , m_projectDir(std::move(projectDir))
    , m_javascriptDir(std::move(javascriptDir))
    , m_folder(m_projectDir)
{
}

HttpReply StaticFiles::page(std::string name) const
{
    if (name.empty())
        name = "index.html";
    // No slash and no leading dot can match, so a name cannot leave the web folder or reach a
    // subfolder.
    static const std::regex plainName(R"([A-Za-z0-9_][A-Za-z0-9_.-]*)");
    auto type = webType(extension(name));
    auto contents
        = std::regex_match(name, plainName) && type ? host::readWholeFile(m_webDir / name) : std::nullopt;
    if (!contents)
        return HttpReply::error(404, "no such file: /" + wire::excerpt(name));
    return file(std::move(*contents), type);
}

HttpReply StaticFiles::picture(const std::string& name) const
{
    auto type = pictureType(extension(name));
    if (!type)
        return HttpReply::error(404, "only pictures are served from the project folder");
    auto missing = HttpReply::error(404, "no such picture in the project folder: " + wire::excerpt(name));
    std::string path;
    try {
        path = m_folder.resolve(name);
    } catch (const std::exception&) {
        return missing;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || !insideFolder(path, m_projectDir))
        return missing;
    auto contents = host::readWholeFile(path);
    if (!contents)
        return HttpReply::error(404, "cannot read the picture " + wire::excerpt(name));
    return file(std::move(*contents), type);
}

HttpReply StaticFiles::library(const std::string& path) const
{
    // A library's folder, then plain names: no segment starts with a dot, so none climbs.
    static const std::regex plainPath(R"(([A-Za-z0-9_][A-Za-z0-9_.-]*)(/[A-Za-z0-9_][A-Za-z0-9_.-]*)+)");
    // Without a slash the whole path becomes the folder; "chart.js" alone is then known, but fails
    // the pattern, which needs a file after it.
    const auto slash = path.find('/');
    const auto folder = path.substr(0, slash);
    auto known = std::find_if(std::begin(kLibraries), std::end(kLibraries),
        [&](const Library& library) { return library.folder == folder; });
    auto type = webType(extension(path));
    if (known == std::end(kLibraries) || !std::regex_match(path, plainPath) || !type)
        return HttpReply::error(404, "no such library file: /javascript/" + wire::excerpt(path));
    const auto root = m_javascriptDir / folder;
    std::error_code error;
    if (!std::filesystem::is_directory(root, error))
        return HttpReply::error(404,
            std::string(folder) + " is not installed on this machine: the Debian package "
                + std::string(known->package) + " puts it in " + root.string());
    const auto wanted = m_javascriptDir / path;
    std::optional<std::string> contents;
    // Checked against the library's own folder, not the one above it, so a link into a
    // neighbouring library is refused.
    if (std::filesystem::is_regular_file(wanted, error) && insideFolder(wanted, root))
        contents = host::readWholeFile(wanted);
    if (!contents)
        return HttpReply::error(404, "no such file of " + std::string(folder) + ": " + wanted.string());
    return file(std::move(*contents), type);
}

}

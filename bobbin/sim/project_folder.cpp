#include <bobbin/sim/project_folder.h>

#include <bobbin/sim/picture_file.h>

#include <bobbin/host/file_names.h>
#include <bobbin/host/runtime_error.h>
#include <bobbin/host/text.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace sim {

namespace {

constexpr int32_t kOutsideProject = 5002;

std::vector<std::string> components(std::string_view name)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

bool isAbsolute(std::string_view name)
{
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return true;
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// The entry of `directory` that `component` names: itself when it exists, else the first
// entry in name order that matches without regard to case, else the component as given.
std::string matchEntry(const std::filesystem::path& directory, const std::string& component)
{
    std::error_code error;
#ifndef _WIN32
    // Windows finds a file whatever the case it is named in, so there only the folder's own
    // list gives the spelling on the disk.
    if (std::filesystem::exists(directory / host::pathFromUtf8(component), error))
        return component;
#endif
    if (!std::filesystem::is_directory(directory, error))
        return component;
    std::vector<std::string> candidates;
    for (auto const& entry : std::filesystem::directory_iterator(directory, error)) {
        auto name = host::utf8Of(entry.path().filename());
        if (name == component)
            return component;
        if (host::equalsIgnoringCase(name, component))
            candidates.push_back(std::move(name));
    }
    if (candidates.empty())
        return component;
    return *std::min_element(candidates.begin(), candidates.end());
}

}

ProjectFolder::ProjectFolder(const std::filesystem::path& folder)
{
    if (!std::filesystem::is_directory(folder))
        throw std::invalid_argument("project folder '" + host::utf8Of(folder) + "' does not exist");
    m_path = std::filesystem::canonical(folder);
}

std::string ProjectFolder::resolve(const std::string& name) const
{
    auto refuse = [&] {
        return host::RuntimeError(
            kOutsideProject, "Path '" + name + "' is outside the project folder", "VisiWin.ScreenHost");
    };
    if (isAbsolute(name))
        throw refuse();

    // ".." takes back the part before it as written, before anything on disk is looked at,
    // as the system's own path handling does; it may not climb above the folder.
    std::vector<std::string> kept;
    for (auto& part : components(name)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (kept.empty())
                throw refuse();
            kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }

    std::filesystem::path resolved = m_path;
    for (auto const& part : kept) {
        resolved /= host::pathFromUtf8(matchEntry(resolved, part));
        if (!linkStaysInside(resolved))
            throw refuse();
    }
    return host::genericUtf8Of(resolved);
}

bool ProjectFolder::contains(const std::filesystem::path& path) const
{
    auto relative = path.lexically_relative(m_path);
    return !relative.empty() && *relative.begin() != "..";
}

bool ProjectFolder::linkStaysInside(const std::filesystem::path& path) const
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)))
        return true;
    // Where the link leads now, and for a link whose target is missing, where it would lead
    // once something is put there. A loop of links leads nowhere; its written target decides.
    auto target = fs::weakly_canonical(path, error);
    if (!error && !contains(target))
        return false;
    auto written = fs::read_symlink(path, error);
    if (error)
        return false;
    auto lexical = (path.parent_path() / written).lexically_normal();
    auto followed = fs::weakly_canonical(lexical, error);
    return contains(error ? lexical : followed);
}

std::filesystem::path ProjectFolder::inside(const std::string& name) const
{
    std::filesystem::path path = m_path;
    for (auto const& part : components(name))
        path /= host::pathFromUtf8(part);
    return path;
}

void ProjectFolder::writeFile(const std::string& name, const std::string& contents) const
{
    auto path = inside(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    if (!file)
        throw std::runtime_error("cannot write '" + host::utf8Of(path) + "'");
}

void ProjectFolder::writePicture(const std::string& name, int width, int height) const
{
    writeFile(name, bitmapFile(width, height));
}

void ProjectFolder::makeDirectory(const std::string& name) const
{
    std::filesystem::create_directories(inside(name));
}

void ProjectFolder::remove(const std::string& name) const
{
    std::filesystem::remove_all(inside(name));
}

}

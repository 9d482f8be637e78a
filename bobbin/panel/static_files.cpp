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

HttpReply file(std::string contents, const char* type)
{
    HttpReply reply { 200, type, std::move(contents) };
    reply.headers.emplace_back("Cache-Control", "no-cache");
    return reply;
}

}

StaticFiles::StaticFiles(std::filesystem::path webDir, std::filesystem::path projectDir)
    : m_webDir(std::move(webDir))
    , m_projectDir(std::move(projectDir))
    , m_folder(m_projectDir)
{
}

HttpReply StaticFiles::page(std::string name) const
{
    if (name.empty())
        name = "index.html";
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

}

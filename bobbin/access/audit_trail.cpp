#include <bobbin/access/audit_trail.h>

#include <bobbin/host/file_io.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

namespace panel {

namespace {

std::filesystem::path rotated(const std::filesystem::path& file, int generation)
{
    auto name = file;
    name += "." + std::to_string(generation);
    return name;
}

// The time of an entry's line, which always starts {"time":"...".
std::string timeOf(const std::string& line)
{
    constexpr std::string_view kStart = "{\"time\":\"";
    if (!line.starts_with(kStart))
        return "";
    auto end = line.find('"', kStart.size());
    return end == std::string::npos ? "" : line.substr(kStart.size(), end - kStart.size());
}

}

AuditTrail::AuditTrail(std::filesystem::path file, std::uintmax_t rotateBytes)
    : m_file(std::move(file))
    , m_rotateBytes(rotateBytes)
{
    std::error_code error;
    if (m_file.has_parent_path())
        std::filesystem::create_directories(m_file.parent_path(), error);
    open();
}

AuditTrail::~AuditTrail()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

void AuditTrail::open()
{
    m_descriptor = ::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_descriptor < 0)
        throw AuditError("cannot write the audit trail " + m_file.string() + ": " + std::strerror(errno));
    struct stat status { };
    m_size = fstat(m_descriptor, &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
}

void AuditTrail::rotate()
{
    close(m_descriptor);
    m_descriptor = -1;
    std::error_code ignored;
    std::filesystem::remove(rotated(m_file, kKeptFiles), ignored);
    for (int generation = kKeptFiles - 1; generation >= 1; --generation)
        std::filesystem::rename(rotated(m_file, generation), rotated(m_file, generation + 1), ignored);
    std::filesystem::rename(m_file, rotated(m_file, 1), ignored);
    open();
}

bool AuditTrail::append(const nlohmann::json& entry)
{
    // "time" first, so that a reader finds it without parsing the line.
    auto line = "{\"time\":\"" + host::utcTextToMillisecond(std::chrono::system_clock::now()) + "\"";
    auto fields = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (fields.size() > 2)
        line += "," + fields.substr(1);
    else
        line += "}";
    line += '\n';
    std::lock_guard lock(m_mutex);
    try {
        if (m_size > 0 && m_size + line.size() > m_rotateBytes)
            rotate();
    } catch (const AuditError&) {
        return false;
    }
    if (!host::writeAll(m_descriptor, line))
        return false;
    m_size += line.size();
    return true;
}

AuditTrail::Page AuditTrail::since(const std::string& since, std::size_t maxBytes) const
{
    std::lock_guard lock(m_mutex);
    Page page;
    std::string entries;
    for (int generation = kKeptFiles; generation >= 0 && !page.more; --generation) {
        std::ifstream in(generation == 0 ? m_file : rotated(m_file, generation));
        std::string line;
        while (std::getline(in, line)) {
            if (timeOf(line) < since)
                continue;
            if (entries.size() + line.size() + 1 > maxBytes) {
                page.more = true;
                break;
            }
            entries += (entries.empty() ? "" : ",") + line;
        }
    }
    page.json = "{\"entries\":[" + entries + "],\"more\":" + (page.more ? "true" : "false") + "}";
    return page;
}

}

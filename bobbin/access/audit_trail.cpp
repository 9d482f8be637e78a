/*
 * Appends JSON lines to two logs, one for people's actions and one for refusals, and reads the
 * first back in pages. append() and refused() build a line with auditLine() and pass it to
 * writeTo(), which rotates the log first when the line would take it past the limit. refused()
 * also keeps a window per address to bound what is written. One mutex covers both logs, the
 * windows and the reading; writeTo(), rotate() and countLeftOut() expect it to be held already.
 */
#include <bobbin/access/audit_trail.h>

#include <bobbin/host/file_io.h>

#include <bobbin/wire/quoting.h>
#include <bobbin/wire/value_json.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// The time of a file's last entry, "" when it has none.
std::string lastTimeOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return "";
    auto size = static_cast<std::streamoff>(in.tellg());
    // Entries are appended, so the last one is near the end and 64 KiB of tail are enough to look
    // at. The seek may land inside a line; a piece without the opening timeOf() looks for is
    // passed over.
    constexpr std::streamoff kTail = 64 * 1024;
    in.seekg(size > kTail ? size - kTail : 0);
    std::string line;
    std::string last;
    while (std::getline(in, line))
        if (auto time = timeOf(line); !time.empty())
            last = time;
    return last;
}

std::string nowText()
{
    return host::utcTextToMillisecond(std::chrono::system_clock::now());
}

std::filesystem::path refusalsBeside(const std::filesystem::path& file)
{
    auto name = file;
    name.replace_filename(file.stem().string() + ".refused" + file.extension().string());
    return name;
}

}

// Joins the time in as text, because a JSON object sorts its keys and would not keep it first:
// {"a":1} becomes {"time":"T","a":1}, and an empty object, dumped as the two characters {},
// becomes {"time":"T"}. `entry` must be an object. Invalid UTF-8 is replaced, where dump() would
// otherwise throw.
std::string auditLine(const std::string& time, const nlohmann::json& entry)
{
    auto line = "{\"time\":\"" + time + "\"";
    auto fields = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (fields.size() > 2)
        line += "," + fields.substr(1);
    else
        line += "}";
    line += '\n';
    return line;
}

nlohmann::json auditArguments(const std::string& body)
{
    // The depth is checked before parsing, so a body nested deeper than this is never built as a
    // tree and is kept as an excerpt.
    constexpr int kDepth = 32;
    auto parsed = wire::nestsDeeper(body, kDepth) ? nlohmann::json(nlohmann::json::value_t::discarded)
                                                  : nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return wire::excerpt(body);
    nlohmann::json flat = nlohmann::json::object();
    for (auto const& [key, value] : parsed.items()) {
        // Of 20 fields, 16 are kept and "..." says "4 more fields".
        if (flat.size() >= kArgumentFields) {
            flat["..."] = std::to_string(parsed.size() - kArgumentFields) + " more fields";
            break;
        }
        auto name = wire::excerpt(key);
        if (value.is_string())
            flat[name] = wire::excerpt(value.template get<std::string>());
        else if (value.is_primitive())
            flat[name] = value;
        else
            flat[name] = wire::excerpt(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return flat;
}

AuditTrail::AuditTrail(std::filesystem::path file, std::uintmax_t rotateBytes, std::chrono::hours retention)
    : m_rotateBytes(rotateBytes)
    , m_retention(retention)
{
    m_people.path = std::move(file);
    m_refusals.path = refusalsBeside(m_people.path);
    std::error_code error;
    // An error here is not reported by itself: without the folder, open() fails and throws with
    // the path.
    if (m_people.path.has_parent_path())
        std::filesystem::create_directories(m_people.path.parent_path(), error);
    m_people.open();
    m_refusals.open();
}

AuditTrail::~AuditTrail()
{
    // Windows still open hold counts that no line tells of yet, so these are written before the
    // files close.
    std::lock_guard lock(m_mutex);
    for (auto const& [address, window] : m_windows)
        countLeftOut(address, window);
    m_people.close();
    m_refusals.close();
}

void AuditTrail::Log::open()
{
    // The mode 0600 applies only to a file created here, so an existing one is checked below: 0644
    // & 077 is 044, not zero, and its mode is narrowed.
    descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw AuditError("cannot write the audit trail " + path.string() + ": " + std::strerror(errno));
    struct stat status { };
    if (fstat(descriptor, &status) != 0) {
        close();
        throw AuditError("cannot write the audit trail " + path.string() + ": " + std::strerror(errno));
    }
    // A file made earlier, or by hand, may be open to others: the trail names people.
    if ((status.st_mode & 077) != 0 && fchmod(descriptor, 0600) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        auto why = std::string(std::strerror(errno));
        close();
        throw AuditError("the audit trail " + path.string() + " has mode " + mode
            + " and cannot be made its owner's alone (" + why + "): chmod 600 it");
    }
    size = static_cast<std::uintmax_t>(status.st_size);
}

void AuditTrail::Log::close()
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

bool AuditTrail::Log::write(const std::string& line)
{
    if (!host::writeAll(descriptor, line))
        return false;
    size += line.size();
    return true;
}

int AuditTrail::Log::generations() const
{
    int highest = 0;
    std::error_code error;
    while (std::filesystem::exists(rotated(path, highest + 1), error))
        ++highest;
    return highest;
}

// With FILE.1 to FILE.3 present, an old FILE.3 is removed and the others move up one. If keepYoung
// is set and FILE.3 ends with an entry within the retention, it becomes FILE.4 instead. AuditError
// from open() leaves the log closed.
void AuditTrail::rotate(Log& log, bool keepYoung)
{
    log.close();
    std::error_code ignored;
    auto highest = log.generations();
    // The oldest files go while more than kKeptFiles are kept and nothing in them is young.
    auto young = host::utcTextToMillisecond(std::chrono::system_clock::now() - m_retention);
    while (highest >= kKeptFiles && (!keepYoung || lastTimeOf(rotated(log.path, highest)) < young))
        std::filesystem::remove(rotated(log.path, highest--), ignored);
    // From the highest down, since a rename replaces its target: going up, FILE.1 would overwrite
    // FILE.2 before that had moved.
    for (int generation = highest; generation >= 1; --generation)
        std::filesystem::rename(rotated(log.path, generation), rotated(log.path, generation + 1), ignored);
    std::filesystem::rename(log.path, rotated(log.path, 1), ignored);
    log.open();
}

bool AuditTrail::writeTo(Log& log, const std::string& line, bool keepYoung)
{
    try {
        // An empty log takes a line of any length, as rotating it would gain no room.
        if (log.size > 0 && log.size + line.size() > m_rotateBytes)
            rotate(log, keepYoung);
    } catch (const AuditError&) {
        return false;
    }
    return log.descriptor >= 0 && log.write(line);
}

bool AuditTrail::append(const nlohmann::json& entry)
{
    auto line = auditLine(nowText(), entry);
    std::lock_guard lock(m_mutex);
    return writeTo(m_people, line, true);
}

void AuditTrail::countLeftOut(const std::string& address, const Window& window)
{
    if (window.left == 0)
        return;
    nlohmann::json entry { { "address", address.empty() ? nlohmann::json() : nlohmann::json(address) },
        { "action", "refusals left out" }, { "since", window.startTime }, { "count", window.left } };
    writeTo(m_refusals, auditLine(nowText(), entry), false);
}

// Of 25 refusals from one address within 60 seconds, 20 are written and 5 only counted. The line
// with the count 5 follows when a later call finds the window over, or on destruction.
bool AuditTrail::refused(const std::string& address, const nlohmann::json& entry)
{
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    // Clearing at most once a second spares a walk through all windows on each refusal, and still
    // frees places for new addresses.
    if (now >= m_pruned + std::chrono::seconds(1)) {
        m_pruned = now;
        for (auto window = m_windows.begin(); window != m_windows.end();) {
            if (window->second.start + kRefusalWindow > now) {
                ++window;
                continue;
            }
            countLeftOut(window->first, window->second);
            window = m_windows.erase(window);
        }
    }
    // Past the bound, the addresses not yet counted share the window of "".
    auto key = m_windows.count(address) || m_windows.size() < kRefusalAddresses ? address : std::string();
    auto [found, added] = m_windows.try_emplace(key);
    auto& window = found->second;
    if (added || window.start + kRefusalWindow <= now) {
        // The count must go out before the window is reset, which sets it to zero.
        if (!added)
            countLeftOut(key, window);
        window = { now, nowText(), 0, 0 };
    }
    if (window.written >= kRefusalsPerAddress) {
        ++window.left;
        return true;
    }
    ++window.written;
    return writeTo(m_refusals, auditLine(nowText(), entry), false);
}

AuditTrail::Page AuditTrail::since(const std::string& since, std::size_t maxBytes) const
{
    // Held while the files are read, so that no rotation renames them midway; appends wait
    // meanwhile.
    std::lock_guard lock(m_mutex);
    Page page;
    std::string entries;
    for (int generation = m_people.generations(); generation >= 0 && !page.more; --generation) {
        std::ifstream in(generation == 0 ? m_people.path : rotated(m_people.path, generation));
        std::string line;
        while (std::getline(in, line)) {
            // Times of one fixed format sort as text. With `since` empty nothing is less, so no
            // line is skipped.
            if (timeOf(line) < since)
                continue;
            // The 1 stands for the comma. An entry that does not fit is left out whole and ends
            // the page.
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

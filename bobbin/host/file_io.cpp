/*
 * Reads a regular file into a string, pushes bytes out to a descriptor and formats UTC timestamps.
 * Reading and writing report failure through the return value. The public time functions share
 * utcSeconds, which stops at the whole second and names no zone, so that each can append its own
 * ending, "Z" or a fraction. No state is kept between calls.
 */
#include <bobbin/host/file_io.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace host {

std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    // A folder opens and reads as empty, and a FIFO blocks: neither is taken for a file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(text).str();
}

bool writeAll(int descriptor, std::string_view data)
{
    while (!data.empty()) {
#ifdef _WIN32
        auto written = ::_write(descriptor, data.data(), static_cast<unsigned>(data.size()));
#else
        auto written = ::write(descriptor, data.data(), data.size());
#endif
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A short write of 4 bytes out of 10 leaves the last 6 for the next round.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

namespace {

// Up to the seconds, without the zone: "2027-01-04T02:55:00".
std::string utcSeconds(std::time_t seconds)
{
    std::tm utc {};
#ifdef _WIN32
    // The Windows function takes its arguments in the opposite order to gmtime_r.
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return std::string(text, length);
}

std::string utcSeconds(std::chrono::system_clock::time_point when)
{
    // Rounds towards the past, so that a time before 1970 falls in the second it belongs to.
    return utcSeconds(std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when)));
}

}

std::string utcText(std::chrono::system_clock::time_point when)
{
    return utcSeconds(when) + "Z";
}

std::string utcText(uint64_t millisecondsSinceEpoch)
{
    return utcSeconds(static_cast<std::time_t>(millisecondsSinceEpoch / 1000)) + "Z";
}

std::string utcTextToMillisecond(std::chrono::system_clock::time_point when)
{
    auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    // The remainder is negative before 1970: -1 ms gives -1, then 999, which matches the floored
    // second 23:59:59.
    auto millisecond = static_cast<int>(((sinceEpoch.count() % 1000) + 1000) % 1000);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", millisecond);
    return utcSeconds(when) + fraction;
}

}

/*
 * Converts journal kinds and times to and from text. Kinds go through a name table indexed by the
 * enum value. Times are UTC milliseconds since 1970, which isoTime() writes as a date and
 * parseTime() reads back, along with plain millisecond counts.
 */
#include <bobbin/journal/entry.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace journal {

namespace {

// The order must follow EntryKind, because kindName() uses the enum value as an index without a
// check. A new kind needs a name here and a place in kEntryKinds, which kindNamed() searches.
constexpr std::string_view kNames[] { "alarm", "key", "line", "header", "alarminfo", "error", "audit",
    "sample", "ack" };

bool digits(std::string_view text, std::size_t at, std::size_t count, int& out)
{
    if (at + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}

std::string_view kindName(EntryKind kind)
{
    return kNames[static_cast<int>(kind)];
}

std::optional<EntryKind> kindNamed(std::string_view name)
{
    for (EntryKind kind : kEntryKinds)
        if (kindName(kind) == name)
            return kind;
    return std::nullopt;
}

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoTime(int64_t timeMs)
{
    using namespace std::chrono;
    // floor rounds towards the past, so a time before 1970 keeps a positive remainder: -1 falls on
    // 1969-12-31 with 86399999 ms in the day, written 23:59:59.999.
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(timeMs)));
    const year_month_day ymd { day };
    const int64_t inDay = timeMs - duration_cast<milliseconds>(day.time_since_epoch()).count();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<int>(inDay / 3600000), static_cast<int>(inDay / 60000 % 60),
        static_cast<int>(inDay / 1000 % 60), static_cast<int>(inDay % 1000));
    return text;
}

std::optional<int64_t> parseTime(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // Digits alone are a millisecond count, so "20270104" is not read as a date. A count too big
    // for int64_t gives nothing.
    if (text.find_first_not_of("0123456789") == std::string_view::npos) {
        int64_t ms = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
        if (error != std::errc {} || end != text.data() + text.size())
            return std::nullopt;
        return ms;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The length test comes before single characters are indexed; 20 is the 19 characters up to
    // the seconds plus at least one for the zone.
    if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo)
        || text[7] != '-' || !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h)
        || text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return std::nullopt;
    std::string_view rest = text.substr(19);
    if (!rest.empty() && rest[0] == '.') {
        std::size_t n = 1;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
            ++n;
        if (n == 1 || n > 4)
            return std::nullopt;
        int fraction = 0;
        digits(rest, 1, n - 1, fraction);
        // The digits are scaled to milliseconds: ".5" has n = 2 and gives 500, ".25" has n = 3 and
        // gives 250.
        ms = fraction * (n == 2 ? 100 : n == 3 ? 10 : 1);
        rest = rest.substr(n);
    }
    if (rest != "Z" && rest != "+00:00")
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd { year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d)) };
    // ok() refuses dates that do not exist, such as 2027-02-29.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const int64_t dayMs = duration_cast<milliseconds>(sys_days(ymd).time_since_epoch()).count();
    return dayMs + ((h * 60 + mi) * 60 + s) * 1000LL + ms;
}

}

#pragma once

// What a reader asks of the journal: the entries of a time range, of some kinds, of a
// screen or machine, with a text, or only those waiting for an acknowledgement; newest
// first, a page at a time, each page naming where the next begins (a cursor, never an
// offset, so that entries arriving meanwhile neither repeat nor go missing). And a trend:
// one variable's samples in a time range, reduced to at most `points` buckets.

#include <bobbin/journal/entry.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace journal {

// A filter, a time, a cursor or a name that cannot be read: its message names the field.
class BadQuery : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct Filter {
    std::optional<int64_t> fromMs;
    std::optional<int64_t> toMs;
    // Any kind when empty.
    std::vector<EntryKind> kinds;
    std::optional<int32_t> screen;
    std::optional<int32_t> machine;
    // Found in the entry's name, text or who, in any case of ASCII letters.
    std::string text;
    bool unacknowledged { false };
    // Entries before this place only (the cursor a page gave): a time and a position, the
    // order of the entries newest first.
    struct Place {
        int64_t timeMs { 0 };
        int64_t id { 0 };
    };
    std::optional<Place> before;
    std::size_t limit { 100 };

    static constexpr std::size_t kMaxLimit = 1000;
    // A page of the API holds at most this many bytes of entries.
    static constexpr std::size_t kMaxPageBytes = 1024 * 1024;

    // From the parameters of a request (from, to, kind, screen, machine, text,
    // unacknowledged, cursor, limit; any other is refused); BadQuery naming the field.
    static Filter read(const std::map<std::string, std::string>& parameters);
};

struct Page {
    std::vector<Entry> entries;
    // Where the next page begins, as a cursor and as a filter's place; nothing on the last
    // page.
    std::optional<std::string> cursor;
    std::optional<Filter::Place> next;
};

struct TrendQuery {
    std::string name;
    int64_t fromMs { 0 };
    int64_t toMs { 0 };
    std::size_t points { 1000 };

    static constexpr std::size_t kMaxPoints = 10000;
    // From name, from, to and points; `to` defaults to now, `from` to an hour before it.
    static TrendQuery read(const std::map<std::string, std::string>& parameters, int64_t nowMs);
};

struct Bucket {
    // The time of the bucket's first sample.
    int64_t timeMs { 0 };
    double min { 0 };
    double max { 0 };
    int64_t count { 0 };
};

std::string cursorText(int64_t timeMs, int64_t id);

}

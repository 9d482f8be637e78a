/*
 * Derives from the table screen::kScanQueries which pairs of screen and mode can be answered, in
 * what order they are listed and what each of them drives. Nothing is kept beside that table, so
 * an entry added there shows up in the list, in the check and in the refusal texts together. The
 * order that queries() gives rests on what use() finds for each pair.
 */
#include <bobbin/panel/alarm_queries.h>

#include <bobbin/screen/status_scan.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace panel {

namespace {

bool asks(const screen::ScanQuery& scan, AlarmQuery query)
{
    return scan.screen == query.screen && scan.mode == query.mode;
}

// "a, b and c", each run of four or more numbers in a row as "first to last".
std::string listed(const std::vector<int32_t>& numbers, const std::string& last)
{
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t end = i;
        while (end + 1 < numbers.size() && numbers[end + 1] == numbers[end] + 1)
            ++end;
        // The numbers must ascend without duplicates, as the callers' sets give them. 1104, 1105,
        // 1106, 1107 reaches end == i + 3 and becomes "1104 to 1107"; without 1107 the three stay
        // separate parts.
        if (end >= i + 3) {
            parts.push_back(std::to_string(numbers[i]) + " to " + std::to_string(numbers[end]));
            i = end + 1;
        } else {
            parts.push_back(std::to_string(numbers[i]));
            ++i;
        }
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " " + last + " " : ", ") + parts[i];
    return text;
}

}

const std::vector<AlarmQuery>& AlarmAnswers::queries()
{
    static const std::vector<AlarmQuery> all = [] {
        std::vector<AlarmQuery> distinct;
        for (const auto& scan : screen::kScanQueries) {
            AlarmQuery query { scan.screen, scan.mode };
            if (std::find(distinct.begin(), distinct.end(), query) == distinct.end())
                distinct.push_back(query);
        }
        auto rank = [](AlarmQuery query) {
            // Screen 0 goes last whatever its keys; the keys only separate the other screens.
            int group = query.screen == 0 ? 2 : use(query).keys.empty() ? 1 : 0;
            return std::tuple { group, query.screen, query.mode };
        };
        std::sort(
            distinct.begin(), distinct.end(), [&](AlarmQuery a, AlarmQuery b) { return rank(a) < rank(b); });
        return distinct;
    }();
    return all;
}

bool AlarmAnswers::isQuery(AlarmQuery query)
{
    return std::any_of(screen::kScanQueries.begin(), screen::kScanQueries.end(),
        [&](const screen::ScanQuery& scan) { return asks(scan, query); });
}

AlarmQueryUse AlarmAnswers::use(AlarmQuery query)
{
    AlarmQueryUse use;
    for (const auto& scan : screen::kScanQueries) {
        if (!asks(scan, query))
            continue;
        // Several entries can match one query. Key 0 adds nothing, and a repeated key is kept
        // once, in table order.
        if (scan.key != 0 && std::find(use.keys.begin(), use.keys.end(), scan.key) == use.keys.end())
            use.keys.push_back(scan.key);
        // One matching entry that counts is enough.
        use.sums = use.sums || screen::countsIntoSums(scan.step);
    }
    return use;
}

std::string AlarmAnswers::screensInWords()
{
    std::set<int32_t> screens;
    for (const auto& scan : screen::kScanQueries)
        screens.insert(scan.screen);
    return listed({ screens.begin(), screens.end() }, "and");
}

std::string AlarmAnswers::modesInWords(int32_t screen)
{
    std::set<int32_t> modes;
    for (const auto& scan : screen::kScanQueries) {
        if (scan.screen == screen)
            modes.insert(scan.mode);
    }
    return listed({ modes.begin(), modes.end() }, "or");
}

}

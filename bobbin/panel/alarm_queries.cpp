#include <bobbin/panel/alarm_queries.h>

#include <algorithm>

namespace panel {

const std::vector<AlarmQuery>& AlarmAnswers::queries()
{
    static const std::vector<AlarmQuery> all { { 1104, 0 }, { 1105, 0 }, { 1106, 0 }, { 1107, 0 },
        { 1108, 0 }, { 1109, 0 }, { 1102, 0 }, { 0, 0 }, { 0, 1 }, { 0, 2 } };
    return all;
}

bool AlarmAnswers::isQuery(AlarmQuery query)
{
    auto const& all = queries();
    return std::find(all.begin(), all.end(), query) != all.end();
}

}

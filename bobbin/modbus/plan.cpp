#include <bobbin/modbus/plan.h>

#include <algorithm>
#include <numeric>
#include <tuple>

namespace modbus {

std::string Request::where() const
{
    Field field { .unit = unit, .table = table, .address = address, .width = count };
    return field.where();
}

Plan planReads(std::span<const Field> fields)
{
    std::vector<std::size_t> order(fields.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&fields](std::size_t a, std::size_t b) {
        return std::tuple(fields[a].unit, fields[a].table, fields[a].address)
            < std::tuple(fields[b].unit, fields[b].table, fields[b].address);
    });
    Plan plan;
    plan.places.resize(fields.size());
    for (auto index : order) {
        auto const& field = fields[index];
        int limit = isBitTable(field.table) ? kMaxBitsRead : kMaxRegistersRead;
        if (!plan.requests.empty()) {
            auto& last = plan.requests.back();
            int end = last.address + last.count;
            bool joins = last.unit == field.unit && last.table == field.table && field.address <= end
                && std::max(end, field.end()) - last.address <= limit;
            if (joins) {
                last.count = std::max(end, field.end()) - last.address;
                plan.places[index] = { plan.requests.size() - 1, field.address - last.address };
                continue;
            }
        }
        plan.requests.push_back({ field.unit, field.table, field.address, field.width });
        plan.places[index] = { plan.requests.size() - 1, 0 };
    }
    return plan;
}

}

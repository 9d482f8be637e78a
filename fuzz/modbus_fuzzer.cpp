// The Modbus register map and the values' codec on any bytes: the input is a map, a NUL, and
// the words the server answers. Whatever the bytes, a map is refused with a MapError or
// taken whole; a taken map's reads keep within the protocol's bounds and cover every field;
// each field decodes its words to a value or a refusal, and a value it decodes encodes to
// the same words and back.

#include <bobbin/modbus/codec.h>
#include <bobbin/modbus/map.h>
#include <bobbin/modbus/plan.h>

#include <bobbin/panel/modbus_wiring.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

// The words of a field from the answer's bytes, two a word, taken round as they run out.
std::vector<uint16_t> wordsFor(const modbus::Field& field, std::string_view answer, std::size_t& at)
{
    std::vector<uint16_t> words;
    for (int i = 0; i < field.width; ++i) {
        uint16_t word = 0;
        if (answer.size() >= 2) {
            word = static_cast<uint16_t>(static_cast<unsigned char>(answer[at % answer.size()]) << 8
                | static_cast<unsigned char>(answer[(at + 1) % answer.size()]));
            at += 2;
        }
        // A bit is 0 or 1, as the client hands it over.
        words.push_back(modbus::isBitTable(field.table) ? static_cast<uint16_t>(word & 1) : word);
    }
    return words;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto split = input.find('\0');
    auto text = input.substr(0, split);
    auto answer = split == std::string_view::npos ? std::string_view {} : input.substr(split + 1);
    static const auto queries = panel::ModbusWiring::scanQueries();
    modbus::Map map;
    try {
        map = modbus::readMap(text, queries);
    } catch (const modbus::MapError&) {
        return 0;
    }
    std::vector<modbus::Field> fields;
    for (auto const& variable : map.variables)
        fields.push_back(variable.field);
    for (auto const& alarm : map.alarms) {
        fields.push_back(alarm.faults);
        fields.push_back(alarm.warnings);
    }
    for (auto const& write : map.writes)
        fields.push_back(write.field);
    auto plan = modbus::planReads(fields);
    check(plan.places.size() == fields.size());
    for (auto const& request : plan.requests)
        check(request.count >= 1
            && request.count
                <= (modbus::isBitTable(request.table) ? modbus::kMaxBitsRead : modbus::kMaxRegistersRead)
            && request.address + request.count <= 65536);
    std::size_t at = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto const& field = fields[i];
        auto const& request = plan.requests[plan.places[i].request];
        check(request.unit == field.unit && request.table == field.table
            && request.address + plan.places[i].offset == field.address
            && plan.places[i].offset + field.width <= request.count);
        auto words = wordsFor(field, answer, at);
        auto decoded = modbus::decode(field, words);
        auto const* value = std::get_if<host::Variant>(&decoded);
        if (!value)
            continue;
        auto encoded = modbus::encode(field, *value);
        auto const* again = std::get_if<std::vector<uint16_t>>(&encoded);
        check(again != nullptr);
        auto back = modbus::decode(field, *again);
        check(std::holds_alternative<host::Variant>(back) && std::get<host::Variant>(back) == *value);
    }
    return 0;
}

#pragma once

// The register map of a Modbus TCP line: which registers and bits of which unit hold the
// line's HMI variables, the answers of the scan's alarm queries and the header's state,
// and where the screen's writes and screen changes go. Read from a JSON file:
//
//   {
//     "unit": 1, "periodMs": 200, "timeoutMs": 500,
//     "variables": [ { "name": NAME, "table": T, "address": A, "type": TYPE, "unit"?: U,
//                      "wordOrder"?: "big" | "little", "registers"?: N } ],
//     "alarms":    [ { "screen": S, "mode": M, "table": T, "faults": A, "warnings": A,
//                      "type"?: TYPE, "wordOrder"?: ..., "unit"?: U } ],
//     "header":    { "present": { "table": T, "address": A, "unit"?: U },
//                    "highAlarm": { "table": T, "number": A, "machine": A, "unit"?: U } },
//     "writes":    [ { "name": NAME, "table": T, "address": A, "type": TYPE, ... } ],
//     "select":    { "table": T, "address": A, "unit"?: U }
//   }
//
// A map that cannot serve is refused whole, naming the entry and what was wrong.

#include <bobbin/wire/alarm_answer.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace modbus {

enum class Table { Coil, Discrete, Input, Holding };
enum class Type { Bool, Int16, UInt16, Int32, UInt32, Float32, String };
// Which register of a 32-bit value comes first: the high word (big) or the low one.
enum class WordOrder { Big, Little };

// The protocol's bounds of one read: registers, and coils or discrete inputs.
inline constexpr int kMaxRegistersRead = 125;
inline constexpr int kMaxBitsRead = 2000;
// The most registers one write carries.
inline constexpr int kMaxRegistersWritten = 123;

std::string_view nameOf(Table table);
std::string_view nameOf(Type type);
bool isBitTable(Table table);

// Where one value lies: on which unit, in which table, from which address, how wide.
struct Field {
    int unit { 1 };
    Table table { Table::Holding };
    uint16_t address { 0 };
    Type type { Type::Int16 };
    WordOrder wordOrder { WordOrder::Big };
    // Registers (or bits) the value takes: 1, 2 for 32-bit types, the count of a String.
    int width { 1 };

    int end() const { return address + width; }
    // "holding 30-31 of unit 1", as problems name a range.
    std::string where() const;
};

struct Variable {
    std::string name;
    Field field;
};

struct AlarmEntry {
    wire::AlarmQuery query;
    Field faults;
    Field warnings;
};

// The header: whether it is present, and its high alarm, which stands while its number is
// not 0.
struct HeaderMap {
    std::optional<Field> present;
    std::optional<Field> number;
    std::optional<Field> machine;
};

struct Map {
    int unit { 1 };
    std::chrono::milliseconds period { 200 };
    std::chrono::milliseconds timeout { 500 };
    std::vector<Variable> variables;
    std::vector<AlarmEntry> alarms;
    HeaderMap header;
    std::vector<Variable> writes;
    std::optional<Field> select;

    // The write of `name`, or null when the map has none.
    const Variable* writeOf(std::string_view name) const;
};

class MapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a map; `queries` are the alarm queries the scan asks, and the only ones an entry
// may answer. Throws MapError naming the entry ("alarms[2]") and what was wrong.
Map readMap(std::string_view json, const std::vector<wire::AlarmQuery>& queries);
Map loadMap(const std::filesystem::path& file, const std::vector<wire::AlarmQuery>& queries);

}

#include <bobbin/modbus/map.h>

#include <bobbin/wire/quoting.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>

namespace modbus {

namespace {

using nlohmann::json;

constexpr std::pair<std::string_view, Table> kTables[] = { { "coil", Table::Coil },
    { "discrete", Table::Discrete }, { "input", Table::Input }, { "holding", Table::Holding } };
constexpr std::pair<std::string_view, Type> kTypes[] = { { "Bool", Type::Bool }, { "Int16", Type::Int16 },
    { "UInt16", Type::UInt16 }, { "Int32", Type::Int32 }, { "UInt32", Type::UInt32 },
    { "Float32", Type::Float32 }, { "String", Type::String } };

bool isWide(Type type)
{
    return type == Type::Int32 || type == Type::UInt32 || type == Type::Float32;
}

// Reads one entry of the map; every problem names the entry.
class Entry {
public:
    Entry(const json& value, std::string name)
        : m_value(value)
        , m_name(std::move(name))
    {
        if (!m_value.is_object())
            fail("must be an object");
    }

    [[noreturn]] void fail(const std::string& what) const { throw MapError(m_name + ": " + what); }

    // Refuses a field this entry does not know, which is most often a typing error.
    void only(std::initializer_list<std::string_view> known) const
    {
        for (auto const& [key, unused] : m_value.items())
            if (std::find(known.begin(), known.end(), key) == known.end())
                fail("unknown field \"" + wire::excerpt(key) + "\"");
    }

    bool has(const char* key) const { return m_value.contains(key); }
    const json& at(const char* key) const
    {
        if (!has(key))
            fail(std::string("no \"") + key + "\"");
        return m_value.at(key);
    }

    int64_t integer(const char* key, int64_t low, int64_t high) const
    {
        auto const& value = at(key);
        if (!value.is_number_integer())
            fail(std::string("\"") + key + "\" must be a whole number");
        auto number = value.get<int64_t>();
        if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            number = INT64_MAX;
        if (number < low || number > high)
            fail(std::string("\"") + key + "\" is " + value.dump() + ", not " + std::to_string(low) + " to "
                + std::to_string(high));
        return number;
    }
    int64_t integer(const char* key, int64_t low, int64_t high, int64_t otherwise) const
    {
        return has(key) ? integer(key, low, high) : otherwise;
    }

    std::string text(const char* key) const
    {
        auto const& value = at(key);
        if (!value.is_string())
            fail(std::string("\"") + key + "\" must be a string");
        return value.get<std::string>();
    }

    template<typename Kind, std::size_t N>
    Kind word(const char* key, const std::pair<std::string_view, Kind> (&words)[N]) const
    {
        auto given = text(key);
        std::string known;
        for (auto const& [name, kind] : words) {
            if (name == given)
                return kind;
            known += (known.empty() ? "" : ", ") + std::string(name);
        }
        fail(std::string("\"") + key + "\" is \"" + wire::excerpt(given) + "\", not one of " + known);
    }

    Table table() const { return word("table", kTables); }

    // A field at `addressKey` of `table`, `type` unless the entry says its own.
    Field field(const char* addressKey, Table table, int unit, std::optional<Type> fixed = {}) const
    {
        Field field;
        field.unit = unit;
        field.table = table;
        field.address = static_cast<uint16_t>(integer(addressKey, 0, 65535));
        field.type = fixed ? *fixed : word("type", kTypes);
        if (isBitTable(table) && field.type != Type::Bool)
            fail(std::string(nameOf(field.type)) + " does not fit the " + std::string(nameOf(table))
                + " table, whose entries are single bits: give Bool, or a register table");
        if (has("wordOrder")) {
            if (!isWide(field.type))
                fail(std::string("\"wordOrder\" serves only the two-register types, not ")
                    + nameOf(field.type).data());
            constexpr std::pair<std::string_view, WordOrder> orders[]
                = { { "big", WordOrder::Big }, { "little", WordOrder::Little } };
            field.wordOrder = word("wordOrder", orders);
        }
        if (field.type == Type::String)
            field.width = static_cast<int>(integer("registers", 1, kMaxRegistersRead));
        else if (has("registers"))
            fail("\"registers\" serves only the String type");
        else
            field.width = isWide(field.type) ? 2 : 1;
        if (field.end() > 65536)
            fail(std::string("\"") + addressKey + "\" " + std::to_string(field.address) + " with "
                + std::string(nameOf(field.type)) + " takes " + std::to_string(field.width)
                + " registers up to " + std::to_string(field.end() - 1) + ", beyond 65,535");
        return field;
    }

    int unit(int otherwise) const { return static_cast<int>(integer("unit", 0, 255, otherwise)); }

    const std::string& name() const { return m_name; }

private:
    const json& m_value;
    std::string m_name;
};

const json& listAt(const json& map, const char* key)
{
    static const json empty = json::array();
    if (!map.contains(key))
        return empty;
    auto const& list = map.at(key);
    if (!list.is_array())
        throw MapError(std::string("\"") + key + "\" must be a list");
    return list;
}

std::string entryName(const char* list, std::size_t index, const json& value)
{
    std::string name = std::string(list) + "[" + std::to_string(index) + "]";
    if (value.is_object() && value.contains("name") && value.at("name").is_string())
        name += " (\"" + wire::excerpt(value.at("name").get<std::string>()) + "\")";
    return name;
}

bool overlap(const Field& a, const Field& b)
{
    return a.unit == b.unit && a.table == b.table && a.address < b.end() && b.address < a.end();
}

Variable readVariable(const Entry& entry, int unit, const char* tables)
{
    entry.only({ "name", "table", "address", "type", "wordOrder", "registers", "unit" });
    auto name = entry.text("name");
    if (name.empty())
        entry.fail("\"name\" is empty");
    auto table = entry.table();
    if (std::string_view(tables) == "writable" && (table == Table::Input || table == Table::Discrete))
        entry.fail("the " + std::string(nameOf(table)) + " table cannot be written: give holding or coil");
    return { name, entry.field("address", table, entry.unit(unit)) };
}

}

std::string_view nameOf(Table table)
{
    for (auto const& [name, kind] : kTables)
        if (kind == table)
            return name;
    return "?";
}

std::string_view nameOf(Type type)
{
    for (auto const& [name, kind] : kTypes)
        if (kind == type)
            return name;
    return "?";
}

bool isBitTable(Table table)
{
    return table == Table::Coil || table == Table::Discrete;
}

std::string Field::where() const
{
    std::string range = std::to_string(address);
    if (width > 1)
        range += "-" + std::to_string(end() - 1);
    return std::string(nameOf(table)) + " " + range + " of unit " + std::to_string(unit);
}

const Variable* Map::writeOf(std::string_view name) const
{
    for (auto const& write : writes)
        if (write.name == name)
            return &write;
    return nullptr;
}

Map readMap(std::string_view text, const std::vector<wire::AlarmQuery>& queries)
{
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& error) {
        // A syntax error, or a number beyond a double ("1e999").
        throw MapError(std::string("not JSON: ") + error.what());
    }
    Map map;
    Entry top(document, "the map");
    top.only({ "unit", "periodMs", "timeoutMs", "variables", "alarms", "header", "writes", "select" });
    map.unit = top.unit(1);
    map.period = std::chrono::milliseconds(top.integer("periodMs", 10, 3600000, 200));
    map.timeout = std::chrono::milliseconds(top.integer("timeoutMs", 10, 60000, 500));

    std::set<std::string> names;
    auto const& variables = listAt(document, "variables");
    for (std::size_t i = 0; i < variables.size(); ++i) {
        Entry entry(variables[i], entryName("variables", i, variables[i]));
        map.variables.push_back(readVariable(entry, map.unit, "any"));
        if (!names.insert(map.variables.back().name).second)
            entry.fail("the variable is mapped twice");
    }

    std::set<wire::AlarmQuery> answered;
    auto const& alarms = listAt(document, "alarms");
    for (std::size_t i = 0; i < alarms.size(); ++i) {
        Entry entry(alarms[i], entryName("alarms", i, alarms[i]));
        entry.only({ "screen", "mode", "table", "faults", "warnings", "type", "wordOrder", "unit" });
        AlarmEntry alarm;
        alarm.query = { static_cast<int32_t>(entry.integer("screen", INT32_MIN, INT32_MAX)),
            static_cast<int32_t>(entry.integer("mode", INT32_MIN, INT32_MAX)) };
        if (std::find(queries.begin(), queries.end(), alarm.query) == queries.end())
            entry.fail("the scan asks no query of screen " + std::to_string(alarm.query.screen) + " in mode "
                + std::to_string(alarm.query.mode));
        if (!answered.insert(alarm.query).second)
            entry.fail("the query of screen " + std::to_string(alarm.query.screen) + " in mode "
                + std::to_string(alarm.query.mode) + " is answered twice");
        auto table = entry.table();
        if (isBitTable(table))
            entry.fail("counts need a register table: give holding or input");
        std::optional<Type> type = entry.has("type") ? std::nullopt : std::optional(Type::Int16);
        int unit = entry.unit(map.unit);
        alarm.faults = entry.field("faults", table, unit, type);
        alarm.warnings = entry.field("warnings", table, unit, type);
        for (auto const& count : { alarm.faults, alarm.warnings })
            if (count.type == Type::Bool || count.type == Type::String || count.type == Type::Float32)
                entry.fail("counts are whole numbers: give Int16, UInt16, Int32 or UInt32");
        map.alarms.push_back(alarm);
    }

    if (document.contains("header")) {
        Entry header(document.at("header"), "header");
        header.only({ "present", "highAlarm" });
        if (header.has("present")) {
            Entry present(header.at("present"), "header.present");
            present.only({ "table", "address", "unit" });
            map.header.present
                = present.field("address", present.table(), present.unit(map.unit), Type::Bool);
        }
        if (header.has("highAlarm")) {
            Entry high(header.at("highAlarm"), "header.highAlarm");
            high.only({ "table", "number", "machine", "unit" });
            auto table = high.table();
            if (isBitTable(table))
                high.fail("the number and the machine need a register table: give holding or input");
            map.header.number = high.field("number", table, high.unit(map.unit), Type::Int16);
            map.header.machine = high.field("machine", table, high.unit(map.unit), Type::Int16);
        }
    }

    names.clear();
    std::vector<std::pair<std::string, Field>> written;
    auto claim = [&written](const Entry& entry, const Field& field) {
        for (auto const& [other, taken] : written)
            if (overlap(field, taken))
                entry.fail(field.where() + " overlaps " + other + " at " + taken.where());
        written.emplace_back(entry.name(), field);
    };
    auto const& writes = listAt(document, "writes");
    for (std::size_t i = 0; i < writes.size(); ++i) {
        Entry entry(writes[i], entryName("writes", i, writes[i]));
        map.writes.push_back(readVariable(entry, map.unit, "writable"));
        if (!names.insert(map.writes.back().name).second)
            entry.fail("the variable is written twice");
        claim(entry, map.writes.back().field);
    }
    if (document.contains("select")) {
        Entry select(document.at("select"), "select");
        select.only({ "table", "address", "type", "wordOrder", "unit" });
        auto table = select.table();
        if (table != Table::Holding)
            select.fail("the screen number is written to a holding register");
        std::optional<Type> type = select.has("type") ? std::nullopt : std::optional(Type::Int16);
        map.select = select.field("address", table, select.unit(map.unit), type);
        if (map.select->type == Type::Bool || map.select->type == Type::String
            || map.select->type == Type::Float32)
            select.fail("the screen number is a whole number: give Int16, UInt16, Int32 or UInt32");
        claim(select, *map.select);
    }
    return map;
}

Map loadMap(const std::filesystem::path& file, const std::vector<wire::AlarmQuery>& queries)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw MapError("cannot read the file");
    std::ostringstream text;
    text << in.rdbuf();
    return readMap(text.str(), queries);
}

}

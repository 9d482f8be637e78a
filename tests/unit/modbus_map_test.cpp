/*
 * Tests three stages of Modbus handling: reading a JSON map into fields, grouping fields into read
 * requests, and converting between register words and host::Variant values. modbus::Field links
 * the stages, since the map yields fields and both the planner and the codec take them. Most
 * checks are tables: a struct holds the input and expected result of one case, one test body runs
 * it, and a new case is a new row. Refusals arrive in two ways: a bad map throws MapError, while
 * the codec returns a string in place of its result.
 */
#include <bobbin/modbus/codec.h>
#include <bobbin/modbus/map.h>
#include <bobbin/modbus/plan.h>

#include <bobbin/panel/alarm_queries.h>

#include "case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the screen and mode of each panel query into the wire type that readMap takes. The map
// tests depend on this list: it must hold screen 1104 in mode 0 and screen 0 in mode 2, and must
// not hold screen 1110 in mode 0 or screen 1104 in mode 1, or the alarm cases change their
// outcome.
std::vector<wire::AlarmQuery> scanQueries()
{
    std::vector<wire::AlarmQuery> queries;
    for (auto const& query : panel::AlarmAnswers::queries())
        queries.push_back({ query.screen, query.mode });
    return queries;
}

// Lets a MapError pass through to the caller, which the refusal tests rely on.
modbus::Map read(const std::string& json)
{
    return modbus::readMap(json, scanQueries());
}

TEST(ModbusMap, ReadsEveryPartOfAMap)
{
    // The entries differ on purpose: the first variable leaves out "unit" and the second gives its
    // own, and the first alarm leaves out "type" while the second gives UInt32. One map thus
    // covers both the defaults and their overrides.
    auto map = read(R"({
        "unit": 3, "periodMs": 100, "timeoutMs": 250,
        "variables": [ { "name": "Ch1.M1_T_kurven<.mM1_kurv_stell_2>", "table": "holding", "address": 0, "type": "Int16" },
                       { "name": "Ch1.total", "table": "input", "address": 4, "type": "Float32", "wordOrder": "little", "unit": 9 } ],
        "alarms": [ { "screen": 1104, "mode": 0, "table": "holding", "faults": 10, "warnings": 11 },
                    { "screen": 0, "mode": 2, "table": "input", "faults": 12, "warnings": 14, "type": "UInt32" } ],
        "header": { "present": { "table": "coil", "address": 0 },
                    "highAlarm": { "table": "holding", "number": 20, "machine": 21 } },
        "writes": [ { "name": "Ch-1.intern<.hilfe_fehler>", "table": "holding", "address": 30, "type": "Int16" },
                    { "name": "Ch-1.intern<.bildname>", "table": "holding", "address": 32, "type": "String", "registers": 8 } ],
        "select": { "table": "holding", "address": 40 }
    })");
    EXPECT_EQ(map.unit, 3);
    EXPECT_EQ(map.period.count(), 100);
    EXPECT_EQ(map.timeout.count(), 250);
    // Fatal, because the next lines index the vector and an EXPECT would carry on past its end.
    ASSERT_EQ(map.variables.size(), 2u);
    // An entry without a unit takes that of the map, here 3; the next check shows that an entry's
    // own unit, 9, wins.
    EXPECT_EQ(map.variables[0].field.unit, 3);
    EXPECT_EQ(map.variables[1].field.unit, 9);
    EXPECT_EQ(map.variables[1].field.wordOrder, modbus::WordOrder::Little);
    // The width follows from the type: a Float32 fills two 16-bit registers, and the JSON gives no
    // count. Only the String entry states "registers".
    EXPECT_EQ(map.variables[1].field.width, 2);
    ASSERT_EQ(map.alarms.size(), 2u);
    // Int16 is the type of alarm counts when the entry names none.
    EXPECT_EQ(map.alarms[0].faults.type, modbus::Type::Int16);
    EXPECT_EQ(map.alarms[1].warnings.address, 14);
    // The type of an alarm entry applies to both counts. As UInt32, the faults fill 12-13 and the
    // warnings 14-15, which is why the entry places them two addresses apart.
    EXPECT_EQ(map.alarms[1].warnings.width, 2);
    // Each part of the header can be absent, so all three must be set before the lines below
    // dereference them.
    ASSERT_TRUE(map.header.present && map.header.number && map.header.machine);
    EXPECT_EQ(map.header.present->table, modbus::Table::Coil);
    EXPECT_EQ(map.header.machine->address, 21);
    ASSERT_NE(map.writeOf("Ch-1.intern<.bildname>"), nullptr);
    EXPECT_EQ(map.writeOf("Ch-1.intern<.bildname>")->field.width, 8);
    // The last address is address + width - 1, here 32 + 8 - 1 = 39. The refusal and plan tests
    // compare this same text form, so a change to it shows up in many rows.
    EXPECT_EQ(map.writeOf("Ch-1.intern<.bildname>")->field.where(), "holding 32-39 of unit 3");
    ASSERT_TRUE(map.select);
    EXPECT_EQ(map.select->address, 40);
}

// One map that must be refused. The problem is the complete message, not a fragment, so rewording
// an error in the reader means updating its row here.
struct BadMap {
    const char* name;
    const char* json;
    const char* problem;
};

class ModbusBadMap : public testing::TestWithParam<BadMap> { };

TEST_P(ModbusBadMap, IsRefusedNamingTheEntryAndTheFault)
{
    try {
        read(GetParam().json);
        // Reached only if readMap accepts the map. FAIL records the failure and returns, so the
        // catch below is not involved.
        FAIL() << "taken";
    } catch (const modbus::MapError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().problem);
    }
}

// Limits are tried one step outside: unit 256, address 65536, 126 registers. An address can also
// be valid while its value is not: an Int32 at 65535 needs 65535 and 65536. Overlaps are found
// across entries of different width and kind: an Int32 at 30 covers 30-31 and so meets a write at
// 31, and a String of 8 registers at 32 reaches 39, where the select register lies. These messages
// say unit 1 although the maps name no unit, so 1 is the default.
INSTANTIATE_TEST_SUITE_P(Maps, ModbusBadMap,
    testing::Values(BadMap { "UnknownField", R"({"unti": 1})", "the map: unknown field \"unti\"" },
        BadMap { "UnitBeyond", R"({"unit": 256})", "the map: \"unit\" is 256, not 0 to 255" },
        BadMap { "PeriodNotWhole", R"({"periodMs": 0.5})", "the map: \"periodMs\" must be a whole number" },
        BadMap { "VariablesNotList", R"({"variables": {}})", "\"variables\" must be a list" },
        BadMap { "AddressBeyond",
            R"({"variables": [ { "name": "A", "table": "holding", "address": 65536, "type": "Int16" } ]})",
            "variables[0] (\"A\"): \"address\" is 65536, not 0 to 65535" },
        BadMap { "WideValuePastTheEnd",
            R"({"variables": [ { "name": "A", "table": "holding", "address": 65535, "type": "Int32" } ]})",
            "variables[0] (\"A\"): \"address\" 65535 with Int32 takes 2 registers up to 65536, beyond "
            "65,535" },
        BadMap { "TypeNotForBits",
            R"({"variables": [ { "name": "A", "table": "coil", "address": 1, "type": "Int16" } ]})",
            "variables[0] (\"A\"): Int16 does not fit the coil table, whose entries are single bits: give "
            "Bool, or "
            "a register table" },
        BadMap { "UnknownType",
            R"({"variables": [ { "name": "A", "table": "holding", "address": 1, "type": "Int64" } ]})",
            "variables[0] (\"A\"): \"type\" is \"Int64\", not one of Bool, Int16, UInt16, Int32, UInt32, "
            "Float32, "
            "String" },
        BadMap { "UnknownTable",
            R"({"variables": [ { "name": "A", "table": "holdings", "address": 1, "type": "Int16" } ]})",
            "variables[0] (\"A\"): \"table\" is \"holdings\", not one of coil, discrete, input, holding" },
        BadMap { "WordOrderOfOneRegister",
            R"({"variables": [ { "name": "A", "table": "holding", "address": 1, "type": "Int16", "wordOrder": "big" } ]})",
            "variables[0] (\"A\"): \"wordOrder\" serves only the two-register types, not Int16" },
        BadMap { "StringWithoutRegisters",
            R"({"variables": [ { "name": "A", "table": "holding", "address": 1, "type": "String" } ]})",
            "variables[0] (\"A\"): no \"registers\"" },
        BadMap { "StringTooLong",
            R"({"variables": [ { "name": "A", "table": "holding", "address": 1, "type": "String", "registers": 126 } ]})",
            "variables[0] (\"A\"): \"registers\" is 126, not 1 to 125" },
        BadMap { "VariableTwice",
            R"({"variables": [ { "name": "A", "table": "holding", "address": 1, "type": "Int16" },
                               { "name": "A", "table": "holding", "address": 2, "type": "Int16" } ]})",
            "variables[1] (\"A\"): the variable is mapped twice" },
        BadMap { "ScreenNotAsked",
            R"({"alarms": [ { "screen": 1110, "mode": 0, "table": "holding", "faults": 1, "warnings": 2 } ]})",
            "alarms[0]: the scan asks no query of screen 1110 in mode 0" },
        BadMap { "ModeNotAsked",
            R"({"alarms": [ { "screen": 1104, "mode": 1, "table": "holding", "faults": 1, "warnings": 2 } ]})",
            "alarms[0]: the scan asks no query of screen 1104 in mode 1" },
        BadMap { "QueryTwice",
            R"({"alarms": [ { "screen": 1104, "mode": 0, "table": "holding", "faults": 1, "warnings": 2 },
                            { "screen": 1104, "mode": 0, "table": "holding", "faults": 3, "warnings": 4 } ]})",
            "alarms[1]: the query of screen 1104 in mode 0 is answered twice" },
        BadMap { "CountsInBits",
            R"({"alarms": [ { "screen": 1104, "mode": 0, "table": "discrete", "faults": 1, "warnings": 2 } ]})",
            "alarms[0]: counts need a register table: give holding or input" },
        BadMap { "CountsAsText",
            R"({"alarms": [ { "screen": 1104, "mode": 0, "table": "holding", "faults": 1, "warnings": 2, "type": "Float32" } ]})",
            "alarms[0]: counts are whole numbers: give Int16, UInt16, Int32 or UInt32" },
        BadMap { "HighAlarmInBits",
            R"({"header": { "highAlarm": { "table": "coil", "number": 1, "machine": 2 } }})",
            "header.highAlarm: the number and the machine need a register table: give holding or input" },
        BadMap { "WriteToInput",
            R"({"writes": [ { "name": "A", "table": "input", "address": 1, "type": "Int16" } ]})",
            "writes[0] (\"A\"): the input table cannot be written: give holding or coil" },
        BadMap { "OverlappingWrites",
            R"({"writes": [ { "name": "A", "table": "holding", "address": 30, "type": "Int32" },
                            { "name": "B", "table": "holding", "address": 31, "type": "Int16" } ]})",
            "writes[1] (\"B\"): holding 31 of unit 1 overlaps writes[0] (\"A\") at holding 30-31 of unit 1" },
        BadMap { "SelectOverWrite",
            R"({"writes": [ { "name": "A", "table": "holding", "address": 32, "type": "String", "registers": 8 } ],
                "select": { "table": "holding", "address": 39 }})",
            "select: holding 39 of unit 1 overlaps writes[0] (\"A\") at holding 32-39 of unit 1" },
        BadMap { "SelectToCoil", R"({"select": { "table": "coil", "address": 1 }})",
            "select: the screen number is written to a holding register" }),
    caseName);

TEST(ModbusMap, RefusesWhatIsNotJsonAndTellsUnitsApart)
{
    // The first text breaks off before its closing brace. The second is well formed, but its
    // number is far beyond the range of a double, and it must be reported in the same way.
    for (auto const* text : { "{\"unit\": 1,", "{\"unit\": 5e99999}" }) {
        try {
            read(text);
            // Not FAIL, which would return and leave the second text untried.
            ADD_FAILURE() << text << " taken";
        } catch (const modbus::MapError& error) {
            // Only the prefix is compared; the rest of the message may vary.
            EXPECT_TRUE(std::string(error.what()).starts_with("not JSON: ")) << error.what();
        }
    }
    // One unit apiece, so writes to the same address of two units are two registers.
    EXPECT_NO_THROW(read(R"({"writes": [ { "name": "A", "table": "holding", "address": 30, "type": "Int16" },
        { "name": "B", "table": "holding", "address": 30, "type": "Int16", "unit": 2 } ]})"));
}

// Fields are listed in the order handed to the planner, which need not be by address. Requests are
// the expected reads as where() writes them, in the order the plan must hold them.
struct PlanCase {
    const char* name;
    std::vector<modbus::Field> fields;
    std::vector<std::string> requests;
};

class ModbusPlan : public testing::TestWithParam<PlanCase> { };

TEST_P(ModbusPlan, ReadsTouchingFieldsTogetherWithinTheBound)
{
    auto const& fields = GetParam().fields;
    auto plan = modbus::planReads(fields);
    std::vector<std::string> requests;
    for (auto const& request : plan.requests)
        requests.push_back(request.where());
    // Vectors compare element by element, so the order of the requests counts as well as their
    // extent.
    EXPECT_EQ(requests, GetParam().requests);
    // Each field's words lie within its request.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The places run parallel to the fields given, not to any sorted order, and each names its
        // request by index. In the "Adjacent" row the first field has address 2, so its place is
        // offset 2 in the request that starts at 0.
        auto const& request = plan.requests[plan.places[i].request];
        EXPECT_EQ(request.address + plan.places[i].offset, fields[i].address);
        // The whole field must fit, not just its first word: for a width of 2 at offset 1, the
        // request needs a count of at least 3.
        EXPECT_LE(plan.places[i].offset + fields[i].width, request.count);
    }
}

// The type stays Int16 whatever the width or table, so the rows with wide fields hold only if the
// planner goes by width and not by type.
modbus::Field at(uint16_t address, int width = 1, modbus::Table table = modbus::Table::Holding, int unit = 1)
{
    return { .unit = unit,
        .table = table,
        .address = address,
        .type = modbus::Type::Int16,
        .wordOrder = {},
        .width = width };
}

// Makes count fields of width 1 at consecutive addresses, enough to pass the size limit of one
// request. The cast would wrap to 0 beyond 65535, so from + count must stay within 65536.
std::vector<modbus::Field> run(uint16_t from, int count, modbus::Table table)
{
    std::vector<modbus::Field> fields;
    for (int i = 0; i < count; ++i)
        fields.push_back(at(static_cast<uint16_t>(from + i), 1, table));
    return fields;
}

// A single Modbus read may ask for at most 125 registers or 2000 bits, so 126 registers and 2001
// coils each leave one over for a second request. In "WideFieldNotCut" register 124 would still
// fit the first request, but the field there also needs 125, so the field moves whole to the next
// one. A gap of one address is enough to split, so address 1 is not read in "GapSplits". In
// "TablesApart" the input request comes first although its field is given last.
INSTANTIATE_TEST_SUITE_P(Plans, ModbusPlan,
    testing::Values(PlanCase { "Adjacent", { at(2), at(0), at(1, 1) }, { "holding 0-2 of unit 1" } },
        PlanCase { "GapSplits", { at(0), at(2) }, { "holding 0 of unit 1", "holding 2 of unit 1" } },
        PlanCase { "Overlapping", { at(0, 2), at(1, 2) }, { "holding 0-2 of unit 1" } },
        PlanCase { "TablesApart", { at(0), at(1, 1, modbus::Table::Input) },
            { "input 1 of unit 1", "holding 0 of unit 1" } },
        PlanCase { "UnitsApart", { at(0), at(1, 1, modbus::Table::Holding, 2) },
            { "holding 0 of unit 1", "holding 1 of unit 2" } },
        PlanCase { "RegistersBound", run(0, 126, modbus::Table::Holding),
            { "holding 0-124 of unit 1", "holding 125 of unit 1" } },
        PlanCase { "BitsBound", run(0, 2001, modbus::Table::Coil),
            { "coil 0-1999 of unit 1", "coil 2000 of unit 1" } },
        PlanCase { "WideFieldNotCut", { at(0, 124), at(124, 2) },
            { "holding 0-123 of unit 1", "holding 124-125 of unit 1" } }),
    caseName);

// Words and value are two forms of the same datum, and the test converts in both directions, so a
// row must be exact each way, padding included.
struct CodecCase {
    const char* name;
    modbus::Type type;
    modbus::WordOrder order;
    int width;
    std::vector<uint16_t> words;
    host::Variant value;
};

class ModbusCodec : public testing::TestWithParam<CodecCase> { };

// The field is in the holding table even for Bool, so these rows cover a Bool kept in a whole
// register, not in a coil.
modbus::Field fieldOf(const CodecCase& row)
{
    return { .unit = 1,
        .table = modbus::Table::Holding,
        .address = 0,
        .type = row.type,
        .wordOrder = row.order,
        .width = row.width };
}

TEST_P(ModbusCodec, ReadsAndWritesTheSameWords)
{
    auto field = fieldOf(GetParam());
    auto decoded = modbus::decode(field, GetParam().words);
    // The message is built only when the assertion fails, and then the variant holds the error
    // string. Evaluated on success, this std::get would throw.
    ASSERT_TRUE(std::holds_alternative<host::Variant>(decoded)) << std::get<std::string>(decoded);
    EXPECT_EQ(std::get<host::Variant>(decoded), GetParam().value);
    // Encodes the value from the row rather than the one just decoded, so matching mistakes in
    // decode and encode cannot cancel out.
    auto encoded = modbus::encode(field, GetParam().value);
    ASSERT_TRUE(std::holds_alternative<std::vector<uint16_t>>(encoded)) << std::get<std::string>(encoded);
    EXPECT_EQ(std::get<std::vector<uint16_t>>(encoded), GetParam().words);
}

using modbus::Type;
using modbus::WordOrder;

// Word order swaps whole registers, never the bytes inside one: -123456 is 0xFFFE1DC0, sent as
// FFFE 1DC0 or, little, 1DC0 FFFE. Unsigned values come back in a wider type, as 65534 exceeds
// int16_t and 4294967295 exceeds int32_t, hence int32_t and double. Strings put the first byte in
// the high half of a register and fill the remainder with zeros, which reading drops: "1104" takes
// two of three registers. The last literal is split because the hex escape would otherwise take in
// the letter b.
INSTANTIATE_TEST_SUITE_P(Types, ModbusCodec,
    testing::Values(CodecCase { "BoolTrue", Type::Bool, WordOrder::Big, 1, { 1 }, host::Variant(true) },
        CodecCase {
            "Int16Negative", Type::Int16, WordOrder::Big, 1, { 0xFFFE }, host::Variant(int16_t { -2 }) },
        CodecCase {
            "UInt16High", Type::UInt16, WordOrder::Big, 1, { 0xFFFE }, host::Variant(int32_t { 65534 }) },
        CodecCase { "Int32Big", Type::Int32, WordOrder::Big, 2, { 0xFFFE, 0x1DC0 },
            host::Variant(int32_t { -123456 }) },
        CodecCase { "Int32Little", Type::Int32, WordOrder::Little, 2, { 0x1DC0, 0xFFFE },
            host::Variant(int32_t { -123456 }) },
        CodecCase {
            "UInt32Big", Type::UInt32, WordOrder::Big, 2, { 0xFFFF, 0xFFFF }, host::Variant(4294967295.0) },
        CodecCase {
            "UInt32Little", Type::UInt32, WordOrder::Little, 2, { 0x0002, 0x0001 }, host::Variant(65538.0) },
        CodecCase { "Float32Big", Type::Float32, WordOrder::Big, 2, { 0x3FC0, 0x0000 }, host::Variant(1.5f) },
        CodecCase { "Float32Little", Type::Float32, WordOrder::Little, 2, { 0x0000, 0xC2F7 },
            host::Variant(-123.5f) },
        CodecCase { "StringPadded", Type::String, WordOrder::Big, 3, { 0x3131, 0x3034, 0x0000 },
            host::Variant(std::string("1104")) },
        CodecCase { "StringOdd", Type::String, WordOrder::Big, 2, { 0xC3A4, 0x6200 },
            host::Variant(std::string("\xC3\xA4"
                                      "b")) }),
    caseName);

// Words and value are unrelated here: the words must fail to decode and the value must fail to
// encode, each with its own message. One row thus covers two separate refusals of the same type.
struct UnfitCase {
    const char* name;
    Type type;
    int width;
    std::vector<uint16_t> words;
    host::Variant value;
    const char* readProblem;
    const char* writeProblem;
};

class ModbusUnfit : public testing::TestWithParam<UnfitCase> { };

TEST_P(ModbusUnfit, IsRefusedWithItsReason)
{
    modbus::Field field { .unit = 1,
        .table = modbus::Table::Holding,
        .address = 0,
        .type = GetParam().type,
        .wordOrder = WordOrder::Big,
        .width = GetParam().width };
    auto decoded = modbus::decode(field, GetParam().words);
    // Success would put another type in the variant, and the std::get below would throw, so this
    // check has to stop the test.
    ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
    EXPECT_EQ(std::get<std::string>(decoded), GetParam().readProblem);
    auto encoded = modbus::encode(field, GetParam().value);
    ASSERT_TRUE(std::holds_alternative<std::string>(encoded));
    EXPECT_EQ(std::get<std::string>(encoded), GetParam().writeProblem);
}

// The word count is checked against the width in both directions, too few (0) and too many (2).
// 40000 is above the Int16 maximum of 32767. The words 7FC0 0000 form a Float32 NaN, and the byte
// FF cannot occur in UTF-8. A register holds two bytes, so the three bytes of "abc" are refused
// rather than cut short.
INSTANTIATE_TEST_SUITE_P(Values, ModbusUnfit,
    testing::Values(UnfitCase { "BoolTwo", Type::Bool, 1, { 2 }, host::Variant(std::string("maybe")),
                        "Bool is 0 or 1, not 2", "Type mismatch converting to Bool" },
        UnfitCase { "Int16TooLarge", Type::Int16, 1, {}, host::Variant(int32_t { 40000 }),
            "the answer holds 0 words, not 1", "Overflow converting to Int16" },
        UnfitCase { "UInt16Negative", Type::UInt16, 1, { 1, 2 }, host::Variant(int16_t { -1 }),
            "the answer holds 2 words, not 1", "-1 does not fit UInt16" },
        UnfitCase { "FloatNaN", Type::Float32, 2, { 0x7FC0, 0 }, host::Variant(std::string("x")),
            "Float32 is not a finite number", "Type mismatch converting to Float32" },
        UnfitCase { "StringNotUtf8", Type::String, 1, { 0xFF41 }, host::Variant(std::string("abc")),
            "String is not UTF-8", "a text of 3 bytes does not fit 1 registers" }),
    caseName);

}

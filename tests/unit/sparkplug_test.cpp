// Sparkplug B without a broker: the payload read and written, each datatype against the
// values it takes and the HMI variable type it gives, the metric names, and the host's
// reading of a node's births, data and deaths with its seq, aliases and datatypes.

#include "case_name.h"

#include <bobbin/live/sparkplug_host.h>
#include <bobbin/live/sparkplug_metrics.h>
#include <bobbin/live/sparkplug_payload.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace live::sparkplug;
using live::LineState;

// ---- the payload ----

TEST(SparkplugPayload, WhatIsWrittenReadsBackTheSame)
{
    // The comparison takes in the whole payload, so a field lost by either encode or decode shows
    // up here.
    Payload payload;
    payload.timestamp = 1766563200000;
    payload.seq = 7;
    // The values are picked to strain the encoding: a negative number, one that needs more than 32
    // bits (1 << 40), and a metric with no value at all, held as monostate.
    payload.metrics = {
        metric("var/Ch-1.intern<.bildname>", DataType::String, std::string("Bobbin"), 1766563200001),
        metric("alarm/1104/0/faults", DataType::Int32, int64_t { -2 }, std::nullopt),
        metric("header/present", DataType::Boolean, true, std::nullopt),
        metric("curve", DataType::Double, 2.5, std::nullopt),
        metric("bdSeq", DataType::UInt64, uint64_t { 1ULL << 40 }, std::nullopt),
        metric("gone", DataType::Int16, std::monostate {}, std::nullopt),
    };
    // An alias and the historical flag are not among the arguments of metric(), so they are set
    // afterwards.
    payload.metrics[1].alias = 3;
    payload.metrics[2].isHistorical = true;
    auto decoded = decode(encode(payload));
    ASSERT_TRUE(decoded.payload) << decoded.refusal;
    EXPECT_EQ(*decoded.payload, payload);
}

// Each row pairs bytes with a part of the refusal expected for them. Checking the text and not
// just the failure makes sure that the intended rule refused the bytes, and not an earlier one.
TEST(SparkplugPayload, WhatNoPeerSendsIsRefusedWithItsReason)
{
    Payload many;
    // One metric over the limit. They are empty, so the payload stays far below the size limit and
    // it is the count that is refused.
    many.metrics.resize(kMaxMetrics + 1);
    Payload badName;
    // 0xC3 opens a two-byte UTF-8 sequence, and the name ends before the second byte. 0xFF, used
    // for the text value below, occurs nowhere in UTF-8.
    badName.metrics = { metric("var/\xC3", DataType::Boolean, true, std::nullopt) };
    Payload badText;
    badText.metrics = { metric("var/x", DataType::String, std::string("\xFF"), std::nullopt) };
    struct Case {
        std::string bytes;
        const char* reason;
    };
    // The first two rows are plain text such as other publishers might send on a topic; neither
    // parses as a protobuf message.
    const Case cases[] = {
        { R"({"faults": 1, "warnings": 0})", "not a Sparkplug B payload" },
        { "online", "not a Sparkplug B payload" },
        // Field 1, the timestamp, as a length-delimited field.
        { std::string("\x0A\x01x", 3), "field 1 is of the wrong type" },
        { std::string(live::sparkplug::kMaxPayload + 1, '\0'), "larger than 2048 KB" },
        { encode(many), "10001 metrics, more than 10000" },
        { encode(badName), "a metric name that is not UTF-8" },
        { encode(badText), "a text value that is not UTF-8" },
    };
    for (auto const& c : cases) {
        auto decoded = decode(c.bytes);
        EXPECT_FALSE(decoded.payload) << c.reason;
        EXPECT_NE(decoded.refusal.find(c.reason), std::string::npos) << decoded.refusal;
    }
}

// In protobuf a message with no fields set is zero bytes long, so an empty string is a valid
// payload and must not be refused.
TEST(SparkplugPayload, AnEmptyPayloadIsOneWithoutMetrics)
{
    auto decoded = decode("");
    ASSERT_TRUE(decoded.payload);
    EXPECT_TRUE(decoded.payload->metrics.empty());
}

// ---- values against datatypes ----

struct Typed {
    // The datatype says how a value is to be read, and the field is the form in which it arrived.
    // The two can disagree, which is what many of the rows are about.
    DataType type;
    Field field;
    // The value read, or a part of the refusal.
    std::variant<Value, const char*> expected;
};

// GoogleTest finds this by its name and argument types when it prints a parameter; without it a
// failing row would show up as raw bytes. The field is given as its index in the variant.
void PrintTo(const Typed& c, std::ostream* out)
{
    *out << dataTypeName(c.type) << " field " << c.field.index();
}

class SparkplugValue : public ::testing::TestWithParam<Typed> { };

TEST_P(SparkplugValue, ReadsAsItsDatatypeSays)
{
    auto const& c = GetParam();
    Metric given;
    given.field = c.field;
    // The answer is either a value or, as a string, the reason for refusing it. The row's own
    // expectation picks the branch, so a value where a refusal is due fails, and the other way
    // round.
    auto read = valueOf(c.type, given);
    if (auto const* value = std::get_if<Value>(&c.expected)) {
        ASSERT_TRUE(std::holds_alternative<Value>(read)) << std::get<std::string>(read);
        EXPECT_EQ(std::get<Value>(read), *value);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(read));
        EXPECT_NE(std::get<std::string>(read).find(std::get<const char*>(c.expected)), std::string::npos)
            << std::get<std::string>(read);
    }
}

// A narrow signed type is accepted in two forms: 0xFFFFFFFF and 0xFF both read as -1 for Int8, and
// 0xFFFF8000 and 0x8000 both as -32768 for Int16. 300 and 70000 fit neither form and are refused,
// not cut down. The width of the field matters less than the value: an Int32 may come in a
// LongField, as 5 does. Kinds are not converted, though: a double is no Float, and an integer 1 is
// no Boolean.
INSTANTIATE_TEST_SUITE_P(Datatypes, SparkplugValue,
    ::testing::Values(
        // Signed values come as 32-bit two's complement, or from some peers as the narrow form.
        Typed { DataType::Int8, IntField { 0xFFFFFFFF }, Value { int64_t { -1 } } },
        Typed { DataType::Int8, IntField { 0xFF }, Value { int64_t { -1 } } },
        Typed { DataType::Int8, IntField { 127 }, Value { int64_t { 127 } } },
        Typed { DataType::Int8, IntField { 300 }, "300 does not fit Int8" },
        Typed { DataType::Int16, IntField { 0xFFFF8000 }, Value { int64_t { -32768 } } },
        Typed { DataType::Int16, IntField { 0x8000 }, Value { int64_t { -32768 } } },
        Typed { DataType::Int16, IntField { 70000 }, "70000 does not fit Int16" },
        Typed { DataType::Int32, IntField { 0x80000000 }, Value { int64_t { -2147483648LL } } },
        Typed { DataType::Int32, LongField { 5 }, Value { int64_t { 5 } } },
        Typed { DataType::Int32, std::string("5"), "without a whole number" },
        Typed { DataType::UInt8, IntField { 255 }, Value { uint64_t { 255 } } },
        Typed { DataType::UInt8, IntField { 256 }, "256 does not fit UInt8" },
        Typed { DataType::UInt16, IntField { 65535 }, Value { uint64_t { 65535 } } },
        Typed { DataType::UInt64, LongField { ~0ULL }, Value { ~uint64_t { 0 } } },
        Typed { DataType::Float, 1.5f, Value { 1.5f } }, Typed { DataType::Float, 1.5, "without a float" },
        Typed { DataType::Double, 1.5, Value { 1.5 } }, Typed { DataType::Boolean, true, Value { true } },
        Typed { DataType::Boolean, IntField { 1 }, "without a Boolean" },
        Typed { DataType::String, std::string("M1"), Value { std::string("M1") } },
        Typed { DataType::Text, std::string("M1"), Value { std::string("M1") } },
        Typed { DataType::DataSet, OtherField {}, "DataSet is not a datatype the panel takes" },
        Typed { DataType::Int32, std::monostate {}, "without a value" },
        Typed { static_cast<DataType>(99), IntField { 1 }, "datatype 99 is not" }),
    printedName);

// The null flag wins over the field: the 3 left in it would be a valid Int32, yet the value read
// is the empty one.
TEST(SparkplugValue, NullIsNothingWhateverTheField)
{
    Metric given;
    given.isNull = true;
    given.field = IntField { 3 };
    EXPECT_EQ(std::get<Value>(valueOf(DataType::Int32, given)), Value {});
}

// ---- HMI variables ----

struct Mapped {
    DataType type;
    Value value;
    // The variable's type name, or a part of the refusal.
    const char* expected;
    // Most rows expect the type to be used as sent; the narrow integers name AsVariable instead.
    wire::Typing typing { wire::Typing::AsSent };
};

void PrintTo(const Mapped& c, std::ostream* out)
{
    *out << dataTypeName(c.type);
}

class SparkplugVariable : public ::testing::TestWithParam<Mapped> { };

TEST_P(SparkplugVariable, TakesTheRuntimesTypeOfItsDatatype)
{
    auto const& c = GetParam();
    // Gives either the change to a variable or the reason for refusing it. Here the result picks
    // the branch: `expected` must equal the type name of a change, or occur in the text of a
    // refusal.
    auto change = variableValue("v", c.type, c.value);
    if (auto const* set = std::get_if<live::SetVariable>(&change)) {
        EXPECT_STREQ(set->value.typeName(), c.expected);
        EXPECT_EQ(set->typing, c.typing);
    } else {
        EXPECT_NE(std::get<std::string>(change).find(c.expected), std::string::npos)
            << std::get<std::string>(change);
    }
}

using Typing = wire::Typing;
// Int8, Int16 and UInt8 all fit a 16-bit Integer and leave the final type to the variable. UInt16
// needs a Long, since 65535 is beyond the Integer's 32767. Int64, UInt32 and DateTime are refused
// for the datatype itself: the value 1 would fit easily. Null is passed on as a variant of its own
// type.
INSTANTIATE_TEST_SUITE_P(Datatypes, SparkplugVariable,
    ::testing::Values(Mapped { DataType::Boolean, true, "Boolean" },
        Mapped { DataType::Int8, int64_t { -1 }, "Integer", Typing::AsVariable },
        Mapped { DataType::Int16, int64_t { -300 }, "Integer", Typing::AsVariable },
        Mapped { DataType::UInt8, uint64_t { 200 }, "Integer", Typing::AsVariable },
        Mapped { DataType::Int32, int64_t { 100000 }, "Long" },
        Mapped { DataType::UInt16, uint64_t { 65535 }, "Long" }, Mapped { DataType::Float, 1.5f, "Single" },
        Mapped { DataType::Double, 1.5, "Double" }, Mapped { DataType::String, std::string("x"), "String" },
        Mapped { DataType::Text, std::string("x"), "String" },
        Mapped { DataType::Int32, std::monostate {}, "Null" },
        Mapped { DataType::Int64, int64_t { 1 }, "Int64 is not a datatype an HMI variable takes" },
        Mapped { DataType::UInt32, uint64_t { 1 }, "UInt32 is not" },
        Mapped { DataType::DateTime, uint64_t { 1 }, "DateTime is not" }),
    printedName);

// Sends each value the whole way: variant to metric, metric to bytes, and back through decode,
// valueOf and variableValue. The calls to std::get throw if a step refuses, which fails the test
// as well.
TEST(SparkplugVariable, EveryVariantGoesOutAndComesBackAsItself)
{
    // One value for each type a metric is made from here; 70000 is too large for an Integer, so it
    // has to stay a Long.
    const host::Variant values[]
        = { true, uint8_t { 200 }, int16_t { -5 }, int32_t { 70000 }, 1.5f, 2.5, std::string("Bobbin") };
    for (auto const& value : values) {
        auto [type, held] = metricValue(value);
        Payload payload;
        payload.metrics = { metric("var/v", type, held, std::nullopt) };
        auto decoded = decode(encode(payload));
        ASSERT_TRUE(decoded.payload);
        auto read = std::get<Value>(valueOf(type, decoded.payload->metrics[0]));
        auto change = std::get<live::SetVariable>(variableValue("v", type, read));
        // A Byte comes back as Integer, to be a Byte again where the variable holds one.
        if (std::holds_alternative<uint8_t>(value.storage()))
            EXPECT_EQ(change.value, host::Variant(int16_t { 200 }));
        else
            EXPECT_EQ(change.value, value) << value.typeName();
    }
}

// ---- names ----

TEST(SparkplugNames, EachNameMeansOneThingOrIsRefused)
{
    // An alarm name is accepted only for a pair in this list, so meaningOf needs the list to tell
    // a known alarm from a bad one.
    const std::vector<live::AlarmPair> pairs { { 1104, 0 }, { 0, 2 } };
    // All that follows "var/" is the variable's name, with its dots and angle brackets left as
    // they are.
    EXPECT_EQ(std::get<VariableMetric>(meaningOf("var/Ch-1.intern<.bildname>", pairs)).name,
        "Ch-1.intern<.bildname>");
    auto alarm = std::get<AlarmMetric>(meaningOf("alarm/0/2/warnings", pairs));
    EXPECT_EQ(alarm.pair, (live::AlarmPair { 0, 2 }));
    EXPECT_FALSE(alarm.faults);
    EXPECT_EQ(
        std::get<HeaderMetric>(meaningOf("header/highAlarm/machine", pairs)), HeaderMetric::HighAlarmMachine);
    EXPECT_EQ(std::get<AlarmInfoMetric>(meaningOf("alarminfo/symbol", pairs)), AlarmInfoMetric::Symbol);
    // Names outside the known groups are set apart from bad ones. "var/" with nothing behind it
    // counts among them, as it names no variable.
    for (auto const* other : { "bdSeq", "Node Control/Rebirth", "var/", "Properties/x" })
        EXPECT_TRUE(std::holds_alternative<OtherMetric>(meaningOf(other, pairs))) << other;
    // Numbers must be in their plain form: "01104" and "-0" would otherwise be second spellings of
    // 1104 and 0. The other names have an unknown ending, a level too few, a pair that is not in
    // the list, and a level too many.
    for (auto const* bad : { "alarm/01104/0/faults", "alarm/1104/-0/faults", "alarm/1104/0/x", "alarm/1104/0",
             "alarm/1105/0/faults", "alarm/1104/0/faults/x" })
        EXPECT_TRUE(std::holds_alternative<BadMetric>(meaningOf(bad, pairs))) << bad;
}

// Two levels name a group and an edge node, and a third names a device below that node. Without
// the third the target is the node itself.
TEST(SparkplugNames, ATargetIsTwoOrThreePlainLevels)
{
    std::string problem;
    auto node = Target::parse("Plant/Line1", problem);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->edgeNode, "Line1");
    EXPECT_FALSE(node->device);
    auto device = Target::parse("Plant/Line1/Bobbin", problem);
    ASSERT_TRUE(device && device->device);
    EXPECT_EQ(*device->device, "Bobbin");
    // "+" and "#" are wildcards in MQTT topic filters, so a target containing one would subscribe
    // to more than a single node. Empty levels and a fourth level are refused too.
    for (auto const* bad : { "Plant", "Plant/", "/Line1", "Plant/Line1/Bobbin/x", "Plant/+", "Plant/#/x" })
        EXPECT_FALSE(Target::parse(bad, problem)) << bad;
}

// ---- the host ----

const std::vector<live::AlarmPair> kPairs { { 1104, 0 }, { 1105, 0 } };
// The variable that the birth below announces under alias 1.
constexpr const char* kCurve = "Ch1.M1_T_kurven<.mM1_kurv_stell_2>";

// The default timestamp of 1000 is the one the tests find again as the time of the birth. Two
// births made this way carry the same timestamp, which one test relies on.
std::string bytesOf(uint64_t seq, std::vector<Metric> metrics, std::optional<uint64_t> timestamp = 1000)
{
    Payload payload;
    payload.timestamp = timestamp;
    payload.seq = seq;
    payload.metrics = std::move(metrics);
    return encode(payload);
}

// Takes the metric by value and returns the changed copy, so it can wrap metric() inside a list.
Metric aliased(Metric given, uint64_t alias)
{
    given.alias = alias;
    return given;
}

// By alias alone, as data messages send it.
Metric byAlias(uint64_t alias, DataType type, const Value& value)
{
    auto given = metric("", type, value, std::nullopt);
    // Without a name and a datatype the host has to look both up by the alias, which works only
    // after a birth has announced them.
    given.datatype.reset();
    given.alias = alias;
    return given;
}

// The tests address these metrics by number, so the aliases must stay as they are: 1 is the curve
// variable, 2 and 3 the faults and warnings of 1104, 5 to 7 the header, 8 and 9 the alarm info.
// The names, datatypes and values given here are what later data messages are measured against.
std::vector<Metric> birthMetrics(uint64_t bdSeq)
{
    return {
        metric("bdSeq", DataType::Int64, int64_t(bdSeq), std::nullopt),
        metric("Node Control/Rebirth", DataType::Boolean, false, std::nullopt),
        aliased(metric(std::string("var/") + kCurve, DataType::Int16, int64_t { 321 }, std::nullopt), 1),
        aliased(metric("alarm/1104/0/faults", DataType::Int32, int64_t { 1 }, std::nullopt), 2),
        aliased(metric("alarm/1104/0/warnings", DataType::Int32, int64_t { 0 }, std::nullopt), 3),
        // Only one count of 1105: its query stays unanswered by the birth.
        aliased(metric("alarm/1105/0/faults", DataType::Int32, int64_t { 0 }, std::nullopt), 4),
        aliased(metric("header/present", DataType::Boolean, false, std::nullopt), 5),
        aliased(metric("header/highAlarm/number", DataType::Int16, int64_t { 17 }, std::nullopt), 6),
        aliased(metric("header/highAlarm/machine", DataType::Int16, int64_t { 1 }, std::nullopt), 7),
        aliased(metric("alarminfo/endtest", DataType::Boolean, false, std::nullopt), 8),
        aliased(metric("alarminfo/symbol", DataType::String, std::string(""), std::nullopt), 9),
    };
}

// Picks the updates of one kind out of a mixed list and keeps their order, so a test can check one
// kind without knowing where the others stand.
template<typename Kind> std::vector<Kind> updatesOf(const Heard& heard)
{
    std::vector<Kind> found;
    for (auto const& update : heard.updates)
        if (auto const* kind = std::get_if<Kind>(&update))
            found.push_back(*kind);
    return found;
}

// Every test gets a fresh host that has heard nothing, so a test that needs a live node calls
// born() first.
struct SparkplugHost : ::testing::Test {
    Host host { Target { "Plant", "Line1", std::nullopt }, "panel-1", kPairs };

    // A birth has seq 0, so the first data message after it must carry 1. Calling this again
    // starts a new life of the same node.
    Heard born(uint64_t bdSeq = 4)
    {
        return host.read("spBv1.0/Plant/NBIRTH/Line1", bytesOf(0, birthMetrics(bdSeq)));
    }
    // The caller supplies seq by hand, because a wrong one is itself a case to try.
    Heard data(uint64_t seq, std::vector<Metric> metrics)
    {
        return host.read("spBv1.0/Plant/NDATA/Line1", bytesOf(seq, std::move(metrics)));
    }
};

TEST_F(SparkplugHost, SubscribesToTheNodeAndItsDevicesAndSaysItsState)
{
    // The device topics are subscribed to even though the target has no device: seq runs on
    // through the devices' messages, and a host that did not hear them would see gaps.
    EXPECT_EQ(host.subscriptions(),
        (std::vector<std::string> { "spBv1.0/Plant/NBIRTH/Line1", "spBv1.0/Plant/NDATA/Line1",
            "spBv1.0/Plant/NDEATH/Line1", "spBv1.0/Plant/DBIRTH/Line1/+", "spBv1.0/Plant/DDATA/Line1/+",
            "spBv1.0/Plant/DDEATH/Line1/+" }));
    EXPECT_EQ(host.stateTopic(), "spBv1.0/STATE/panel-1");
    EXPECT_EQ(Host::statePayload(true, 12), R"({"online": true, "timestamp": 12})");
    EXPECT_EQ(host.commandTopic(), "spBv1.0/Plant/NCMD/Line1");
    // The command is an ordinary payload whose Boolean metric is true, so it is read back with the
    // same functions as any other.
    auto rebirth = decode(Host::rebirthPayload(5));
    ASSERT_TRUE(rebirth.payload);
    EXPECT_EQ(rebirth.payload->metrics[0].name, "Node Control/Rebirth");
    EXPECT_EQ(std::get<Value>(valueOf(DataType::Boolean, rebirth.payload->metrics[0])), Value { true });
}

// Before a birth the alias 1 means nothing, so the message yields no update, only a refusal and
// the wish for a rebirth.
TEST_F(SparkplugHost, DataBeforeABirthIsRefusedAndAsksForOne)
{
    auto heard = data(1, { byAlias(1, DataType::Int16, int64_t { 5 }) });
    EXPECT_TRUE(heard.updates.empty());
    ASSERT_EQ(heard.refusals.size(), 1u);
    EXPECT_TRUE(heard.askRebirth);
    EXPECT_FALSE(host.status().born);
}

TEST_F(SparkplugHost, ABirthSaysEverythingItGives)
{
    auto heard = born();
    EXPECT_TRUE(heard.refusals.empty());
    ASSERT_FALSE(heard.updates.empty());
    // The line's state comes first, ahead of the values that belong to the new life, and carries
    // the payload's timestamp as the time of birth.
    auto const& online = std::get<LineState>(heard.updates.front());
    EXPECT_EQ(online.state, LineState::State::Online);
    EXPECT_EQ(online.birth, 1000);
    auto variables = updatesOf<live::SetVariable>(heard);
    ASSERT_EQ(variables.size(), 1u);
    EXPECT_EQ(variables[0].value, host::Variant(int16_t { 321 }));
    auto alarms = updatesOf<live::SetAlarm>(heard);
    // Two pairs were announced but one alarm comes out: an answer needs both counts, and 1105 has
    // given only its faults.
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].pair, (live::AlarmPair { 1104, 0 }));
    EXPECT_EQ(alarms[0].answer.faults, 1);
    auto header = updatesOf<live::HeaderState>(heard);
    // The separate header metrics are gathered into one state. No metric says outright that there
    // is a high alarm; it shows here with number 17 and machine 1 given.
    ASSERT_EQ(header.size(), 1u);
    EXPECT_FALSE(header[0].present);
    EXPECT_TRUE(header[0].highAlarm);
    EXPECT_EQ(header[0].number, 17);
    // A birth raises no events of its own: the header's state brings the screen to it.
    EXPECT_TRUE(updatesOf<live::HeaderEvent>(heard).empty());
    EXPECT_TRUE(updatesOf<live::AlarmInfoEvent>(heard).empty());
    auto status = host.status();
    EXPECT_TRUE(status.born);
    EXPECT_EQ(status.bdSeq, 4u);
    EXPECT_EQ(status.seq, 0u);
}

TEST_F(SparkplugHost, DataByAliasOrNameChangesWhatItNames)
{
    born();
    // Changes six of the announced metrics in one message, by alias alone. Unlike in a birth, a
    // changed header or alarm info value now raises an event.
    auto heard = data(1,
        { byAlias(1, DataType::Int16, int64_t { 99 }), byAlias(3, DataType::Int32, int64_t { 2 }),
            byAlias(5, DataType::Boolean, true), byAlias(6, DataType::Int16, int64_t { 18 }),
            byAlias(8, DataType::Boolean, true), byAlias(9, DataType::String, std::string("M1_H.bmp")) });
    EXPECT_TRUE(heard.refusals.empty());
    EXPECT_EQ(updatesOf<live::SetVariable>(heard).at(0).value, host::Variant(int16_t { 99 }));
    auto alarm = updatesOf<live::SetAlarm>(heard).at(0);
    // Only the warnings were sent. The 1 for the faults is still the birth's, so the host keeps
    // both counts and answers with the pair.
    EXPECT_EQ(alarm.answer, (wire::AlarmAnswer { wire::AlarmAnswer::Kind::Answered, 1, 2 }));
    auto events = updatesOf<live::HeaderEvent>(heard);
    // Events come in the order of the metrics in the message: alias 5 before alias 6.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, live::HeaderEvent::Kind::Present);
    EXPECT_EQ(events[1].kind, live::HeaderEvent::Kind::HighAlarm);
    EXPECT_EQ(events[1].number, 18);
    // The machine was not in the message either; the event fills it in from the birth.
    EXPECT_EQ(events[1].machine, 1);
    auto info = updatesOf<live::AlarmInfoEvent>(heard);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].kind, live::AlarmInfoEvent::Kind::EndTest);
    EXPECT_EQ(info[1].name, "M1_H.bmp");

    // By name, and null: the query is answered as not answered.
    auto byName
        = data(2, { metric("alarm/1104/0/faults", DataType::Int32, std::monostate {}, std::nullopt) });
    // One null count is enough to make the whole answer unanswered, although the warnings are
    // still known.
    EXPECT_EQ(updatesOf<live::SetAlarm>(byName).at(0).answer.kind, wire::AlarmAnswer::Kind::Unanswered);
    // The same header value again is no change.
    EXPECT_TRUE(updatesOf<live::HeaderEvent>(data(3, { byAlias(5, DataType::Boolean, true) })).empty());
}

// After any of these the host can no longer trust its picture of the node. It reports the line as
// unknown, applies nothing from the message and asks for a rebirth.
TEST_F(SparkplugHost, WhatShowsSomethingWasMissedTakesTheNodeOutUntilItsRebirth)
{
    struct Case {
        const char* what;
        uint64_t seq;
        Metric metric;
    };
    // Every case follows a birth with seq 0, so 1 would be the right number and 2 means one
    // message was missed. Alias 42 and the name "var/unknown" were not in the birth, and alias 1
    // was announced as Int16 but arrives as Int32.
    const Case cases[] = {
        { "a gap", 2, byAlias(1, DataType::Int16, int64_t { 5 }) },
        { "an unknown alias", 1, byAlias(42, DataType::Int16, int64_t { 5 }) },
        { "an unknown name", 1, metric("var/unknown", DataType::Int16, int64_t { 5 }, std::nullopt) },
        { "another datatype", 1, aliased(metric("", DataType::Int32, int64_t { 5 }, std::nullopt), 1) },
    };
    for (auto const& c : cases) {
        // The case before has taken the node out, so each one starts from a new birth.
        born();
        auto heard = data(c.seq, { c.metric });
        EXPECT_TRUE(heard.askRebirth) << c.what;
        EXPECT_EQ(heard.refusals.size(), 1u) << c.what;
        // The single update is the line's state; the value 5 must not come through beside it.
        ASSERT_EQ(heard.updates.size(), 1u) << c.what;
        EXPECT_EQ(std::get<LineState>(heard.updates[0]).state, LineState::State::Unknown) << c.what;
        EXPECT_FALSE(host.status().born) << c.what;
        // What follows counts only after the rebirth.
        EXPECT_TRUE(data(c.seq + 1, { byAlias(1, DataType::Int16, int64_t { 5 }) }).askRebirth) << c.what;
    }
    // The second birth arrives while the node is still live. The line goes through Unknown before
    // it is Online again, which marks the end of the old life even though nothing else differs.
    born();
    auto reborn = born();
    EXPECT_EQ(std::get<LineState>(reborn.updates[0]).state, LineState::State::Unknown)
        << "a birth with the last one's timestamp is still a new life";
    EXPECT_EQ(std::get<LineState>(reborn.updates[1]).state, LineState::State::Online);
}

// seq is a single byte's range: 255 is followed by 0, not by 256.
TEST_F(SparkplugHost, SeqWrapsAfter255)
{
    born();
    // Runs one step past the wrap: the last two messages carry 255 and 0, and neither may be taken
    // for a gap.
    for (uint64_t seq = 1; seq <= 256; ++seq)
        ASSERT_TRUE(data(seq % 256, { byAlias(1, DataType::Int16, int64_t { 5 }) }).refusals.empty()) << seq;
}

// A value that does not fit its announced datatype is a fault of that one metric and no sign of a
// missed message, so the node stays born and no rebirth is asked for.
TEST_F(SparkplugHost, AValueThatCannotServeIsRefusedAndTheRestApplies)
{
    born();
    // The refused metric stands first, so the second one shows that reading goes on after a
    // refusal.
    auto heard = data(
        1, { byAlias(1, DataType::Int16, std::string("x")), byAlias(3, DataType::Int32, int64_t { 7 }) });
    EXPECT_FALSE(heard.askRebirth);
    ASSERT_EQ(heard.refusals.size(), 1u);
    EXPECT_NE(heard.refusals[0].find("without a whole number"), std::string::npos) << heard.refusals[0];
    EXPECT_EQ(updatesOf<live::SetAlarm>(heard).at(0).answer.warnings, 7);
    EXPECT_TRUE(host.status().born);
}

TEST_F(SparkplugHost, AnOlderTimestampOrHistoryChangesNothing)
{
    born();
    // The timestamps are set on the metric. 2000 is taken, and 1500 then comes too late to replace
    // it.
    auto newer = byAlias(1, DataType::Int16, int64_t { 5 });
    newer.timestamp = 2000;
    EXPECT_EQ(updatesOf<live::SetVariable>(data(1, { newer })).size(), 1u);
    auto older = byAlias(1, DataType::Int16, int64_t { 6 });
    older.timestamp = 1500;
    auto heard = data(2, { older });
    EXPECT_TRUE(heard.updates.empty());
    // Being late is no error: the message is in sequence, and its value is dropped without a
    // refusal.
    EXPECT_TRUE(heard.refusals.empty());
    // Its timestamp of 3000 is the newest of all, so it is the flag alone that keeps the value
    // out.
    auto historical = byAlias(1, DataType::Int16, int64_t { 7 });
    historical.isHistorical = true;
    historical.timestamp = 3000;
    EXPECT_TRUE(data(3, { historical }).updates.empty());
}

TEST_F(SparkplugHost, OnlyTheDeathOfThisBirthTakesTheLineOffline)
{
    born(4);
    // A death carries no seq, so bdSeq is what ties it to a birth: it has to match the number that
    // birth gave.
    auto death = [this](uint64_t bdSeq) {
        Payload payload;
        payload.metrics = { metric("bdSeq", DataType::Int64, int64_t(bdSeq), std::nullopt) };
        return host.read("spBv1.0/Plant/NDEATH/Line1", encode(payload));
    };
    // The broker may deliver the will of an earlier connection after the node has come back. Its 3
    // does not match the 4 of the current birth, so the line stays up.
    EXPECT_TRUE(death(3).updates.empty()) << "the will of an older life";
    EXPECT_TRUE(host.status().born);
    // A death that does not say whose life it ends is refused, counted, and ends none.
    auto unnamed = host.read("spBv1.0/Plant/NDEATH/Line1", encode(Payload {}));
    EXPECT_EQ(unnamed.refusals, std::vector<std::string> { "an NDEATH without bdSeq" });
    EXPECT_TRUE(unnamed.updates.empty());
    EXPECT_TRUE(host.status().born);
    auto heard = death(4);
    ASSERT_EQ(heard.updates.size(), 1u);
    EXPECT_EQ(std::get<LineState>(heard.updates[0]).state, LineState::State::Offline);
    EXPECT_FALSE(host.status().born);

    // While a rebirth is awaited after a gap, the death of that life still says offline.
    born(5);
    // 9 after 0 is a gap, so the node is out and the line unknown from here on.
    data(9, { byAlias(1, DataType::Int16, int64_t { 1 }) });
    // The host therefore has to remember bdSeq 5 beyond the gap; otherwise it could not tell that
    // this death belongs to the life it lost track of.
    auto awaited = death(5);
    ASSERT_EQ(awaited.updates.size(), 1u);
    EXPECT_EQ(std::get<LineState>(awaited.updates[0]).state, LineState::State::Offline);
}

// Bytes that do not decode carry no seq to compare, so they are refused on their own and the
// node's state is left alone, unlike after a gap.
TEST_F(SparkplugHost, ABadMessageChangesNothingAndAsksNothing)
{
    born();
    auto heard = host.read("spBv1.0/Plant/NDATA/Line1", R"({"faults": 1})");
    EXPECT_EQ(heard.refusals.size(), 1u);
    EXPECT_TRUE(heard.updates.empty());
    EXPECT_FALSE(heard.askRebirth);
    EXPECT_TRUE(host.status().born);
    // Another node's, or a topic of no node, is none of the host's business.
    EXPECT_TRUE(host.read("spBv1.0/Plant/NDATA/Line2", "x").refusals.empty());
    // NCMD is the topic commands go out on, not one the host reads. The "x" is no valid payload,
    // so the lack of a refusal shows that the topic is sorted out before the bytes are read.
    EXPECT_TRUE(host.read("spBv1.0/Plant/NCMD/Line1", "x").refusals.empty());
}

// With a device as the target, the line's state follows that device's birth and death, while seq
// is still checked across all messages of the node, here 0 to 4.
TEST(SparkplugDevice, FollowsItsDeviceAndCountsSeqOverAllOfTheNode)
{
    Host host { Target { "Plant", "Line1", "Bobbin" }, "panel-1", kPairs };
    EXPECT_EQ(host.commandTopic(), "spBv1.0/Plant/DCMD/Line1/Bobbin");
    // This birth starts the count at 0 and gives the bdSeq, but brings no line state as long as
    // the device is unborn.
    auto nodeBirth = host.read("spBv1.0/Plant/NBIRTH/Line1",
        bytesOf(0, { metric("bdSeq", DataType::UInt64, uint64_t { 0 }, std::nullopt) }));
    EXPECT_TRUE(nodeBirth.updates.empty()) << "the node is born, the device not yet";
    // Another device's birth gives no updates, yet its seq of 1 has to be counted, or the 2 that
    // follows would look like a gap.
    EXPECT_TRUE(host.read("spBv1.0/Plant/DBIRTH/Line1/Other", bytesOf(1, {})).updates.empty());
    auto deviceBirth = host.read("spBv1.0/Plant/DBIRTH/Line1/Bobbin", bytesOf(2, birthMetrics(0)));
    EXPECT_TRUE(deviceBirth.refusals.empty());
    EXPECT_EQ(std::get<LineState>(deviceBirth.updates.at(0)).state, LineState::State::Online);
    auto deviceData = host.read(
        "spBv1.0/Plant/DDATA/Line1/Bobbin", bytesOf(3, { byAlias(1, DataType::Int16, int64_t { 1 }) }));
    EXPECT_EQ(updatesOf<live::SetVariable>(deviceData).size(), 1u);
    // A device's death needs no bdSeq: it is an ordinary message in the sequence and takes the
    // line offline by its topic alone.
    auto deviceDeath = host.read("spBv1.0/Plant/DDEATH/Line1/Bobbin", bytesOf(4, {}));
    EXPECT_EQ(std::get<LineState>(deviceDeath.updates.at(0)).state, LineState::State::Offline);
}

}

// The line's contract without a broker: which messages become which updates, which are
// refused and why, which are none of the panel's business; the outbox's bound; broker
// addresses.

#include "case_name.h"

#include <bobbin/live/broker_address.h>
#include <bobbin/live/contract.h>
#include <bobbin/live/outbox.h>

#include <bobbin/host/text.h>
#include <bobbin/sim/temp_folder.h>
#include <bobbin/wire/value_json.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using live::Contract;

const Contract& contract()
{
    static const Contract layout(
        "plant/line1", { { 1104, 0 }, { 1105, 0 }, { 1102, 0 }, { 0, 0 }, { 0, 1 }, { 0, 2 } });
    return layout;
}

struct Accepted {
    const char* topic;
    std::string payload;
    live::Update update;
};

void PrintTo(const Accepted& message, std::ostream* out)
{
    *out << message.topic << ' ' << message.payload.substr(0, 40);
}

bool same(const live::Update& a, const live::Update& b)
{
    if (a.index() != b.index())
        return false;
    return std::visit(
        [&](auto const& left) {
            using Kind = std::decay_t<decltype(left)>;
            auto const& right = std::get<Kind>(b);
            if constexpr (std::is_same_v<Kind, live::SetVariable>)
                return left.name == right.name && left.value == right.value;
            else if constexpr (std::is_same_v<Kind, live::DeleteVariable>)
                return left.name == right.name;
            else if constexpr (std::is_same_v<Kind, live::SetAlarm>)
                return left.pair == right.pair && left.answer == right.answer;
            else if constexpr (std::is_same_v<Kind, live::HeaderEvent>)
                return left.kind == right.kind && left.number == right.number
                    && left.machine == right.machine;
            else if constexpr (std::is_same_v<Kind, live::HeaderState>)
                return left.present == right.present && left.highAlarm == right.highAlarm
                    && left.number == right.number && left.machine == right.machine;
            else if constexpr (std::is_same_v<Kind, live::LineState>)
                return left.state == right.state && left.birth == right.birth && left.since == right.since;
            else
                return left.kind == right.kind && left.name == right.name && left.handle == right.handle;
        },
        a);
}

struct ContractAccepts : ::testing::TestWithParam<Accepted> { };

TEST_P(ContractAccepts, TheMessageAsThisUpdate)
{
    auto reading = contract().read(GetParam().topic, GetParam().payload);
    ASSERT_FALSE(reading.refusal) << *reading.refusal;
    ASSERT_TRUE(reading.update);
    EXPECT_TRUE(same(*reading.update, GetParam().update));
}

using Answer = wire::AlarmAnswer::Kind;
using HeaderKind = live::HeaderEvent::Kind;
using InfoKind = live::AlarmInfoEvent::Kind;
using LineKind = live::LineState::State;
const std::string kVar = "plant/line1/var/Ch-1.intern<.aktuelle_maschine>";
const std::string kLongScreen = "plant/line1/alarm/" + std::string(500, '9') + "/0";

INSTANTIATE_TEST_SUITE_P(Messages, ContractAccepts,
    ::testing::Values(
        Accepted { kVar.c_str(), "true", live::SetVariable { "Ch-1.intern<.aktuelle_maschine>", true } },
        Accepted {
            kVar.c_str(), "2", live::SetVariable { "Ch-1.intern<.aktuelle_maschine>", int16_t { 2 } } },
        Accepted { kVar.c_str(), "70000",
            live::SetVariable { "Ch-1.intern<.aktuelle_maschine>", int32_t { 70000 } } },
        // Beyond a Long a whole number is still a number.
        Accepted { kVar.c_str(), "4294967296",
            live::SetVariable { "Ch-1.intern<.aktuelle_maschine>", 4294967296.0 } },
        Accepted { kVar.c_str(), "2.5", live::SetVariable { "Ch-1.intern<.aktuelle_maschine>", 2.5 } },
        Accepted { kVar.c_str(), "\"M1\"", live::SetVariable { "Ch-1.intern<.aktuelle_maschine>", "M1" } },
        Accepted { kVar.c_str(), "null",
            live::SetVariable { "Ch-1.intern<.aktuelle_maschine>", host::Variant::null() } },
        Accepted { kVar.c_str(), R"({"type": "Byte", "value": 7})",
            live::SetVariable { "Ch-1.intern<.aktuelle_maschine>", uint8_t { 7 } } },
        Accepted { kVar.c_str(), R"({"type": "Empty"})",
            live::SetVariable { "Ch-1.intern<.aktuelle_maschine>", {} } },
        Accepted { kVar.c_str(), "", live::DeleteVariable { "Ch-1.intern<.aktuelle_maschine>" } },
        // The limit itself is taken.
        Accepted { kVar.c_str(), "\"" + std::string(live::kMaxPayload - 2, 'x') + "\"",
            live::SetVariable {
                "Ch-1.intern<.aktuelle_maschine>", std::string(live::kMaxPayload - 2, 'x') } },
        Accepted { "plant/line1/alarm/1104/0", R"({"faults": 2, "warnings": -1})",
            live::SetAlarm { { 1104, 0 }, { Answer::Answered, 2, -1 } } },
        Accepted { "plant/line1/alarm/0/2", "\"unanswered\"",
            live::SetAlarm { { 0, 2 }, { Answer::Unanswered, 0, 0 } } },
        Accepted {
            "plant/line1/alarm/1102/0", "", live::SetAlarm { { 1102, 0 }, { Answer::Default, 0, 0 } } },
        Accepted { "plant/line1/event/header", R"({"event": "present"})",
            live::HeaderEvent { HeaderKind::Present, 0, 0 } },
        Accepted { "plant/line1/event/header", R"({"event": "highalarm", "number": 17, "machine": 1})",
            live::HeaderEvent { HeaderKind::HighAlarm, 17, 1 } },
        Accepted { "plant/line1/event/alarminfo", R"({"event": "symbol", "name": "Pic4H.gif"})",
            live::AlarmInfoEvent { InfoKind::Symbol, "Pic4H.gif", 0 } },
        Accepted { "plant/line1/event/alarminfo", R"({"event": "parent"})",
            live::AlarmInfoEvent { InfoKind::Parent, "", 0 } },
        Accepted { "plant/line1/state/header",
            R"({"present": true, "highAlarm": {"number": 17, "machine": 2}})",
            live::HeaderState { true, true, 17, 2 } },
        Accepted { "plant/line1/state/header", R"({"present": false, "highAlarm": null})",
            live::HeaderState { false, false, 0, 0 } },
        Accepted { "plant/line1/line/status",
            R"({"state": "online", "birth": 1766563200000, "since": "2026-12-24T08:00:00Z"})",
            live::LineState { LineKind::Online, 1766563200000, "2026-12-24T08:00:00Z" } },
        Accepted { "plant/line1/line/status", R"({"state": "offline", "birth": 7})",
            live::LineState { LineKind::Offline, 7, "" } },
        Accepted { "plant/line1/line/status", "", live::LineState { LineKind::Unknown, 0, "" } }),
    printedName);

struct Refused {
    const char* topic;
    std::string payload;
    const char* reason;
};

void PrintTo(const Refused& message, std::ostream* out)
{
    *out << message.topic << ' ' << message.payload.substr(0, 40);
}

struct ContractRefuses : ::testing::TestWithParam<Refused> { };

TEST_P(ContractRefuses, TheMessageNamingWhy)
{
    auto reading = contract().read(GetParam().topic, GetParam().payload);
    EXPECT_FALSE(reading.update);
    ASSERT_TRUE(reading.refusal);
    EXPECT_NE(reading.refusal->find(GetParam().reason), std::string::npos) << *reading.refusal;
}

INSTANTIATE_TEST_SUITE_P(Messages, ContractRefuses,
    ::testing::Values(Refused { kVar.c_str(), "{", "not JSON: syntax error at byte" },
        Refused { kVar.c_str(), "1e999", "out of range" },
        Refused { kVar.c_str(), std::string(30000, '[') + std::string(30000, ']'), "nested deeper than 32" },
        Refused { kVar.c_str(), "\"\xc3\x28\"", "not JSON" },
        Refused { kVar.c_str(), "[1]", "must be a number, a text, true, false or null" },
        Refused { kVar.c_str(), std::string("{\"type\":\"Integer\",\"value\":1}\0garbage", 36),
            "a NUL byte at byte 29" },
        Refused { kVar.c_str(),
            "\xEF\xBB\xBF"
            "1",
            "byte-order mark" },
        Refused { kVar.c_str(), "1 2", "not JSON" },
        Refused { kVar.c_str(), R"({"type": "Integer", "value": 40000})",
            "field 'value' must be an integer from -32768" },
        Refused { kVar.c_str(), R"({"type": "Integer"})", "missing field 'value'" },
        Refused { kVar.c_str(), R"({"type": "Word", "value": 1})", "field 'type' must be Empty" },
        Refused { kVar.c_str(), R"({"value": 1})", "missing field 'type'" },
        Refused { kVar.c_str(), R"({"type": "Long", "value": 1, "unit": "m"})", "unknown field 'unit'" },
        Refused { kVar.c_str(), R"({"type": "Single", "value": 1e300})", "does not fit the type Single" },
        Refused { kVar.c_str(), "\"" + std::string(live::kMaxPayload - 1, 'x') + "\"",
            "exceeds the limit of 65536" },
        Refused { "plant/line1/alarm/1104/0", R"({"faults": 1})", "missing field 'warnings'" },
        Refused {
            "plant/line1/alarm/1104/0", R"({"faults": 1.5, "warnings": 0})", "'faults' must be an integer" },
        Refused { "plant/line1/alarm/1104/0", "3", "\"unanswered\"" },
        Refused { "plant/line1/alarm/1104/0", "\"answered\"", "must be \"unanswered\"" },
        Refused { "plant/line1/alarm/1110/0", "\"unanswered\"", "screen the scan does not ask for: '1110'" },
        Refused { "plant/line1/alarm/x/0", "\"unanswered\"", "screen" },
        Refused {
            "plant/line1/alarm/1104/2", "\"unanswered\"", "mode the scan does not ask for on screen 1104" },
        Refused { "plant/line1/event/header", "", "not JSON" },
        Refused { "plant/line1/event/header", R"({"event": "present", "number": 1})",
            "'number' belongs to the event highalarm" },
        Refused {
            "plant/line1/event/header", R"({"event": "highalarm", "number": 1})", "missing field 'machine'" },
        Refused { "plant/line1/event/alarminfo", R"({"event": "parent", "handle": "x"})", "'handle'" },
        Refused { "plant/line1/event/alarminfo", R"(["endtest"])", "must be a JSON object" },
        // One query has one topic.
        Refused {
            "plant/line1/alarm/01104/0", "\"unanswered\"", "screen the scan does not ask for: '01104'" },
        Refused { "plant/line1/alarm/1104/00", "\"unanswered\"", "mode the scan does not ask for" },
        Refused { "plant/line1/alarm/-0/0", "\"unanswered\"", "screen the scan does not ask for: '-0'" },
        Refused { "plant/line1/alarm/+0/0", "\"unanswered\"", "screen the scan does not ask for" },
        Refused { kLongScreen.c_str(), "\"unanswered\"", "…'" },
        Refused { "plant/line1/state/header", R"({"highAlarm": null})", "missing field 'present'" },
        Refused { "plant/line1/state/header", R"({"present": 1, "highAlarm": null})",
            "'present' must be true or false" },
        Refused { "plant/line1/state/header", R"({"present": true, "highAlarm": {"number": 1}})",
            "missing field 'machine'" },
        Refused { "plant/line1/line/status", R"({"state": "dead", "birth": 1})", "online or offline" },
        Refused { "plant/line1/line/status", R"({"state": "online", "birth": 1})", "missing field 'since'" },
        Refused { "plant/line1/line/status", R"({"state": "offline", "birth": -1})", "'birth'" }),
    printedName);

TEST(Contract, IgnoresTopicsOutsideItsLayout)
{
    for (auto topic : { "plant/line2/var/x", "plant/line1x/var/x", "plant/line1", "plant/line1/var",
             "plant/line1/var/", "plant/line1/write/x", "plant/line1/select", "plant/line1/alarm/1104",
             "plant/line1/alarm/1104/0/1", "plant/line1/event/footer", "plant/line1/panel/a/status" }) {
        auto reading = contract().read(topic, "{");
        EXPECT_FALSE(reading.update || reading.refusal) << topic;
    }
}

TEST(Contract, ReadsBackWhatItWritesForTheBench)
{
    const std::vector<std::pair<std::string, live::Update>> shared {
        { contract().variableTopic("a<.b>"), live::SetVariable { "a<.b>", float { 1.5F } } },
        { contract().alarmTopic({ 0, 1 }), live::SetAlarm { { 0, 1 }, { Answer::Answered, 3, 4 } } },
        { contract().alarmTopic({ 1105, 0 }), live::SetAlarm { { 1105, 0 }, { Answer::Unanswered, 0, 0 } } },
        { contract().headerTopic(), live::HeaderEvent { HeaderKind::HighAlarm, -3, 2 } },
        { contract().alarmInfoTopic(), live::AlarmInfoEvent { InfoKind::Symbol, "Pic \"4\"H.gif", 0 } },
        { contract().alarmInfoTopic(), live::AlarmInfoEvent { InfoKind::Parent, "", 99 } },
        { contract().headerStateTopic(), live::HeaderState { true, true, -3, 2 } },
        { contract().lineStatusTopic(), live::LineState { LineKind::Online, 5, "2026-12-24T08:00:00Z" } },
        { contract().lineStatusTopic(), live::LineState { LineKind::Offline, 5, "" } },
    };
    for (auto const& [topic, update] : shared) {
        EXPECT_EQ(contract().topicOf(update), topic);
        auto payload = Contract::payloadOf(update);
        auto reading = contract().read(topic, payload);
        ASSERT_TRUE(reading.update) << topic << ' ' << payload << ": " << reading.refusal.value_or("");
        EXPECT_TRUE(same(*reading.update, update)) << topic << ' ' << payload;
    }
}

// A refusal goes to the trace: however large the bad part, it is quoted in part, cut at a
// character and marked where it was cut, as the panel's refusals are.
TEST(Contract, QuotesALargeBadPartOnlyInPart)
{
    const std::string large = "\"" + std::string(30000, 'x') + "\"";
    std::string accents = "\"";
    for (int i = 0; i < 100; ++i)
        accents += "\u00e9";
    accents += "\"";
    const std::string alarm = "plant/line1/alarm/1104/0";
    for (auto [topic, payload] : {
             std::pair { kVar, R"({"type": "Integer", "value": )" + large + "}" },
             std::pair { kVar, R"({"type": )" + large + R"(, "value": 1})" },
             std::pair { kVar, "{" + large + ": 1}" },
             std::pair { alarm, R"({"faults": )" + large + R"(, "warnings": 0})" },
             std::pair { std::string("plant/line1/event/header"), R"({"event": )" + accents + "}" },
         }) {
        auto reading = contract().read(topic, payload);
        ASSERT_TRUE(reading.refusal) << payload.substr(0, 40);
        EXPECT_LT(reading.refusal->size(), 300u) << *reading.refusal;
        EXPECT_NE(reading.refusal->find("…"), std::string::npos) << *reading.refusal;
        EXPECT_TRUE(host::isValidUtf8(*reading.refusal)) << *reading.refusal;
    }
}

// A small whole number from a line that gives it no runtime type of its own takes a Byte
// variable's type, and is refused where a Byte cannot hold it; the variable is looked up
// only then.
TEST(VariableTyping, TakesAByteWhereTheVariableHoldsOne)
{
    using wire::Typing;
    struct Case {
        host::Variant sent;
        Typing typing;
        std::optional<host::Variant> held;
        std::optional<host::Variant> taken;
    };
    const std::optional<host::Variant> none;
    const std::optional<host::Variant> byte = host::Variant(uint8_t { 1 });
    for (auto const& row : {
             Case { int16_t { 7 }, Typing::AsVariable, byte, uint8_t { 7 } },
             Case { int16_t { 255 }, Typing::AsVariable, byte, uint8_t { 255 } },
             Case { int16_t { 0 }, Typing::AsVariable, byte, uint8_t { 0 } },
             Case { int16_t { 256 }, Typing::AsVariable, byte, none },
             Case { int16_t { -1 }, Typing::AsVariable, byte, none },
             Case { int16_t { 300 }, Typing::AsSent, byte, int16_t { 300 } },
             Case { int16_t { 300 }, Typing::AsVariable, host::Variant(int16_t { 1 }), int16_t { 300 } },
             Case { int16_t { 300 }, Typing::AsVariable, none, int16_t { 300 } },
             Case { int32_t { 7 }, Typing::AsVariable, byte, int32_t { 7 } },
         }) {
        auto const& [sent, typing, held, taken] = row;
        bool asked = false;
        auto lookUp = [&] {
            asked = true;
            return row.held;
        };
        SCOPED_TRACE(host::toText(sent) + (typing == Typing::AsSent ? " as sent" : " as the variable"));
        if (!taken) {
            try {
                wire::fitted(sent, typing, lookUp);
                ADD_FAILURE() << "taken";
            } catch (const wire::ValueRefused& refused) {
                EXPECT_EQ(refused.what(), host::toText(sent) + " does not fit its type, Byte");
            }
            continue;
        }
        auto fitted = wire::fitted(sent, typing, lookUp);
        EXPECT_EQ(fitted, *taken);
        EXPECT_EQ(fitted.storage().index(), taken->storage().index());
        EXPECT_EQ(asked, typing == Typing::AsVariable);
    }
}

TEST(Contract, PrefixAndPanelIdAreWholeTopicLevelsWithoutWildcards)
{
    for (auto good : { "bobbin", "plant/line1" })
        EXPECT_FALSE(Contract::prefixProblem(good)) << good;
    for (auto bad : { "", "/bobbin", "bobbin/", "a//b", "a/+/b", "a/#" })
        EXPECT_TRUE(Contract::prefixProblem(bad)) << bad;
    EXPECT_FALSE(Contract::panelIdProblem("panel-7.hall2"));
    for (auto bad : { "", "a/b", "+", "#" })
        EXPECT_TRUE(Contract::panelIdProblem(bad)) << bad;
}

TEST(Contract, WritesAnErrorNumberAsAWholeNumber)
{
    auto payload = Contract::reportPayload({ -2147467259.0, "Automation error", "Bobbin", "Timer_Timer" });
    EXPECT_NE(payload.find("\"number\":-2147467259,"), std::string::npos) << payload;
}

TEST(Outbox, KeepsTheNewestInOrderAndCountsWhatItDropped)
{
    live::Outbox outbox;
    for (std::size_t i = 0; i < live::Outbox::kCapacity + 2; ++i)
        outbox.push({ "t", std::to_string(i), false });
    EXPECT_EQ(outbox.size(), live::Outbox::kCapacity);
    EXPECT_EQ(outbox.dropped(), 2u);
    ASSERT_TRUE(outbox.nextToSend());
    EXPECT_EQ(outbox.nextToSend()->publication.payload, "2");
    outbox.sent(41);
    EXPECT_EQ(outbox.nextToSend()->publication.payload, "3");
    // What is out stays until the broker answers it, and goes again on a new connection.
    outbox.sent(42);
    EXPECT_EQ(outbox.remove(42)->payload, "3");
    outbox.unsendAll();
    EXPECT_EQ(outbox.nextToSend()->publication.payload, "2");
    EXPECT_FALSE(outbox.remove(42));
}

TEST(Outbox, ItsJournalBringsBackWhatWaitedAndOnlyThat)
{
    sim::TempFolder folder;
    auto journal = folder.path() / "state" / "outbox.journal";
    {
        live::Outbox outbox(journal);
        for (auto payload : { "1", "2\n\0x", "3", "4" })
            outbox.push({ "bobbin/write/a b", std::string(payload, payload[0] == '2' ? 4 : 1), true });
        outbox.sent(1);
        outbox.sent(2);
        outbox.remove(1);
        // A second panel with the same journal would send the same publications twice.
        EXPECT_THROW(live::Outbox { journal }, std::runtime_error);
    }
    {
        // A kill in the middle of a record leaves it cut short.
        std::ofstream cut(journal, std::ios::app | std::ios::binary);
        cut << "P 99 0 3 10\nabc";
    }
    live::Outbox restored(journal);
    EXPECT_EQ(restored.restored(), 3u);
    std::vector<live::Publication> got;
    for (auto const& entry : restored.entries())
        got.push_back(entry.publication);
    std::vector<live::Publication> expected { { "bobbin/write/a b", std::string("2\n\0x", 4), true },
        { "bobbin/write/a b", "3", true }, { "bobbin/write/a b", "4", true } };
    EXPECT_EQ(got, expected);
    // What it adds after those comes after them next time too.
    restored.push({ "t", "5", false });
    EXPECT_EQ(restored.entries().back().serial, restored.entries()[2].serial + 1);
}

TEST(BrokerAddress, ReadsSchemeHostAndPortAndRefusesTheRest)
{
    struct Case {
        const char* text;
        const char* url;
    };
    for (auto [text, url] :
        { Case { "mqtt://127.0.0.1:1884", "mqtt://127.0.0.1:1884" },
            Case { "mqtt://broker", "mqtt://broker:1883" }, Case { "mqtts://broker/", "mqtts://broker:8883" },
            Case { "mqtt://[::1]:2000", "mqtt://[::1]:2000" } }) {
        std::string problem;
        auto address = live::BrokerAddress::parse(text, problem);
        ASSERT_TRUE(address) << text << ": " << problem;
        EXPECT_EQ(address->url(), url);
        EXPECT_EQ(address->tls, std::string(text).starts_with("mqtts"));
    }
    for (auto text : { "tcp://broker:1883", "mqtt://", "mqtt://:1883", "mqtt://broker:0",
             "mqtt://broker:65536", "mqtt://broker:x", "mqtt://broker:", "mqtt://user:secret@broker",
             "mqtt://broker/path", "mqtt://::1", "mqtt://[::1" }) {
        std::string problem;
        EXPECT_FALSE(live::BrokerAddress::parse(text, problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
    }
}

}

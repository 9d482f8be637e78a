#pragma once

// Sparkplug B's payload (sparkplug_b.proto) as plain values: read from the bytes a peer
// sent, and written for one. Reading refuses what no peer sends and what the panel must
// not hold: bytes that are not the message, a payload over kMaxPayload, more than
// kMaxMetrics metrics, text that is not UTF-8. A metric's value stays as its field came
// until it is read against a datatype (valueOf), since a metric of a data message may
// name its datatype only in the birth.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace live::sparkplug {

// The most metrics one payload may carry, and the largest payload: room for a birth of
// kMaxMetrics metrics at 200 bytes each, names, properties and timestamps included.
inline constexpr std::size_t kMaxMetrics = 10000;
inline constexpr std::size_t kMaxPayload = 2 * 1024 * 1024;
// The Maximum Packet Size a Sparkplug host announces: the largest payload with room for
// its topic and the packet's own fields. A larger packet the broker drops without a word
// (MQTT 5 has it so); a birth lost so leaves the node unborn, its data refused and a
// rebirth asked, each counted.
inline constexpr uint32_t kMaxPacket = kMaxPayload + 4 * 1024;

enum class DataType : uint32_t {
    Unknown = 0,
    Int8 = 1,
    Int16 = 2,
    Int32 = 3,
    Int64 = 4,
    UInt8 = 5,
    UInt16 = 6,
    UInt32 = 7,
    UInt64 = 8,
    Float = 9,
    Double = 10,
    Boolean = 11,
    String = 12,
    DateTime = 13,
    Text = 14,
    UUID = 15,
    DataSet = 16,
    Bytes = 17,
    File = 18,
    Template = 19,
    PropertySet = 20,
    PropertySetList = 21,
    // Int8Array (22) to DateTimeArray (34) follow; the panel holds none of them.
    DateTimeArray = 34,
};

// "Int32"; "datatype 99" for a number the payload does not define.
std::string dataTypeName(DataType type);

// The value field of a metric as it came: which of the fields was set.
struct IntField {
    uint32_t value { 0 };
    bool operator==(const IntField&) const = default;
};
struct LongField {
    uint64_t value { 0 };
    bool operator==(const LongField&) const = default;
};
struct BytesField {
    std::string value;
    bool operator==(const BytesField&) const = default;
};
// A data set, a template or an extension: read past, not held.
struct OtherField {
    bool operator==(const OtherField&) const = default;
};
using Field = std::variant<std::monostate, IntField, LongField, float, double, bool, std::string, BytesField,
    OtherField>;

// A metric's value read against its datatype: the signed integer types as int64_t, the
// unsigned ones and DateTime as uint64_t, String, Text and UUID as text. Nothing for null.
using Value = std::variant<std::monostate, bool, int64_t, uint64_t, float, double, std::string>;

struct Metric {
    // Empty when the metric is sent by its alias alone.
    std::string name;
    std::optional<uint64_t> alias;
    std::optional<uint64_t> timestamp;
    std::optional<DataType> datatype;
    bool isNull { false };
    // A value of the past, sent late: not the metric's current one.
    bool isHistorical { false };
    Field field;
    bool operator==(const Metric&) const = default;
};

struct Payload {
    std::optional<uint64_t> timestamp;
    std::optional<uint64_t> seq;
    std::vector<Metric> metrics;
    bool operator==(const Payload&) const = default;
};

// A payload read, or why it was refused.
struct Decoded {
    std::optional<Payload> payload;
    std::string refusal;
};

Decoded decode(std::string_view bytes);
std::string encode(const Payload& payload);

// The value a metric of `type` carries, or why it carries none the panel can take: a field
// of another type, a number beyond the type's range. Null (is_null) is std::monostate.
std::variant<Value, std::string> valueOf(DataType type, const Metric& metric);

// A metric as the panel and the line write one: name, datatype, value (null when
// std::monostate) and timestamp.
Metric metric(std::string name, DataType type, const Value& value, std::optional<uint64_t> timestamp);

}

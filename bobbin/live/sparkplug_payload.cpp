/*
 * Turns the bytes of a Sparkplug B message into plain Payload values and back, through the
 * generated protobuf message. Reading stops at the first check that fails, in the order size,
 * parse, field types, metric count, text, and then gives a reason and no payload. A decoded metric
 * keeps its value in the field it came in; valueOf later reads that field against a datatype its
 * caller names, with one path for whole numbers and one for the rest. Writing runs the other way:
 * metric picks the field that suits a value and its datatype, and encode copies it into the
 * message.
 */
#include <bobbin/live/sparkplug_payload.h>

#include <bobbin/live/contract.h>
#include <bobbin/live/sparkplug_b.pb.h>

#include <bobbin/host/text.h>

#include <google/protobuf/stubs/logging.h>

#include <array>
#include <limits>

namespace live::sparkplug {

namespace {

using Proto = live::sparkplug_b::Payload;

// The payload's own fields are 1 to 5; an unknown one among them is a defined field of
// the wrong wire type, which no Sparkplug peer writes. Numbers from 6 on are extensions.
constexpr int kLastPayloadField = 5;
// The metrics a thread's payload keeps for the next one to reuse.
constexpr int kKeptMetrics = 1000;

// The lowest is signed and the highest unsigned so that one pair can hold both Int64's minimum and
// UInt64's maximum.
struct Range {
    int64_t lowest;
    uint64_t highest;
};

// Nothing means the type is not a whole number, which valueOf relies on to move on to the other
// types. DateTime counts as one, with UInt64's range.
std::optional<Range> integerRange(DataType type)
{
    switch (type) {
    case DataType::Int8:
        return Range { std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max() };
    case DataType::Int16:
        return Range { std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max() };
    case DataType::Int32:
        return Range { std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max() };
    case DataType::Int64:
        return Range { std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max() };
    case DataType::UInt8:
        return Range { 0, std::numeric_limits<uint8_t>::max() };
    case DataType::UInt16:
        return Range { 0, std::numeric_limits<uint16_t>::max() };
    case DataType::UInt32:
        return Range { 0, std::numeric_limits<uint32_t>::max() };
    case DataType::UInt64:
    case DataType::DateTime:
        return Range { 0, std::numeric_limits<uint64_t>::max() };
    default:
        return std::nullopt;
    }
}

bool isSigned(DataType type)
{
    return type == DataType::Int8 || type == DataType::Int16 || type == DataType::Int32
        || type == DataType::Int64;
}

// The bits of a signed type's narrow form: Int8's -1 may come as 255 from a peer that
// wrote the byte alone, rather than as the 32-bit form 4294967295.
unsigned widthOf(DataType type)
{
    // Int32 and Int64 both get 32, which turns the narrow reading in signedValue off for them.
    return type == DataType::Int8 ? 8 : type == DataType::Int16 ? 16 : 32;
}

std::variant<Value, std::string> signedValue(DataType type, const Field& field, Range range)
{
    int64_t value = 0;
    if (auto const* small = std::get_if<IntField>(&field)) {
        // The cast restores the sign of the 32-bit form: 4294967295 becomes -1. An Int64 sent in
        // the small field is widened the same way.
        value = static_cast<int32_t>(small->value);
        auto width = widthOf(type);
        // The narrow form is tried only when the 32-bit reading is out of range. For Int8, 255 is
        // above 127 and below 256, so it becomes 255 - 256 = -1; 300 is not below 256, stays 300
        // and is refused further down.
        if ((value < range.lowest || value > static_cast<int64_t>(range.highest)) && width < 32
            && small->value < (1u << width))
            value = static_cast<int64_t>(small->value) - (int64_t { 1 } << width);
    } else if (auto const* large = std::get_if<LongField>(&field)) {
        // The 64 bits are taken as two's complement, with no narrow form: an Int8 of 255 in this
        // field is refused by the range check.
        value = static_cast<int64_t>(large->value);
    } else {
        return "a " + dataTypeName(type) + " metric without a whole number";
    }
    // Casting the highest keeps the comparison signed. Against the unsigned number, -1 would
    // convert to a huge value and be refused. The signed types' maxima all fit int64_t.
    if (value < range.lowest || value > static_cast<int64_t>(range.highest))
        return std::to_string(value) + " does not fit " + dataTypeName(type);
    return Value { value };
}

std::variant<Value, std::string> unsignedValue(DataType type, const Field& field, Range range)
{
    uint64_t value = 0;
    if (auto const* small = std::get_if<IntField>(&field))
        value = small->value;
    else if (auto const* large = std::get_if<LongField>(&field))
        value = large->value;
    else
        return "a " + dataTypeName(type) + " metric without a whole number";
    // Either field may carry any of the unsigned types, so the limit comes from the datatype and
    // not from the field: 256 is refused for UInt8 and taken for UInt16.
    if (value > range.highest)
        return std::to_string(value) + " does not fit " + dataTypeName(type);
    return Value { value };
}

// Takes the value only when the field holds exactly the wanted type, without converting: a double
// sent for a Float metric is refused. The last argument ends the sentence of the refusal.
template<typename Wanted>
std::variant<Value, std::string> plainValue(DataType type, const Field& field, const char* what)
{
    if (auto const* value = std::get_if<Wanted>(&field))
        return Value { *value };
    return "a " + dataTypeName(type) + " metric without " + what;
}

// Copies the value out, texts and bytes included, so the result does not depend on the message,
// which decode reuses for its next payload.
Field fieldOf(const Proto::Metric& metric)
{
    switch (metric.value_case()) {
    case Proto::Metric::kIntValue:
        return IntField { metric.int_value() };
    case Proto::Metric::kLongValue:
        return LongField { metric.long_value() };
    case Proto::Metric::kFloatValue:
        return metric.float_value();
    case Proto::Metric::kDoubleValue:
        return metric.double_value();
    case Proto::Metric::kBooleanValue:
        return metric.boolean_value();
    case Proto::Metric::kStringValue:
        return metric.string_value();
    case Proto::Metric::kBytesValue:
        return BytesField { metric.bytes_value() };
    // No value field was set. That is normal for a null metric; valueOf refuses it for one not
    // marked null.
    case Proto::Metric::VALUE_NOT_SET:
        return std::monostate {};
    default:
        return OtherField {};
    }
}

// std::monostate and OtherField match no branch, so the metric goes out without a value field.
void setField(Proto::Metric& out, const Field& field)
{
    std::visit(
        [&out](auto const& value) {
            using Held = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Held, IntField>)
                out.set_int_value(value.value);
            else if constexpr (std::is_same_v<Held, LongField>)
                out.set_long_value(value.value);
            else if constexpr (std::is_same_v<Held, float>)
                out.set_float_value(value);
            else if constexpr (std::is_same_v<Held, double>)
                out.set_double_value(value);
            else if constexpr (std::is_same_v<Held, bool>)
                out.set_boolean_value(value);
            else if constexpr (std::is_same_v<Held, std::string>)
                out.set_string_value(value);
            else if constexpr (std::is_same_v<Held, BytesField>)
                out.set_bytes_value(value.value);
        },
        field);
}

Decoded refused(std::string reason)
{
    return { std::nullopt, std::move(reason) };
}

}

std::string dataTypeName(DataType type)
{
    // The datatype's number is the index, so the order here must follow the enum: 0 is Unknown, 34
    // is DateTimeArray.
    static constexpr std::array<const char*, 35> kNames { "Unknown", "Int8", "Int16", "Int32", "Int64",
        "UInt8", "UInt16", "UInt32", "UInt64", "Float", "Double", "Boolean", "String", "DateTime", "Text",
        "UUID", "DataSet", "Bytes", "File", "Template", "PropertySet", "PropertySetList", "Int8Array",
        "Int16Array", "Int32Array", "Int64Array", "UInt8Array", "UInt16Array", "UInt32Array", "UInt64Array",
        "FloatArray", "DoubleArray", "BooleanArray", "StringArray", "DateTimeArray" };
    // decode casts whatever number a peer sent to DataType, so the number may lie outside the
    // table and is checked before it is used as an index.
    auto number = static_cast<uint32_t>(type);
    if (number < kNames.size())
        return kNames[number];
    return "datatype " + std::to_string(number);
}

Decoded decode(std::string_view bytes)
{
    // Checked before parsing, so an oversized payload costs no parse, and the size fits the int
    // that ParseFromArray takes.
    if (bytes.size() > kMaxPayload)
        return refused("larger than " + std::to_string(kMaxPayload / 1024) + " KB");
    // Kept from one payload to the next on each thread: protobuf reuses the metrics it
    // cleared, where a fresh message allocates and frees each. After a large birth it lets
    // them go, so that what it keeps stays small.
    thread_local Proto proto;
    // The destructor runs on each way out, refusals included, so a large message that is refused
    // is let go as well. Swapping with a temporary hands it the metrics, and they are freed with
    // it; 1000 metrics are kept, 1001 are not.
    struct Trim {
        Proto& proto;
        ~Trim()
        {
            if (proto.metrics_size() > kKeptMetrics)
                Proto().Swap(&proto);
        }
    } trim { proto };
    {
        // A build without NDEBUG has protobuf log each text that is not UTF-8; the refusal
        // below says so in the line's words, and a peer cannot fill the log with it.
        google::protobuf::LogSilencer quiet;
        // Parsing clears the message first, so nothing of the thread's previous payload shows
        // through.
        if (!proto.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
            return refused("not a Sparkplug B payload");
    }
    auto const& unknown = proto.unknown_fields();
    // Protobuf does not fail on a known field number with another wire type; it files it under the
    // unknown fields. Without this loop, bytes of some other format could pass as a payload with
    // fields absent.
    for (int i = 0; i < unknown.field_count(); ++i) {
        if (unknown.field(i).number() <= kLastPayloadField)
            return refused("not a Sparkplug B payload: field " + std::to_string(unknown.field(i).number())
                + " is of the wrong type");
    }
    if (static_cast<std::size_t>(proto.metrics_size()) > kMaxMetrics)
        return refused(
            std::to_string(proto.metrics_size()) + " metrics, more than " + std::to_string(kMaxMetrics));
    Payload payload;
    if (proto.has_timestamp())
        payload.timestamp = proto.timestamp();
    // Presence is kept apart from the value, since 0 is a real sequence number: a birth carries
    // it.
    if (proto.has_seq())
        payload.seq = proto.seq();
    payload.metrics.reserve(static_cast<std::size_t>(proto.metrics_size()));
    for (auto const& in : proto.metrics()) {
        Metric metric;
        // One bad name refuses the whole payload, not just its metric. An absent name reads as
        // empty, passes, and leaves the metric known by its alias.
        if (!host::isValidUtf8(in.name()))
            return refused("a metric name that is not UTF-8");
        metric.name = in.name();
        if (in.has_alias())
            metric.alias = in.alias();
        if (in.has_timestamp())
            metric.timestamp = in.timestamp();
        // Any number is accepted here, even one the enum does not name; valueOf refuses such a
        // type when the value is read.
        if (in.has_datatype())
            metric.datatype = static_cast<DataType>(in.datatype());
        metric.isNull = in.is_null();
        metric.isHistorical = in.is_historical();
        metric.field = fieldOf(in);
        // Only text is checked; a bytes value sits in BytesField and may hold anything.
        if (auto const* text = std::get_if<std::string>(&metric.field); text && !host::isValidUtf8(*text))
            return refused("a text value that is not UTF-8");
        payload.metrics.push_back(std::move(metric));
    }
    return { std::move(payload), {} };
}

// The limits of decode are not applied here, so keeping within kMaxMetrics and kMaxPayload is up
// to the caller.
std::string encode(const Payload& payload)
{
    Proto proto;
    if (payload.timestamp)
        proto.set_timestamp(*payload.timestamp);
    if (payload.seq)
        proto.set_seq(*payload.seq);
    for (auto const& metric : payload.metrics) {
        auto& out = *proto.add_metrics();
        // An empty name is left out rather than written as empty text, which gives the form of a
        // metric sent by alias alone.
        if (!metric.name.empty())
            out.set_name(metric.name);
        if (metric.alias)
            out.set_alias(*metric.alias);
        if (metric.timestamp)
            out.set_timestamp(*metric.timestamp);
        if (metric.datatype)
            out.set_datatype(static_cast<uint32_t>(*metric.datatype));
        if (metric.isNull)
            out.set_is_null(true);
        if (metric.isHistorical)
            out.set_is_historical(true);
        setField(out, metric.field);
    }
    return proto.SerializeAsString();
}

// The type is the caller's and metric.datatype is not consulted, because a data message may leave
// it out.
std::variant<Value, std::string> valueOf(DataType type, const Metric& metric)
{
    // Null is tested first: it needs no value field, and it wins over one that was sent with it.
    if (metric.isNull)
        return Value {};
    if (std::holds_alternative<std::monostate>(metric.field))
        return "a " + dataTypeName(type) + " metric without a value";
    if (auto range = integerRange(type))
        return isSigned(type) ? signedValue(type, metric.field, *range)
                              : unsignedValue(type, metric.field, *range);
    switch (type) {
    case DataType::Float:
        return plainValue<float>(type, metric.field, "a float");
    case DataType::Double:
        return plainValue<double>(type, metric.field, "a double");
    case DataType::Boolean:
        return plainValue<bool>(type, metric.field, "a Boolean");
    case DataType::String:
    case DataType::Text:
    case DataType::UUID:
        return plainValue<std::string>(type, metric.field, "a text");
    default:
        return dataTypeName(type) + " is not a datatype the panel takes";
    }
}

// The field chosen here must be one that valueOf accepts for the same type, or the other side
// refuses the metric.
Metric metric(std::string name, DataType type, const Value& value, std::optional<uint64_t> timestamp)
{
    Metric out;
    out.name = std::move(name);
    out.datatype = type;
    out.timestamp = timestamp;
    if (std::holds_alternative<std::monostate>(value)) {
        out.isNull = true;
        return out;
    }
    // Signed types other than Int64 go out in the 32-bit form: -1 as Int16 is written as
    // 4294967295, which signedValue reads back as -1. The number must already fit 32 bits, as the
    // cast drops the rest.
    if (auto const* whole = std::get_if<int64_t>(&value)) {
        if (type == DataType::Int64)
            out.field = LongField { static_cast<uint64_t>(*whole) };
        else
            out.field = IntField { static_cast<uint32_t>(static_cast<int32_t>(*whole)) };
    } else if (auto const* natural = std::get_if<uint64_t>(&value)) {
        // UInt32 goes in the long field along with UInt64 and DateTime; unsignedValue reads it
        // from either.
        if (type == DataType::UInt8 || type == DataType::UInt16)
            out.field = IntField { static_cast<uint32_t>(*natural) };
        else
            out.field = LongField { *natural };
    } else if (auto const* single = std::get_if<float>(&value)) {
        out.field = *single;
    } else if (auto const* twice = std::get_if<double>(&value)) {
        out.field = *twice;
    } else if (auto const* flag = std::get_if<bool>(&value)) {
        out.field = *flag;
    } else {
        // Text is the one alternative left after the tests above, so std::get finds it.
        out.field = std::get<std::string>(value);
    }
    return out;
}

}

// Sparkplug B's payload reader and the host on any bytes: the first byte picks the
// message's kind, the rest is its payload, read after a birth so that the data paths run.
// A payload read is written back and read again to the same bytes; each refusal says why.

#include <bobbin/live/sparkplug_host.h>
#include <bobbin/live/sparkplug_payload.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace live::sparkplug;

void check(bool condition)
{
    // A trap ends the process in every build type, where assert would vanish under NDEBUG, and the
    // fuzzer reports the input as a crash.
    if (!condition)
        __builtin_trap();
}

const std::string& birth()
{
    static const std::string bytes = [] {
        Payload payload;
        payload.timestamp = 1000;
        payload.seq = 0;
        payload.metrics = { metric("bdSeq", DataType::UInt64, uint64_t { 0 }, std::nullopt),
            metric("var/Ch1.M1_T_kurven<.mM1_kurv_stell_2>", DataType::Int16, int64_t { 1 }, std::nullopt),
            metric("alarm/1104/0/faults", DataType::Int32, int64_t { 1 }, std::nullopt),
            metric("alarm/1104/0/warnings", DataType::Int32, int64_t { 0 }, std::nullopt),
            metric("header/present", DataType::Boolean, true, std::nullopt),
            metric("header/highAlarm/number", DataType::Int16, int64_t { 1 }, std::nullopt),
            metric("header/highAlarm/machine", DataType::Int16, int64_t { 1 }, std::nullopt),
            metric("alarminfo/endtest", DataType::Boolean, false, std::nullopt),
            metric("alarminfo/symbol", DataType::String, std::string(), std::nullopt) };
        // The alias is the metric's index, so a data message can name a metric by number alone: 2
        // stands for alarm/1104/0/faults.
        for (uint64_t i = 0; i < payload.metrics.size(); ++i)
            payload.metrics[i].alias = i;
        return encode(payload);
    }();
    return bytes;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);

    auto decoded = decode(payload);
    // Exactly one of the two holds: a payload with no refusal, or no payload and a reason.
    check(decoded.payload.has_value() != !decoded.refusal.empty());
    if (decoded.payload) {
        // The first rewrite is the reference, not the input, because protobuf allows several byte
        // forms of one message.
        auto written = encode(*decoded.payload);
        auto again = decode(written);
        check(again.payload.has_value());
        check(encode(*again.payload) == written);
    }

    static constexpr std::array<const char*, 6> kTopics { "spBv1.0/G/NBIRTH/E", "spBv1.0/G/NDATA/E",
        "spBv1.0/G/NDEATH/E", "spBv1.0/G/DBIRTH/E/D", "spBv1.0/G/DDATA/E/D", "spBv1.0/G/DDEATH/E/D" };
    // A new host for each input, so that its state can't carry over from one input to the next.
    // The top bit adds the device: 0x81 is 129, which sets device D here and, as 129 % 6 = 3,
    // picks the DBIRTH topic below.
    Host host { Target { "G", "E", data[0] & 0x80 ? std::optional<std::string>("D") : std::nullopt }, "host",
        { { 1104, 0 }, { 0, 0 } } };
    host.read(kTopics[0], birth());
    auto heard = host.read(kTopics[data[0] % kTopics.size()], payload);
    for (auto const& refusal : heard.refusals)
        check(!refusal.empty());
    // A payload that can't be decoded must change nothing and ask for nothing, whichever topic it
    // came on.
    if (!decoded.payload)
        check(heard.updates.empty() && !heard.askRebirth);
    return 0;
}

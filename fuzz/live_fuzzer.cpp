// The line's contract on any message: the input is a topic, a newline and a payload. Each
// reading is an update, a refusal with a reason, or nothing, never two of them and never
// anything else; and an accepted variable, alarm answer or event written back by the
// panel reads back as the same update.

#include <bobbin/live/contract.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const live::Contract& contract()
{
    static const live::Contract layout(
        "bobbin", { { 1104, 0 }, { 1105, 0 }, { 1106, 0 }, { 1102, 0 }, { 0, 0 }, { 0, 1 }, { 0, 2 } });
    return layout;
}

std::string written(const live::Update& update)
{
    return live::Contract::payloadOf(update);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto newline = input.find('\n');
    auto topic = input.substr(0, newline);
    auto payload = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    auto reading = contract().read(topic, payload);
    check(!(reading.update && reading.refusal));
    if (reading.refusal)
        check(!reading.refusal->empty());
    if (reading.update) {
        auto again = contract().read(topic, written(*reading.update));
        check(again.update.has_value() && again.update->index() == reading.update->index());
        // Writing the second reading gives the same payload: nothing is lost on the way.
        check(written(*again.update) == written(*reading.update));
    }
    return 0;
}

// The scenario parser on any text: it never throws, keeps the commands in the order of
// their lines, and names a line of the text when it stops.

#include <bobbin/scenario/parser.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;

    const auto script = scenario::parse(text);

    int previous = 0;
    for (const auto& command : script.commands) {
        check(command.line >= previous && command.line >= 1 && command.line <= lines);
        previous = command.line;
        (void)command.written();
    }
    if (script.error)
        check(script.error->line >= previous && script.error->line >= 1 && script.error->line <= lines + 1);
    return 0;
}

// The INI rules on any file: whatever the bytes, a read gives text that is valid UTF-8,
// a string read keeps within its buffer, and nothing reads outside what it was given.

#include <bobbin/host/text.h>
#include <bobbin/support/profile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// One file per fuzzing process, rewritten for every input.
const std::string& scratchFile()
{
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/bobbin-fuzz-ini-XXXXXX";
        int descriptor = mkstemp(pattern.data());
        if (descriptor < 0)
            std::abort();
        close(descriptor);
        return pattern;
    }();
    static const bool removedAtExit
        = [] { return std::atexit([] { std::remove(scratchFile().c_str()); }) == 0; }();
    (void)removedAtExit;
    return path;
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A section and a key that the file itself names, so that the lookup gets past the
// comparison of names: the first "[...]" and the first "...=" after it.
std::pair<std::string, std::string> namesIn(std::string_view text)
{
    auto open = text.find('[');
    if (open == std::string_view::npos)
        return {};
    auto close = text.find(']', open);
    if (close == std::string_view::npos)
        return {};
    std::string section(text.substr(open + 1, close - open - 1));
    auto lineStart = text.find('\n', close);
    if (lineStart == std::string_view::npos)
        return { section, {} };
    auto equals = text.find('=', lineStart);
    if (equals == std::string_view::npos)
        return { section, {} };
    return { section, std::string(text.substr(lineStart + 1, equals - lineStart - 1)) };
}

void readAll(const std::string& path, const std::string& section, const std::string& key, std::size_t buffer)
{
    using namespace support::profile;
    auto entry = findEntry(path, section, key);
    if (entry)
        check(host::isValidUtf8(*entry));

    auto text = readString(path, section, key, std::string(255, ' '), buffer);
    check(host::isValidUtf8(text));
    check(buffer == 0 ? text.empty() : host::utf16Units(text).size() <= buffer - 1);
    if (entry && buffer > 0) {
        // A cut through a character of two UTF-16 units leaves U+FFFD in its place.
        constexpr std::string_view halfPair = "\xEF\xBF\xBD";
        std::string_view kept = text;
        if (!std::string_view(*entry).starts_with(kept) && kept.ends_with(halfPair))
            kept.remove_suffix(halfPair.size());
        check(std::string_view(*entry).starts_with(kept));
    }

    auto number = readInteger(path, section, key, -1);
    if (!entry || entry->empty())
        check(number == -1);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string& path = scratchFile();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    static const std::vector<std::pair<std::string, std::string>> screenNames { { "Project", "Cam1" },
        { "Machine1", "F4" }, { "Footer", "F10" } };
    for (const auto& [section, key] : screenNames)
        readAll(path, section, key, 255);
    auto [section, key] = namesIn(text);
    readAll(path, section, key, 255);
    readAll(path, section, key, size % 8);
    return 0;
}

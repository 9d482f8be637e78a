/*
 * Converts through char8_t strings, which std::filesystem takes as UTF-8 whatever the code page.
 */
#include <bobbin/host/file_names.h>

namespace host {

namespace {

std::string fromU8(const std::u8string& text)
{
    // C++20 has no conversion from u8string to string, so the bytes are copied unchanged.
    return std::string(text.begin(), text.end());
}

}

std::filesystem::path pathFromUtf8(std::string_view name)
{
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

std::string utf8Of(const std::filesystem::path& path)
{
    return fromU8(path.u8string());
}

std::string genericUtf8Of(const std::filesystem::path& path)
{
    return fromU8(path.generic_u8string());
}

}

#include <bobbin/host/file_names.h>

#include <bobbin/host/text.h>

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
#ifdef _WIN32
    // Windows names are UTF-16, which a byte that starts no character cannot become: it is
    // U+FFFD there, as the runtime's characters have it, rather than a conversion that throws.
    auto units = utf16Units(name);
    return std::filesystem::path(std::wstring(units.begin(), units.end()));
#else
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(name.data()), name.size()));
#endif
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

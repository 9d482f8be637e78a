/*
 * Fills m_texts with owned copies of the arguments, then points m_pointers into them.
 */
#include "arguments.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace app {

namespace {

#ifdef _WIN32
std::string utf8Of(const wchar_t* wide)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminating null, so "ab" gives 3; 1 is empty text, 0 a failed
    // conversion.
    if (bytes <= 1)
        return {};
    std::string text(static_cast<std::size_t>(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    return text;
}
#endif

}

Arguments::Arguments(int argc, char** argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i)
        m_texts.push_back(utf8Of(wide[i]));
    LocalFree(wide);
#else
    m_texts.assign(argv, argv + argc);
#endif
    // Only once m_texts is complete: growing it could move the characters and leave earlier
    // pointers dangling.
    for (auto& text : m_texts)
        m_pointers.push_back(text.data());
}

}

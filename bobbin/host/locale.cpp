/*
 * Lookup, listing and message text all read one constant table, so a locale added there appears in
 * all three.
 */
#include <bobbin/host/locale.h>

#include <bobbin/host/text.h>

#include <algorithm>
#include <array>

namespace host {

namespace {

constexpr std::array kLocales { kEnglishUS, kGerman };

}

std::span<const Locale> knownLocales()
{
    return kLocales;
}

const Locale* findLocale(std::string_view name)
{
    auto found = std::find_if(kLocales.begin(), kLocales.end(),
        [&](const Locale& locale) { return equalsIgnoringCase(locale.name, name); });
    // The pointer leads into the static table: it stays valid and is not the caller's to delete.
    return found == kLocales.end() ? nullptr : &*found;
}

std::string knownLocaleNames()
{
    std::string names;
    for (const auto& locale : kLocales) {
        if (!names.empty())
            names += ", ";
        names += locale.name;
    }
    return names;
}

}

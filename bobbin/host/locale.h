#pragma once

// The user's locale as far as the runtime's conversions need it: how numbers are written
// between text and number. The platform reports the one in force (Platform::UserLocale).

#include <bobbin/host/language_standard.h>

#include <span>
#include <string>
#include <string_view>

namespace host {

struct Locale {
    // The locale's name, such as "en-US".
    std::string_view name;
    char decimalSeparator;
    // Skipped among the digits when text becomes a number; never written. '\0' for none.
    char thousandsSeparator;
    // Accepted once before and any number of times after the digits of a number; never
    // written. UTF-8.
    std::string_view currencySymbol;
};

inline constexpr Locale kEnglishUS { "en-US", '.', ',', "$" };
inline constexpr Locale kGerman { "de-DE", ',', '.', "\u20AC" };

// Every locale the conversions know, en-US first.
std::span<const Locale> knownLocales();

// The known locale of that name, compared without regard to case; nothing otherwise.
const Locale* findLocale(std::string_view name);

// The names of the known locales for messages: "en-US, de-DE".
std::string knownLocaleNames();

}

#pragma once

// The option --locale NAME that both programs take: the user's locale the simulated
// runtime converts numbers in. An unknown name is a usage error that lists the known ones.

#include "host/locale.h"

#include <CLI/CLI.hpp>

#include <string>

inline CLI::Option* addLocaleOption(CLI::App& app, std::string& name)
{
    return app
        .add_option("--locale", name,
            "The user's locale that numbers are converted to and from text in: " + host::knownLocaleNames())
        ->default_val(std::string(host::kEnglishUS.name))
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                if (host::findLocale(value))
                    return {};
                return "unknown locale '" + value + "': known are " + host::knownLocaleNames();
            },
            "LOCALE"));
}

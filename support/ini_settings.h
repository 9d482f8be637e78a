#pragma once

// Typed reads of the screen's INI file. Each reader follows the error convention under its
// own name, and with `showMessage` tells the operator when the entry is missing.

#include "support/component.h"

#include <cstdint>
#include <string>

namespace support {

// -1 for a missing file, section or entry (and for an entry that holds -1).
int16_t LoadIniInteger(Component& component, const std::string& section, const std::string& key,
    const std::string& file, bool resolvePath, bool showMessage);

// At most 254 characters; the empty text when missing.
std::string LoadIniString(Component& component, const std::string& section, const std::string& key,
    const std::string& file, bool resolvePath, bool showMessage);

// True only for "TRUE" in any case; anything else, or nothing, is False.
bool LoadIniBoolean(Component& component, const std::string& section, const std::string& key,
    const std::string& file, bool resolvePath, bool showMessage);

// "File '...' or Section [...] or Entry '...' not found", naming the file as the caller did.
std::string missingEntryMessage(const std::string& file, const std::string& section, const std::string& key);

}

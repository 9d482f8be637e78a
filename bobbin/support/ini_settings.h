#pragma once

// Typed reads of the screen's INI file. Each reader follows the error convention under its
// own name, and with ShowMessage::Yes tells the operator when the entry is missing.

#include <bobbin/support/component.h>

#include <cstdint>
#include <string>

namespace support {

// Whether the file name goes through ScreenHost.ResolvePath first, or is read as given.
enum class ResolvePath : bool { No, Yes };
// Whether a missing entry is told to the operator in a message box.
enum class ShowMessage : bool { No, Yes };

// -1 for a missing file, section or entry (and for an entry that holds -1).
int16_t LoadIniInteger(Component& component, const std::string& section, const std::string& key,
    const std::string& file, ResolvePath resolvePath, ShowMessage showMessage);

// At most 254 characters; the empty text when missing.
std::string LoadIniString(Component& component, const std::string& section, const std::string& key,
    const std::string& file, ResolvePath resolvePath, ShowMessage showMessage);

// True only for "TRUE" in any case; anything else, or nothing, is False.
bool LoadIniBoolean(Component& component, const std::string& section, const std::string& key,
    const std::string& file, ResolvePath resolvePath, ShowMessage showMessage);

// "File '...' or Section [...] or Entry '...' not found", naming the file as the caller did.
std::string missingEntryMessage(const std::string& file, const std::string& section, const std::string& key);

}

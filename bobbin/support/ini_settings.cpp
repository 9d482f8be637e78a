/*
 * Reads INI entries as integers, text or truth values through the profile functions. A reader
 * resolves the file name if asked to, reads with a default that marks a missing entry, and can
 * show a message box when that marker comes back. The steps run through the reader's own
 * Procedure, so a host failure is reported and the reader still returns a value.
 */
#include <bobbin/support/ini_settings.h>

#include <bobbin/host/arithmetic.h>
#include <bobbin/host/text.h>
#include <bobbin/support/procedure.h>
#include <bobbin/support/profile.h>

namespace support {

namespace {

// The system reads into a buffer of this many characters, the terminator included.
constexpr std::size_t kBufferSize = 255;

std::string pathOf(Component& component, const std::string& file, ResolvePath resolvePath)
{
    return resolvePath == ResolvePath::Yes ? component.screenHost().ResolvePath(file) : file;
}

// The string read that LoadIniString and LoadIniBoolean share; the default of blanks comes
// back as the empty text.
std::string readEntry(Component& component, Procedure& proc, const std::string& section,
    const std::string& key, const std::string& file, ResolvePath resolvePath)
{
    std::string text;
    proc.run([&] {
        // A failed resolution skips the read as well and leaves the text empty, which the callers
        // treat like a missing entry.
        const auto path = pathOf(component, file, resolvePath);
        text = profile::readString(path, section, key, std::string(kBufferSize, ' '), kBufferSize);
    });
    return text;
}

void showMissingEntry(Component& component, Procedure& proc, const std::string& file,
    const std::string& section, const std::string& key)
{
    // Runs under the calling reader's Procedure, so a message box that fails is reported under
    // that reader's name.
    proc.run([&] { component.platform().MsgBox(missingEntryMessage(file, section, key)); });
}

}

std::string missingEntryMessage(const std::string& file, const std::string& section, const std::string& key)
{
    return "File '" + file + "' or Section [" + section + "] or Entry '" + key + "' not found";
}

int16_t LoadIniInteger(Component& component, const std::string& section, const std::string& key,
    const std::string& file, ResolvePath resolvePath, ShowMessage showMessage)
{
    Procedure proc { component, "LoadIniInteger" };
    // Stays 0 when the statement below fails, so a reported failure brings no missing-entry
    // message; only -1 does.
    int16_t value = 0;
    proc.run([&] {
        const auto path = pathOf(component, file, resolvePath);
        value = host::checkedInteger(profile::readInteger(path, section, key, -1));
    });
    if (value == -1 && showMessage == ShowMessage::Yes)
        showMissingEntry(component, proc, file, section, key);
    return value;
}

std::string LoadIniString(Component& component, const std::string& section, const std::string& key,
    const std::string& file, ResolvePath resolvePath, ShowMessage showMessage)
{
    Procedure proc { component, "LoadIniString" };
    auto text = readEntry(component, proc, section, key, file, resolvePath);
    // An entry that is present but empty, such as "Key=", is told as missing too.
    if (text.empty() && showMessage == ShowMessage::Yes)
        showMissingEntry(component, proc, file, section, key);
    return text;
}

bool LoadIniBoolean(Component& component, const std::string& section, const std::string& key,
    const std::string& file, ResolvePath resolvePath, ShowMessage showMessage)
{
    Procedure proc { component, "LoadIniBoolean" };
    const auto text = host::upperCase(readEntry(component, proc, section, key, file, resolvePath));
    // Other text also brings the message: "1" shows it and returns false, while "true" passes
    // because the text was upper-cased.
    if (showMessage == ShowMessage::Yes && !(!text.empty() && (text == "TRUE" || text == "FALSE")))
        showMissingEntry(component, proc, file, section, key);
    return text == "TRUE";
}

}

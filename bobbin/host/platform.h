#pragma once

// Services of the panel's platform that the screen uses besides the HMI runtime.
//
// A host implements Platform and gives it to support::Component. While MsgBox waits for
// the operator the host raises no other event of the screen.

#include <bobbin/host/locale.h>
#include <bobbin/host/picture.h>
#include <bobbin/host/runtime.h>

#include <memory>
#include <string>

namespace host {

class Platform {
public:
    virtual ~Platform() = default;

    // The running component's file name without extension, as the runtime reports it.
    virtual std::string ComponentName() = 0;
    // The user's locale, which numbers are converted to and from text in. Read at every
    // conversion, so that a change takes effect with the next one; it cannot fail.
    virtual const Locale& UserLocale() = 0;
    virtual float TwipsPerPixelX() = 0;
    virtual float TwipsPerPixelY() = 0;
    // Loads a picture file; fails with the runtime's error when it cannot.
    virtual PictureRef LoadPicture(const std::string& path) = 0;
    // A modal message box with only an OK button and the default title; returns once the
    // operator has closed it.
    virtual void MsgBox(const std::string& text) = 0;
    // Creates the maker's error reporter component.
    virtual std::unique_ptr<ErrorReporter> CreateErrorReporter() = 0;
};

}

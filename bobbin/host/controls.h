#pragma once

// The child controls of the screen and the control's own surface, as the screen reaches
// them. Every member may throw host::RuntimeError; a member that a control lacks throws
// error 438, which is what late binding on the real controls does.
//
// A host implements every class here over its own child controls (the members of Control
// that only some controls have keep their default, error 438, elsewhere) and hands them
// over in the Composition (composition.h). The layout tells the heading apart by its
// className() "VWSIndex", in any case. The timer only keeps its state: while it is
// enabled, the host raises Bobbin::Timer_Timer every Interval() milliseconds.

#include <bobbin/host/picture.h>
#include <bobbin/host/value.h>

#include <cstdint>
#include <string>

namespace host {

// A child control reached through its class name and its named properties.
class Control {
public:
    virtual ~Control() = default;

    virtual std::string className() const = 0;

    virtual float Height() = 0;
    virtual void setHeight(float twips) = 0;
    virtual float Left() = 0;
    virtual void setLeft(float twips) = 0;
    virtual float Top() = 0;
    virtual void setTop(float twips) = 0;
    virtual float Width() = 0;
    virtual void setWidth(float twips) = 0;

    // Font.Size, in points.
    virtual double FontSize() { throw unsupported(); }
    virtual void setFontSize(double) { throw unsupported(); }
    // Only the language text control has these two.
    virtual std::string FontClass() { throw unsupported(); }
    virtual void setFontClass(const std::string&) { throw unsupported(); }
    virtual int16_t Alignment() { throw unsupported(); }
    virtual void setAlignment(int16_t) { throw unsupported(); }

protected:
    static RuntimeError unsupported() { return ownError(err::ObjectDoesntSupport); }
};

// KolvaFußzeile.Fußzeile. Writes name the key as an 8-bit unsigned integer, reads as a
// 16-bit signed integer, as the control's members are declared.
class Footer : public Control {
public:
    virtual void setKeyEnabled(uint8_t key, bool enabled) = 0;
    virtual void setKeyTextIndex(uint8_t key, int16_t textIndex) = 0;
    virtual void setKeyColor(uint8_t key, int32_t colour) = 0;
    virtual void setKeyPicture(uint8_t key, const std::string& fileName) = 0;
    virtual int32_t KeyColorState(int16_t key) = 0;
    virtual bool KeyEnabledState(int16_t key) = 0;
};

// KolvaHeader.Header.
class Header : public Control {
public:
    virtual void setTestMode(bool on) = 0;
};

// VWSLanguageLib.VWSIndex.
class LanguageText : public Control {
public:
    virtual void setBackgroundColor(int32_t& colour) = 0;
};

// A text label.
class Label : public Control {
public:
    virtual std::string Caption() = 0;
    virtual void setCaption(const std::string& text) = 0;
};

// VisiWinStudioLib.VWSVarServer.
class VarServer {
public:
    virtual ~VarServer() = default;
    virtual std::string VariableName() = 0;
    virtual void setVariableName(const std::string& name) = 0;
    virtual Variant Value() = 0;
};

// VW4AlarmInfoLib.VWAlarmInfo.
class AlarmInfo {
public:
    virtual ~AlarmInfo() = default;
    virtual void setTestMode(bool on) = 0;
    virtual void NotifyShown() = 0;
    virtual void Draw(int32_t deviceContext) = 0;
    virtual void NextTestStep() = 0;
};

class Timer {
public:
    virtual ~Timer() = default;
    virtual bool Enabled() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual int32_t Interval() = 0;
    virtual void setInterval(int32_t milliseconds) = 0;
};

// The control's own surface, as its container gives it.
class ControlSurface {
public:
    virtual ~ControlSurface() = default;
    virtual float Height() = 0;
    virtual void setHeight(float twips) = 0;
    virtual float Width() = 0;
    virtual void setWidth(float twips) = 0;
    virtual void setBackColor(int32_t colour) = 0;
    virtual PictureRef Picture() = 0;
    virtual void setPicture(PictureRef picture) = 0;
    virtual int32_t hWnd() = 0;
    virtual int32_t hDC() = 0;
};

}

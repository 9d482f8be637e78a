/*
 * Keeps what a screen sets on its controls in plain members, from which the host reads it back;
 * nothing is drawn. Placed and Lettered start a child from its design and carry the box and font
 * size that the concrete controls share. MemorySite::compose builds the children, gives up their
 * ownership in the returned Composition and keeps raw pointers to six of them. The shell's
 * questions and the host's accessors go through those pointers, so compose has to come before
 * resize and the accessors.
 */
#pragma once

// The container side of a host: the child controls of one screen instance, kept in memory,
// and the site that creates them from the screen's design. The screen owns the children it
// is given; the site keeps sight of them for the host while that screen lives, and the
// shell keeps the site as long as the instance.

#include <bobbin/host/composition.h>
#include <bobbin/host/controls.h>
#include <bobbin/host/runtime.h>
#include <bobbin/shell/shell.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace embed {

// A child's box, in twips.
template<typename Interface> class Placed : public Interface {
public:
    // The box starts as designed, so a child that the layout never touches still reports its
    // design position and size.
    explicit Placed(const host::ControlDesign& design)
        : m_left(design.left)
        , m_top(design.top)
        , m_width(design.width)
        , m_height(design.height)
    {
    }

    float Height() override { return m_height; }
    void setHeight(float twips) override { m_height = twips; }
    float Left() override { return m_left; }
    void setLeft(float twips) override { m_left = twips; }
    float Top() override { return m_top; }
    void setTop(float twips) override { m_top = twips; }
    float Width() override { return m_width; }
    void setWidth(float twips) override { m_width = twips; }

private:
    // At the 15 twips per pixel that MemoryPlatform reports, a width of 1500 is 100 pixels.
    float m_left;
    float m_top;
    float m_width;
    float m_height;
};

// A child with text, which the layout gives a font size.
template<typename Interface> class Lettered : public Placed<Interface> {
public:
    explicit Lettered(const host::ControlDesign& design)
        : Placed<Interface>(design)
        , m_fontSize(design.fontSize)
    {
    }

    // Kept exactly as given: no real font is involved that would round the size to one it has.
    double FontSize() override { return m_fontSize; }
    void setFontSize(double points) override { m_fontSize = points; }

private:
    double m_fontSize;
};

// What the host sees of one key. Until the screen sets it, a key is off, grey and without a
// picture.
struct FooterKey {
    bool enabled { false };
    int16_t textIndex { 0 };
    // The low byte is red, so 0xFF is red and 0xFFFF yellow.
    int32_t colour { 0xC0C0C0 };
    std::string picture;
};

class MemoryFooter final : public Placed<host::Footer> {
public:
    using Placed::Placed;

    std::string className() const override { return "Fußzeile"; }
    // The setters take the key as uint8_t and the state readers as int16_t. Both widen to int for
    // at(), so a negative key arrives there still negative and is refused.
    void setKeyEnabled(uint8_t key, bool enabled) override { at(key).enabled = enabled; }
    void setKeyTextIndex(uint8_t key, int16_t textIndex) override { at(key).textIndex = textIndex; }
    void setKeyColor(uint8_t key, int32_t colour) override { at(key).colour = colour; }
    void setKeyPicture(uint8_t key, const std::string& fileName) override { at(key).picture = fileName; }
    int32_t KeyColorState(int16_t key) override { return at(key).colour; }
    bool KeyEnabledState(int16_t key) override { return at(key).enabled; }

    // Keys 1 to 11.
    const FooterKey& key(int number) { return at(number); }

private:
    // Keys count from 1 and the array from 0: key 3 is m_keys[2] and key 11 is m_keys[10], while 0
    // and 12 throw. The check must precede the indexing, since the array's operator[] makes none.
    // A RuntimeError is thrown because that is the failure the screen's error convention reports.
    FooterKey& at(int number)
    {
        if (number < 1 || number > int(m_keys.size()))
            throw host::RuntimeError(host::err::SubscriptOutOfRange,
                host::describeError(host::err::SubscriptOutOfRange), "Embed.Footer");
        return m_keys[static_cast<std::size_t>(number - 1)];
    }

    std::array<FooterKey, 11> m_keys;
};

class MemoryHeader final : public Placed<host::Header> {
public:
    using Placed::Placed;
    std::string className() const override { return "Header"; }
    // The screen sets the mode through the interface; testMode() is an addition for the host,
    // which needs the concrete type to call it.
    void setTestMode(bool on) override { m_testMode = on; }
    bool testMode() const { return m_testMode; }

private:
    bool m_testMode { false };
};

// The heading: the language text control, whose class name tells the layout to give it a
// font class and an alignment.
class MemoryLanguageText final : public Lettered<host::LanguageText> {
public:
    using Lettered::Lettered;

    std::string className() const override { return "VWSIndex"; }
    std::string FontClass() override { return m_fontClass; }
    void setFontClass(const std::string& fontClass) override { m_fontClass = fontClass; }
    int16_t Alignment() override { return m_alignment; }
    void setAlignment(int16_t alignment) override { m_alignment = alignment; }
    // The parameter is a non-const reference because the interface has it so; the caller's
    // variable is only read, and a copy is kept.
    void setBackgroundColor(int32_t& colour) override { m_backgroundColor = colour; }
    int32_t backgroundColor() const { return m_backgroundColor; }

private:
    std::string m_fontClass;
    int16_t m_alignment { 0 };
    int32_t m_backgroundColor { 0 };
};

class MemoryLabel final : public Lettered<host::Label> {
public:
    // The caption starts as the design has it and stays so until the screen writes another.
    explicit MemoryLabel(const host::ControlDesign& design)
        : Lettered(design)
        , m_caption(design.caption)
    {
    }

    std::string className() const override { return "Label"; }
    std::string Caption() override { return m_caption; }
    void setCaption(const std::string& text) override { m_caption = text; }

private:
    std::string m_caption;
};

// Follows one HMI variable; the shell raises its change event on every write of it.
class MemoryVarServer final : public host::VarServer {
public:
    explicit MemoryVarServer(host::HmiVariables& variables)
        : m_variables(variables)
    {
    }

    std::string VariableName() override { return m_name; }
    // Only stores the name. The shell learns it through MemorySite::followedVariable, so no
    // subscription is made here.
    void setVariableName(const std::string& name) override { m_name = name; }
    // Read from the store at each call and not cached, so it is current even when no change event
    // has been raised. With MemoryVariables, a name that was never written throws RuntimeError.
    host::Variant Value() override { return m_variables.ReadVariable(m_name); }

private:
    // Borrowed: the store must outlive this control.
    host::HmiVariables& m_variables;
    std::string m_name;
};

class MemoryAlarmInfo final : public host::AlarmInfo {
public:
    // Switching on starts at step 1, also when the mode was already on; switching off goes back to
    // 0.
    void setTestMode(bool on) override
    {
        m_testMode = on;
        m_testStep = on ? 1 : 0;
    }
    void NotifyShown() override { }
    void Draw(int32_t) override { }
    // Neither the mode nor a last step is checked here: the number of steps is the screen's, and
    // the caller decides when to stop.
    void NextTestStep() override { ++m_testStep; }

    bool testMode() const { return m_testMode; }
    int testStep() const { return m_testStep; }

private:
    bool m_testMode { false };
    int m_testStep { 0 };
};

// Holds a timer's settings but runs no clock. Time passes when the host raises Event::Tick, and
// the enabled flag decides whether the shell lets that tick through.
class MemoryTimer final : public host::Timer {
public:
    MemoryTimer(int32_t interval, bool enabled)
        : m_interval(interval)
        , m_enabled(enabled)
    {
    }

    bool Enabled() override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    int32_t Interval() override { return m_interval; }
    void setInterval(int32_t milliseconds) override { m_interval = milliseconds; }

private:
    int32_t m_interval;
    bool m_enabled;
};

class MemorySurface final : public host::ControlSurface {
public:
    // The surface takes nothing from the design: it is 0 by 0 until resize or the screen gives it
    // a size.
    float Height() override { return m_height; }
    void setHeight(float twips) override { m_height = twips; }
    float Width() override { return m_width; }
    void setWidth(float twips) override { m_width = twips; }
    void setBackColor(int32_t colour) override { m_backColor = colour; }
    int32_t backColor() const { return m_backColor; }
    host::PictureRef Picture() override { return m_picture; }
    void setPicture(host::PictureRef picture) override { m_picture = std::move(picture); }
    // No window behind this host's controls.
    int32_t hWnd() override { return 0; }
    int32_t hDC() override { return 0; }

private:
    float m_height { 0 };
    float m_width { 0 };
    int32_t m_backColor { 0 };
    host::PictureRef m_picture;
};

// The container side of one instance; the shell asks it for the timer, the variable
// followed and the size, which it reads and sets as the container, not as the screen.
class MemorySite final : public shell::InstanceSite {
public:
    explicit MemorySite(host::HmiVariables& variables)
        : m_variables(variables)
    {
    }

    // Before compose there is no timer, which counts as switched off.
    bool timerEnabled() const override { return m_timer && m_timer->Enabled(); }
    std::string followedVariable() const override { return m_varServer ? m_varServer->VariableName() : ""; }
    void resize(std::optional<float> height, std::optional<float> width) override
    {
        // Each side is set on its own, and an absent one keeps its size: a height of 6000 with no
        // width changes the height alone. The surface pointer is not tested, so compose must have
        // run.
        if (height)
            m_surface->setHeight(*height);
        if (width)
            m_surface->setWidth(*width);
    }

    // Each raw pointer is taken before the std::move, which leaves the local unique_ptr empty. The
    // caller owns the children from the return on. Another call would build a new set and turn the
    // site's pointers to it, away from the first.
    host::Composition compose(const host::CompositionDesign& design) override
    {
        host::Composition children;
        auto surface = std::make_unique<MemorySurface>();
        m_surface = surface.get();
        children.userControl = std::move(surface);
        auto timer = std::make_unique<MemoryTimer>(design.timerInterval, design.timerEnabled);
        m_timer = timer.get();
        children.timer = std::move(timer);
        // The site keeps no pointer to this label, nor to the heading below, so the host cannot
        // reach either through it.
        children.kurve = std::make_unique<MemoryLabel>(design.kurve);
        auto footer = std::make_unique<MemoryFooter>(design.fußzeile);
        m_footer = footer.get();
        children.fußzeile = std::move(footer);
        auto header = std::make_unique<MemoryHeader>(design.header);
        m_header = header.get();
        children.header = std::move(header);
        children.überschrift = std::make_unique<MemoryLanguageText>(design.überschrift);
        // Gets the variable store instead of a design: which variable it follows is set later
        // through setVariableName.
        auto varServer = std::make_unique<MemoryVarServer>(m_variables);
        m_varServer = varServer.get();
        children.kurvenEmpfang = std::move(varServer);
        auto alarmInfo = std::make_unique<MemoryAlarmInfo>();
        m_alarmInfo = alarmInfo.get();
        children.vwAlarmInfo = std::move(alarmInfo);
        return children;
    }

    // Valid while the screen that was given them lives.
    MemoryFooter& footer() { return *m_footer; }
    // Like its neighbours it dereferences without a test, so it may be called only after compose.
    MemoryHeader& header() { return *m_header; }
    MemoryAlarmInfo& alarmInfo() { return *m_alarmInfo; }
    MemoryTimer& timer() { return *m_timer; }

private:
    host::HmiVariables& m_variables;
    // Not owned, and null until compose. Nothing resets them when the children are destroyed, so a
    // test for null does not tell whether the screen still lives.
    MemoryFooter* m_footer { nullptr };
    MemoryHeader* m_header { nullptr };
    MemoryAlarmInfo* m_alarmInfo { nullptr };
    MemoryTimer* m_timer { nullptr };
    MemoryVarServer* m_varServer { nullptr };
    MemorySurface* m_surface { nullptr };
};

}

#pragma once

// The simulated child controls and the control's surface. Each keeps what the screen set
// in a state struct that tests read (and may preset); every member the screen reaches goes
// through the world, so it is traced and can be made to fail. Members a control lacks
// raise error 438 through the defaults of host::Control.

#include <bobbin/sim/member.h>
#include <bobbin/sim/world.h>

#include <bobbin/host/colours.h>
#include <bobbin/host/composition.h>
#include <bobbin/host/controls.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The calls of the screen on one simulated object, through the world's call log. Arguments
// are given as functions that show them, run only when the call is recorded.
class ObjectCalls {
public:
    ObjectCalls(World& world, const char* source)
        : m_world(world)
        , m_source(source)
    {
    }

    World& world() { return m_world; }

    // A property read; `read` runs only when the call does not fail.
    template<typename Describe, typename Show, typename Read>
    auto get(const Member& member, Describe&& keys, Show shown, Read&& read)
    {
        return m_world.log().run(member, Call::Form::Get, m_source, keys, [&](ResultText& result) {
            auto value = read();
            result([&] { return shown(value); });
            return value;
        });
    }
    template<typename Show, typename Read> auto get(const Member& member, Show shown, Read&& read)
    {
        return get(member, noArgs, shown, read);
    }

    // A property write; the last argument is the value.
    template<typename Describe, typename Write> void set(const Member& member, Describe&& args, Write&& write)
    {
        m_world.log().run(member, Call::Form::Set, m_source, args, [&](ResultText&) { write(); });
    }

    template<typename Describe, typename Body> void method(const Member& member, Describe&& args, Body&& body)
    {
        m_world.log().run(member, Call::Form::Method, m_source, args, [&](ResultText&) { body(); });
    }

private:
    World& m_world;
    const char* m_source;
};

// The members that every positioned child has.
struct PlacedMembers {
    explicit PlacedMembers(std::string_view object)
        : height(object, "Height")
        , left(object, "Left")
        , top(object, "Top")
        , width(object, "Width")
        , fontSize(object, "Font.Size")
    {
    }

    Member height;
    Member left;
    Member top;
    Member width;
    Member fontSize;
};

// What PosObjekt reaches on a positioned child, in twips and points.
struct Placement {
    float left { 0 };
    float top { 0 };
    float width { 0 };
    float height { 0 };
    double fontSize { 0 };
};

Placement placementOf(const host::ControlDesign& design);

// Geometry and Font.Size of a positioned child.
template<typename Interface, typename State> class Placed : public Interface {
public:
    const State& state() const { return m_state; }
    State& state() { return m_state; }

    float Height() override { return read(m_members.height, m_state.height); }
    void setHeight(float twips) override { write(m_members.height, m_state.height, twips); }
    float Left() override { return read(m_members.left, m_state.left); }
    void setLeft(float twips) override { write(m_members.left, m_state.left, twips); }
    float Top() override { return read(m_members.top, m_state.top); }
    void setTop(float twips) override { write(m_members.top, m_state.top, twips); }
    float Width() override { return read(m_members.width, m_state.width); }
    void setWidth(float twips) override { write(m_members.width, m_state.width, twips); }

    double FontSize() override
    {
        return m_calls.get(m_members.fontSize, show::real, [&] { return m_state.fontSize; });
    }
    void setFontSize(double points) override
    {
        m_calls.set(
            m_members.fontSize, [&] { return Args { show::real(points) }; },
            [&] { m_state.fontSize = points; });
    }

protected:
    Placed(World& world, const PlacedMembers& members, const char* source, const host::ControlDesign& design)
        : m_calls(world, source)
        , m_members(members)
    {
        static_cast<Placement&>(m_state) = placementOf(design);
    }

    ObjectCalls m_calls;
    const PlacedMembers& m_members;
    State m_state;

private:
    float read(const Member& member, const float& field)
    {
        return m_calls.get(member, show::single, [&] { return field; });
    }
    void write(const Member& member, float& field, float value)
    {
        m_calls.set(
            member, [&] { return Args { show::single(value) }; }, [&] { field = value; });
    }
};

struct KeyState {
    bool enabled { false };
    int32_t colour { host::colours::kGrey };
    int16_t textIndex { 0 };
    std::string picture;
};

struct FooterState : Placement {
    std::array<KeyState, 11> keys;
};

// Fußzeile: keys 1 to 11; any other key number is error 380.
class SimFooter final : public Placed<host::Footer, FooterState> {
public:
    static constexpr int kKeyCount = 11;

    SimFooter(World& world, const host::ControlDesign& design);

    // Key 1 to 11 of the state; std::out_of_range for any other.
    KeyState& key(int number);
    const KeyState& key(int number) const;

    std::string className() const override { return "Fußzeile"; }
    void setKeyEnabled(uint8_t key, bool enabled) override;
    void setKeyTextIndex(uint8_t key, int16_t textIndex) override;
    void setKeyColor(uint8_t key, int32_t colour) override;
    void setKeyPicture(uint8_t key, const std::string& fileName) override;
    int32_t KeyColorState(int16_t key) override;
    bool KeyEnabledState(int16_t key) override;

private:
    KeyState& checkedKey(int number);
};

struct HeaderState : Placement {
    bool testMode { false };
};

class SimHeader final : public Placed<host::Header, HeaderState> {
public:
    SimHeader(World& world, const host::ControlDesign& design);

    std::string className() const override { return "Header"; }
    void setTestMode(bool on) override;
};

struct LanguageTextState : Placement {
    std::string fontClass;
    int16_t alignment { 0 };
    int32_t backgroundColor { 0 };
    std::string textKey;
};

// Überschrift, class VWSIndex.
class SimLanguageText final : public Placed<host::LanguageText, LanguageTextState> {
public:
    SimLanguageText(World& world, const host::ControlDesign& design);

    std::string className() const override { return "VWSIndex"; }
    std::string FontClass() override;
    void setFontClass(const std::string& fontClass) override;
    int16_t Alignment() override;
    void setAlignment(int16_t alignment) override;
    void setBackgroundColor(int32_t& colour) override;
};

struct LabelState : Placement {
    std::string caption;
    int32_t foreColor { 0 };
    int32_t backColor { 0 };
};

// Kurve.
class SimLabel final : public Placed<host::Label, LabelState> {
public:
    SimLabel(World& world, const host::ControlDesign& design);

    std::string className() const override { return "Label"; }
    std::string Caption() override;
    void setCaption(const std::string& text) override;
};

struct VarServerState {
    std::string variableName;
};

// KurvenEmpfang: Value is the bound HMI variable's current value, Empty when nothing is
// bound or the variable does not exist. Change is raised by the shell.
class SimVarServer final : public host::VarServer {
public:
    explicit SimVarServer(World& world);

    const VarServerState& state() const { return m_state; }
    VarServerState& state() { return m_state; }

    std::string VariableName() override;
    void setVariableName(const std::string& name) override;
    host::Variant Value() override;

private:
    ObjectCalls m_calls;
    VarServerState m_state;
};

struct AlarmInfoState {
    bool testMode { false };
    int notifyShown { 0 };
    // The latest device contexts drawn on (at most kKeptDraws), and how many draws in all.
    static constexpr std::size_t kKeptDraws = 16;
    std::vector<int32_t> draws;
    std::size_t drawCount { 0 };
    int nextTestSteps { 0 };
};

class SimAlarmInfo final : public host::AlarmInfo {
public:
    explicit SimAlarmInfo(World& world);

    const AlarmInfoState& state() const { return m_state; }
    AlarmInfoState& state() { return m_state; }

    void setTestMode(bool on) override;
    void NotifyShown() override;
    void Draw(int32_t deviceContext) override;
    void NextTestStep() override;

private:
    ObjectCalls m_calls;
    AlarmInfoState m_state;
};

struct TimerState {
    bool enabled { false };
    int32_t interval { 0 };
};

class SimTimer final : public host::Timer {
public:
    SimTimer(World& world, bool enabled, int32_t interval);

    const TimerState& state() const { return m_state; }
    TimerState& state() { return m_state; }

    bool Enabled() override;
    void setEnabled(bool enabled) override;
    int32_t Interval() override;
    void setInterval(int32_t milliseconds) override;

private:
    ObjectCalls m_calls;
    TimerState m_state;
};

struct SurfaceState {
    // The container starts the control at the size of the design panel.
    float height { 15360 };
    float width { 19200 };
    int32_t backColor { 0 };
    host::PictureRef picture;
    int32_t hWnd { 0 };
    // The device context handed out last; each read of hDC gives a new one.
    int32_t lastDeviceContext { 0 };
};

// UserControl: the window handle is 1000 + the instance's creation number; device
// contexts count up from &H4001 (16385) per surface.
class SimSurface final : public host::ControlSurface {
public:
    static constexpr int32_t kFirstWindowHandle = 1000;
    static constexpr int32_t kFirstDeviceContext = 0x4000;

    SimSurface(World& world, int instanceNumber);

    const SurfaceState& state() const { return m_state; }
    SurfaceState& state() { return m_state; }

    float Height() override;
    void setHeight(float twips) override;
    float Width() override;
    void setWidth(float twips) override;
    void setBackColor(int32_t colour) override;
    host::PictureRef Picture() override;
    void setPicture(host::PictureRef picture) override;
    int32_t hWnd() override;
    int32_t hDC() override;

private:
    ObjectCalls m_calls;
    SurfaceState m_state;
};

}

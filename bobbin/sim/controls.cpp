/*
 * Implements the simulated children and the surface as plain state behind logged members. A member
 * hands the call log one function that shows its arguments and one that touches the state; the log
 * counts the call, may fail it, and only then runs the second function. An injected failure
 * therefore leaves the state unchanged. Constructors fill the state directly from the design or
 * the instance number, so setting up a control counts no calls, and code that goes through state()
 * bypasses the log in the same way.
 */
#include <bobbin/sim/controls.h>

#include <stdexcept>

namespace sim {

namespace {

constexpr int32_t kInvalidPropertyValue = 380;

// Each placed child keeps a reference to its set, not a copy, so these must live as long as any
// child does. One set serves all instances of a class.
const PlacedMembers kFooterPlaced { "Fußzeile" };
const PlacedMembers kHeaderPlaced { "Header" };
const PlacedMembers kHeadingPlaced { "Überschrift" };
const PlacedMembers kLabelPlaced { "Kurve" };

// The fault table and the listeners are asked by these names, so changing a string changes which
// faults and listeners apply to the member.
const Member kKeyEnabled { "Fußzeile.KeyEnabled" };
const Member kKeyTextIndex { "Fußzeile.KeyTextIndex" };
const Member kKeyColor { "Fußzeile.KeyColor" };
const Member kKeyPicture { "Fußzeile.KeyPicture" };
const Member kKeyColorState { "Fußzeile.KeyColorState" };
const Member kKeyEnabledState { "Fußzeile.KeyEnabledState" };
const Member kHeaderTestMode { "Header.TestMode" };
const Member kFontClass { "Überschrift.FontClass" };
const Member kAlignment { "Überschrift.Alignment" };
const Member kBackgroundColor { "Überschrift.BackgroundColor" };
const Member kCaption { "Kurve.Caption" };
const Member kVariableName { "KurvenEmpfang.VariableName" };
const Member kValue { "KurvenEmpfang.Value" };
const Member kAlarmInfoTestMode { "VWAlarmInfo.TestMode" };
const Member kNotifyShown { "VWAlarmInfo.NotifyShown" };
const Member kDraw { "VWAlarmInfo.Draw" };
const Member kNextTestStep { "VWAlarmInfo.NextTestStep" };
const Member kTimerEnabled { "Timer.Enabled" };
const Member kTimerInterval { "Timer.Interval" };
const Member kSurfaceHeight { "UserControl.Height" };
const Member kSurfaceWidth { "UserControl.Width" };
const Member kBackColor { "UserControl.BackColor" };
const Member kPicture { "UserControl.Picture" };
const Member kWindowHandle { "UserControl.hWnd" };
const Member kDeviceContext { "UserControl.hDC" };

}

Placement placementOf(const host::ControlDesign& design)
{
    // The values are positional and follow the declaration order of Placement. Swapping two of its
    // float members would exchange them here without a compile error.
    return { design.left, design.top, design.width, design.height, design.fontSize };
}

SimFooter::SimFooter(World& world, const host::ControlDesign& design)
    : Placed(world, kFooterPlaced, source::Footer, design)
{
}

KeyState& SimFooter::key(int number)
{
    // Keys count from 1 and the array from 0: key 1 is keys[0] and key 11 is keys[10]. This check
    // serves code that reads the state directly; the screen's calls go through checkedKey().
    if (number < 1 || number > kKeyCount)
        throw std::out_of_range("footer key " + std::to_string(number));
    return m_state.keys[static_cast<std::size_t>(number - 1)];
}

const KeyState& SimFooter::key(int number) const
{
    // The cast only shares the range check and lookup; nothing is modified.
    return const_cast<SimFooter&>(*this).key(number);
}

KeyState& SimFooter::checkedKey(int number)
{
    // Raises the runtime error that a screen handler can receive, in place of key()'s
    // std::out_of_range. run() catches only host::RuntimeError, so this type is also what gets a
    // bad key number recorded as a failed call.
    if (number < 1 || number > kKeyCount)
        throw host::RuntimeError(kInvalidPropertyValue, "Invalid property value", source::Footer);
    return key(number);
}

void SimFooter::setKeyEnabled(uint8_t key, bool enabled)
{
    // The key is the first argument, and faults are matched on the first argument, so a fault can
    // be aimed at one key. The range check sits in the write function: a call with key 0 is still
    // counted and its arguments shown before error 380 is raised.
    m_calls.set(
        kKeyEnabled,
        [&] {
            return Args { show::integer(key), show::boolean(enabled) };
        },
        [&] { checkedKey(key).enabled = enabled; });
}

void SimFooter::setKeyTextIndex(uint8_t key, int16_t textIndex)
{
    m_calls.set(
        kKeyTextIndex,
        [&] {
            return Args { show::integer(key), show::integer(textIndex) };
        },
        [&] { checkedKey(key).textIndex = textIndex; });
}

void SimFooter::setKeyColor(uint8_t key, int32_t colour)
{
    m_calls.set(
        kKeyColor,
        [&] {
            return Args { show::integer(key), show::colour(colour) };
        },
        [&] { checkedKey(key).colour = colour; });
}

void SimFooter::setKeyPicture(uint8_t key, const std::string& fileName)
{
    m_calls.set(
        kKeyPicture,
        [&] {
            return Args { show::integer(key), show::text(fileName) };
        },
        [&] { checkedKey(key).picture = fileName; });
}

int32_t SimFooter::KeyColorState(int16_t key)
{
    // The signed key type lets negative numbers arrive here too; checkedKey() refuses them like 0
    // or 12.
    return m_calls.get(
        kKeyColorState, [&] { return Args { show::integer(key) }; }, show::colour,
        [&] { return checkedKey(key).colour; });
}

bool SimFooter::KeyEnabledState(int16_t key)
{
    return m_calls.get(
        kKeyEnabledState, [&] { return Args { show::integer(key) }; }, show::boolean,
        [&] { return checkedKey(key).enabled; });
}

SimHeader::SimHeader(World& world, const host::ControlDesign& design)
    : Placed(world, kHeaderPlaced, source::Header, design)
{
}

void SimHeader::setTestMode(bool on)
{
    m_calls.set(
        kHeaderTestMode, [&] { return Args { show::boolean(on) }; }, [&] { m_state.testMode = on; });
}

SimLanguageText::SimLanguageText(World& world, const host::ControlDesign& design)
    : Placed(world, kHeadingPlaced, source::LanguageText, design)
{
    // The base class has already copied the placement. Font class and alignment are not taken from
    // the design and start as empty and 0.
    m_state.backgroundColor = design.backColor;
    m_state.textKey = design.textKey;
}

std::string SimLanguageText::FontClass()
{
    // A read without keys has no first argument, so the fault table is asked with an empty string.
    return m_calls.get(kFontClass, show::text, [&] { return m_state.fontClass; });
}

void SimLanguageText::setFontClass(const std::string& fontClass)
{
    m_calls.set(
        kFontClass, [&] { return Args { show::text(fontClass) }; }, [&] { m_state.fontClass = fontClass; });
}

int16_t SimLanguageText::Alignment()
{
    return m_calls.get(kAlignment, show::integer, [&] { return m_state.alignment; });
}

void SimLanguageText::setAlignment(int16_t alignment)
{
    m_calls.set(
        kAlignment, [&] { return Args { show::integer(alignment) }; },
        [&] { m_state.alignment = alignment; });
}

void SimLanguageText::setBackgroundColor(int32_t& colour)
{
    // The colour comes by reference but is only read, so the caller's variable keeps its value.
    m_calls.set(
        kBackgroundColor, [&] { return Args { show::colour(colour) }; },
        [&] { m_state.backgroundColor = colour; });
}

SimLabel::SimLabel(World& world, const host::ControlDesign& design)
    : Placed(world, kLabelPlaced, source::Own, design)
{
    m_state.caption = design.caption;
    m_state.foreColor = design.foreColor;
    m_state.backColor = design.backColor;
}

std::string SimLabel::Caption()
{
    return m_calls.get(kCaption, show::text, [&] { return m_state.caption; });
}

void SimLabel::setCaption(const std::string& text)
{
    m_calls.set(
        kCaption, [&] { return Args { show::text(text) }; }, [&] { m_state.caption = text; });
}

SimVarServer::SimVarServer(World& world)
    : m_calls(world, source::VarServer)
{
}

std::string SimVarServer::VariableName()
{
    return m_calls.get(kVariableName, show::text, [&] { return m_state.variableName; });
}

void SimVarServer::setVariableName(const std::string& name)
{
    m_calls.set(
        kVariableName, [&] { return Args { show::text(name) }; }, [&] { m_state.variableName = name; });
}

host::Variant SimVarServer::Value()
{
    // Nothing is cached: each read looks up the name bound at that moment, so a new name or a
    // newly written variable shows at the next read.
    return m_calls.get(kValue, show::variant, [&] {
        if (m_state.variableName.empty())
            return host::Variant();
        return m_calls.world().variables().value(m_state.variableName).value_or(host::Variant());
    });
}

SimAlarmInfo::SimAlarmInfo(World& world)
    : m_calls(world, source::AlarmInfo)
{
}

void SimAlarmInfo::setTestMode(bool on)
{
    m_calls.set(
        kAlarmInfoTestMode, [&] { return Args { show::boolean(on) }; }, [&] { m_state.testMode = on; });
}

void SimAlarmInfo::NotifyShown()
{
    m_calls.method(kNotifyShown, noArgs, [&] { ++m_state.notifyShown; });
}

void SimAlarmInfo::Draw(int32_t deviceContext)
{
    m_calls.method(
        kDraw, [&] { return Args { show::integer(deviceContext) }; },
        [&] {
            // The count goes on while the list is trimmed: after 20 draws drawCount is 20 and
            // draws holds the 5th to the 20th. Each call adds one entry, so removing the oldest
            // one is enough to return from 17 to 16.
            ++m_state.drawCount;
            m_state.draws.push_back(deviceContext);
            if (m_state.draws.size() > AlarmInfoState::kKeptDraws)
                m_state.draws.erase(m_state.draws.begin());
        });
}

void SimAlarmInfo::NextTestStep()
{
    m_calls.method(kNextTestStep, noArgs, [&] { ++m_state.nextTestSteps; });
}

SimTimer::SimTimer(World& world, bool enabled, int32_t interval)
    : m_calls(world, source::Own)
    , m_state { enabled, interval }
{
}

bool SimTimer::Enabled()
{
    return m_calls.get(kTimerEnabled, show::boolean, [&] { return m_state.enabled; });
}

void SimTimer::setEnabled(bool enabled)
{
    // Only the flag is stored. Nothing in this class measures time or raises a tick.
    m_calls.set(
        kTimerEnabled, [&] { return Args { show::boolean(enabled) }; }, [&] { m_state.enabled = enabled; });
}

int32_t SimTimer::Interval()
{
    return m_calls.get(kTimerInterval, show::integer, [&] { return m_state.interval; });
}

void SimTimer::setInterval(int32_t milliseconds)
{
    m_calls.set(
        kTimerInterval, [&] { return Args { show::integer(milliseconds) }; },
        [&] { m_state.interval = milliseconds; });
}

SimSurface::SimSurface(World& world, int instanceNumber)
    : m_calls(world, source::Own)
{
    // Instance 3, for example, gets window handle 1003, so surfaces with different creation
    // numbers have different handles.
    m_state.hWnd = kFirstWindowHandle + instanceNumber;
    // Holds the number before the first one handed out, because hDC() increments before it
    // returns.
    m_state.lastDeviceContext = kFirstDeviceContext;
}

float SimSurface::Height()
{
    return m_calls.get(kSurfaceHeight, show::single, [&] { return m_state.height; });
}

void SimSurface::setHeight(float twips)
{
    m_calls.set(
        kSurfaceHeight, [&] { return Args { show::single(twips) }; }, [&] { m_state.height = twips; });
}

float SimSurface::Width()
{
    return m_calls.get(kSurfaceWidth, show::single, [&] { return m_state.width; });
}

void SimSurface::setWidth(float twips)
{
    m_calls.set(
        kSurfaceWidth, [&] { return Args { show::single(twips) }; }, [&] { m_state.width = twips; });
}

void SimSurface::setBackColor(int32_t colour)
{
    m_calls.set(
        kBackColor, [&] { return Args { show::colour(colour) }; }, [&] { m_state.backColor = colour; });
}

host::PictureRef SimSurface::Picture()
{
    return m_calls.get(kPicture, show::picture, [&] { return m_state.picture; });
}

void SimSurface::setPicture(host::PictureRef picture)
{
    // The log shows the arguments before it runs the write, so the picture can be moved into the
    // state afterwards. In the opposite order the trace would describe a moved-from reference.
    m_calls.set(
        kPicture, [&] { return Args { show::picture(picture) }; },
        [&] { m_state.picture = std::move(picture); });
}

int32_t SimSurface::hWnd()
{
    return m_calls.get(kWindowHandle, show::integer, [&] { return m_state.hWnd; });
}

int32_t SimSurface::hDC()
{
    // Reading changes the state: the first read gives 16385 and the second 16386. A read that the
    // fault table fails uses up no number, since this function does not run.
    return m_calls.get(kDeviceContext, show::integer, [&] { return ++m_state.lastDeviceContext; });
}

}

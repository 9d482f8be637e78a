/*
 * Simulates the controls, timer and drawing surface that a screen works with. Each class holds a
 * plain state struct, and the screen-facing members pass a name, the printed arguments and a
 * callable to m_calls; the state is read or changed inside that callable. Constructors fill the
 * state directly from the design or from their parameters, so initial values do not pass through
 * m_calls.
 */
#include "sim/controls.h"

#include <stdexcept>

namespace sim {

namespace {

constexpr int32_t kInvalidPropertyValue = 380;

}

// The values are matched by position, so this order has to follow the members of Placement.
Placement placementOf(const host::ControlDesign& design)
{
    return { design.left, design.top, design.width, design.height, design.fontSize };
}

SimFooter::SimFooter(World& world, const host::ControlDesign& design)
    : Placed(world, "Fußzeile", source::Footer, design)
{
}

// Keys are numbered from 1, so key 1 is keys[0]. A number outside 1 to kKeyCount throws a plain
// C++ exception, not a host error.
KeyState& SimFooter::key(int number)
{
    if (number < 1 || number > kKeyCount)
        throw std::out_of_range("footer key " + std::to_string(number));
    return m_state.keys[static_cast<std::size_t>(number - 1)];
}

const KeyState& SimFooter::key(int number) const
{
    // The cast only shares the range check and lookup; the other overload changes nothing, and the
    // result is const again.
    return const_cast<SimFooter&>(*this).key(number);
}

// Used by the members the screen calls, so that a bad number raises a host error with the footer
// as its source. Key 0 gives error 380 here, where key(0) would throw std::out_of_range.
KeyState& SimFooter::checkedKey(int number)
{
    if (number < 1 || number > kKeyCount)
        throw host::RuntimeError(kInvalidPropertyValue, "Invalid property value", source::Footer);
    return key(number);
}

void SimFooter::setKeyEnabled(uint8_t key, bool enabled)
{
    // The range check sits inside the callable, so the call is handed to m_calls with its
    // arguments even for a bad number, and no key changes in that case.
    m_calls.set("KeyEnabled", { show::integer(key), show::boolean(enabled) },
        [&] { checkedKey(key).enabled = enabled; });
}

void SimFooter::setKeyTextIndex(uint8_t key, int16_t textIndex)
{
    m_calls.set("KeyTextIndex", { show::integer(key), show::integer(textIndex) },
        [&] { checkedKey(key).textIndex = textIndex; });
}

void SimFooter::setKeyColor(uint8_t key, int32_t color)
{
    m_calls.set(
        "KeyColor", { show::integer(key), show::colour(color) }, [&] { checkedKey(key).color = color; });
}

void SimFooter::setKeyPicture(uint8_t key, const std::string& fileName)
{
    // Only the file name is kept; the picture is not loaded here.
    m_calls.set("KeyPicture", { show::integer(key), show::text(fileName) },
        [&] { checkedKey(key).picture = fileName; });
}

// The number is signed here, unlike in the setters, so -1 arrives as -1 and fails the range check.
// An unsigned 8-bit parameter would turn it into 255.
int32_t SimFooter::KeyColorState(int16_t key)
{
    return m_calls.get(
        "KeyColorState", { show::integer(key) }, show::colour, [&] { return checkedKey(key).color; });
}

bool SimFooter::KeyEnabledState(int16_t key)
{
    return m_calls.get(
        "KeyEnabledState", { show::integer(key) }, show::boolean, [&] { return checkedKey(key).enabled; });
}

SimHeader::SimHeader(World& world, const host::ControlDesign& design)
    : Placed(world, "Header", source::Header, design)
{
}

void SimHeader::setTestMode(bool on)
{
    m_calls.set("TestMode", { show::boolean(on) }, [&] { m_state.testMode = on; });
}

SimLanguageText::SimLanguageText(World& world, const host::ControlDesign& design)
    : Placed(world, "Überschrift", source::LanguageText, design)
{
    // Only these two come from the design; font class and alignment start with the defaults of the
    // state struct.
    m_state.backgroundColor = design.backColor;
    m_state.textKey = design.textKey;
}

std::string SimLanguageText::FontClass()
{
    return m_calls.get("FontClass", {}, show::text, [&] { return m_state.fontClass; });
}

void SimLanguageText::setFontClass(const std::string& fontClass)
{
    m_calls.set("FontClass", { show::text(fontClass) }, [&] { m_state.fontClass = fontClass; });
}

int16_t SimLanguageText::Alignment()
{
    return m_calls.get("Alignment", {}, show::integer, [&] { return m_state.alignment; });
}

void SimLanguageText::setAlignment(int16_t alignment)
{
    m_calls.set("Alignment", { show::integer(alignment) }, [&] { m_state.alignment = alignment; });
}

void SimLanguageText::setBackgroundColor(int32_t& color)
{
    m_calls.set("BackgroundColor", { show::colour(color) }, [&] { m_state.backgroundColor = color; });
}

SimLabel::SimLabel(World& world, const host::ControlDesign& design)
    : Placed(world, "Kurve", source::Own, design)
{
    m_state.caption = design.caption;
    m_state.foreColor = design.foreColor;
    m_state.backColor = design.backColor;
}

std::string SimLabel::Caption()
{
    return m_calls.get("Caption", {}, show::text, [&] { return m_state.caption; });
}

void SimLabel::setCaption(const std::string& text)
{
    m_calls.set("Caption", { show::text(text) }, [&] { m_state.caption = text; });
}

SimVarServer::SimVarServer(World& world)
    : m_calls(world, "KurvenEmpfang", source::VarServer)
{
}

std::string SimVarServer::VariableName()
{
    return m_calls.get("VariableName", {}, show::text, [&] { return m_state.variableName; });
}

// Storing the name is what makes the instance follow a variable: Shell::variableWritten() compares
// each written name with it. The assignment itself raises no Change event.
void SimVarServer::setVariableName(const std::string& name)
{
    m_calls.set("VariableName", { show::text(name) }, [&] { m_state.variableName = name; });
}

// Nothing is cached, so each read gives the variable's present value. An empty name is answered
// with an empty Variant without asking the world, and a variable without a value gives the same.
host::Variant SimVarServer::Value()
{
    return m_calls.get("Value", {}, show::variant, [&] {
        if (m_state.variableName.empty())
            return host::Variant();
        return m_calls.world().variable(m_state.variableName).value_or(host::Variant());
    });
}

SimAlarmInfo::SimAlarmInfo(World& world)
    : m_calls(world, "VWAlarmInfo", source::AlarmInfo)
{
}

void SimAlarmInfo::setTestMode(bool on)
{
    m_calls.set("TestMode", { show::boolean(on) }, [&] { m_state.testMode = on; });
}

void SimAlarmInfo::NotifyShown()
{
    m_calls.method("NotifyShown", {}, [&] { ++m_state.notifyShown; });
}

void SimAlarmInfo::Draw(int32_t deviceContext)
{
    m_calls.method("Draw", { show::integer(deviceContext) }, [&] { m_state.draws.push_back(deviceContext); });
}

void SimAlarmInfo::NextTestStep()
{
    m_calls.method("NextTestStep", {}, [&] { ++m_state.nextTestSteps; });
}

// No clock runs here. Ticks come from outside through Shell::raise(), which looks at the enabled
// flag and ignores the interval.
SimTimer::SimTimer(World& world, bool enabled, int32_t interval)
    : m_calls(world, "Timer", source::Own)
    , m_state { enabled, interval }
{
}

bool SimTimer::Enabled()
{
    return m_calls.get("Enabled", {}, show::boolean, [&] { return m_state.enabled; });
}

void SimTimer::setEnabled(bool enabled)
{
    m_calls.set("Enabled", { show::boolean(enabled) }, [&] { m_state.enabled = enabled; });
}

int32_t SimTimer::Interval()
{
    return m_calls.get("Interval", {}, show::integer, [&] { return m_state.interval; });
}

void SimTimer::setInterval(int32_t milliseconds)
{
    m_calls.set("Interval", { show::integer(milliseconds) }, [&] { m_state.interval = milliseconds; });
}

SimSurface::SimSurface(World& world, int instanceNumber)
    : m_calls(world, "UserControl", source::Own)
{
    // Adding the instance number gives each instance of a world its own handle: number 1 gets
    // kFirstWindowHandle + 1.
    m_state.hWnd = kFirstWindowHandle + instanceNumber;
    m_state.lastDeviceContext = kFirstDeviceContext;
}

float SimSurface::Height()
{
    return m_calls.get("Height", {}, show::single, [&] { return m_state.height; });
}

void SimSurface::setHeight(float twips)
{
    m_calls.set("Height", { show::single(twips) }, [&] { m_state.height = twips; });
}

float SimSurface::Width()
{
    return m_calls.get("Width", {}, show::single, [&] { return m_state.width; });
}

void SimSurface::setWidth(float twips)
{
    m_calls.set("Width", { show::single(twips) }, [&] { m_state.width = twips; });
}

void SimSurface::setBackColor(int32_t color)
{
    m_calls.set("BackColor", { show::colour(color) }, [&] { m_state.backColor = color; });
}

host::PictureRef SimSurface::Picture()
{
    return m_calls.get("Picture", {}, show::picture, [&] { return m_state.picture; });
}

void SimSurface::setPicture(host::PictureRef picture)
{
    // The move happens inside the callable, after show::picture has read the reference, so the
    // printed argument is not that of an emptied pointer.
    m_calls.set("Picture", { show::picture(picture) }, [&] { m_state.picture = std::move(picture); });
}

int32_t SimSurface::hWnd()
{
    return m_calls.get("hWnd", {}, show::integer, [&] { return m_state.hWnd; });
}

int32_t SimSurface::hDC()
{
    // Each read hands out a new number: the first is kFirstDeviceContext + 1, the next one higher.
    // A caller that needs the same context twice must keep the value, and the numbers in
    // SimAlarmInfo's draws can be told apart.
    return m_calls.get("hDC", {}, show::integer, [&] { return ++m_state.lastDeviceContext; });
}

}

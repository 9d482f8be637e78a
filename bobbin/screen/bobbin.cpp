/*
 * Describes the fixed design of the screen and binds one instance to the children that the
 * container builds from it. The constructor hands the design to the site, keeps the returned
 * composition and takes a reference to each child, so the event handlers can use the children
 * without null checks.
 */
#include <bobbin/screen/bobbin.h>

namespace screen {

namespace {

host::CompositionDesign makeDesign()
{
    host::CompositionDesign d;
    d.timerInterval = 1000;
    // The timer starts disabled; UserControl_Show enables it once the footer is set up.
    d.timerEnabled = false;

    d.kurve.caption = "000";
    d.kurve.left = 17820;
    d.kurve.top = 1650;
    d.kurve.width = 1005;
    d.kurve.height = 680;
    d.kurve.backColor = 0;
    d.kurve.foreColor = 0xFFFFFF;
    d.kurve.fontName = "Lucida Sans Unicode";
    d.kurve.bold = true;
    d.kurve.fontSize = 24;

    d.fußzeile.left = 0;
    // 13740 + 1620 = 15360, so the footer ends at the base height that UserControl_Resize
    // multiplies by the scale.
    d.fußzeile.top = 13740;
    d.fußzeile.width = 19200;
    d.fußzeile.height = 1620;

    d.header.left = 0;
    d.header.top = 0;
    d.header.width = 19200;
    d.header.height = 1560;

    d.überschrift.left = 0;
    d.überschrift.top = 1560;
    d.überschrift.width = 16500;
    d.überschrift.height = 680;
    d.überschrift.fontName = "Lucida Sans Unicode";
    d.überschrift.bold = true;
    d.überschrift.fontSize = 26.25;
    d.überschrift.textKey = "@Q84_Bobbin.0";
    return d;
}

template<typename T> T& required(const std::unique_ptr<T>& child)
{
    // Throwing here ends construction, so no handler can run with a missing child.
    if (!child)
        throw std::logic_error("the container did not create every child of the screen");
    return *child;
}

}

const host::CompositionDesign& Bobbin::design()
{
    static const host::CompositionDesign d = makeDesign();
    return d;
}

Bobbin::Bobbin(support::Component& component, host::ControlSite& site)
    : m_component(component)
    , m_children(site.compose(design()))
    , m_userControl(required(m_children.userControl))
    , m_timer(required(m_children.timer))
    , m_kurve(required(m_children.kurve))
    , m_fußzeile(required(m_children.fußzeile))
    , m_header(required(m_children.header))
    , m_überschrift(required(m_children.überschrift))
    , m_kurvenEmpfang(required(m_children.kurvenEmpfang))
    , m_vwAlarmInfo(required(m_children.vwAlarmInfo))
{
}

std::string Bobbin::iniFile() const
{
    // An ocxName of "Abc" gives "Abc\Abc.ini", so UserControl_Initialize must have set the name
    // first.
    return m_state.ocxName + "\\" + m_state.ocxName + ".ini";
}

}

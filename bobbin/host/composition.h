#pragma once

// How the control gets its children: it describes them with their design-time settings,
// and the container creates them. The control owns what it gets for its whole life.
//
// A host implements ControlSite: compose() is called once, by the screen's constructor,
// and must fill every member of the Composition (a missing child is a programming error
// of the host, std::logic_error). The site itself need not outlive that call.

#include <bobbin/host/controls.h>

#include <cstdint>
#include <memory>
#include <string>

namespace host {

struct ControlDesign {
    float left { 0 };
    float top { 0 };
    float width { 0 };
    float height { 0 };
    std::string fontName;
    double fontSize { 0 };
    bool bold { false };
    std::string caption;
    std::string textKey;
    int32_t backColor { 0 };
    int32_t foreColor { 0 };
};

struct CompositionDesign {
    int32_t timerInterval { 0 };
    bool timerEnabled { false };
    ControlDesign kurve;
    ControlDesign fußzeile;
    ControlDesign header;
    ControlDesign überschrift;
};

struct Composition {
    std::unique_ptr<ControlSurface> userControl;
    std::unique_ptr<Timer> timer;
    std::unique_ptr<Label> kurve;
    std::unique_ptr<Footer> fußzeile;
    std::unique_ptr<Header> header;
    std::unique_ptr<LanguageText> überschrift;
    std::unique_ptr<VarServer> kurvenEmpfang;
    std::unique_ptr<AlarmInfo> vwAlarmInfo;
};

// The container side of one control instance.
class ControlSite {
public:
    virtual ~ControlSite() = default;
    virtual Composition compose(const CompositionDesign& design) = 0;
};

}

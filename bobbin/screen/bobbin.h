#pragma once

// The bobbin screen: a control that the HMI shell creates, shows, resizes, paints and
// destroys. It has no members of its own for the shell; all its work happens in the
// handlers below, which the container, the children and the timer raise one at a time.

#include <bobbin/host/composition.h>
#include <bobbin/support/component.h>
#include <bobbin/support/procedure.h>

#include <array>
#include <cstdint>
#include <string>

namespace screen {

// What one instance keeps between events.
struct ScreenState {
    int16_t highAlarmNumber { 0 };
    int16_t testStepCount { 0 };
    int16_t testStep { 0 };
    bool testMode { false };
    uint8_t currentMachine { 0 };
    uint8_t alarmSymbolLimit { 0 };
    int16_t highAlarmMachine { 0 };
    std::string ocxName;
    bool manualStandstill { false };
    uint8_t machineCount { 0 };
    std::array<std::string, 5> machineNames;
    bool lineDisplay { false };
    int32_t backgroundColor { 0 };
    bool detailBackground { false };
};

class Bobbin {
public:
    // The design-time composition: children, their settings and the timer.
    static const host::CompositionDesign& design();

    // Creates the children through the container; the start-up is UserControl_Initialize.
    Bobbin(support::Component& component, host::ControlSite& site);

    Bobbin(const Bobbin&) = delete;
    Bobbin& operator=(const Bobbin&) = delete;

    // Container events.
    void UserControl_Initialize();
    void UserControl_Show();
    void UserControl_Resize();
    void UserControl_Paint();
    void UserControl_Terminate();

    // The status scan: the timer's tick, also called directly.
    void Timer_Timer();

    // Child events.
    void Fußzeile_TasteClick(int16_t& Index);
    void Header_EreignisVorhanden();
    void Header_EreignisNichtVorhanden();
    void Header_Highalarm(int16_t& alarmNumber, int16_t& alarmMachine);
    void VWAlarmInfo_EndOfTestMode();
    void VWAlarmInfo_GetAlarmSymbol(std::string symbolName, host::PictureRef& symbol);
    void VWAlarmInfo_GetParentInfo(int32_t& parentHandle, std::string& parentName);
    void KurvenEmpfang_Change(host::Variant& value, host::Variant& quality, host::Variant& timeStamp,
        host::Variant& arg4, host::Variant& arg5);

    const ScreenState& state() const { return m_state; }

private:
    std::string iniFile() const;
    // Writes a key's colour only when the footer shows another one.
    void setKeyColor(support::Procedure& proc, int16_t key, int32_t colour);
    // One alarm query of the scan; a failing query is reported and counts as not answered.
    bool queryAlarms(support::Procedure& proc, int16_t screenNumber, int16_t mode, int32_t& faultCount,
        int32_t& warningCount);
    void pressTestKey(support::Procedure& proc);

    support::Component& m_component;
    host::Composition m_children;
    host::ControlSurface& m_userControl;
    host::Timer& m_timer;
    host::Label& m_kurve;
    host::Footer& m_fußzeile;
    host::Header& m_header;
    host::LanguageText& m_überschrift;
    host::VarServer& m_kurvenEmpfang;
    host::AlarmInfo& m_vwAlarmInfo;
    ScreenState m_state;
};

}

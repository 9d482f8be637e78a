#pragma once

// The fields of the screen state by name, each with the member it is read from: scenarios
// expect them by these names and the panel's state shows them under them.

#include <bobbin/screen/bobbin.h>

#include <array>
#include <string>
#include <string_view>
#include <variant>

namespace screen {

using MachineNames = decltype(ScreenState::machineNames);

struct StateField {
    enum class Form {
        Value,
        Colour, // a 32-bit colour, blue-green-red
    };

    std::string_view name;
    std::variant<bool ScreenState::*, uint8_t ScreenState::*, int16_t ScreenState::*, int32_t ScreenState::*,
        std::string ScreenState::*, MachineNames ScreenState::*>
        member;
    Form form { Form::Value };
};

inline constexpr std::array kStateFields {
    StateField { "highAlarmNumber", &ScreenState::highAlarmNumber },
    StateField { "testStepCount", &ScreenState::testStepCount },
    StateField { "testStep", &ScreenState::testStep },
    StateField { "testMode", &ScreenState::testMode },
    StateField { "currentMachine", &ScreenState::currentMachine },
    StateField { "alarmSymbolLimit", &ScreenState::alarmSymbolLimit },
    StateField { "highAlarmMachine", &ScreenState::highAlarmMachine },
    StateField { "ocxName", &ScreenState::ocxName },
    StateField { "manualStandstill", &ScreenState::manualStandstill },
    StateField { "machineCount", &ScreenState::machineCount },
    StateField { "machineNames", &ScreenState::machineNames },
    StateField { "lineDisplay", &ScreenState::lineDisplay },
    StateField { "backgroundColor", &ScreenState::backgroundColor, StateField::Form::Colour },
    StateField { "detailBackground", &ScreenState::detailBackground },
};

// Calls `read(field, value)` for each field with the value it holds in `state`.
template<typename Read> void readStateFields(const ScreenState& state, Read&& read)
{
    for (const auto& field : kStateFields)
        std::visit([&](auto member) { read(field, state.*member); }, field.member);
}

}

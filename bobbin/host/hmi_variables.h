#pragma once

// The names of the HMI variables the screen reads and writes, as the HMI project defines
// them: channel, structure and member. The screen, the simulated runtime's start values,
// the front ends and the benches all name a variable from here.

#include <bobbin/host/language_standard.h>

#include <string>
#include <string_view>

namespace host::hmi_variables {

// Read at start-up.
inline constexpr char kLineDisplay[] = "parameter<.liniendisplay>";
inline constexpr char kCurrentMachine[] = "Ch-1.intern<.aktuelle_maschine>"; // written by key 1 too
inline constexpr char kManualStandstill[] = "parameter<.bde_manueller_stillstand>";
inline constexpr char kMachineCount[] = "parameter<.maschinenanzahl>";
inline constexpr char kDetailBackground[] = "Ch-1.param_client<.hinter_detail>";

// Read by the resolution routine.
inline constexpr char kResolution[] = "parameter<.aufloesung>";
inline constexpr char kRightToLeft[] = "Ch-1.param_client<.arabisch>";

// Read by the status scan.
inline constexpr char kLineBits[] = "Ch-1.int_linie<.li_a_bits>";

// Written by the screen.
inline constexpr char kOcxName[] = "Ch-1.intern<.ocxname>";
inline constexpr char kHelpAlarm[] = "Ch-1.intern<.hilfe_fehler>";
inline constexpr char kPictureName[] = "Ch-1.intern<.bildname>";

// The name of machine `number` (1 for the first).
inline std::string machineName(std::string_view number)
{
    return "parameter<.maschinenbez_" + std::string(number) + ">";
}
inline std::string machineName(int number)
{
    return machineName(std::to_string(number));
}

// The curve value of `machine` (its name, as machineName holds it) numbered `curve`.
inline std::string curve(std::string_view machine, std::string_view curveNumber)
{
    std::string name { machine };
    return "Ch1." + name + "_T_kurven<.m" + name + "_kurv_stell_" + std::string(curveNumber) + ">";
}

}

#include <bobbin/sim/start_values.h>

#include <bobbin/sim/world.h>

namespace sim {

const std::vector<std::pair<std::string, host::Variant>>& startValues()
{
    static const std::vector<std::pair<std::string, host::Variant>> values {
        { "parameter<.aufloesung>", int16_t { 1280 } },
        { "Ch-1.param_client<.arabisch>", false },
        { "Ch-1.intern<.aktuelle_maschine>", int16_t { 1 } },
        { "parameter<.maschinenanzahl>", int16_t { 2 } },
        { "parameter<.maschinenbez_1>", "M1" },
        { "parameter<.maschinenbez_2>", "M2" },
        { "parameter<.liniendisplay>", true },
        { "parameter<.bde_manueller_stillstand>", true },
        { "Ch-1.param_client<.hinter_detail>", false },
        { "Ch-1.int_linie<.li_a_bits>", int16_t { 0 } },
        { "Ch-1.intern<.hilfe_fehler>", int16_t { 0 } },
        { "Ch-1.intern<.bildname>", "" },
        { "Ch-1.intern<.ocxname>", "" },
        { "Ch1.M1_T_kurven<.mM1_kurv_stell_2>", int16_t { 125 } },
        { "Ch1.M2_T_kurven<.mM2_kurv_stell_2>", int16_t { 80 } },
    };
    return values;
}

void setStartValues(World& world)
{
    for (const auto& [name, value] : startValues())
        world.variables().set(name, value);
}

}

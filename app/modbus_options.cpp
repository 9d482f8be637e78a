/*
 * Turns --modbus and --modbus-map into a server address and a loaded register map, looking for
 * conflicts between the options before it parses the address or reads the file. An empty result
 * alone is no failure: the caller tells "not asked for" from "refused" by whether `problem` was
 * filled.
 */
#include "modbus_options.h"

#include <bobbin/panel/modbus_wiring.h>

namespace app {

std::optional<ModbusSetup> modbusSetup(const PanelOptions& options, std::string& problem)
{
    if (options.modbus.empty()) {
        if (!options.modbusMap.empty())
            problem = "--modbus-map needs --modbus tcp://HOST:PORT";
        return std::nullopt;
    }
    if (!options.line.broker.empty()) {
        problem = "--modbus and --broker: the panel follows one line";
        return std::nullopt;
    }
    if (options.modbusMap.empty()) {
        problem = "--modbus needs --modbus-map FILE, the registers of the line";
        return std::nullopt;
    }
    auto server = modbus::Endpoint::parse(options.modbus, problem);
    if (!server) {
        // The right side is built in full before it is assigned, so the reason parse left in
        // `problem` survives inside the new text.
        problem = "--modbus " + options.modbus + ": " + problem;
        return std::nullopt;
    }
    try {
        return ModbusSetup { *server,
            modbus::loadMap(options.modbusMap, panel::ModbusWiring::scanQueries()) };
    } catch (const modbus::MapError& error) {
        problem = "--modbus-map " + options.modbusMap + ": " + error.what();
        return std::nullopt;
    }
}

}

#pragma once

// The Modbus TCP line that bobbin-panel makes of its options --modbus and --modbus-map.

#include "command_line.h"

#include <bobbin/modbus/map.h>
#include <bobbin/modbus/poller.h>

#include <optional>
#include <string>

namespace app {

struct ModbusSetup {
    modbus::Endpoint server;
    modbus::Map map;
};

// Nothing without --modbus; `problem` says why the options cannot serve, naming the map's
// entry and what was wrong with it.
std::optional<ModbusSetup> modbusSetup(const PanelOptions& options, std::string& problem);

}

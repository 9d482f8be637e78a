#pragma once

// The HMI variables of a working line as the demo project starts it: panel 1280, machine 1
// of two (M1 and M2), line display and manual standstill on, and the curves of Cam1=12.
// Front ends and tests start from here and change what their case needs.

#include <bobbin/host/value.h>

#include <string>
#include <utility>
#include <vector>

namespace sim {

class World;

const std::vector<std::pair<std::string, host::Variant>>& startValues();

void setStartValues(World& world);

}

#pragma once

// Expectations of everything an instance's children show now, as scenario lines, each of which holds
// for it: the keys 1 to 11 (colour, enabled, text index, picture), the caption, the bound
// variable, the test mode of the header and of the alarm-information control, the timer,
// the surface's size, background and picture.

#include <bobbin/sim/site.h>

#include <string>
#include <vector>

namespace scenario {

std::vector<std::string> screenExpectations(const sim::Site& instance);

}

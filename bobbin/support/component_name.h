#pragma once

#include <bobbin/support/component.h>

#include <string>

namespace support {

// The running component's file name without extension; the empty text when the runtime
// cannot tell it.
std::string HoleOCXNamen(Component& component);

}

#pragma once

#include <bobbin/host/picture.h>
#include <bobbin/support/component.h>

#include <string>

namespace support {

// Loads a picture of the project by its relative name. Never fails towards the caller and
// reports nothing: when the picture cannot be loaded the operator is told by a message box
// naming the resolved path, and the result is the empty picture.
host::PictureRef LoadScreenPicture(Component& component, const std::string& fileName);

}

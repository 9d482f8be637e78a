/*
 * Asks the platform for the component's name; a host failure is reported and yields the empty
 * text.
 */
#include <bobbin/support/component_name.h>

#include <bobbin/support/procedure.h>

namespace support {

std::string HoleOCXNamen(Component& component)
{
    Procedure proc { component, "HoleOCXNamen" };
    std::string name;
    proc.run([&] { name = component.platform().ComponentName(); });
    return name;
}

}

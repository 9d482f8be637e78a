/*
 * Finds an action's least role by its name in kActionRoles.
 */
#include <bobbin/access/roles.h>

namespace panel {

static_assert(kActionRoles.size() == std::variant_size_v<session::Action>);

Role leastRole(const session::Action& action)
{
    return leastRoleOf(session::nameOf(action));
}

}

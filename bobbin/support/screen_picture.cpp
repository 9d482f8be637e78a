#include <bobbin/support/screen_picture.h>

namespace support {

host::PictureRef LoadScreenPicture(Component& component, const std::string& fileName)
{
    host::PictureRef result;
    try {
        const auto path = component.screenHost().ResolvePath(fileName);
        result = component.platform().LoadPicture(path);
        return result;
    } catch (const host::RuntimeError&) {
        // Told to the operator below, not to the error reporter.
    }
    try {
        const auto path = component.screenHost().ResolvePath(fileName);
        component.platform().MsgBox("Picture '" + path + "' can not be loaded !");
    } catch (const host::RuntimeError&) {
        // Without a path there is nothing to name in the message.
    }
    return result;
}

}

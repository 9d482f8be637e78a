#pragma once

#include <bobbin/host/language_standard.h>

#include <memory>
#include <string>

namespace host {

// A picture as the platform loaded it (Platform::LoadPicture makes it). The screen only
// hands pictures on; it needs no pixels, so the object keeps what identifies it.
struct Picture {
    int width { 0 };
    int height { 0 };
    std::string path;
};

// The empty picture reference is a null pointer.
using PictureRef = std::shared_ptr<const Picture>;

}

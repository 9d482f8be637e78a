#pragma once

// Picture files as the platform's picture loader sees them.

#include <bobbin/host/picture.h>

#include <string>

namespace sim {

// Decodes the BMP, GIF, PNG or JPEG file at `path`. A missing file fails with error 53
// "File not found"; a directory, an unreadable file or one that is not a picture with
// error 481 "Invalid picture"; both with the component's own source.
host::PictureRef loadPictureFile(const std::string& path);

// The bytes of an uncompressed 24-bit BMP file of the given size, all pixels grey.
std::string bitmapFile(int width, int height);

}

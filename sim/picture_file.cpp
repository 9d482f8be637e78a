/*
 * Reads picture files into host::Picture objects and builds plain bitmap files in memory. Loading
 * checks the file, reads it whole and decodes it with stb_image, but keeps only the size and the
 * path. Every failure leaves as a host error.
 */
#include "sim/picture_file.h"

#include "host/runtime_error.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// Third-party code: its warnings are not ours to fix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace sim {

namespace {

host::RuntimeError invalidPicture()
{
    return host::ownError(host::err::InvalidPicture);
}

struct ImageDeleter {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// Lowest byte first: 54 written with size 4 becomes the bytes 36 00 00 00 in hexadecimal.
void putLittleEndian(std::string& bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}

host::PictureRef loadPictureFile(const std::string& path)
{
    // With the error argument status() does not throw, so a failed lookup also ends in one of the
    // host errors below.
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        throw host::ownError(host::err::FileNotFound);
    if (!std::filesystem::is_regular_file(status))
        throw invalidPicture();

    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw invalidPicture();
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // stb_image takes the length as an int, so a larger file has to be refused before the cast.
    if (file.bad() || bytes.empty()
        || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw invalidPicture();

    auto const* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    auto size = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(data, size, &width, &height, &channels))
        throw invalidPicture();
    // The header alone may look right; only a full decode shows the file is whole.
    std::unique_ptr<stbi_uc, ImageDeleter> pixels(
        stbi_load_from_memory(data, size, &width, &height, &channels, 0));
    if (!pixels)
        throw invalidPicture();

    return std::make_shared<host::Picture>(host::Picture { width, height, path });
}

// Expects a positive width and height small enough for the size arithmetic not to overflow.
std::string bitmapFile(int width, int height)
{
    // Bitmap rows are padded to a multiple of 4 bytes: width 3 needs 9 and takes 12, width 4 needs
    // exactly 12. A 3 by 2 image thus has 24 pixel bytes and a file size of 78.
    auto const rowSize = static_cast<uint32_t>((width * 3 + 3) / 4 * 4);
    auto const pixelBytes = rowSize * static_cast<uint32_t>(height);
    constexpr uint32_t headerSize = 14 + 40;

    std::string bytes = "BM";
    putLittleEndian(bytes, headerSize + pixelBytes, 4);
    putLittleEndian(bytes, 0, 4);
    putLittleEndian(bytes, headerSize, 4);
    putLittleEndian(bytes, 40, 4);
    putLittleEndian(bytes, static_cast<uint32_t>(width), 4);
    putLittleEndian(bytes, static_cast<uint32_t>(height), 4);
    putLittleEndian(bytes, 1, 2); // planes
    putLittleEndian(bytes, 24, 2); // bits per pixel
    putLittleEndian(bytes, 0, 4); // no compression
    putLittleEndian(bytes, pixelBytes, 4);
    putLittleEndian(bytes, 2835, 4); // 72 dpi
    putLittleEndian(bytes, 2835, 4);
    putLittleEndian(bytes, 0, 4);
    putLittleEndian(bytes, 0, 4);
    // Padding bytes get the same value as the pixels, so one fill covers all rows with a uniform
    // grey.
    bytes.append(pixelBytes, static_cast<char>(0xC0));
    return bytes;
}

}

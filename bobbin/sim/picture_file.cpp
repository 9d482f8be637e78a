/*
 * Reads picture files and writes plain bitmaps. Loading checks the path, reads the whole file into
 * memory, has stb_image decode it and then looks for the format's own end, because the decoder
 * alone accepts truncated data. Only the size and the name survive in the result; the decoded
 * pixels serve as proof and are dropped. Any failure after the file is found to exist ends in the
 * same invalid-picture error.
 */
#include <bobbin/sim/picture_file.h>

#include <bobbin/host/file_names.h>

#include <bobbin/host/runtime_error.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace sim {

namespace {

host::RuntimeError invalidPicture()
{
    return host::ownError(host::err::InvalidPicture);
}

struct ImageDeleter {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// Appends the lowest `size` bytes of the value, least significant first: 54 in 4 bytes becomes 36
// 00 00 00 in hex.
void putLittleEndian(std::string& bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads from the highest byte down, shifting as it goes. It checks no bounds, so the caller must
// know that `at + size` lies within the bytes.
uint32_t littleEndian(std::string_view bytes, std::size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// stb_image decodes a cut-off file without complaint, filling in what is missing; the
// platform's loader refuses it. Each format shows its end: a bitmap's pixel rows, the
// trailer of a GIF, the IEND chunk of a PNG, the end marker of a JPEG.
bool isWhole(std::string_view bytes)
{
    if (bytes.starts_with("BM")) {
        // The last header field read below is 4 bytes at offset 30, so 34 bytes must be there.
        if (bytes.size() < 34)
            return false;
        const uint64_t offset = littleEndian(bytes, 10, 4);
        const uint64_t width = littleEndian(bytes, 18, 4);
        const auto height = static_cast<int32_t>(littleEndian(bytes, 22, 4));
        const uint64_t bitsPerPixel = littleEndian(bytes, 28, 2);
        const uint32_t compression = littleEndian(bytes, 30, 4);
        if (compression != 0 && compression != 3) // packed formats: the size in the file header
            return littleEndian(bytes, 2, 4) <= bytes.size();
        // Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, and (72 + 31) /
        // 32 * 4 gives 12 bytes.
        const uint64_t rowSize = (width * bitsPerPixel + 31) / 32 * 4;
        // A negative height marks a bitmap stored top row first. It is widened before the sign is
        // turned, as the lowest 32-bit value has no positive counterpart in 32 bits.
        const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
        return offset + rowSize * rows <= bytes.size();
    }
    // Zero bytes after the trailer are tolerated, so the last byte that is not zero decides.
    if (bytes.starts_with("GIF8"))
        return bytes.find_last_not_of('\0') != std::string_view::npos
            && bytes[bytes.find_last_not_of('\0')] == ';';
    if (bytes.starts_with("\x89PNG"))
        return bytes.size() >= 12 && bytes.substr(bytes.size() - 12).find("IEND") != std::string_view::npos;
    // The marker may sit anywhere in the last 16 bytes, which leaves room for a little padding
    // behind it.
    if (bytes.starts_with("\xFF\xD8"))
        return bytes.size() >= 4
            && bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 16)).find("\xFF\xD9")
            != std::string_view::npos;
    return true;
}

}

host::PictureRef loadPictureFile(const std::string& name)
{
    const auto path = host::pathFromUtf8(name);
    std::error_code error;
    // The overload with an error code reports trouble through the status instead of throwing a
    // filesystem exception past the two errors used here.
    auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        throw host::ownError(host::err::FileNotFound);
    if (!std::filesystem::is_regular_file(status))
        throw invalidPicture();

    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw invalidPicture();
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // stb_image takes the length as an int, so a larger file is refused before the cast below.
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
    if (!pixels || !isWhole(bytes))
        throw invalidPicture();

    return std::make_shared<host::Picture>(host::Picture { width, height, name });
}

std::string bitmapFile(int width, int height)
{
    // Rounds each row up to a multiple of 4 bytes: a width of 2 needs 6 bytes and gets 8.
    auto const rowSize = static_cast<uint32_t>((width * 3 + 3) / 4 * 4);
    auto const pixelBytes = rowSize * static_cast<uint32_t>(height);
    constexpr uint32_t headerSize = 14 + 40;

    std::string bytes = "BM";
    // The size of the whole file: for 2 by 2 pixels, 54 + 16 = 70 bytes.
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
    // One value fills all colour channels, hence grey; the row padding gets it too.
    bytes.append(pixelBytes, static_cast<char>(0xC0));
    return bytes;
}

}

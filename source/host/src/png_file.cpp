/*
 * Encodes an RGBA image to PNG in memory, then writes it to disk in one call, so an encoding
 * failure leaves the target untouched. Returns false on an empty image, a failed encode or a
 * failed write.
 */
#include "host/png_file.h"

#include <stb_image_write.h>

#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace host {
namespace {

// Appends, so the result does not depend on how many pieces the encoder delivers.
void append_encoded(void* context, void* data, int size) {
    auto* encoded = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    encoded->insert(encoded->end(), bytes, bytes + size);
}

}  // namespace

bool write_png_file(const std::filesystem::path& path, const platform::RgbaImage& image) {
    constexpr int channels = 4;
    std::vector<uint8_t> encoded;
    if (image.width == 0 || image.height == 0 ||
        stbi_write_png_to_func(append_encoded, &encoded, static_cast<int>(image.width), static_cast<int>(image.height),
                               channels, image.pixels.data(), static_cast<int>(image.width) * channels) == 0 ||
        encoded.empty()) {
        return false;
    }
    std::error_code ignored;
    // Checked before the write, which may create the file; symlink_status makes a dangling link
    // count as existing, so it is not removed.
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
    if (!platform::write_file_and_flush(path, encoded)) {
        if (!existed) {
            std::filesystem::remove(path, ignored);  // what a failed or short write left
        }
        return false;
    }
    return true;
}

}  // namespace host

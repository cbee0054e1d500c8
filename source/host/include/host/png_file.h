#pragma once
// PNG files of RGBA images.
#include <filesystem>

#include "platform/screen_capture.h"

namespace host {

// Encodes `image` as a PNG (the encoder's default compression) and writes it to `path`,
// flushed to disk. False when the encoder fails (no file is written) or the file cannot be
// written completely (a file this call created is removed again).
bool write_png_file(const std::filesystem::path& path, const platform::RgbaImage& image);

}  // namespace host

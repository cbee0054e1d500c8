#pragma once
// A synthetic cartridge (one holding the level-data overlay and a level file, say) as the
// cartridge image of this process, and its file directory behind the ROM device of the game's
// file layer. The image stays loaded for the rest of the process, so a test that loads one in
// its own process does so in a child (test_support::run_in_child).
#include <cstdint>
#include <filesystem>
#include <vector>

#include "recomp/context.h"

namespace generated_test {

// Registers a test game whose digest is the image's, then validates and stores the image under
// `folder` and loads it as the cartridge image; false when it was not loaded.
bool load_cartridge(const std::vector<uint8_t>& image, const std::filesystem::path& folder);

// Copies the image's name hash table and file directory into console memory where the game
// keeps them, relocates the directory and registers the ROM device with the file layer (as one
// more device: the devices already registered stay).
void add_cartridge_device(uint8_t* rdram, recomp_context* ctx, const std::vector<uint8_t>& image);
// Only the first part of that: the name hash table and the relocated directory, for the
// directory lookup without the file layer.
void mount_file_directory(uint8_t* rdram, recomp_context* ctx, const std::vector<uint8_t>& image);

}  // namespace generated_test

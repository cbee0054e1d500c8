/*
 * Puts a synthetic image in the place of the game's cartridge, in two independent halves. One
 * passes the image through the runtime's registration, validation and storage before loading it,
 * so it needs a folder it can write to. The other writes the directory data into console memory
 * and runs the game's own routines on it: the tables and the two directory words go in first, then
 * the relocation, then the device registration.
 */
#include "level_cartridge.h"

#include "generated/routines.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "recomp/recomp.h"
#include "support/cartridge_files.h"
#include "support/synthetic_cartridge.h"

namespace generated_test {
namespace {

constexpr const char* cartridge_game_id = "korvel-cartridge-test";

// The ROM device's driver, its name hash table and the directory words of the game.
constexpr uint32_t rom_driver = 0x8007B414;
constexpr uint32_t name_hash_table = 0x800B30C0;
constexpr uint32_t directory_root = 0x8016B280;
constexpr uint32_t directory_end = 0x8016B284;
constexpr uint32_t directory_copy = 0x80300000;

}  // namespace

bool load_cartridge(const std::vector<uint8_t>& image, const std::filesystem::path& folder) {
    recomp::GameEntry entry;
    // Taken from the same image that is written below, so validation compares the dump with its
    // own digest.
    entry.cartridge_digest = test_support::expected_cartridge_digest(image);
    entry.display_name = "Korvel cartridge test";
    entry.game_id = cartridge_game_id;
    entry.save_type = recomp::SaveType::any;
    recomp::register_game(entry);
    recomp::set_config_path(folder);
    test_support::write_cartridge(folder / "dump.z64", image, test_support::CartridgeByteOrder::z64);
    recomp::RomValidationResult validation = recomp::validate_and_store_rom(folder / "dump.z64", cartridge_game_id);
    return validation == recomp::RomValidationResult::good && recomp::load_stored_rom(cartridge_game_id);
}

void mount_file_directory(uint8_t* rdram, recomp_context* ctx, const std::vector<uint8_t>& image) {
    test_support::NameHashTable weights = test_support::name_hash_table(image);
    for (uint32_t i = 0; i < weights.size(); ++i) {
        recomp::store_u32(rdram, name_hash_table + 4 * i, weights[i]);
    }
    recomp::copy_to_console(rdram, directory_copy, image.data() + test_support::file_directory_offset,
                            test_support::file_directory_size);
    // The root is the first byte of the copy and the end is one past its last byte; both must be
    // set before the relocation call.
    recomp::store_u32(rdram, directory_root, directory_copy);
    recomp::store_u32(rdram, directory_end, directory_copy + test_support::file_directory_size);
    recomp::call_routine(rdram, ctx, func_8007A430);
}

void add_cartridge_device(uint8_t* rdram, recomp_context* ctx, const std::vector<uint8_t>& image) {
    mount_file_directory(rdram, ctx, image);
    recomp::call_routine(rdram, ctx, func_800762CC, rom_driver);
}

}  // namespace generated_test

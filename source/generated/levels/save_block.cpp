// The SaveBlock: the default block, and its packing, checking and unpacking around the pak
// file operations.
#include "levels/save_block.h"

#include <cstdio>
#include <string>

#include "frontend/options_layout.h"
#include "frontend/setup_layout.h"
#include "generated/routines.h"
#include "levels/save_layout.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/records.h"

using namespace recomp;
using namespace generated::levels;
using generated::frontend::button_map_address;
using generated::frontend::button_map_entry_size;
using generated::frontend::button_map_size;
using generated::frontend::default_button_map;
using generated::frontend::difficulty_setting;
using generated::frontend::option_row3;
using generated::frontend::screen_format_setting;
using generated::system::expansion_memory;
using generated::system::music_volume_setting;
using generated::system::sound_volume_setting;

namespace {

// The default block's header: level 1, both volumes 5, the three options 0.
constexpr uint8_t default_header[save_header_size] = {1, 5, 5, 0, 0, 0};

// A volume byte of 11 or more restores this.
constexpr uint32_t highest_volume = 10;
constexpr uint32_t fallback_volume = 5;

// What a block from a pak may hold (the default block's values replace anything else).
constexpr uint8_t lowest_level = 1;
constexpr uint8_t highest_level = 16;
constexpr uint8_t highest_option_word = 2;
constexpr uint8_t highest_on_off_option = 1;

// The maps lie back to back from the button_maps offset and `controller` counts from 0, so
// controller 2's map starts two map sizes past the first. Nothing checks the index; callers keep
// it below controller_ports.
uint32_t block_map(uint32_t block, uint32_t controller) {
    return block + save_block_byte::button_maps + button_map_size * controller;
}

// Whether the ButtonMap at `map` ends (an entry with mask 0) within its 16 entries.
bool button_map_ends(const uint8_t* rdram, uint32_t map) {
    // The scan is bounded by the entry count, so a map whose masks are all nonzero yields false
    // instead of reading on into whatever follows it.
    for (uint32_t entry = 0; entry < button_map_entries; ++entry) {
        if (load_u16(rdram, map + button_map_entry_size * entry) == 0) {
            return true;
        }
    }
    return false;
}

// Replaces header byte `byte` by the default block's when it is above `highest` or below
// `lowest`; names it in `replaced` when it was.
void keep_in_range(uint8_t* rdram, uint32_t block, uint32_t byte, uint8_t lowest, uint8_t highest, const char* name,
                   std::string& replaced) {
    // The value is held in a local because the store below overwrites the byte, and the message
    // has to name the rejected value.
    uint8_t value = load_u8(rdram, block + byte);
    if (value >= lowest && value <= highest) {
        return;
    }
    // The same offset indexes the block and default_header, so the default header must keep the
    // block's byte order, and `byte` must lie below save_header_size.
    store_u8(rdram, block + byte, default_header[byte]);
    replaced += (replaced.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(value);
}

// The byte is unsigned, so only the upper bound needs a test: 0 and 10 pass unchanged, while 11
// and 255 both become 5.
uint32_t volume_of(uint8_t byte) {
    return byte > highest_volume ? fallback_volume : byte;
}

}  // namespace

namespace generated::levels {

uint32_t save_block_address(const uint8_t* rdram) {
    return load_u32(rdram, save_descriptor + save_descriptor_field::block_address);
}

// Gathers the live settings into the block in console memory; writing it to a pak is not done
// here. The settings held as words are cut to their low byte without a range check, so 256 would
// be stored as 0.
void pack_save_block(uint8_t* rdram) {
    uint32_t block = save_block_address(rdram);
    store_u8(rdram, block + save_block_byte::level, static_cast<uint8_t>(load_u32(rdram, level_reached)));
    store_u8(rdram, block + save_block_byte::sfx_volume, static_cast<uint8_t>(load_u32(rdram, sound_volume_setting)));
    store_u8(rdram, block + save_block_byte::music_volume, static_cast<uint8_t>(load_u32(rdram, music_volume_setting)));
    store_u8(rdram, block + save_block_byte::option_word, static_cast<uint8_t>(load_u32(rdram, difficulty_setting)));
    store_u8(rdram, block + save_block_byte::option_byte, load_u8(rdram, option_row3));
    store_u8(rdram, block + save_block_byte::on_off_option, load_u8(rdram, screen_format_setting));
    for (uint32_t controller = 0; controller < controller_ports; ++controller) {
        copy_within_console(rdram, block_map(block, controller), button_map_address(controller), button_map_size);
    }
}

// Repairs the block in place, so it has to run before unpack_save_block, which copies the level,
// option word and on/off option unchecked. A level of 0 or 17 becomes 1, while 16 stays. The
// volumes and option_byte are not tested here because unpacking limits them itself.
void replace_bad_save_values(uint8_t* rdram) {
    uint32_t block = save_block_address(rdram);
    std::string replaced;
    keep_in_range(rdram, block, save_block_byte::level, lowest_level, highest_level, "level", replaced);
    keep_in_range(rdram, block, save_block_byte::option_word, 0, highest_option_word, "option", replaced);
    keep_in_range(rdram, block, save_block_byte::on_off_option, 0, highest_on_off_option, "on/off option", replaced);
    for (uint32_t controller = 0; controller < controller_ports; ++controller) {
        // A map without an end is replaced whole, since no single entry can be picked out as the
        // wrong one; the other controllers' maps stay as loaded.
        if (!button_map_ends(rdram, block_map(block, controller))) {
            copy_within_console(rdram, block_map(block, controller), default_button_map, button_map_size);
            replaced += (replaced.empty() ? "" : ", ") + std::string("button map of controller ") +
                        std::to_string(controller + 1) + " without an end";
        }
    }
    // All replacements are gathered into one message, and a block with nothing replaced prints
    // nothing.
    if (!replaced.empty()) {
        std::fprintf(stderr, "[save] the save file holds values the game cannot use (%s): the defaults were taken\n",
                     replaced.c_str());
    }
}

void unpack_save_block(uint8_t* rdram, recomp_context* ctx) {
    uint32_t block = save_block_address(rdram);
    store_u32(rdram, level_reached, load_u8(rdram, block + save_block_byte::level));
    // The fallback goes only to the live setting; the block keeps its original volume byte until
    // it is packed again.
    store_u32(rdram, sound_volume_setting, volume_of(load_u8(rdram, block + save_block_byte::sfx_volume)));
    store_u32(rdram, music_volume_setting, volume_of(load_u8(rdram, block + save_block_byte::music_volume)));
    store_u32(rdram, difficulty_setting, load_u8(rdram, block + save_block_byte::option_word));
    bool available = load_u8(rdram, expansion_memory) != 0;
    // Only the lowest bit counts, so a byte of 3 gives 1. When the expansion_memory byte is 0 the
    // setting is forced to 0, whatever the block holds.
    store_u8(rdram, option_row3, available ? load_u8(rdram, block + save_block_byte::option_byte) & 1 : 0);
    store_u8(rdram, screen_format_setting, load_u8(rdram, block + save_block_byte::on_off_option));
    for (uint32_t controller = 0; controller < controller_ports; ++controller) {
        // The copy must come before the call, which is handed the address of the live map rather
        // than the one in the block.
        copy_within_console(rdram, button_map_address(controller), block_map(block, controller), button_map_size);
        call_routine(rdram, ctx, func_80079EB8, controller, button_map_address(controller));
    }
    // These calls take the volumes from the settings stored above, not from the block, so a saved
    // 200 is passed on as 5.
    call_routine(rdram, ctx, func_800040AC, load_u32(rdram, music_volume_setting));
    call_routine(rdram, ctx, func_80004138, load_u32(rdram, sound_volume_setting));
}

}  // namespace generated::levels

// The default SaveBlock: level 1, both volumes 5, the options 0, and the default ButtonMap for
// every controller.
extern "C" void func_80018214(uint8_t* rdram, recomp_context* /*ctx*/) {
    // Only the block changes here; the live settings take these defaults once unpack_save_block
    // runs.
    uint32_t block = save_block_address(rdram);
    for (uint32_t byte = 0; byte < save_header_size; ++byte) {
        store_u8(rdram, block + byte, default_header[byte]);
    }
    for (uint32_t controller = 0; controller < controller_ports; ++controller) {
        copy_within_console(rdram, block_map(block, controller), default_button_map, button_map_size);
    }
}

/*
 * Stores test values into console memory at the addresses named by the generated headers, through
 * the runtime's store functions. The writers are independent of one another, except that the whole
 * command table is planted entry by entry through plant_sequence_command. Where a writer checks
 * its arguments, a failed ASSERT leaves it before anything is stored, but the calling test runs
 * on.
 */
#include "support/audio_game_data.h"

#include <gtest/gtest.h>

#include <bit>

#include "generated/audio_game_data.h"
#include "recomp/memory.h"
#include "recomp/rsp.h"
#include "sound/music_player_layout.h"
#include "sound/synth_layout.h"

namespace test_support::audio_game_data {
namespace {

using namespace generated::audio;

bool double_within(uint32_t address, uint32_t first, uint32_t last) {
    // `last` is the address of the last double itself, not the end of the range. From 0x8009B0E0,
    // 0x8009B0E8 is accepted and 0x8009B0E4 is not. Testing the lower bound first keeps the
    // subtraction from wrapping.
    return address >= first && address <= last && (address - first) % 8 == 0;
}

void plant_double(uint8_t* rdram, uint32_t address, double value) {
    recomp::store_u64(rdram, address, std::bit_cast<uint64_t>(value));
}

}  // namespace

void plant_microcode_data(uint8_t* rdram, uint32_t offset, std::span<const uint8_t> bytes) {
    ASSERT_LE(offset + bytes.size(), recomp::rsp_dmem_ucode_data_size) << "past the microcode data the task copies";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        recomp::store_u8(rdram, microcode_data + offset + static_cast<uint32_t>(i), bytes[i]);
    }
}

void plant_dispatch_entry(uint8_t* rdram, uint32_t opcode, uint16_t entry) {
    // Also keeps the write within the image's first 256 bytes.
    ASSERT_LT(opcode, 128u) << "opcodes have 7 bits";
    recomp::store_u16(rdram, microcode_data + 2 * opcode, entry);
}

void plant_manager_routine_table(uint8_t* rdram, uint32_t table_address) {
    recomp::store_u32(rdram, manager_routine_table_pointer, table_address);
}

void plant_manager_start_words(uint8_t* rdram, uint32_t last_descriptor, uint32_t steady_flag) {
    recomp::store_u32(rdram, last_submitted_descriptor, last_descriptor);
    recomp::store_u32(rdram, steady_frame_size_flag, steady_flag);
}

void plant_synth_setup_words(uint8_t* rdram, uint32_t globals, uint32_t driver) {
    recomp::store_u32(rdram, synth_globals_pointer, globals);
    recomp::store_u32(rdram, synth_driver_pointer, driver);
}

void plant_sequence_command(uint8_t* rdram, uint32_t command, uint32_t handler) {
    // The mask drops the top bit, so command 0x81 fills the word at offset 4.
    recomp::store_u32(rdram, sequence_command_table + 4 * (command & 0x7F), handler);
}

void plant_sequence_command_table(uint8_t* rdram) {
    // Entries beyond the listed handlers keep what memory held.
    for (uint32_t i = 0; i < std::size(sequence_handlers); ++i) {
        plant_sequence_command(rdram, first_sequence_command + i, sequence_handlers[i]);
    }
}

void plant_player_double(uint8_t* rdram, uint32_t address, double value) {
    namespace constant = generated::sound::player_constant;
    ASSERT_TRUE(double_within(address, constant::table_envelope, constant::pitch_sequence_scale_step))
        << std::hex << address << " is no double of the music player";
    plant_double(rdram, address, value);
}

void plant_synth_double(uint8_t* rdram, uint32_t address, double value) {
    namespace constant = generated::sound::synth_constant;
    ASSERT_TRUE(double_within(address, constant::chorus_depth_scale, constant::chunk_samples_rounding))
        << std::hex << address << " is no double of the synthesizer";
    plant_double(rdram, address, value);
}

void plant_setup_reverb_preset(uint8_t* rdram, std::span<const uint32_t> words) {
    // The length is the caller's choice; words after the last one given stay as they were.
    for (std::size_t i = 0; i < words.size(); ++i) {
        recomp::store_u32(rdram, setup_reverb_preset + 4 * static_cast<uint32_t>(i), words[i]);
    }
}

void plant_reverb_preset_list(uint8_t* rdram, uint32_t count, std::span<const uint32_t> preset_addresses) {
    // The count is stored as given and is not compared with the number of addresses, so a test can
    // make the two differ.
    recomp::store_u32(rdram, reverb_preset_count, count);
    uint32_t slot = reverb_preset_list;
    for (uint32_t address : preset_addresses) {
        recomp::store_u32(rdram, slot, address);
        slot += 4;
    }
    // Two addresses put this 0 at offset 8; an empty span leaves it as the first word.
    recomp::store_u32(rdram, slot, 0);
}

void plant_pan_table(uint8_t* rdram, std::span<const int16_t, 128> entries) {
    // The bound comes from the generated header and must not exceed the span's 128 entries.
    for (uint32_t i = 0; i < pan_table_entries; ++i) {
        recomp::store_u16(rdram, pan_table + 2 * i, static_cast<uint16_t>(entries[i]));
    }
}

}  // namespace test_support::audio_game_data

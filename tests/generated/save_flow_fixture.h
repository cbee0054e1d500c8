#pragma once
// The save flow's pak checks and file operations as the game runs them: the save service over
// the pak file system (save_service_fixture.h, a pak in port 0, controllers that take
// accessories in every port), the file layer with the pak driver registered, a SaveDescriptor
// with its owner codes, file name and SaveBlock address, the path formats, the default
// ButtonMap, the formatted printer's tables, replies of the controller service waiting for its
// re-scans, and the music player's master volumes set to a value no volume setting gives.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formatter_data.h"
#include "rumble_fixture.h"
#include "save_service_fixture.h"
#include "sound/music_player_layout.h"
#include "support/game_data_cartridge.h"

namespace generated_test {

inline constexpr uint32_t save_descriptor = 0x8009C040;
inline constexpr uint32_t save_block = 0x80330000;
inline constexpr uint32_t save_block_size = 262;
inline constexpr char save_file_name[] = "KORVELDUNMERE";  // 13 characters: its 14th compared byte is 0
inline constexpr uint32_t default_map = 0x800A7ED0;

// The save flow's state and the pak directory.
inline constexpr uint32_t pak_port = 0x80146E8C;
inline constexpr uint32_t pak_status = 0x80146E90;
inline constexpr uint32_t pak_free = 0x80146E94;
inline constexpr uint32_t save_page = 0x80146E98;
inline constexpr uint32_t cursor = 0x80146E80;
inline constexpr uint32_t save_file_index = 0x80147814;
inline constexpr uint32_t new_pak_flag = 0x8014781C;
inline constexpr uint32_t pak_present_flags = 0x80147800;
inline constexpr uint32_t pak_recheck_time = 0x80147928;
inline constexpr uint32_t directory_count = 0x80146CE0;
inline uint32_t raw_record(uint32_t row) {
    return 0x80146CF0 + 25 * row;
}
inline uint32_t display_name(uint32_t row) {
    return 0x80146FC0 + 128 * row;
}
inline uint32_t listed_size(uint32_t row) {
    return 0x801477C0 + 4 * row;
}

// The live settings.
inline constexpr uint32_t level_reached = 0x800A7CA8;
inline constexpr uint32_t sfx_volume = 0x80163EDC;
inline constexpr uint32_t music_volume = 0x80164034;
inline constexpr uint32_t option_word = 0x800A7294;
inline constexpr uint32_t option_byte = 0x800A7265;
inline constexpr uint32_t option_availability = 0x800AB2E1;
inline constexpr uint32_t on_off_option = 0x800A729C;
inline uint32_t live_map(uint32_t controller) {
    return 0x80163EF0 + 64 * controller;
}
inline uint32_t button_map_table_entry(uint32_t controller) {
    return 0x8016B058 + 4 * controller;
}
inline constexpr uint32_t game_mode = 0x80101500;
// The music player's master volumes before a test: no volume setting gives this value.
inline constexpr uint16_t volume_before = 0x5A5A;

using Bytes = std::vector<uint8_t>;
using Header = std::array<uint8_t, 6>;

// A ButtonMap: `entries` entries {mask, result} told apart by `seed`, then a zero mask, or none
// when `entries` is 16.
inline Bytes button_map(uint8_t seed, uint32_t entries = 3) {
    Bytes map(64, 0);
    for (uint32_t i = 0; i < entries; ++i) {
        map[4 * i] = seed;
        map[4 * i + 1] = static_cast<uint8_t>(i + 1);
        map[4 * i + 2] = static_cast<uint8_t>(seed ^ 0xFF);
        map[4 * i + 3] = static_cast<uint8_t>(i);
    }
    return map;
}

// A SaveBlock: the header, then the maps of the four controllers (seeds 0x11, 0x22, 0x33, 0x44
// unless given).
inline Bytes save_block_bytes(const Header& header, std::array<Bytes, 4> maps = {button_map(0x11), button_map(0x22),
                                                                                 button_map(0x33), button_map(0x44)}) {
    Bytes block(header.begin(), header.end());
    for (const Bytes& map : maps) {
        block.insert(block.end(), map.begin(), map.end());
    }
    return block;
}

class SaveFlowTest : public SaveServiceTest {
protected:
    static constexpr uint32_t rescan_reply_slots = 0x80340000;
    static constexpr uint32_t rescan_reply_capacity = 64;

    void SetUp() override {
        SaveServiceTest::SetUp();
        plant_formatter_data(rdram);
        call(func_80076284);
        call(func_800762CC, {0x800064FC});
        recomp::store_u16(rdram, save_descriptor + 0x00, test_company);
        recomp::store_u32(rdram, save_descriptor + 0x04, test_game);
        recomp::fill_console(rdram, save_descriptor + 0x0C, 0, 15);
        place_text(save_file_name, save_descriptor + 0x0C);
        recomp::store_u32(rdram, save_descriptor + 0x20, save_block);
        call(func_80018404);
        place_text("bk%d:%s", 0x80096BE8);
        place_text("bk%d:", 0x80096BF0);
        recomp::copy_to_console(rdram, default_map, button_map(0xD0, 2).data(), 64);
        recomp::store_u8(rdram, option_availability, 1);
        // The music volume's gain and factors as the game data holds them: setting tenths of full
        // volume.
        test_support::game_data::plant_values(rdram, test_support::game_data::music_volume_values());
        recomp::store_u16(rdram, generated::sound::music_player::effect_master_volume, volume_before);
        recomp::store_u16(rdram, generated::sound::music_player::music_master_volume, volume_before);
        // The controller service's queues, with a reply waiting for every re-scan to come.
        make_queue(rdram, &ctx, rumble_request_queue, 1);
        recomp::call_routine(rdram, &ctx, func_80087670, rumble_reply_queue, rescan_reply_slots, rescan_reply_capacity);
        refill_rescan_replies();
    }

    // Re-scans of the controller service asked for since the last refill.
    uint32_t rescans() const {
        return rescan_reply_capacity - queued_messages(rdram, rumble_reply_queue);
    }
    void refill_rescan_replies() {
        while (queued_messages(rdram, rumble_reply_queue) < rescan_reply_capacity) {
            send(rdram, &ctx, rumble_reply_queue, 0);
        }
    }

    // The game's save file on the pak in `port` as file `number`: 512 bytes (the block, the
    // checksum trailer, whole pages), the block at its start.
    void put_save_file(const Bytes& block, uint32_t number = 0, uint32_t port = 0) {
        add_game_file(port, number, save_file_name, 512, {}, block);
    }
    Bytes file_block(uint32_t number = 0, uint32_t port = 0) const {
        const Bytes data = files(port).at(number).data;
        return Bytes(data.begin(), data.begin() + save_block_size);
    }

    Bytes block() const {
        return bytes_at(save_block, save_block_size);
    }
    void set_block(const Bytes& bytes) {
        recomp::copy_to_console(rdram, save_block, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    Header live_header() const {
        return {static_cast<uint8_t>(recomp::load_u32(rdram, level_reached)),
                static_cast<uint8_t>(recomp::load_u32(rdram, sfx_volume)),
                static_cast<uint8_t>(recomp::load_u32(rdram, music_volume)),
                static_cast<uint8_t>(recomp::load_u32(rdram, option_word)),
                recomp::load_u8(rdram, option_byte),
                recomp::load_u8(rdram, on_off_option)};
    }
    void set_live_header(const Header& header) {
        recomp::store_u32(rdram, level_reached, header[0]);
        recomp::store_u32(rdram, sfx_volume, header[1]);
        recomp::store_u32(rdram, music_volume, header[2]);
        recomp::store_u32(rdram, option_word, header[3]);
        recomp::store_u8(rdram, option_byte, header[4]);
        recomp::store_u8(rdram, on_off_option, header[5]);
    }
    Bytes live_map_bytes(uint32_t controller) const {
        return bytes_at(live_map(controller), 64);
    }
    void set_live_maps(const std::array<Bytes, 4>& maps) {
        for (uint32_t controller = 0; controller < 4; ++controller) {
            recomp::copy_to_console(rdram, live_map(controller), maps[controller].data(), 64);
        }
    }

    // The music player's master volumes: effects, music.
    std::pair<uint16_t, uint16_t> master_volumes() const {
        return {recomp::load_u16(rdram, generated::sound::music_player::effect_master_volume),
                recomp::load_u16(rdram, generated::sound::music_player::music_master_volume)};
    }

    std::string listed_name(uint32_t row) const {
        return text_at(display_name(row));
    }

    // The directory read lists the save file alone (row 0, 512 bytes) and deleting that row
    // empties the directory.
    void expect_save_file_listed_then_deleted() {
        ASSERT_EQ(call(func_80018434, {}), 0u);
        EXPECT_EQ(recomp::load_u8(rdram, directory_count), 1u);
        EXPECT_EQ(listed_name(0), save_file_name);
        EXPECT_EQ(word(listed_size(0)), 512u);
        EXPECT_EQ(word(save_file_index), 0u);
        EXPECT_EQ(call(func_80019014, {word(pak_port), word(save_file_index)}), 0u);
        EXPECT_EQ(recomp::load_u8(rdram, directory_count), 0u);
    }
    uint32_t word(uint32_t address) const {
        return recomp::load_u32(rdram, address);
    }
    void set_word(uint32_t address, uint32_t value) {
        recomp::store_u32(rdram, address, value);
    }
};

}  // namespace generated_test

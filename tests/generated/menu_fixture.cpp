#include "menu_fixture.h"

#include "master_volumes.h"
#include "music_player_watch.h"
#include "osrt/threads.h"
#include "rumble_fixture.h"
#include "support/game_data_cartridge.h"

namespace generated_test {
namespace {

// The menus' sound effects and volume settings reach the music player, planted and watched: its
// effect starts and master volumes show in the log.
// Master volumes before each press: no setter writes this value, so every write shows.
constexpr uint16_t volume_before_press = 0x5A5A;

// The save's pak search waits for the controller service's re-scan: replies wait in a queue
// of their own slots.
constexpr uint32_t reply_slots = 0x80380000;
constexpr uint32_t reply_capacity = 16;

bool is_effect(const std::string& line) {
    return line.rfind("effect ", 0) == 0 && line.find(" of ") != std::string::npos;
}
bool is_volume(const std::string& line) {
    return line.rfind("effect volume ", 0) == 0 || line.rfind("music volume ", 0) == 0;
}

}  // namespace

void MenuTest::SetUp() {
    FrontEndTest::SetUp();
    osrt::set_is_game_thread(true);
    watch_master_volumes(log, rdram);
    call(func_80004180);  // the save service's registration: no port cached, no pak anywhere
    make_queue(rdram, &ctx, rumble_request_queue, 1);
    recomp::call_routine(rdram, &ctx, func_80087670, rumble_reply_queue, reply_slots, reply_capacity);
    test_support::game_data::Description data;
    data.save_block = save_block;
    test_support::game_data::plant_values(rdram, test_support::game_data::save_values(data));
}

void MenuTest::TearDown() {
    osrt::set_is_game_thread(false);
    FrontEndTest::TearDown();
}

Lines MenuTest::press(recomp_func_t* routine, uint16_t pressed) {
    while (queued_messages(rdram, rumble_reply_queue) < reply_capacity) {
        send(rdram, &ctx, rumble_reply_queue, 0);
    }
    set_buttons(pressed);
    recomp::store_u16(rdram, generated::sound::music_player::effect_master_volume, volume_before_press);
    recomp::store_u16(rdram, generated::sound::music_player::music_master_volume, volume_before_press);
    end_planted_sounds(rdram);
    log.clear();
    call(routine, {});
    note_cleared_edges();
    return log.lines();
}

std::vector<uint32_t> MenuTest::effects(const Lines& lines) {
    return effects_started(lines);
}

Lines MenuTest::volumes(const Lines& lines) {
    Lines calls;
    for (const std::string& line : lines) {
        if (is_volume(line)) {
            calls.push_back(line);
        }
    }
    return calls;
}

Lines MenuTest::without_sound(const Lines& lines) {
    Lines kept;
    for (const std::string& line : lines) {
        if (!is_effect(line) && !is_volume(line)) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::array<uint8_t, 6> MenuTest::saved_header() const {
    std::array<uint8_t, 6> header;
    recomp::copy_from_console(header.data(), rdram, save_block, 6);
    return header;
}

std::array<uint8_t, 6> MenuTest::live_settings() const {
    auto low_byte = [this](uint32_t word) {
        return static_cast<uint8_t>(recomp::load_u32(rdram, word));
    };
    return {low_byte(menu::chosen_level),
            low_byte(menu::sfx_volume),
            low_byte(menu::music_volume),
            low_byte(menu::difficulty_setting),
            recomp::load_u8(rdram, menu::option_row3),
            recomp::load_u8(rdram, menu::screen_format_setting)};
}

void MenuTest::spoil_save_block() {
    recomp::fill_console(rdram, save_block, 0xEE, 6);
}

uint32_t MenuTest::heap_block() {
    return allocate(64);
}

bool MenuTest::is_free(uint32_t block) {
    const heap_testing::WalkedHeap heap = walk();
    const heap_testing::WalkedBlock* walked = heap.block_holding(block);
    return walked != nullptr && walked->free;
}

}  // namespace generated_test

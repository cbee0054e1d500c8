#pragma once
// Multiplayer markers (kind 19) and zones (kind 29) in console memory for tests: the game's
// addresses and record fields as the tests see them, the game data the routines read (reach,
// zone radius, rotation factors, draw scale, message texts, marker models), and a scene of up to
// four players, each with a control object, a message buffer and a unit far from everything,
// in a pool the game's own initialisation set up. The world height query runs over a level
// without a floor and answers its default height, `ground`; the console clock stands still (at
// 5000 s, so that the time in microseconds has both words).
#include <cstdint>
#include <optional>
#include <string>

#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "object_scene.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"
#include "support/test_clock.h"
#include "unit_builders.h"

namespace generated_test::markers {

inline constexpr uint32_t marker_objects = 0x8014E650;
inline constexpr uint32_t zone_objects = 0x8014E660;
inline constexpr uint32_t player_objects = 0x801643D0;
inline constexpr uint32_t player_count = 0x800AADAC;
inline constexpr uint32_t level_clock = 0x80141CAC;
inline constexpr uint32_t game_mode = 0x80101500;
inline constexpr uint32_t game_mode_timer = 0x8015FBF4;
inline constexpr uint32_t level_end_length = 0x8015FCC8;
// A level without a floor: the world height query gives its default height everywhere.
inline constexpr uint32_t level_without_floor = 0x80680000;

// Game data.
inline constexpr uint32_t taken_back_text = 0x800979A0;
inline constexpr uint32_t taken_text = 0x800979B0;
inline constexpr uint32_t reach_squared = 0x800979C0;
inline constexpr uint32_t draw_scale = 0x800979C4;
inline constexpr uint32_t spin_factor = 0x800979D0;
inline constexpr uint32_t marker_angle_factor = 0x800979D8;
inline constexpr uint32_t returned_text = 0x800979E0;
inline constexpr uint32_t zone_angle_factor = 0x800979F0;
inline constexpr uint32_t zone_radius = 0x800979F8;
inline constexpr uint32_t model_table = 0x800A508C;

// The values planted.
inline constexpr float reach = 10.0f;  // reach squared 100
inline constexpr float radius = 40.0f;
inline constexpr double spin_to_rotation = 1.0 / 1024.0;
inline constexpr double marker_angle_to_rotation = 1.0 / 256.0;
inline constexpr double zone_angle_to_rotation = 1.0 / 512.0;
inline constexpr float scale[3] = {1.5f, 2.5f, 3.5f};
inline constexpr const char* taken_back = "BACK WITH YOU";
inline constexpr const char* taken = "MARKER TAKEN";
inline constexpr const char* returned = "MARKER HOME";
inline constexpr float ground = 7.25f;
// How long a message is shown, in microseconds.
inline constexpr uint64_t message_time = 5'000'000;

// The team word (owner id) of player i's unit: its low byte is the player's index.
inline uint32_t owner_id(uint32_t player) {
    return 0x300 + player;
}
// The model the table gives owner id n.
inline uint32_t model_of(uint32_t id) {
    return 0x80260000 + 0x10 * (id & 0xFF);
}

namespace marker {
inline constexpr uint32_t previous_clock = 0x0C, clock = 0x10, dropped_time = 0x14, home = 0x18, position = 0x24,
                          rotation = 0x30, spin = 0x3C, mode = 0x40, owner = 0x44, link = 0x48, model = 0x64,
                          owner_player = 0x68;
}  // namespace marker
namespace zone {
inline constexpr uint32_t previous_clock = 0x0C, clock = 0x10, cleared = 0x14, centre = 0x18, rotation = 0x24,
                          angle = 0x30, owner = 0x34, radius = 0x38, unused = 0x3C, registered = 0x40,
                          owner_player = 0x44;
}  // namespace zone
inline constexpr uint32_t kind = 0x08;
inline constexpr uint32_t unit_position = 0x0C, unit_state = 0x34, unit_team = 0x78, unit_carried = 0x80;
inline constexpr uint32_t control_unit = 0x18, control_message = 0x78, message_end_high = 0x80, message_end_low = 0x84;

class MarkerScene : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t pool = 0x80500000;
    static constexpr uint32_t first_control = 0x80200000;
    static constexpr uint32_t first_unit = 0x80201000;
    static constexpr uint32_t first_buffer = 0x80202000;

    static uint32_t control(uint32_t player) {
        return first_control + 0x100 * player;
    }
    static uint32_t unit(uint32_t player) {
        return first_unit + 0x100 * player;
    }
    static uint32_t buffer(uint32_t player) {
        return first_buffer + 0x40 * player;
    }

    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({});
        math_data::plant(rdram);
        plant_game_data();
        units::plant_level_without_floor(rdram, level_without_floor, ground);
        reset(2);
    }

    // A fresh pool and `players` players whose units stand far away, carry nothing and live.
    void reset(uint32_t players) {
        pool_scene.reset();
        pool_scene.emplace(rdram, &ctx);
        pool_scene->initialise(pool);
        recomp::store_u32(rdram, player_count, players);
        recomp::store_u32(rdram, level_clock, 1000);
        recomp::store_u32(rdram, game_mode, 0);
        recomp::store_u32(rdram, game_mode_timer, 0);
        for (uint32_t p = 0; p < 4; ++p) {
            recomp::fill_console(rdram, control(p), 0, 0x100);
            recomp::fill_console(rdram, unit(p), 0, 0x100);
            recomp::fill_console(rdram, buffer(p), 0, 0x40);
            recomp::store_u32(rdram, player_objects + 4 * p, control(p));
            recomp::store_u32(rdram, control(p) + control_unit, unit(p));
            recomp::store_u32(rdram, control(p) + control_message, buffer(p));
            recomp::store_u32(rdram, unit(p) + kind, 2);
            recomp::store_u32(rdram, unit(p) + unit_team, owner_id(p));
            put_unit(p, 1000.0f + 300.0f * static_cast<float>(p), 0.0f, -1000.0f);
            recomp::store_u32(rdram, marker_objects + 4 * p, 0);
            recomp::store_u32(rdram, zone_objects + 4 * p, 0);
        }
    }

    void put_unit(uint32_t player, float x, float y, float z) {
        set_vector(unit(player) + unit_position, x, y, z);
    }
    void set_vector(uint32_t address, float x, float y, float z) {
        recomp::store_f32(rdram, address, x);
        recomp::store_f32(rdram, address + 4, y);
        recomp::store_f32(rdram, address + 8, z);
    }
    float f32(uint32_t address) const {
        return recomp::load_f32(rdram, address);
    }
    uint32_t word(uint32_t address) const {
        return recomp::load_u32(rdram, address);
    }
    uint8_t byte(uint32_t address) const {
        return recomp::load_u8(rdram, address);
    }

    // Player p's zone and marker made by the game's creation at (x, 100, z), facing `angle`.
    uint32_t create_zone(uint32_t p, float x, float z, uint32_t angle = 0) {
        constexpr uint32_t spot = 0x80203000;
        set_vector(spot, x, 100.0f, z);
        return call(func_800231F0, {p, owner_id(p), spot, angle});
    }
    uint32_t marker_of(uint32_t p) const {
        return word(marker_objects + 4 * p);
    }

    // The message player p's control object shows, and the end time it holds.
    std::string message(uint32_t p) const {
        std::string text;
        for (uint32_t k = 0; k < 32 && byte(buffer(p) + k) != 0; ++k) {
            text.push_back(static_cast<char>(byte(buffer(p) + k)));
        }
        return text;
    }
    // When a message shown now ends: the console time (standing still) in microseconds, count
    // × 64 ÷ 3000, plus five seconds.
    uint64_t message_end() {
        call(func_800881F0, {});
        return (recomp::result_u64(&ctx) << 6) / 3000 + message_time;
    }
    uint64_t message_end_time(uint32_t p) const {
        return uint64_t{word(control(p) + message_end_high)} << 32 | word(control(p) + message_end_low);
    }

    test_support::TestClock clock{std::chrono::seconds(5000)};
    test_support::RoutineStandIns stand_ins;
    std::optional<ObjectScene> pool_scene;

private:
    void plant_game_data() {
        recomp::store_f32(rdram, reach_squared, reach * reach);
        recomp::store_f32(rdram, zone_radius, radius);
        recomp::store_f64(rdram, spin_factor, spin_to_rotation);
        recomp::store_f64(rdram, marker_angle_factor, marker_angle_to_rotation);
        recomp::store_f64(rdram, zone_angle_factor, zone_angle_to_rotation);
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::store_f32(rdram, draw_scale + 4 * k, scale[k]);
        }
        put_text(taken_back_text, taken_back);
        put_text(taken_text, taken);
        put_text(returned_text, returned);
        for (uint32_t p = 0; p < 4; ++p) {
            recomp::store_u32(rdram, model_table + 4 * owner_id(p), model_of(owner_id(p)));
        }
    }
    void put_text(uint32_t address, const char* text) {
        for (uint32_t k = 0;; ++k) {
            recomp::store_u8(rdram, address + k, static_cast<uint8_t>(text[k]));
            if (text[k] == 0) {
                break;
            }
        }
    }
};

}  // namespace generated_test::markers

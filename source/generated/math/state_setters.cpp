// Menu item handlers without arguments: level jumps, game-mode requests, switches that copy a
// flag into a bit of every player object, sound and video switches, cycles, and the camera and
// view-target switches. The game binds them to menu items through function pointers in its data.
#include "frontend/hud_layout.h"
#include "frontend/options_layout.h"
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "levels/level_layout.h"
#include "objects/player_layout.h"
#include "recomp/host_versions.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::frontend::pause_menu;
using generated::frontend::camera_switch;
using generated::frontend::difficulty_setting;
using generated::levels::next_level;
using generated::objects::player_object;
using generated::objects::player_objects;
namespace player = generated::objects::player;
namespace player_option = generated::objects::player_option;
using generated::system::auto_targeting;
using generated::system::collision_switch;
using generated::system::current_view;
using generated::system::dither_feature;
using generated::system::game_mode;
using generated::system::gamma_feature;
using generated::system::level_camera_entries;
using generated::system::music_option;
using generated::system::performance_display;
using generated::system::plain_switch;
using generated::system::play_stage;
using generated::system::player_count;
using generated::system::player_option_bit_22;
using generated::system::player_option_bit_25;
using generated::system::player_option_bit_26;
using generated::system::player_option_bit_27;
using generated::system::player_option_bit_30;
using generated::system::player_option_bit_31;
using generated::system::players;
using generated::system::sound_switch;
using generated::system::split_screen_views;
using generated::world::cell_skip_mode;

namespace {

// The paired switch's copy, and the view-target cycle's position in the level's camera entries
// (-1 = none).
constexpr uint32_t paired_copy = 0x80143504;
constexpr uint32_t view_target_position = 0x800AA6AC;
constexpr uint32_t view_target_entry_size = 64;

uint32_t inverted(uint32_t value) {
    return value == 0 ? 1u : 0u;
}

void jump_to_level(uint8_t* rdram, uint32_t level) {
    store_u32(rdram, game_mode, game_mode_chosen_level);
    store_u32(rdram, next_level, level);
}

uint32_t invert_word(uint8_t* rdram, uint32_t address) {
    uint32_t value = inverted(load_u32(rdram, address));
    store_u32(rdram, address, value);
    return value;
}

void set_player_bit(uint8_t* rdram, uint32_t object, uint32_t bit, bool on) {
    uint32_t flags = load_u32(rdram, object + player::options);
    store_u32(rdram, object + player::options, on ? (flags | bit) : (flags & ~bit));
}

// Inverts the flag word, then makes `bit` of every player object equal to it; `after` runs for
// each player object once its bit is set.
template <typename After>
void switch_player_bit(uint8_t* rdram, uint32_t flag_address, uint32_t bit, After after) {
    uint32_t flag = invert_word(rdram, flag_address);
    for (int32_t i = 0; i < players(rdram); ++i) {
        uint32_t object = player_object(rdram, static_cast<uint32_t>(i));
        set_player_bit(rdram, object, bit, flag != 0);
        after(object, flag);
    }
}

void switch_player_bit(uint8_t* rdram, uint32_t flag_address, uint32_t bit) {
    switch_player_bit(rdram, flag_address, bit, [](uint32_t, uint32_t) {});
}

// Applies the switch's volume: the stored setting while the switch is on, 0 while it is off.
void switch_volume(uint8_t* rdram, recomp_context* ctx, uint32_t switch_address, uint32_t setting,
                   recomp_func_t* setter) {
    uint32_t on = invert_word(rdram, switch_address);
    call_routine(rdram, ctx, setter, on != 0 ? load_u32(rdram, setting) : 0u);
}

void mark_view_target(uint8_t* rdram, recomp_context* ctx, uint32_t entry) {
    call_routine(rdram, ctx, func_800094F4, load_u32(rdram, entry + 4));
}

}  // namespace

// Level jumps: each requests a change to its own level.
#define LEVEL_JUMP(address, level)                                    \
    extern "C" void func_##address(uint8_t* rdram, recomp_context*) { \
        jump_to_level(rdram, level);                                  \
    }
LEVEL_JUMP(80044DC0, 0)
LEVEL_JUMP(80044DD8, 1)
LEVEL_JUMP(80044DF4, 2)
LEVEL_JUMP(80044E10, 3)
LEVEL_JUMP(80044E2C, 4)
LEVEL_JUMP(80044E48, 5)
LEVEL_JUMP(80044E64, 6)
LEVEL_JUMP(80044E7C, 7)
LEVEL_JUMP(80044E98, 8)
LEVEL_JUMP(80044EB4, 9)
LEVEL_JUMP(80044ED0, 10)
LEVEL_JUMP(80044EEC, 11)
LEVEL_JUMP(80044F08, 12)
LEVEL_JUMP(80044F24, 13)
LEVEL_JUMP(80044F40, 14)
LEVEL_JUMP(80044F5C, 15)
LEVEL_JUMP(80044F78, 16)
LEVEL_JUMP(80044F94, 17)
LEVEL_JUMP(80044FB0, 18)
LEVEL_JUMP(80044FCC, 19)
LEVEL_JUMP(80044FE8, 20)
LEVEL_JUMP(80045004, 21)
LEVEL_JUMP(80045020, 22)
LEVEL_JUMP(8004503C, 23)
LEVEL_JUMP(80045058, 24)
LEVEL_JUMP(80045074, 25)
LEVEL_JUMP(80045090, 26)
LEVEL_JUMP(800450AC, 27)
LEVEL_JUMP(800450C8, 28)
#undef LEVEL_JUMP

// Switch of bit 28: inverts the flag and the bit of every player object, each on its own.
extern "C" void func_80045948(uint8_t* rdram, recomp_context*) {
    invert_word(rdram, collision_switch);
    for (int32_t i = 0; i < players(rdram); ++i) {
        uint32_t object = player_object(rdram, static_cast<uint32_t>(i));
        uint32_t options = load_u32(rdram, object + player::options);
        store_u32(rdram, object + player::options, options ^ player_option::collision_switch);
    }
}

// Clears the paired switch when it is set, else inverts its copy.
extern "C" void func_800459B8(uint8_t* rdram, recomp_context*) {
    if (load_u32(rdram, cell_skip_mode) != 0) {
        store_u32(rdram, cell_skip_mode, 0);
    } else {
        invert_word(rdram, paired_copy);
    }
}

// Inverts the word at +0xB0 of the current view.
extern "C" void func_800459F0(uint8_t* rdram, recomp_context*) {
    invert_word(rdram, load_u32(rdram, current_view) + 0xB0);
}

extern "C" void func_80045A08(uint8_t* rdram, recomp_context*) {
    using generated::rendering::overlay_pass_enable;
    store_u16(rdram, overlay_pass_enable, static_cast<uint16_t>(inverted(load_u16(rdram, overlay_pass_enable))));
}

extern "C" void func_80045A1C(uint8_t* rdram, recomp_context*) {
    using generated::frontend::split_map_visible;
    store_u8(rdram, split_map_visible, static_cast<uint8_t>(inverted(load_u8(rdram, split_map_visible))));
}

// A menu entry that does nothing.
extern "C" void func_80045A30(uint8_t*, recomp_context*) {}

extern "C" void func_80045A38(uint8_t* rdram, recomp_context*) {
    invert_word(rdram, generated::frontend::debug_readout);
}

// Camera switch: off re-initialises every player's camera, on sets the 45-degree preset.
extern "C" void func_80045A4C(uint8_t* rdram, recomp_context* ctx) {
    bool preset = invert_word(rdram, camera_switch) != 0;
    for (int32_t i = 0; i < players(rdram); ++i) {
        call_routine(rdram, ctx, preset ? func_8000B098 : func_8000AD08, load_u32(rdram, current_view),
                     static_cast<uint32_t>(i));
        set_player_bit(rdram, player_object(rdram, static_cast<uint32_t>(i)), player_option::camera_preset, preset);
    }
}

extern "C" void func_80045B50(uint8_t* rdram, recomp_context*) {
    switch_player_bit(rdram, player_option_bit_25, player_option::full_health);
}

extern "C" void func_80045BB8(uint8_t* rdram, recomp_context*) {
    switch_player_bit(rdram, player_option_bit_22, player_option::free_move);
}

// Full-ammunition switch: while on, every player's weapons are topped up.
extern "C" void func_80045C20(uint8_t* rdram, recomp_context* ctx) {
    switch_player_bit(rdram, player_option_bit_30, player_option::full_ammunition, [&](uint32_t object, uint32_t flag) {
        if (flag == 1) {
            call_routine(rdram, ctx, func_8004E6B4, object);
        }
    });
}

// All-weapons switch: every player's ammunition is recomputed.
extern "C" void func_80045CCC(uint8_t* rdram, recomp_context* ctx) {
    switch_player_bit(rdram, player_option_bit_31, player_option::all_weapons, [&](uint32_t object, uint32_t) {
        call_routine(rdram, ctx, func_8004E61C, object);
    });
}

extern "C" void func_80045D70(uint8_t* rdram, recomp_context*) {
    switch_player_bit(rdram, player_option_bit_27, player_option::untargetable);
}

extern "C" void func_80045DD8(uint8_t* rdram, recomp_context*) {
    switch_player_bit(rdram, player_option_bit_26, player_option::hidden_in_own_view);
}

// Sound effects on or off: off applies volume 0 and keeps the stored setting.
extern "C" void func_80045E40(uint8_t* rdram, recomp_context* ctx) {
    switch_volume(rdram, ctx, sound_switch, generated::system::sound_volume_setting, func_80004138);
}

extern "C" void func_80045E80(uint8_t* rdram, recomp_context* ctx) {
    switch_volume(rdram, ctx, music_option, generated::system::music_volume_setting, func_800040AC);
}

extern "C" void func_80045EC0(uint8_t* rdram, recomp_context*) {
    invert_word(rdram, auto_targeting);
}

extern "C" void func_80045ED4(uint8_t* rdram, recomp_context*) {
    invert_word(rdram, plain_switch);
}

// Steps the performance display through 0, 1, 2: below 2 grows by 1, anything else drops by 2.
extern "C" void func_80045EE8(uint8_t* rdram, recomp_context*) {
    int32_t value = load_s32(rdram, performance_display);
    store_u32(rdram, performance_display, static_cast<uint32_t>(value < 2 ? value + 1 : value - 2));
}

// Steps the option word through 0, 1, 2; 2 (or more) becomes 0.
extern "C" void func_80045F0C(uint8_t* rdram, recomp_context*) {
    int32_t value = load_s32(rdram, difficulty_setting);
    store_u32(rdram, difficulty_setting, value < 2 ? static_cast<uint32_t>(value + 1) : 0u);
}

// Runs the pending level command.
extern "C" void func_800460F0(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80058BC0);
}

// View-target cycle: instantiates the next entry of the view-target list; past its end the
// last one is marked and play returns to the players' views.
extern "C" void func_8004610C(uint8_t* rdram, recomp_context* ctx) {
    int32_t position = load_s32(rdram, view_target_position) + 1;
    store_u32(rdram, view_target_position, static_cast<uint32_t>(position));
    uint32_t list = load_u32(rdram, level_camera_entries);
    uint32_t entry = list + view_target_entry_size * static_cast<uint32_t>(position);
    uint32_t previous = entry - view_target_entry_size;
    if (load_u32(rdram, entry) == 0) {
        mark_view_target(rdram, ctx, previous);
        store_u32(rdram, view_target_position, 0xFFFFFFFFu);
        store_u32(rdram, play_stage, 3);
        store_u32(rdram, current_view, split_screen_views);
        return;
    }
    if (position != 0) {
        mark_view_target(rdram, ctx, previous);
    }
    call_routine(rdram, ctx, func_80009684, load_u32(rdram, entry + 4));
}

extern "C" void func_800461B4(uint8_t* rdram, recomp_context*) {
    store_u32(rdram, game_mode, game_mode_restart);
}

extern "C" void func_800461C4(uint8_t* rdram, recomp_context*) {
    store_u32(rdram, game_mode, game_mode_next_level);
}

// Gamma switch: a stored 2 becomes 1, anything else 2; both feature words go to the video setter.
extern "C" void func_80046508(uint8_t* rdram, recomp_context* ctx) {
    uint32_t gamma = load_u32(rdram, gamma_feature) == 2 ? 1u : 2u;
    store_u32(rdram, gamma_feature, gamma);
    call_routine(rdram, ctx, set_vi_special_features_recomp, load_u32(rdram, dither_feature) | gamma);
}

// Dither-filter switch: a stored 0x80 becomes 0x40, anything else 0x80.
extern "C" void func_80046544(uint8_t* rdram, recomp_context* ctx) {
    uint32_t dither = load_u32(rdram, dither_feature) == 0x80 ? 0x40u : 0x80u;
    store_u32(rdram, dither_feature, dither);
    call_routine(rdram, ctx, set_vi_special_features_recomp, load_u32(rdram, gamma_feature) | dither);
}

// Inverts the paired switch and copies its new value.
extern "C" void func_80046580(uint8_t* rdram, recomp_context*) {
    store_u32(rdram, paired_copy, invert_word(rdram, cell_skip_mode));
}

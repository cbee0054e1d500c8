// Mission end and level transitions: the reset every transition runs (objects told, dynamic
// lights freed, views and per-level words back to their start values), the four actions that end
// a mission (restart, next level, go to a level, end the level), and the set-up of the light
// tables that every video set-up runs, with the dynamic-light reset it shares with the
// transition.
#include <cstdint>

#include "frontend/pause_menu_layout.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "levels/level_layout.h"
#include "math/light_layout.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/records.h"
#include "triggers/trigger_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::math;
using generated::frontend::pause_menu::current_page;
using generated::levels::next_level;
using generated::triggers::mission_outcome;
using generated::world::player_view_count;
using generated::world::player_views;
namespace system_words = generated::system;
namespace world = generated::world;

namespace {

// The values of the per-level words a transition puts back.
constexpr uint32_t transition_word_value = 20;
constexpr uint32_t level_end_length_value = 3000;

// The pause menu's top page.
constexpr uint32_t pause_menu_top_page = 1;

constexpr uint32_t lighting_off = 0xFFFFFFFF;
constexpr uint32_t dynamic_light_table_size = 0x180;

void set_levels(uint8_t* rdram, uint32_t level) {
    store_u32(rdram, system_words::current_level, level);
    store_u32(rdram, next_level, level + 1);
}

}  // namespace

// Transition reset: the cinematics hook, the transition message to every object, the dynamic
// lights, the unit records, the views and the per-level words, and the pause menu back at its top.
extern "C" void func_8003E668(uint8_t* rdram, recomp_context* ctx) {
    if (auto hook = generated::movie_hooks().mission_transition_reset) {
        hook(rdram);
    }
    call_routine(rdram, ctx, func_80047370);
    call_routine(rdram, ctx, func_8003E868);
    store_u32(rdram, system_words::transition_word, transition_word_value);
    call_routine(rdram, ctx, func_80056DC0);
    call_routine(rdram, ctx, func_800090E8, player_views, player_view_count);
    store_u32(rdram, system_words::opening_timer, 0);
    store_u32(rdram, system_words::level_end_timer, 0);
    store_u32(rdram, system_words::level_end_length, level_end_length_value);
    store_u32(rdram, mission_outcome, 0);
    call_routine(rdram, ctx, func_800450E4);
    store_u32(rdram, current_page, pause_menu_top_page);
}

// Restart: the same level is built again, with the scene-frozen object kinds moving.
extern "C" void func_8003E6E0(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8003E668);
    call_routine(rdram, ctx, func_80013698);
}

// Next level: the chosen next level, or the one after the current when none is chosen.
extern "C" void func_8003E704(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8003E668);
    uint32_t chosen = load_u32(rdram, next_level);
    set_levels(rdram, chosen != 0 ? chosen : load_u32(rdram, system_words::current_level) + 1);
}

// Go to level a0.
extern "C" void func_8003E758(uint8_t* rdram, recomp_context* ctx) {
    uint32_t level = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_8003E668);
    set_levels(rdram, level);
}

// End level: leaves the level's frame loop with the game state's view index's record active.
extern "C" void func_8003E790(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8003E668);
    store_u32(rdram, system_words::game_mode, system_words::play_mode::leave_play);
    store_u32(rdram, system_words::current_view,
              player_views + world::player_view::size * load_u32(rdram, system_words::play_stage));
}

// Light-table set-up: the default light block cleared, lighting off, the dynamic-light table and
// a cleared pool of light blocks taken from the game heap, and the dynamic lights reset.
extern "C" void func_8003E7E0(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80093420, default_light_block, light_block::size);
    call_routine(rdram, ctx, func_8003ED50, lighting_off);
    store_u32(rdram, dynamic_light_table,
              call_routine(rdram, ctx, func_80077FFC, system_words::game_heap, dynamic_light_table_size));
    store_u16(rdram, dynamic_light_count, 0);
    uint32_t pool = call_routine(rdram, ctx, func_800780CC, system_words::game_heap, light_block_pool_size,
                                 light_block_pool_alignment);
    store_u32(rdram, light_block_pool, pool);
    call_routine(rdram, ctx, func_8007CA1C, pool, 0u, light_block_pool_size);
    call_routine(rdram, ctx, func_8003E868);
}

// Dynamic-light reset: every slot free (every old handle stale), the cursor at slot 0, the next
// generation 1, and the first light block in use.
extern "C" void func_8003E868(uint8_t* rdram, recomp_context* /*ctx*/) {
    store_u16(rdram, dynamic_light_cursor, 0);
    store_u16(rdram, dynamic_light_generation, 1);
    store_u16(rdram, dynamic_light_live_count, 0);
    uint32_t table = load_u32(rdram, dynamic_light_table);
    for (uint32_t slot = 0; slot < dynamic_light_slots; ++slot) {
        store_u16(rdram, table + dynamic_light::size * slot + dynamic_light::generation, 0);
    }
    store_u16(rdram, light_block_index, 0);
}

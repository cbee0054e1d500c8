// The level preparation: loads the level-data overlay from the cartridge, has it build the level
// named by current_level (level 0 when the file lacks it), copies the LevelRecord it returns
// into the game state and runs the level-load steps of the other subsystems in their fixed
// order; the object set-up is one of them.
//
// The game has no path for a level file without level 0: the second build's 0 would be read as
// a record at console address 0. This preparation ends the program with a message naming the
// level file instead.
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "levels/level_file_fault.h"
#include "levels/level_layout.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/frame_records.h"
#include "system/records.h"
#include "triggers/trigger_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::levels;
using generated::frontend::pause_menu::current_page;
using generated::frontend::pause_menu::subtitle_text;
using generated::groups::group_object_count;
using generated::rendering::scene_settings::far_distance;
using generated::rendering::scene_settings::near_distance;
using generated::system::current_level;
using generated::system::current_view;
using generated::system::dma_reply_queue;
using generated::system::game_mode;
using generated::system::game_state_record;
using generated::system::level_end_timer;
using generated::system::message_block;
using generated::system::music_option;
using generated::system::opening_length;
using generated::system::opening_routine;
using generated::system::opening_timer;
using generated::system::play_stage;
using generated::system::player_count;
using generated::system::players;
using generated::system::split_screen_views;
using generated::triggers::checkpoint_valid;
using generated::units::active_unit_count;

namespace {

// The level-data overlay on the cartridge and where it is loaded.
constexpr uint32_t overlay_cartridge_address = 0xB01355F0;
constexpr uint32_t overlay_size = 0x2E00;
constexpr uint32_t dma_priority = 0;
constexpr uint32_t dma_read = 0;

// The preparation's frame: the DMA call's stack arguments, its I/O message block, the build's
// two out-words and the spatial tree's origin.
namespace preparation_frame {
constexpr uint32_t io_message = 0x20;
constexpr uint32_t count_word = io_message + 24;   // receives a byte count nothing reads
constexpr uint32_t offset_word = count_word + 4;   // the record's offset from the build's result
constexpr uint32_t tree_origin = offset_word + 4;  // three floats
constexpr uint32_t size = tree_origin + 12;
}  // namespace preparation_frame

// Words of GameState (0x80101430) the preparation writes.
namespace game_state_field {
constexpr uint32_t bounds_first = 0x38;  // x, y, z floats; the second corner at +0x44
constexpr uint32_t bounds_second = 0x44;
constexpr uint32_t player_starts = 0x54;
constexpr uint32_t units = 0x58;
constexpr uint32_t groups = 0x5C;
constexpr uint32_t random_placements = 0x60;
constexpr uint32_t placement_52 = 0x64;  // 52-byte placement list
constexpr uint32_t placement_36 = 0x68;  // 36-byte placement list
constexpr uint32_t nodes = 0x6C;
constexpr uint32_t field_78 = 0x78;
constexpr uint32_t level_routine = 0xA4;
constexpr uint32_t field_a8 = 0xA8;  // the record's word +0x68 (the build clears it), written after the object set-up
constexpr uint32_t triggers = 0xAC;
constexpr uint32_t world_objects = 0xB4;
constexpr uint32_t placement_76 = 0xBC;  // 76-byte placement list
constexpr uint32_t records_28 = 0xC0;    // 28-byte record list
}  // namespace game_state_field
constexpr uint32_t field_78_value = 3;
constexpr uint32_t opening_view_stage = 3;

// The record's words and the GameState words they go to: a run of `words` words from record
// offset `from` to GameState offset `to`.
struct CopiedRun {
    uint32_t from;
    uint32_t to;
    uint32_t words;
};
constexpr CopiedRun copied_runs[] = {
    {0x00, 0x38, 16},  // bounds, a cleared word, the object lists, the nodes, a cleared word, the trigger list
    {0x50, 0xA0, 2},   // a cleared word and the optional level routine
    {0x6C, 0xAC, 6},   // triggers, scene directory, world objects, element groups, 76- and 28-byte lists
};

// Values of the other words the preparation sets.
constexpr uint32_t near_distance_data = 0x80098EA0;  // float of the game's data
constexpr uint32_t several_players_opening_length = 50;
constexpr uint32_t pause_menu_top_page = 1;

// Record words copied into the other words.
constexpr uint32_t record_opening_routine = 0x5C;  // the build clears it
constexpr uint32_t record_player_starts = 0x1C;
constexpr uint32_t record_units = 0x20;

// Multi-player music: the track of each level, 0 (fade out, start none) for the others.
constexpr uint32_t music_fade_milliseconds = 500;
struct LevelTrack {
    uint32_t level;
    uint32_t track;
};
constexpr LevelTrack multi_player_tracks[] = {{17, 24}, {18, 14}, {19, 8}, {20, 10},
                                              {21, 38}, {22, 3},  {23, 4}, {24, 19}};

uint32_t game_state_word(const uint8_t* rdram, uint32_t field) {
    return load_u32(rdram, game_state_record + field);
}
void set_game_state_word(uint8_t* rdram, uint32_t field, uint32_t value) {
    store_u32(rdram, game_state_record + field, value);
}

uint32_t multi_player_track(uint32_t level) {
    for (LevelTrack entry : multi_player_tracks) {
        if (entry.level == level) {
            return entry.track;
        }
    }
    return 0;
}

// Loads the overlay image and waits for the transfer.
void load_overlay(uint8_t* rdram, recomp_context* ctx, StackFrame& frame) {
    call_routine(rdram, ctx, func_80087440, level_overlay, overlay_size);  // data cache
    frame.call(func_80092F40, frame.address(preparation_frame::io_message), dma_priority, dma_read,
               overlay_cartridge_address, level_overlay, overlay_size, dma_reply_queue);
    call_routine(rdram, ctx, func_80088730, dma_reply_queue, 0, message_block);
}

// The level's record: current_level's, or level 0's (which current_level then names) when the
// file does not hold it.
uint32_t build_level(uint8_t* rdram, recomp_context* ctx, const StackFrame& frame) {
    uint32_t count = frame.address(preparation_frame::count_word);
    uint32_t offset = frame.address(preparation_frame::offset_word);
    uint32_t built = call_routine(rdram, ctx, func_801F9930, load_u32(rdram, current_level), count, offset);
    if (built == 0) {
        store_u32(rdram, current_level, 0);
        built = call_routine(rdram, ctx, func_801F9930, 0, count, offset);
        if (built == 0) {
            end_with_level_file_fault(rdram, "it holds no level 0, which the game builds in place of a missing level");
        }
    }
    return built + load_u32(rdram, offset);
}

void copy_record(uint8_t* rdram, uint32_t record) {
    for (CopiedRun run : copied_runs) {
        for (uint32_t k = 0; k < run.words; ++k) {
            set_game_state_word(rdram, run.to + 4 * k, load_u32(rdram, record + run.from + 4 * k));
        }
    }
    set_game_state_word(rdram, game_state_field::field_78, field_78_value);
    store_u32(rdram, near_distance, load_u32(rdram, near_distance_data));
    store_u32(rdram, far_distance, load_u32(rdram, record + level_record::far_distance));
    store_u32(rdram, opening_routine, load_u32(rdram, record + record_opening_routine));
    store_u32(rdram, opening_length, load_u32(rdram, record + level_record::opening_length));
    if (players(rdram) != 1) {
        store_u32(rdram, opening_length, several_players_opening_length);
    }
    store_u32(rdram, subtitle_text, load_u32(rdram, record + level_record::name));
    store_u32(rdram, play_stage, opening_view_stage);
    store_u32(rdram, current_view, split_screen_views);
}

// The spatial tree over the level's nodes, from the low corner of the level's bounds at
// height 0.
void build_spatial_tree(uint8_t* rdram, recomp_context* ctx, const StackFrame& frame) {
    auto lower = [&](uint32_t axis) {
        float first = load_f32(rdram, game_state_record + game_state_field::bounds_first + 4 * axis);
        float second = load_f32(rdram, game_state_record + game_state_field::bounds_second + 4 * axis);
        return second < first ? second : first;
    };
    uint32_t origin = frame.address(preparation_frame::tree_origin);
    store_f32(rdram, origin, lower(0));
    store_f32(rdram, origin + 4, 0.0f);
    store_f32(rdram, origin + 8, lower(2));
    call_routine(rdram, ctx, func_8004F590, game_state_word(rdram, game_state_field::nodes), origin, 1);
}

}  // namespace

// Level preparation: the overlay, the level's build and record, and the level-load steps.
extern "C" void func_8003E180(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, preparation_frame::size);
    store_u32(rdram, checkpoint_valid, 0);
    load_overlay(rdram, ctx, frame);
    uint32_t record = build_level(rdram, ctx, frame);
    if (players(rdram) > 1) {
        call_routine(rdram, ctx, func_8003D018, load_u32(rdram, record + record_player_starts),
                     load_u32(rdram, record + record_units));
    }
    copy_record(rdram, record);
    call_routine(rdram, ctx, func_800602D4);
    store_u32(rdram, game_mode, 0);
    store_u32(rdram, opening_timer, 0);
    store_u32(rdram, level_end_timer, 0);

    uint32_t nodes = load_u32(rdram, record + level_record::nodes);
    if (nodes != 0) {
        call_routine(rdram, ctx, func_80008B10, nodes);
    }
    build_spatial_tree(rdram, ctx, frame);
    call_routine(rdram, ctx, func_8002265C, game_state_word(rdram, game_state_field::nodes));
    call_routine(rdram, ctx, func_8003E558);
    uint32_t level_routine = game_state_word(rdram, game_state_field::level_routine);
    if (level_routine != 0) {
        call_indirect(rdram, ctx, level_routine);
    }
    store_u32(rdram, current_page, pause_menu_top_page);
    set_game_state_word(rdram, game_state_field::field_a8, load_u32(rdram, record + level_record::zero_68));
    call_routine(rdram, ctx, func_8000A9DC);
    if (game_state_word(rdram, game_state_field::triggers) != 0) {
        call_routine(rdram, ctx, func_8001EA88);
    }
    call_routine(rdram, ctx, func_8005E2F4);
    call_routine(rdram, ctx, func_8008DE50, 0);
    if (players(rdram) > 1 && load_u32(rdram, music_option) != 0) {
        call_routine(rdram, ctx, func_800038A8, multi_player_track(load_u32(rdram, current_level)),
                     music_fade_milliseconds);
    }
}

// Copies a2 bytes from a0 to a1 one at a time, lowest address first.
extern "C" void func_8003E52C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t source = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    uint32_t count = argument(rdram, ctx, 2);
    copy_within_console(rdram, destination, source, count);
}

// Object set-up: empties the unit, link and object pools and creates the level's objects from
// the lists of GameState.
extern "C" void func_8003E558(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80056DC0);
    store_u32(rdram, active_unit_count, 0);
    store_u32(rdram, group_object_count, 0);
    call_routine(rdram, ctx, func_800571BC);
    call_routine(rdram, ctx, func_80047ABC);
    call_routine(rdram, ctx, func_8004E0F8, game_state_word(rdram, game_state_field::player_starts));
    call_routine(rdram, ctx, func_80056598, game_state_word(rdram, game_state_field::units), 0, 1);
    call_routine(rdram, ctx, func_800617DC, game_state_word(rdram, game_state_field::groups), 0, 1);
    // The optional lists, each placed only when the level has it.
    struct OptionalList {
        uint32_t field;
        recomp_func_t* place;
    };
    using namespace game_state_field;
    for (OptionalList list : {OptionalList{random_placements, func_8004EE94}, OptionalList{placement_52, func_800485F8},
                              OptionalList{placement_76, func_80048E30}, OptionalList{placement_36, func_800490D0},
                              OptionalList{world_objects, func_80009640}, OptionalList{records_28, func_8005D5A4}}) {
        uint32_t address = game_state_word(rdram, list.field);
        if (address != 0) {
            call_routine(rdram, ctx, list.place, address);
        }
    }
    call_routine(rdram, ctx, func_80046E14);
    call_routine(rdram, ctx, func_8005A550, game_state_word(rdram, game_state_field::units));
    if (players(rdram) != 1) {
        call_routine(rdram, ctx, func_80013698);
    }
}

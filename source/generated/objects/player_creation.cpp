// The players' control objects: one kind-1 object per player, made at level preparation with
// the player's unit, records, hit points, option flags and ammunition; its empty message
// routine; and the restore of player 0's unit that a routine table of the game data reaches.
#include "frontend/menu_layout.h"
#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "objects/object_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "triggers/trigger_layout.h"

using namespace recomp;
using namespace generated::objects;
namespace player_view = generated::world::player_view;
using generated::frontend::difficulty_setting;
using generated::frontend::multiplayer_mode_flag;
using generated::system::collision_switch;
using generated::system::controller_frame_input_size;
using generated::system::controller_frame_inputs;
using generated::system::first_body_height;
using generated::system::level_clock;
using generated::system::one_player_unit_type;
using generated::system::player_count;
using generated::system::player_option_bit_22;
using generated::system::player_option_bit_25;
using generated::system::player_option_bit_26;
using generated::system::player_option_bit_27;
using generated::system::player_option_bit_30;
using generated::system::player_option_bit_31;
using generated::system::players;
using generated::system::retry_count;
using generated::system::second_body_height;
using generated::system::split_screen_view;
using generated::system::unit_entry_table;
using generated::triggers::checkpoint_position;
using generated::units::unit_type_table;

namespace {

constexpr uint32_t list_a = 1;

// Player start records (72 bytes each) and unit entries (64 bytes).
constexpr uint32_t start_record_size = 72;
namespace start_record {
constexpr uint32_t word = 0x00;
constexpr uint32_t unit_id = 0x0C;
}  // namespace start_record
namespace unit_entry {
constexpr uint32_t type = 0x00;
constexpr uint32_t position = 0x0C;
constexpr uint32_t event_word = 0x24;
constexpr uint32_t activity = 0x30;
constexpr uint32_t state = 0x38;  // bits 30-31
}  // namespace unit_entry
constexpr uint32_t brought_in_state = 0x40000000;
constexpr uint32_t entry_state_bits = 0xC0000000;
constexpr uint32_t active = 1;
constexpr uint32_t kept_activity = 2;
constexpr uint32_t multiplayer_event_word = 438;

// The body height field of a unit type record, and the option words that replace it.
constexpr uint32_t type_record_size_field = 0x08;
struct SizeOption {
    uint32_t option_word;
    uint32_t size_constant;
};
constexpr SizeOption size_options[] = {{first_body_height, 0x8009987C}, {second_body_height, 0x80099880}};

// Hit points: the handicap table with more players; with one, the retry bonus.
constexpr uint32_t handicap_hit_points = 0x800AAA50;  // halfwords
constexpr uint32_t player_settings = 0x8016406C;      // 16 bytes per player; byte 0 the handicap
constexpr uint32_t retry_bonus_enabled = 0x801643E0;
constexpr uint32_t retry_bonus_factors = 0x800AAA58;  // floats by difficulty
constexpr uint32_t largest_retry_bonus = 0x80099884;

constexpr uint32_t camera_preset_value = 0x80099888;
constexpr uint16_t quarter_turn = 0x4000;

// Option flags copied at creation: each bit takes bit 0 of its option word.
struct OptionBit {
    uint32_t bit;
    uint32_t option_word;
};
constexpr OptionBit copied_options[] = {{0x80000000, player_option_bit_31}, {0x40000000, player_option_bit_30},
                                        {0x10000000, collision_switch},     {0x08000000, player_option_bit_27},
                                        {0x04000000, player_option_bit_26}, {0x02000000, player_option_bit_25},
                                        {0x00400000, player_option_bit_22}};
constexpr uint32_t cleared_options = 0x20000000 | 0x01000000 | 0x00800000;

constexpr uint16_t restored_hit_points = 1024;
constexpr uint32_t standing_animation = 6;

// The unit entry of the player's start record, with the unit type and its state set for a
// player's unit.
uint32_t prepare_unit_entry(uint8_t* rdram, recomp_context* ctx, uint32_t start) {
    uint32_t entry = call_routine(rdram, ctx, func_80059D70, load_u32(rdram, unit_entry_table),
                                  load_u32(rdram, start + start_record::unit_id));
    if (players(rdram) == 1 && load_u32(rdram, one_player_unit_type) != 0) {
        store_u32(rdram, entry + unit_entry::type, load_u32(rdram, one_player_unit_type));
    }
    for (const SizeOption& option : size_options) {
        if (load_u32(rdram, option.option_word) != 0) {
            uint32_t type_record = load_u32(rdram, unit_type_table + 4 * load_u32(rdram, entry + unit_entry::type));
            store_u32(rdram, type_record + type_record_size_field, load_u32(rdram, option.size_constant));
        }
    }
    uint32_t state = load_u32(rdram, entry + unit_entry::state);
    store_u32(rdram, entry + unit_entry::state, (state & ~entry_state_bits) | brought_in_state);
    if (load_u32(rdram, entry + unit_entry::activity) != kept_activity) {
        store_u32(rdram, entry + unit_entry::activity, active);
    }
    return entry;
}

// With more players the handicap's hit points; with one, a bonus for each retry.
void set_hit_points(uint8_t* rdram, recomp_context* ctx, uint32_t unit_object, uint32_t entry, uint32_t index) {
    if (players(rdram) > 1) {
        uint8_t handicap = load_u8(rdram, player_settings + 16 * index);
        store_u16(rdram, unit_object + unit::hit_points, load_u16(rdram, handicap_hit_points + 2 * handicap));
        if (load_u32(rdram, multiplayer_mode_flag) != 0) {
            store_u32(rdram, entry + unit_entry::event_word, multiplayer_event_word);
            call_routine(rdram, ctx, func_80054714, unit_object);
        }
        return;
    }
    if (load_u32(rdram, retry_bonus_enabled) == 0) {
        return;
    }
    float factor = cvt_s_w(load_s32(rdram, retry_count)) *
                   load_f32(rdram, retry_bonus_factors + 4 * load_u32(rdram, difficulty_setting));
    float largest = load_f32(rdram, largest_retry_bonus);
    float bonus = factor < largest ? factor : largest;
    float hit_points = cvt_s_w(load_s16(rdram, unit_object + unit::hit_points));
    store_u16(rdram, unit_object + unit::hit_points, static_cast<uint16_t>(trunc_w_s(hit_points + hit_points * bonus)));
}

uint32_t copied_option_flags(const uint8_t* rdram, uint32_t flags) {
    flags &= ~cleared_options;
    for (const OptionBit& option : copied_options) {
        flags = (load_u32(rdram, option.option_word) & 1) != 0 ? flags | option.bit : flags & ~option.bit;
    }
    return flags;
}

// Gives the control object just created back to the pool (it heads new list A) and puts back
// the word of player_objects it took.
void give_back_control_object(uint8_t* rdram, uint32_t object, uint32_t index, uint32_t previous_word) {
    int32_t record = static_cast<int32_t>(object - load_u32(rdram, generated::objects::object_pool)) /
                     static_cast<int32_t>(generated::objects::object_size);
    generated::objects::free_record(rdram, generated::objects::new_list_a, static_cast<int16_t>(record), object);
    store_u32(rdram, player_objects + 4 * index, previous_word);
}

// Steps 1 to 10 for player `index`; false when the pool is exhausted. The game goes on when the
// pool has room for the control object but not for its unit, and writes the unit's fields
// through address 0; here the player is not created, as when the control object finds the pool
// full: the object goes back to the pool and player_objects keeps what it held.
bool create_player(uint8_t* rdram, recomp_context* ctx, uint32_t start, uint32_t index) {
    uint32_t object = call_routine(rdram, ctx, func_80046CF0, list_a, player_kind);
    if (object == 0) {
        return false;
    }
    store_u32(rdram, object + player::start_word, load_u32(rdram, start + start_record::word));
    uint32_t previous_word = load_u32(rdram, player_objects + 4 * index);
    store_u32(rdram, player_objects + 4 * index, object);

    uint32_t entry = prepare_unit_entry(rdram, ctx, start);
    uint32_t input_record = controller_frame_inputs + controller_frame_input_size * index;
    store_u32(rdram, object + player::input, input_record);
    store_u32(rdram, input_record + input::idle_time, 0);
    store_u32(rdram, input_record + input::player_index, index);

    uint32_t unit_object = call_routine(rdram, ctx, func_80056018, entry, list_a);
    if (unit_object == 0) {
        give_back_control_object(rdram, object, index, previous_word);
        return false;
    }
    store_u32(rdram, object + player::unit, unit_object);
    copy_within_console(rdram, checkpoint_position, unit_object + unit::position, 12);
    uint32_t flags = load_u32(rdram, unit_object + unit::flags) & ~unit::player_index_bits;
    store_u32(rdram, unit_object + unit::flags, flags | unit::player_steered | (index << unit::player_index_shift));
    set_hit_points(rdram, ctx, unit_object, entry, index);

    uint32_t camera_record = split_screen_view(index);
    store_u32(rdram, object + player::camera, camera_record);
    store_u32(rdram, camera_record + player_view::angle_rate, load_u32(rdram, camera_preset_value));
    store_u16(rdram, object + player::start_angle, quarter_turn);
    store_u16(rdram, object + player::start_hit_points, load_u16(rdram, unit_object + unit::hit_points));
    store_u8(rdram, object + player::index, static_cast<uint8_t>(index));
    copy_within_console(rdram, object + player::target, entry + unit_entry::position, 12);
    store_u8(rdram, object + player::distance_mode, 0);
    store_u32(rdram, object + player::cleared_float, 0);
    store_u32(rdram, object + player::countdown, 0);
    uint32_t message = message_buffers + message_buffer_size * index;
    store_u32(rdram, object + player::message, message);
    store_u8(rdram, message, 0);
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + player::previous_clock, now);
    store_u32(rdram, object + player::clock, now);
    store_u8(rdram, object + player::view_setting, 1);
    store_u8(rdram, object + player::score, 0);

    store_u32(rdram, object + player::options, copied_option_flags(rdram, load_u32(rdram, object + player::options)));
    call_routine(rdram, ctx, func_8004E61C, object);
    store_u32(rdram, object + player::effect_timer, 0);
    return true;
}

}  // namespace

// Creates the control object and the unit of every player, a0 = the list of player start
// records; creation stops at the first player the pool has no room for.
extern "C" void func_8004E0F8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t start_records = argument(rdram, ctx, 0);
    for (int32_t index = 0; index < players(rdram); ++index) {
        uint32_t start = start_records + start_record_size * static_cast<uint32_t>(index);
        if (!create_player(rdram, ctx, start, static_cast<uint32_t>(index))) {
            return;
        }
    }
}

// Message routine of kind 1: player control objects ignore every message.
extern "C" void func_8004E0F0(uint8_t*, recomp_context*) {}

// Player 0's unit back on its feet with 1024 hit points.
extern "C" void func_8004E5E4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit_object = load_u32(rdram, load_u32(rdram, player_objects) + player::unit);
    store_u16(rdram, unit_object + unit::hit_points, restored_hit_points);
    call_routine(rdram, ctx, func_80056960, unit_object, standing_animation);
}

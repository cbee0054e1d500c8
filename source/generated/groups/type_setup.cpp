// The per-type set-up of a new group unit, reached through the per-type spawn and remove tables:
// each type loads its kind's shared data when it needs it, takes a private block from the game
// heap, chooses its first state and state routine from the entry's behaviour row and column and
// may mount weapons. Also the set-up of a kind-14 platform (for a group entry or a scene actor),
// the remove routines that give the private block back, and the two small state routines the
// row tables hand out.
#include <string>
#include <utility>

#include "generated/routines.h"
#include "groups/flying_kind_layout.h"
#include "groups/group_layout.h"
#include "groups/kind_ground.h"
#include "groups/steering_calls.h"
#include "osrt/errors.h"
#include "recomp/recomp.h"
#include "system/records.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::groups;
namespace link_record = generated::units::link_record;
using generated::system::game_heap;

namespace {

// The state routine that follows the path and destroys its object on contact with a player's
// unit.
constexpr uint32_t contact_path_state_routine = 0x80061B2C;

// Fields of the KindObject only the set-up writes: the word the spawn routines clear, the
// pose copy of the first kind and its mounted weapon.
constexpr uint32_t spawn_cleared_word = 0x48;
constexpr uint32_t first_kind_weapon = 0x74;  // word (state word 0)
constexpr uint32_t first_kind_poses = 0x78;   // word (state word 1)

// The mounted weapons go into list A of the object pool.
constexpr uint32_t list_a = 1;

// Kind 14's weapons: type 20 for the main weapon, 16 for the two others.
constexpr uint32_t main_weapon_type = 20;
constexpr uint32_t side_weapon_type = 16;

// A kind's first state by the entry's behaviour row, and whether the object goes back to the
// entry's position (undoing the move to the first path point its creation made).
struct FirstState {
    uint32_t state;
    bool back_to_entry;
};

FirstState ground_kind_first_state(uint32_t row) {
    switch (row) {
        case 0:
            return {0, true};
        case 2:
            return {0, true};
        case 3:
            return {1, true};
        case 5:
            return {1, false};
        default:
            return {0, false};  // 1, 4 and any other row
    }
}

uint32_t kind_27_first_state(uint32_t row) {
    switch (row) {
        case 0:
        case 2:
            return 8;
        case 3:
        case 5:
            return 7;
        default:
            return 6;  // 1, 4 and any other row
    }
}

struct PrivateBlockKind {
    uint32_t kind;
    uint32_t block_size;
    bool stops_without_block;
};
constexpr PrivateBlockKind kind_24{24, 2112, true};
constexpr PrivateBlockKind kind_13{13, 2048, false};
constexpr PrivateBlockKind kind_25{25, 2176, false};
constexpr PrivateBlockKind kind_27{27, 2240, true};

// The state routine of the entry's behaviour row and column for the object's type.
uint32_t row_routine(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t entry) {
    return call_routine(rdram, ctx, func_80060A00, load_u32(rdram, object + kind_object::type),
                        load_u32(rdram, entry + group_entry::row), load_u32(rdram, entry + group_entry::column));
}

// Loads the kind's shared data and gives the object its private block (+0x84); the block, 0
// when the heap has no room.
uint32_t take_private_block(uint8_t* rdram, recomp_context* ctx, uint32_t object, const PrivateBlockKind& kind) {
    call_routine(rdram, ctx, func_80060AF4, kind.kind);
    uint32_t block = call_routine(rdram, ctx, func_80077FFC, game_heap, kind.block_size);
    store_u32(rdram, object + kind_object::private_block, block);
    return block;
}

// The set-up of kinds 24, 13 and 25: private block, first state by row (with the position
// reset), the turning flag cleared and the row's state routine.
void set_up_ground_kind(uint8_t* rdram, recomp_context* ctx, const PrivateBlockKind& kind) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t entry = argument(rdram, ctx, 1);
    if (take_private_block(rdram, ctx, object, kind) == 0 && kind.stops_without_block) {
        return;
    }
    FirstState first = ground_kind_first_state(load_u32(rdram, entry + group_entry::row));
    if (first.back_to_entry) {
        copy_within_console(rdram, object + kind_object::position, entry + group_entry::position, 12);
    }
    store_u32(rdram, object + kind_object::flags, load_u32(rdram, object + kind_object::flags) & ~kind_object::turning);
    call_routine(rdram, ctx, func_800605D4, object, first.state, row_routine(rdram, ctx, object, entry));
}

[[noreturn]] void end_without_pose_block(uint32_t size) {
    osrt::show_error_message("[objects] the game heap has no room for an object's pose copy (" + std::to_string(size) +
                             " bytes)");
    osrt::quick_exit_with_location(__FILE__, __LINE__, __func__, 1);
}

// Frees the block whose pointer is at `field` and clears the pointer.
void free_private_block(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t field) {
    uint32_t block = load_u32(rdram, object + field);
    if (block != 0) {
        call_routine(rdram, ctx, func_8007871C, block);
        store_u32(rdram, object + field, 0);
    }
}

// The platform's state block as the set-up leaves it: flags 6, its angles, rates and part
// conditions 0.
void reset_platform_state(uint8_t* rdram, uint32_t state) {
    store_u32(rdram, state + platform_state::flags, platform_state::created_flags);
    for (uint32_t field : {platform_state::turret_yaw, platform_state::part_3_yaw, platform_state::part_4_yaw,
                           platform_state::main_elevation, platform_state::first_spin, platform_state::first_spin_rate,
                           platform_state::part_7_elevation, platform_state::second_spin,
                           platform_state::second_spin_rate, platform_state::part_9_elevation}) {
        store_u16(rdram, state + field, 0);
    }
    for (uint32_t k = 0; k < kind_14_texture_offset_count; ++k) {
        store_u32(rdram, kind_14_texture_offsets + 4 * k, 0);
    }
    for (uint32_t field :
         {platform_state::part_6_condition, platform_state::part_8_condition, platform_state::part_2_condition}) {
        store_u8(rdram, state + field, 0);
    }
}

}  // namespace

// Spawn routine of the first kind-model record's type (a0 object, a1 group entry): a copy of the
// record's pose template in a heap block (+0x78), state 0, the heading kept in +0x70, the row's
// state routine and the record's weapon mounted (+0x74). The game copies into whatever block it
// got, address 0 when the heap had none; here that ends the program with a message.
extern "C" void func_80060D74(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t entry = argument(rdram, ctx, 1);
    constexpr uint32_t record = kind_model_record_at(0);
    uint32_t data = load_u32(rdram, record + kind_model_record::data_entry);
    uint32_t poses = load_u16(rdram, data + kind_data_entry::pose_count);
    uint32_t size = part_pose::size_of * poses;
    uint32_t block = call_routine(rdram, ctx, func_80077FFC, game_heap, size);
    if (block == 0) {
        end_without_pose_block(size);
    }
    store_u32(rdram, object + first_kind_poses, block);
    call_routine(rdram, ctx, func_80026F90, block, load_u32(rdram, data + kind_data_entry::pose_template), poses);
    store_u16(rdram, object + kind_object::state, 0);
    store_u16(rdram, object + kind_object::type_data, load_u16(rdram, object + kind_object::heading));
    call_routine(rdram, ctx, func_80061A88, object, row_routine(rdram, ctx, object, entry));
    uint32_t weapon = load_u32(rdram, record + kind_model_record::weapon_type);
    store_u32(rdram, object + first_kind_weapon, call_routine(rdram, ctx, func_8006B91C, object, 0u, weapon, list_a));
    store_u32(rdram, object + spawn_cleared_word, 0);
}

// Spawn routine of kind 11 (a0 object, a1 group entry): the row's state routine, the rotors'
// angle 0 and spin rate 500, and the second kind-model record's weapon mounted (+0x70).
extern "C" void func_80060E28(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t entry = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_80061A88, object, row_routine(rdram, ctx, object, entry));
    store_u16(rdram, object + rotorcraft::spin, 0);
    store_u16(rdram, object + rotorcraft::spin_rate, rotorcraft::first_spin_rate);
    uint32_t weapon = load_u32(rdram, kind_model_record_at(1) + kind_model_record::weapon_type);
    store_u32(rdram, object + rotorcraft::weapon, call_routine(rdram, ctx, func_8006B91C, object, 0u, weapon, list_a));
    store_u32(rdram, object + spawn_cleared_word, 0);
}

// Spawn routine (a0 object, a1 group entry): the row's state routine only.
extern "C" void func_80060EA8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t entry = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_80061A88, object, row_routine(rdram, ctx, object, entry));
}

// Spawn routines (a0 object) whose objects follow their path.
extern "C" void func_80060EE8(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80061A88, argument(rdram, ctx, 0), follow_path_state_routine);
}

extern "C" void func_80060F10(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80061A88, argument(rdram, ctx, 0), follow_path_state_routine);
}

// Spawn routine (a0 object) whose object follows its path until a player's unit touches it.
extern "C" void func_80061434(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80061A88, argument(rdram, ctx, 0), contact_path_state_routine);
}

// Spawn routines of kinds 24, 13 and 25 (a0 object, a1 group entry): the kind's shared data, a
// private block (+0x84), the first state by row with the position reset, and the row's state
// routine. Kind 24 stops when the heap has no room; the other two carry on without a block.
extern "C" void func_80060F30(uint8_t* rdram, recomp_context* ctx) {
    set_up_ground_kind(rdram, ctx, kind_24);
}
extern "C" void func_80061038(uint8_t* rdram, recomp_context* ctx) {
    set_up_ground_kind(rdram, ctx, kind_13);
}
extern "C" void func_8006113C(uint8_t* rdram, recomp_context* ctx) {
    set_up_ground_kind(rdram, ctx, kind_25);
}

// Spawn routine of kind 27 (a0 object, a1 group entry): the kind's shared data, a private block
// (+0x84; none: nothing more), state 8, 7 or 6 by row without a position reset, the row's state
// routine, and +0x70 = 0.
extern "C" void func_80061454(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t entry = argument(rdram, ctx, 1);
    if (take_private_block(rdram, ctx, object, kind_27) == 0) {
        return;
    }
    uint32_t state = kind_27_first_state(load_u32(rdram, entry + group_entry::row));
    call_routine(rdram, ctx, func_800605D4, object, state, row_routine(rdram, ctx, object, entry));
    store_u16(rdram, object + kind_object::type_data, 0);
}

// Set-up of a kind-14 platform: a0 object, a1 its group entry or 0 (a scene actor). The kind's
// shared data, a pose array (+0x70) holding the kind's template and a state block (+0x74), each
// from the game heap (none: nothing more); for an entry, the state routine of type 9's row and
// column, read from its table directly. Three weapons are mounted (types 20, 16, 16), the state
// block and the texture offsets start at 0, and a platform of an entry stands on the ground.
extern "C" void func_80061240(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t entry = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_80060AF4, 14u);
    uint32_t poses = call_routine(rdram, ctx, func_80077FFC, game_heap, platform_pose_array_size);
    store_u32(rdram, object + platform_object::poses, poses);
    if (poses == 0) {
        return;
    }
    uint32_t state = call_routine(rdram, ctx, func_80077FFC, game_heap, platform_state::size_of);
    store_u32(rdram, object + platform_object::state, state);
    if (state == 0) {
        return;
    }
    uint32_t data = load_u32(rdram, kind_14_model_record + kind_model_record::data_entry);
    call_routine(rdram, ctx, func_80026F90, poses, load_u32(rdram, data + kind_data_entry::pose_template),
                 load_u16(rdram, data + kind_data_entry::pose_count));
    if (entry != 0) {
        uint32_t row = load_u32(rdram, entry + group_entry::row);
        uint32_t column = load_u32(rdram, entry + group_entry::column);
        uint32_t routine = load_u32(rdram, type_9_routine_table + 4 * (routine_table_row_words * row + column));
        call_routine(rdram, ctx, func_80061A88, object, routine);
    }
    for (auto [field, type] : {std::pair{platform_state::main_weapon, main_weapon_type},
                               std::pair{platform_state::second_weapon, side_weapon_type},
                               std::pair{platform_state::third_weapon, side_weapon_type}}) {
        store_u32(rdram, state + field, call_routine(rdram, ctx, func_8006B91C, object, 0u, type, list_a));
    }
    reset_platform_state(rdram, state);
    if (entry != 0) {
        put_kind_on_ground(rdram, ctx, object);
    }
}

// Remove routines (a0 object): give back the private block (+0x84) or the pose array (+0x70).
// The game leaves the pointer in place, so a unit taken out of play twice, or put back in play
// and taken out again, frees the block again and its routines use a freed block; here the
// pointer is cleared, and the kind's update removes an object whose block is 0.
extern "C" void func_80061520(uint8_t* rdram, recomp_context* ctx) {
    free_private_block(rdram, ctx, argument(rdram, ctx, 0), kind_object::private_block);
}

extern "C" void func_80061548(uint8_t* rdram, recomp_context* ctx) {
    free_private_block(rdram, ctx, argument(rdram, ctx, 0), platform_object::poses);
}

// Spawn and remove routines of types that need nothing: they return at once.
extern "C" void func_80060F08(uint8_t*, recomp_context*) {}
extern "C" void func_8006142C(uint8_t*, recomp_context*) {}
extern "C" void func_80061518(uint8_t*, recomp_context*) {}
extern "C" void func_80061B24(uint8_t*, recomp_context*) {}

// State routine that does nothing; v0 = 0.
extern "C" void func_80061A94(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 0);
}

// State routine that follows the object's path: speed and acceleration from the object, the
// speed cap and turn step from its type, the time since its previous update, heading snapped
// toward the next point. v0 = 0.
extern "C" void func_80061AA4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, call_frame_size(6));  // the path step's six stack words
    follow_path(rdram, frame, object, 0u);
    set_result(ctx, 0);
}

#pragma once
// The steering routines of the kind objects (groups/kind_objects.cpp, groups/steering_helpers.cpp)
// as the routines that use them call them: a bounded turn, and the target search, sight test and
// path step of a kind object, each taking the object's own TargetRecord, link record and type.
#include <cstdint>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

namespace generated::groups {

// The angle turned from `angle` toward `toward` by at most `step`, all 16-bit (func_800683EC).
inline uint32_t bounded_turn(uint8_t* rdram, recomp_context* ctx, uint32_t angle, uint32_t toward, uint32_t step) {
    return recomp::call_routine(rdram, ctx, func_800683EC, angle, toward, step);
}

// Whether the object finds an enemy within `range` (an integer) and fills its TargetRecord with
// it (func_80068440).
inline bool find_target(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t range) {
    return recomp::call_routine(rdram, ctx, func_80068440, object, object + kind_object::target_record, range) != 0;
}

// How a kind looks for the target of its TargetRecord.
struct Sight {
    uint32_t eye_offset;  // the address of the eye's offset from the position (3 floats)
    uint32_t arc;         // the arc's width about the heading (16 bits)
    uint32_t range;       // 16 bits
    uint32_t interval;    // the re-test interval, in clock units
};

// Whether the object sees the target of its TargetRecord (func_80068CC4): within the arc about
// its heading and the range, with the world's collision cells in the way (what blocks it noted in
// its link record), tested again only after the interval. The caller's frame has room for the
// five stack words.
inline bool target_in_sight(uint8_t* rdram, recomp::StackFrame& frame, uint32_t object, const Sight& sight) {
    uint32_t link = recomp::load_u32(rdram, object + kind_object::link);
    return frame.call(func_80068CC4, object, sight.eye_offset, object + kind_object::target_record,
                      static_cast<uint32_t>(recomp::load_u16(rdram, object + kind_object::heading)), sight.arc,
                      sight.range, recomp::load_u32(rdram, system::world_cell_table),
                      link + units::link_record::blocked_by, sight.interval) != 0;
}

// One step of the object along its link record's path over the clock's advance since the last
// update, at most at its type's speed and turning by its type's turn step; with `turn_first` the
// heading turns before the object moves (func_800688F4). The caller's frame has room for the six
// stack words.
inline void follow_path(uint8_t* rdram, recomp::StackFrame& frame, uint32_t object, uint32_t turn_first) {
    uint32_t link = recomp::load_u32(rdram, object + kind_object::link);
    uint32_t type = type_routine(rdram, object_type_table, object);
    uint32_t clock = recomp::load_u32(rdram, object + kind_object::clock);
    uint32_t elapsed = clock - recomp::load_u32(rdram, object + kind_object::previous_clock);
    frame.call(func_800688F4, object + kind_object::position, object + kind_object::heading,
               recomp::load_u32(rdram, link + units::link_record::path_node), link + units::link_record::path_byte,
               object + kind_object::speed, object + kind_object::acceleration, elapsed,
               recomp::load_u32(rdram, type + object_type::speed),
               static_cast<uint32_t>(recomp::load_u16(rdram, type + object_type::turn_step)), turn_first);
}

}  // namespace generated::groups

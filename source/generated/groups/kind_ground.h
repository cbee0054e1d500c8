#pragma once
// The ground height under a group unit, as the object kinds' updates and path routines ask for
// it: the world height query at the object's position, with the object's link record keeping the
// surface and the triangle the query found last, so that the next query tries them first.
#include <cstdint>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"

namespace generated::groups {

// The ground query's frame: its three stack arguments, then the normal it writes.
namespace kind_ground_frame {
inline constexpr uint32_t normal = 0x1C;
inline constexpr uint32_t size = normal + 12;
}  // namespace kind_ground_frame

// The height (f0 of func_80054444) under object's position: no rise, mode 1, no element to try
// before the link record's.
inline float kind_ground_height(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    namespace link_record = generated::units::link_record;
    constexpr uint32_t query_mode = 1;
    constexpr uint32_t no_first_element = 0x3FFF;
    uint32_t link = recomp::load_u32(rdram, object + kind_object::link);
    recomp::StackFrame frame(rdram, ctx, kind_ground_frame::size);
    frame.call(func_80054444, object + kind_object::position, 0.0f, frame.address(kind_ground_frame::normal),
               link + link_record::ground_surface, link + link_record::points, query_mode, no_first_element);
    return recomp::result_f32(ctx);
}

// Puts the object on the ground under it: its height becomes the ground's.
inline void put_kind_on_ground(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    recomp::store_f32(rdram, object + kind_object::position + 4, kind_ground_height(rdram, ctx, object));
}

}  // namespace generated::groups

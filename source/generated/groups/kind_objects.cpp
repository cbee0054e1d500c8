// The helpers every object kind of the groups shares: the setter of the state routine, the
// level-of-detail mesh pick of their draws and the bounded turn of a 16-bit angle.
#include <algorithm>
#include <cstdlib>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::math::fast_distance;
using generated::math::load_vector;

namespace {

struct DetailEntry {
    uint32_t mesh;
    uint32_t distance;
};
constexpr DetailEntry detail_entries[] = {{object_type::near_mesh, object_type::near_distance},
                                          {object_type::far_mesh, object_type::far_distance}};

// Runs the highest-detail hook as the game's code meets it: the descriptor in s0, the chosen
// mesh in s1, which the hook may replace. The caller's s0 and s1 are restored afterwards, as
// the routine's own return would.
uint32_t with_top_lod_hook(uint8_t* rdram, recomp_context* ctx, void (*hook)(uint8_t*, recomp_context*),
                           uint32_t descriptor, uint32_t mesh) {
    gpr saved_s0 = ctx->r16;
    gpr saved_s1 = ctx->r17;
    ctx->r16 = sign_extend(descriptor);
    ctx->r17 = sign_extend(mesh);
    hook(rdram, ctx);
    uint32_t chosen = static_cast<uint32_t>(ctx->r17);
    ctx->r16 = saved_s0;
    ctx->r17 = saved_s1;
    return chosen;
}

}  // namespace

// Stores the state routine a1 in object a0 and clears its state time (also when a1 is the
// routine already in place); v0 = a1.
extern "C" void func_80061A88(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t routine = argument(rdram, ctx, 1);
    store_u32(rdram, object + kind_object::state_time, 0);
    store_u32(rdram, object + kind_object::state_routine, routine);
    set_result(ctx, routine);
}

// The mesh to draw object a1 with for the view record a0: the type's wreck at 0 hit points or
// less when it has one; otherwise the last detail entry whose distance the camera distance
// exceeds, 0 when it exceeds none. The highest-detail hook may then replace the distance pick
// (it reads the descriptor in s0 and the mesh in s1).
extern "C" void func_80068324(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    uint32_t descriptor = load_u32(rdram, object_type_table + 4 * load_u32(rdram, object + kind_object::type));
    uint32_t wreck = load_u32(rdram, descriptor + object_type::wreck_mesh);
    if (wreck != 0 && load_s16(rdram, object + kind_object::hit_points) <= 0) {
        set_result(ctx, wreck);
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the second point's y and z
    float distance = fast_distance(ctx, frame, load_vector(rdram, object + kind_object::position),
                                   load_vector(rdram, view + generated::world::player_view::eye));
    uint32_t mesh = 0;
    for (const DetailEntry& entry : detail_entries) {
        if (distance > load_f32(rdram, descriptor + entry.distance)) {
            mesh = load_u32(rdram, descriptor + entry.mesh);
        }
    }
    if (auto* hook = generated::frame_enhancement_hooks().select_top_lod_mesh) {
        mesh = with_top_lod_hook(rdram, ctx, hook, descriptor, mesh);
    }
    set_result(ctx, mesh);
}

// Turns the angle a0 toward a1 by at most a2, the short way round (all taken as 16 bits): a
// difference of exactly half a turn counts as negative, and the angle lands on the target once
// it is within one step.
extern "C" void func_800683EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t angle = argument(rdram, ctx, 0) & 0xFFFF;
    uint32_t target = argument(rdram, ctx, 1) & 0xFFFF;
    uint32_t largest = argument(rdram, ctx, 2) & 0xFFFF;
    int32_t difference = static_cast<int16_t>(static_cast<uint16_t>(target - angle));
    uint32_t step = std::min(static_cast<uint32_t>(std::abs(difference)), largest);
    uint32_t turned = difference > 0 ? angle + step : angle - step;
    set_result(ctx, turned & 0xFFFF);
}

// Object kinds 21 and 23, the two simplest group units: the update runs the stored state
// routine (during scenes too) and then keeps the object on the ground, kind 23 hovering at a
// fixed height with its draw yaw taken from its heading. Kind 21 is drawn from its mesh's own
// part records in its colour entry's draw colours, kind 23 as one opaque model at the data's
// scale.
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/kind_ground.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "rendering/material_commands.h"
#include "system/game_state_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::math::fast_distance;
using generated::math::load_vector;

namespace {

// Floats and doubles of the game's data: kind 23's hover height and its heading-to-yaw factor.
constexpr uint32_t hover_height = 0x8009A928;      // float
constexpr uint32_t hover_yaw_factor = 0x8009A920;  // double

// The update walker's result that frees the object.
constexpr uint32_t free_object = 2;

// The visibility cubes' half sizes.
constexpr float parts_half_size = 25.0f;
constexpr float hover_half_size = 20.0f;

// A mesh of the part draw: its part count and the address of its default part records.
constexpr uint32_t mesh_part_count = 0x0C;  // u16
constexpr uint32_t mesh_parts = 0x10;
// The part records are PartPoses.
// The part draw poses at most 22 parts, so the local copy holds no more.
constexpr uint32_t most_drawn_parts = 22;

constexpr uint32_t opaque = 255;
constexpr uint32_t draw_flags = 0x10;

// Kind 21's draw frame: the part draw's four stack arguments, then the local part records.
namespace parts_frame {
constexpr uint32_t parts = 0x20;
constexpr uint32_t size = parts + most_drawn_parts * part_pose::size_of;
}  // namespace parts_frame

// Kind 23's draw frame: the model draw's three stack arguments, then the copied scale.
namespace hover_frame {
constexpr uint32_t scale = 0x1C;
constexpr uint32_t size = scale + 12;
}  // namespace hover_frame

// Runs the object's state routine, if it has one; a non-zero v0 frees the object (result 2, out
// of the group object list, its link record released): true then.
bool state_routine_ends_object(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t result_word) {
    uint32_t routine = load_u32(rdram, object + kind_object::state_routine);
    if (routine == 0 || call_indirect(rdram, ctx, routine, object) == 0) {
        return false;
    }
    store_u32(rdram, result_word, free_object);
    call_routine(rdram, ctx, func_800619F4, object);
    call_routine(rdram, ctx, func_800571A8, load_u32(rdram, object + kind_object::link));
    return true;
}

void start_update(uint8_t* rdram, uint32_t object, uint32_t result_word) {
    store_u32(rdram, object + kind_object::clock, load_u32(rdram, generated::system::level_clock));
    store_u32(rdram, result_word, 0);
}

void end_update(uint8_t* rdram, uint32_t object) {
    store_u32(rdram, object + kind_object::previous_clock, load_u32(rdram, object + kind_object::clock));
}

// Adds the three floats at `from` to the three at `to`.
void add_floats(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t k = 0; k < 3; ++k) {
        store_f32(rdram, to + 4 * k, load_f32(rdram, to + 4 * k) + load_f32(rdram, from + 4 * k));
    }
}

}  // namespace

// Kind-21 update: a0 = object, a1 = the walker's result word. After the state routine the object
// stands on the ground, whatever the routine did to its height.
extern "C" void func_80064D7C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    start_update(rdram, object, result_word);
    if (state_routine_ends_object(rdram, ctx, object, result_word)) {
        return;
    }
    put_kind_on_ground(rdram, ctx, object);
    end_update(rdram, object);
}

// Kind-21 draw: a0 = view record, a1 = object. When visible, the mesh's part records are copied,
// part 0 is moved and turned by the object's position and rotation, and the parts are drawn with
// the alpha of the first draw colour that the object's colour entry and camera distance give.
// The game reads the part count through a mesh of 0 and copies as many records as the mesh
// says onto its stack; here a mesh of 0 draws nothing and at most the 22 parts the part draw
// poses are copied.
extern "C" void func_80064E30(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    if (call_routine(rdram, ctx, func_80060654, object, parts_half_size) == 0) {
        return;
    }
    uint32_t mesh = call_routine(rdram, ctx, func_80068324, view, object);
    if (mesh == 0) {
        return;
    }
    uint32_t count = load_u16(rdram, mesh + mesh_part_count);
    StackFrame frame(rdram, ctx, parts_frame::size);
    uint32_t parts = frame.address(parts_frame::parts);
    call_routine(rdram, ctx, func_80026F90, parts, load_u32(rdram, mesh + mesh_parts),
                 count < most_drawn_parts ? count : most_drawn_parts);
    add_floats(rdram, parts + part_pose::position, object + kind_object::position);
    add_floats(rdram, parts + part_pose::rotation, object + kind_object::rotation);
    float distance = fast_distance(ctx, frame, load_vector(rdram, object + kind_object::position),
                                   load_vector(rdram, view + generated::world::player_view::eye));
    call_routine(rdram, ctx, func_8005A6E8, static_cast<uint32_t>(load_u16(rdram, object + kind_object::colour_index)),
                 distance);
    uint32_t alpha = load_u8(rdram, generated::rendering::material::draw_environment_alpha);
    frame.call(func_80026B3C, view, mesh, parts, count, 0u, alpha, draw_flags, 0u);
}

// Kind-23 update: a0 = object, a1 = the walker's result word. After the state routine the object
// hovers at the data's height above the ground and its draw yaw is its heading times the data's
// (positive) factor.
extern "C" void func_80064F78(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    start_update(rdram, object, result_word);
    if (state_routine_ends_object(rdram, ctx, object, result_word)) {
        return;
    }
    float ground = kind_ground_height(rdram, ctx, object);
    store_f32(rdram, object + kind_object::position + 4, ground + load_f32(rdram, hover_height));
    double heading = load_u16(rdram, object + kind_object::heading);
    store_f32(rdram, object + kind_object::rotation + 4,
              static_cast<float>(heading * load_f64(rdram, hover_yaw_factor)));
    end_update(rdram, object);
}

// Kind-23 draw: a0 = view record, a1 = object. When visible, its detail mesh is drawn opaque at
// its position and rotation with the data's scale.
extern "C" void func_8006505C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    if (call_routine(rdram, ctx, func_80060654, object, hover_half_size) == 0) {
        return;
    }
    uint32_t mesh = call_routine(rdram, ctx, func_80068324, view, object);
    StackFrame frame(rdram, ctx, hover_frame::size);
    uint32_t scale = frame.address(hover_frame::scale);
    copy_within_console(rdram, scale, kind_model_scale, 12);
    frame.call(func_80026A2C, view, mesh, object + kind_object::rotation, object + kind_object::position, scale, opaque,
               draw_flags);
}

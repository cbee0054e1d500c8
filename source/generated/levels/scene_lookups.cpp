// Look-ups of the scene set-up: the model index and the animation of a model id, and the type
// descriptor of an actor's group.
#include <cstdint>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using generated::groups::object_type_table;
using generated::system::group_entry_table;
using generated::units::model_def_table;

namespace {

constexpr uint32_t model_def_id = 0x10;
constexpr uint32_t last_model_index = 218;

constexpr uint32_t group_entry_type = 0x00;
constexpr uint32_t group_entry_parameter = 0x04;
constexpr uint32_t actor_group_id = 0x00;

constexpr uint32_t standing_animation = 6;
constexpr uint32_t seated_animation = 85;
constexpr uint32_t idle_animation = 105;

struct IdRange {
    int32_t first, last;
    uint32_t animation;
};

// The model ids with an animation other than the idle one.
constexpr IdRange animation_ranges[] = {
    {28, 28, standing_animation},   {72, 72, standing_animation},   {93, 179, standing_animation},
    {187, 207, standing_animation}, {212, 213, standing_animation}, {217, 222, standing_animation},
    {29, 48, seated_animation},     {51, 51, seated_animation},     {71, 71, seated_animation},
    {92, 92, seated_animation},     {181, 182, seated_animation},
};

}  // namespace

// Model index of the model id a0: the first i in 1..218 whose definition carries the id, else 0.
extern "C" void func_80013A58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    uint32_t found = 0;
    for (uint32_t i = 1; i <= last_model_index; ++i) {
        uint32_t definition = load_u32(rdram, model_def_table + 4 * i);
        if (load_u32(rdram, definition + model_def_id) == id) {
            found = i;
            break;
        }
    }
    set_result(ctx, found);
}

// Animation of the model id a0 (signed): 6, 85 or 105.
extern "C" void func_80013A94(uint8_t* rdram, recomp_context* ctx) {
    auto id = static_cast<int32_t>(argument(rdram, ctx, 0));
    uint32_t animation = idle_animation;
    for (const IdRange& range : animation_ranges) {
        if (range.first <= id && id <= range.last) {
            animation = range.animation;
            break;
        }
    }
    set_result(ctx, animation);
}

// Group type look-up of actor a0: v0 = the type descriptor of the group entry whose id is the
// actor's +0x00, and the word at a1 = that entry's parameter; v0 = 0 and the word 0 when the
// level has no such group.
extern "C" void func_80011198(uint8_t* rdram, recomp_context* ctx) {
    uint32_t actor = argument(rdram, ctx, 0);
    uint32_t output = argument(rdram, ctx, 1);
    store_u32(rdram, output, 0);
    uint32_t entry = call_routine(rdram, ctx, func_800687B0, load_u32(rdram, group_entry_table),
                                  load_u32(rdram, actor + actor_group_id));
    uint32_t descriptor = 0;
    if (entry != 0) {
        store_u32(rdram, output, load_u32(rdram, entry + group_entry_parameter));
        descriptor = load_u32(rdram, object_type_table + 4 * load_u32(rdram, entry + group_entry_type));
    }
    set_result(ctx, descriptor);
}

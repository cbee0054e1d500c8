// Effect objects (kind 5): small script interpreters that draw nothing. A creator gives the
// object a variant, whose script in the game's data is a list of 16-byte steps; every frame the
// update moves the object along its direction and runs the current step and, while steps report
// completion, the following ones. The end of the script, or flags bit 1, frees the object.
// Beside them: the enders of the variant 28 effect and of the anchored effects, and the hold
// bit of a shape descriptor.
#include "generated/routines.h"
#include "objects/object_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "triggers/effect_creation.h"
#include "triggers/effect_layout.h"
#include "triggers/shape_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::oslib::unsigned_word_to_float;

namespace {

constexpr uint32_t on_list_a = 1;

// The default of all three extent floats (game data).
constexpr uint32_t single_point_extent = 0x800977C0;  // float
constexpr uint32_t two_point_extent = 0x800977D8;     // float

// Variants that create nothing at all.
constexpr uint32_t no_effect = 0;
constexpr uint32_t no_effect_either = 25;

void copy_vector(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        store_u32(rdram, to + axis, load_u32(rdram, from + axis));
    }
}

// A kind-5 object on list A, started as `start` says; 0 when the pool is exhausted, with nothing
// written.
uint32_t create_effect(uint8_t* rdram, recomp_context* ctx, const EffectStart& start) {
    uint32_t object = call_routine(rdram, ctx, func_80046CF0, on_list_a, effect_kind);
    if (object == 0) {
        return 0;
    }
    uint32_t clock = load_u32(rdram, generated::system::level_clock);
    store_u8(rdram, object + effect::variant, static_cast<uint8_t>(start.variant));
    store_u8(rdram, object + effect::step, 0);
    store_u32(rdram, object + effect::created, clock);
    store_u32(rdram, object + effect::now, clock);
    store_u32(rdram, object + effect::age, 0);
    store_u32(rdram, object + effect::deadline_a, 0);
    store_u32(rdram, object + effect::deadline_b, 0);
    store_u32(rdram, object + effect::flags, 0);
    store_f32(rdram, object + effect::speed, 0.0f);
    store_u32(rdram, object + effect::record, 0);
    copy_vector(rdram, object + effect::position, start.position);
    if (start.target != 0) {
        copy_vector(rdram, object + effect::target, start.target);
    }
    for (uint32_t half = 0; half < 4; half += 2) {
        uint16_t angle = start.angles != 0 ? load_u16(rdram, start.angles + half) : 0;
        store_u16(rdram, object + effect::angles + half, angle);
    }
    store_f32(rdram, object + effect::param_a, start.param_a);
    store_f32(rdram, object + effect::param_b, start.param_b);
    store_f32(rdram, object + effect::hold, start.hold);
    float extent = load_f32(rdram, start.extent_default);
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        bool own = start.extent_xy != 0 && axis < 8;
        store_f32(rdram, object + effect::extent + axis, own ? load_f32(rdram, start.extent_xy + axis) : extent);
    }
    return object;
}

// The single-point creator's frame: the stack arguments of its own calls, then the angle pair
// of an anchored variant and the length its direction yields.
namespace create_frame {
constexpr uint32_t angles = call_frame_size(2);  // two halfwords
constexpr uint32_t length = angles + 4;          // float
constexpr uint32_t size = length + 4;
}  // namespace create_frame

// The update's frame: the move's displacement.
namespace update_frame {
constexpr uint32_t move = 0x10;  // three floats
constexpr uint32_t size = move + 12;
}  // namespace update_frame

// Moves the object along its angle pair by speed × age, the whole age's displacement added to
// the current position.
void move_along_angles(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t age) {
    StackFrame frame(rdram, ctx, update_frame::size);
    uint32_t move = frame.address(update_frame::move);
    float length = unsigned_word_to_float(age) * load_f32(rdram, object + effect::speed);
    call_routine(rdram, ctx, func_8004474C, object + effect::angles, length, move);
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        uint32_t field = object + effect::position + axis;
        store_f32(rdram, field, load_f32(rdram, field) + load_f32(rdram, move + axis));
    }
}

// The object's current step in `script`.
uint32_t step_address(const uint8_t* rdram, uint32_t script, uint32_t object) {
    return script + script_step_size * load_u8(rdram, object + effect::step);
}

// Runs the current step and, while each returns non-zero, the next (the index counts modulo
// 256 and a step may move it itself). True when the script has ended at the current index.
bool run_steps(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t script) {
    uint32_t step = step_address(rdram, script, object);
    while (load_u32(rdram, step + script_step::routine) != 0) {
        uint32_t advanced =
            call_indirect(rdram, ctx, load_u32(rdram, step + script_step::routine), object,
                          load_u32(rdram, step + script_step::word1), load_u32(rdram, step + script_step::word2),
                          load_u32(rdram, step + script_step::word3));
        if (advanced == 0) {
            break;
        }
        store_u8(rdram, object + effect::step, static_cast<uint8_t>(load_u8(rdram, object + effect::step) + 1));
        step = step_address(rdram, script, object);
    }
    return load_u32(rdram, step_address(rdram, script, object) + script_step::routine) == 0;
}

}  // namespace

// Single-point creator: a0 position, a1 angle pair or 0, a2 param_a, a3 param_b (floats),
// sp+0x10 hold (float), sp+0x14 variant. v0 = the object, or 0 for variants 0 and 25, for an
// anchored variant that declines, and when the pool is exhausted.
extern "C" void func_80020D70(uint8_t* rdram, recomp_context* ctx) {
    auto [position, angles, param_a, param_b, hold, variant] =
        read_arguments<uint32_t, uint32_t, float, float, float, uint32_t>(rdram, ctx);
    if (variant == no_effect || variant == no_effect_either) {
        set_result(ctx, 0);
        return;
    }
    EffectStart start{position, 0, angles, param_a, param_b, hold, variant, single_point_extent, 0};
    StackFrame frame(rdram, ctx, create_frame::size);
    if (is_anchored_variant(variant)) {
        AnchoredRoom room{frame.address(create_frame::angles), frame.address(create_frame::length)};
        if (!place_anchored_variant(rdram, ctx, frame, start, room)) {
            set_result(ctx, 0);
            return;
        }
    }
    uint32_t object = create_effect(rdram, ctx, start);
    if (object != 0) {
        remember_anchored_object(rdram, variant, object);
    }
    set_result(ctx, object);
}

// Two-point creator: a0 position, a1 target point, a2 angle pair or 0, a3 param_a (float),
// sp+0x10 param_b, sp+0x14 hold (floats), sp+0x18 variant. Variant 0 creates nothing. No result.
extern "C" void func_800212A4(uint8_t* rdram, recomp_context* ctx) {
    auto [position, target, angles, param_a, param_b, hold, variant] =
        read_arguments<uint32_t, uint32_t, uint32_t, float, float, float, uint32_t>(rdram, ctx);
    if (variant == no_effect) {
        return;
    }
    create_effect(rdram, ctx,
                  EffectStart{position, target, angles, param_a, param_b, hold, variant, two_point_extent, 0});
}

// Update of kind 5: a0 object, a1 address of the walker's result word. An object whose variant
// has no script is left alone. Otherwise the clock fields are refreshed, the model of the
// record is squashed (flags bit 0), the object moves, and its steps run; the script's end or
// flags bit 1 sets the result word to 2 (free).
extern "C" void func_800213B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    uint32_t script = load_u32(rdram, effect_script_table + 4 * load_u8(rdram, object + effect::variant));
    if (script == 0) {
        return;
    }
    store_u32(rdram, effect_current_target, object + effect::target);
    uint32_t clock = load_u32(rdram, generated::system::level_clock);
    uint32_t age = clock - load_u32(rdram, object + effect::created);
    store_u32(rdram, object + effect::age, age);
    store_u32(rdram, object + effect::now, clock);
    if ((load_u32(rdram, object + effect::flags) & effect_flag::squash_record) != 0) {
        call_routine(rdram, ctx, func_80022584, load_u32(rdram, object + effect::record), age);
    }
    move_along_angles(rdram, ctx, object, age);
    if (run_steps(rdram, ctx, object, script)) {
        store_u32(rdram, result_word, generated::objects::update_result::free);
    }
    if ((load_u32(rdram, object + effect::flags) & effect_flag::free_after_update) != 0) {
        store_u32(rdram, result_word, generated::objects::update_result::free);
    }
}

// Ends the variant 28 effect: its object is freed at its next update and forgotten.
extern "C" void func_80021D9C(uint8_t* rdram, recomp_context*) {
    uint32_t object = load_u32(rdram, effect_instance_28);
    if (object != 0) {
        store_u32(rdram, object + effect::flags,
                  load_u32(rdram, object + effect::flags) | effect_flag::free_after_update);
        store_u32(rdram, effect_instance_28, 0);
    }
}

// Shape descriptor hold: a0 descriptor, a1 on/off. Sets bit 26 of its word +0x28 for a non-zero
// a1, clears it otherwise.
extern "C" void func_8001E90C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t descriptor = argument(rdram, ctx, 0);
    uint32_t on = argument(rdram, ctx, 1);
    uint32_t word = load_u32(rdram, descriptor + shape_descriptor::flags);
    word = on != 0 ? word | shape_descriptor::hold_at_end : word & ~shape_descriptor::hold_at_end;
    store_u32(rdram, descriptor + shape_descriptor::flags, word);
}

// Ends the anchored effects: the variant 28 effect, then, when a variant 26 effect was created,
// the hold of the shape descriptor it set (the instance word itself stays).
extern "C" void func_80021D64(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80021D9C);
    if (load_u32(rdram, effect_instance_26) != 0) {
        call_routine(rdram, ctx, func_8001E90C, anchored_shape_descriptor, 0u);
    }
}

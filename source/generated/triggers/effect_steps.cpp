// The general-purpose steps of effect scripts: waits and loops on the effect's age or on random
// deadlines, a parameter setter, a sound at the effect, two light creators and the three tally
// counters. Each is reached only through a script step: a0 the effect object, a1..a3 the step's
// three words; v0 = 1 advances to the next step in the same frame, 0 stays until the next.
// hi(word) is its upper halfword, lo(word) its lower one; times are clock ticks compared unsigned.
#include "generated/routines.h"
#include "math/random_calls.h"
#include "math/vector3.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/sound_calls.h"
#include "triggers/effect_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::math::load_vector;
using generated::system::play_sound_effect;

namespace {

// The light step's lift above the effect's position (game data).
constexpr uint32_t light_lift = 0x800977FC;  // float

// The compiler's float-to-unsigned conversion subtracts this above it.
constexpr float unsigned_threshold = 2147483648.0f;

constexpr uint32_t advance = 1;
constexpr uint32_t stay = 0;

uint32_t hi(uint32_t word) {
    return word >> 16;
}
uint32_t lo(uint32_t word) {
    return word & 0xFFFF;
}

uint32_t field(const uint8_t* rdram, uint32_t object, uint32_t offset) {
    return load_u32(rdram, object + offset);
}

// Moves the step index back by `back` steps, modulo 256.
void step_back(uint8_t* rdram, uint32_t object, uint32_t back) {
    store_u8(rdram, object + effect::step, static_cast<uint8_t>(load_u8(rdram, object + effect::step) - back));
}

// The deadline at `deadline` (armed as now + base + a random integer below spread when it is
// 0) has passed: it is disarmed and true is answered.
bool random_deadline_passed(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t deadline, uint32_t word1) {
    uint32_t now = field(rdram, object, effect::now);
    if (field(rdram, object, deadline) == 0) {
        uint32_t spread = generated::math::random_integer(rdram, ctx, lo(word1));
        store_u32(rdram, object + deadline, now + hi(word1) + spread);
    }
    if (now >= field(rdram, object, deadline)) {
        store_u32(rdram, object + deadline, 0);
        return true;
    }
    return false;
}

// The colour word of entry `index` of the colour table.
uint32_t colour(const uint8_t* rdram, uint32_t index) {
    return load_u32(rdram, load_u32(rdram, colour_pointer_table + 4 * index));
}

// Adds the low halfword of a step's word to a signed halfword tally.
void add_to_tally(uint8_t* rdram, uint32_t tally, uint32_t delta) {
    store_u16(rdram, tally, static_cast<uint16_t>(load_u16(rdram, tally) + delta));
}

// The sound step's frame: the sound call's five stack arguments (priority, flags, position).
constexpr uint32_t sound_frame_size = call_frame_size(5);

// The flickering light step's frame: the light creator's three stack arguments, then the lifted
// position.
namespace light_frame {
constexpr uint32_t position = call_frame_size(3);  // three floats
constexpr uint32_t size = position + 12;
}  // namespace light_frame

// The steady light step's frame: the light creator's two stack arguments.
constexpr uint32_t steady_light_frame_size = call_frame_size(2);

}  // namespace

// Wait for hold: stays while the age is below hold (+0x54, converted to an unsigned integer),
// then clears hold and advances.
extern "C" void func_8002157C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t hold = unsigned_truncation(load_f32(rdram, object + effect::hold), unsigned_threshold);
    if (field(rdram, object, effect::age) < hold) {
        set_result(ctx, stay);
        return;
    }
    store_f32(rdram, object + effect::hold, 0.0f);
    set_result(ctx, advance);
}

// Wait for age: advances once the age reaches hi(a1).
extern "C" void func_800215D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t limit = hi(argument(rdram, ctx, 1));
    set_result(ctx, field(rdram, object, effect::age) >= limit ? advance : stay);
}

// Random wait: arms deadline A at now + hi(a1) + a random integer below lo(a1) when it is not
// armed, and advances (disarming it) once now reaches it.
extern "C" void func_800215EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t word1 = argument(rdram, ctx, 1);
    set_result(ctx, random_deadline_passed(rdram, ctx, object, effect::deadline_a, word1) ? advance : stay);
}

// Loop until age: while the age is below hi(a1), moves the step index back by a2 and stays;
// then advances.
extern "C" void func_80021658(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t limit = hi(argument(rdram, ctx, 1));
    uint32_t back = argument(rdram, ctx, 2);
    if (field(rdram, object, effect::age) < limit) {
        step_back(rdram, object, back);
        set_result(ctx, stay);
        return;
    }
    set_result(ctx, advance);
}

// Random loop: moves the step index back by a2 and stays until deadline B (armed like the random
// wait's from hi(a1) and lo(a1)) has passed, then advances. hi(a1) = 0xFFFF loops forever.
extern "C" void func_80021684(uint8_t* rdram, recomp_context* ctx) {
    constexpr uint32_t forever = 0xFFFF;
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t word1 = argument(rdram, ctx, 1);
    uint32_t back = argument(rdram, ctx, 2);
    if (hi(word1) != forever && random_deadline_passed(rdram, ctx, object, effect::deadline_b, word1)) {
        set_result(ctx, advance);
        return;
    }
    step_back(rdram, object, back);
    set_result(ctx, stay);
}

// Set param_b: param_b = a1 converted from an unsigned integer to float.
extern "C" void func_80021718(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t value = argument(rdram, ctx, 1);
    store_f32(rdram, object + effect::param_b, generated::oslib::unsigned_word_to_float(value));
    set_result(ctx, advance);
}

// No operation.
extern "C" void func_80021744(uint8_t*, recomp_context* ctx) {
    set_result(ctx, advance);
}

// Sound: sound effect lo(a1), positional at the effect's position.
extern "C" void func_8002174C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t sound = lo(argument(rdram, ctx, 1));
    StackFrame frame(rdram, ctx, sound_frame_size);
    play_sound_effect(frame, {.sound = sound, .position = load_vector(rdram, object + effect::position)});
    set_result(ctx, advance);
}

// Hold forever: stays until something frees the effect.
extern "C" void func_800217A0(uint8_t*, recomp_context* ctx) {
    set_result(ctx, stay);
}

// Light: a flickering light between the colours of entries hi(a1) and lo(a1) of the colour
// table, lifted above the position by the game's constant; radius hi(a2), fade-in lo(a2), hold
// hi(a3), fade-out lo(a3).
extern "C" void func_800217DC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t colours = argument(rdram, ctx, 1);
    uint32_t word2 = argument(rdram, ctx, 2);
    uint32_t word3 = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, light_frame::size);
    uint32_t position = frame.address(light_frame::position);
    store_f32(rdram, position, load_f32(rdram, object + effect::position));
    store_f32(rdram, position + 4, load_f32(rdram, object + effect::position + 4) + load_f32(rdram, light_lift));
    store_f32(rdram, position + 8, load_f32(rdram, object + effect::position + 8));
    frame.call(func_80049444, position, colour(rdram, hi(colours)), colour(rdram, lo(colours)),
               cvt_s_w(static_cast<int32_t>(hi(word2))), lo(word2), hi(word3), lo(word3));
    set_result(ctx, advance);
}

// Light, second form: a steady light of the colour of entry a1 at the position; radius hi(a2),
// fade-in lo(a2), hold hi(a3), fade-out lo(a3).
extern "C" void func_800218E8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t index = argument(rdram, ctx, 1);
    uint32_t word2 = argument(rdram, ctx, 2);
    uint32_t word3 = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, steady_light_frame_size);
    frame.call(func_80049554, object + effect::position, colour(rdram, index), cvt_s_w(static_cast<int32_t>(hi(word2))),
               lo(word2), hi(word3), lo(word3));
    set_result(ctx, advance);
}

// Tally steps: add a1 (its low halfword, so 0xFFFF is −1) to one of the three tallies.
extern "C" void func_80021998(uint8_t* rdram, recomp_context* ctx) {
    add_to_tally(rdram, effect_tally_a, argument(rdram, ctx, 1));
    set_result(ctx, advance);
}

extern "C" void func_800219B0(uint8_t* rdram, recomp_context* ctx) {
    add_to_tally(rdram, effect_tally_b, argument(rdram, ctx, 1));
    set_result(ctx, advance);
}

extern "C" void func_80021E10(uint8_t* rdram, recomp_context* ctx) {
    add_to_tally(rdram, effect_tally_c, argument(rdram, ctx, 1));
    set_result(ctx, advance);
}

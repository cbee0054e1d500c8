// The scripted mover: one record that walks the x-z plane by whole units per frame, turning by
// the rates of a key table, with the height ramps that derive a record's height from its depth,
// a height setter, and the empty routine the main loop's model-viewer state calls. Nothing in
// the game calls these routines directly: a function table of the game's data names them.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using generated::system::height_lock;
using generated::units::model_viewer_mover;

namespace {

// ScriptedMover (56 bytes, the only one).
constexpr uint32_t mover = 0x800B9A18;
constexpr uint32_t mover_end = mover + 0x38;
namespace field {
constexpr uint32_t x = 0x00;               // float
constexpr uint32_t y = 0x04;               // float
constexpr uint32_t z = 0x08;               // float
constexpr uint32_t cleared_0c = 0x0C;      // word
constexpr uint32_t heading = 0x10;         // float
constexpr uint32_t cleared_14 = 0x14;      // word
constexpr uint32_t active = 0x18;          // word: the mover moves only while it is 1
constexpr uint32_t next_key = 0x1C;        // word
constexpr uint32_t angle = 0x20;           // word holding a 16-bit angle
constexpr uint32_t angle_low = 0x22;       // its low halfword
constexpr uint32_t angle_step = 0x24;      // word added to the angle per turning frame
constexpr uint32_t key_timer = 0x28;       // word: frames until the next key
constexpr uint32_t turning_frames = 0x2C;  // word
constexpr uint32_t cleared_30 = 0x30;      // word
constexpr uint32_t frame_counter = 0x34;   // word, 0..7
}  // namespace field

// Start position (three floats) of the mover.
constexpr uint32_t start_position = 0x80098F50;
// Factors (floats) that turn the angle word into the heading.
constexpr uint32_t heading_factor_1 = 0x80098F5C;
constexpr uint32_t heading_factor_2 = 0x80098F60;
// The height the setter puts (float).
constexpr uint32_t set_height = 0x80098F64;

// Keys of three words: duration in frames, angle step, turning frames; the key after the last
// has duration 0.
constexpr uint32_t key_table = 0x800A85BC;
constexpr uint32_t key_size = 12;
namespace key {
constexpr uint32_t duration = 0x0;
constexpr uint32_t step = 0x4;
constexpr uint32_t turning = 0x8;
}  // namespace key

// The setter writes the height only while height_lock (a word of the game state record) is 0;
// the second ramp serves the model viewer's mover.

// Constants (floats) of a height ramp: above `upper` the record's height is `above`, below
// `lower` it is `below`, between them ((-z - offset) / divisor) x scale + base.
struct Ramp {
    uint32_t upper, above, lower, below, offset, divisor, scale, base;
};
constexpr Ramp mover_ramp{0x80098F68, 0x80098F6C, 0x80098F70, 0x80098F74,
                          0x80098F78, 0x80098F7C, 0x80098F80, 0x80098F84};
constexpr Ramp viewer_ramp{0x80098F88, 0x80098F8C, 0x80098F90, 0x80098F94,
                           0x80098F98, 0x80098F9C, 0x80098FA0, 0x80098FA4};

void apply_ramp(uint8_t* rdram, uint32_t record, const Ramp& ramp) {
    float depth = load_f32(rdram, record + field::z);
    float height;
    if (depth > load_f32(rdram, ramp.upper)) {
        height = load_f32(rdram, ramp.above);
    } else if (load_f32(rdram, ramp.lower) > depth) {
        height = load_f32(rdram, ramp.below);
    } else {
        height =
            ((-depth - load_f32(rdram, ramp.offset)) / load_f32(rdram, ramp.divisor)) * load_f32(rdram, ramp.scale) +
            load_f32(rdram, ramp.base);
    }
    store_f32(rdram, record + field::y, height);
}

uint32_t key_word(const uint8_t* rdram, uint32_t index, uint32_t word) {
    return load_u32(rdram, key_table + key_size * index + word);
}

// The key at the mover's key index starts: its duration, step and turning frames are taken,
// and the index moves on, back to 0 when the following key has duration 0.
void load_next_key(uint8_t* rdram) {
    uint32_t index = load_u32(rdram, mover + field::next_key);
    uint32_t following = index + 1;
    store_u32(rdram, mover + field::next_key, key_word(rdram, following, key::duration) == 0 ? 0 : following);
    store_u32(rdram, mover + field::key_timer, key_word(rdram, index, key::duration));
    store_u32(rdram, mover + field::angle_step, key_word(rdram, index, key::step));
    store_u32(rdram, mover + field::turning_frames, key_word(rdram, index, key::turning));
}

// A 16-bit table sine or cosine divided by 4096 toward zero: a whole step of at most 8 units.
float whole_units(int32_t table_value) {
    return cvt_s_w(table_value / 4096);
}

void move_one_frame(uint8_t* rdram, recomp_context* ctx) {
    uint32_t turning = load_u32(rdram, mover + field::turning_frames);
    if (turning != 0) {
        store_u32(rdram, mover + field::turning_frames, turning - 1);
        uint32_t angle = load_u32(rdram, mover + field::angle) + load_u32(rdram, mover + field::angle_step);
        store_u32(rdram, mover + field::angle, angle & 0xFFFF);
    }
    uint32_t timer = load_u32(rdram, mover + field::key_timer) - 1;
    store_u32(rdram, mover + field::key_timer, timer);
    if (timer == 0) {
        load_next_key(rdram);
    }
    uint32_t angle = load_u16(rdram, mover + field::angle_low);
    int32_t sine = static_cast<int32_t>(call_routine(rdram, ctx, func_80086FF0, angle));
    store_f32(rdram, mover + field::x, load_f32(rdram, mover + field::x) + whole_units(sine));
    int32_t cosine = static_cast<int32_t>(call_routine(rdram, ctx, func_800847A0, angle));
    store_f32(rdram, mover + field::z, load_f32(rdram, mover + field::z) - whole_units(cosine));
}

}  // namespace

// Puts the mover at its start with its first key due at once; v0 = the end of the record.
extern "C" void func_800401C0(uint8_t* rdram, recomp_context* ctx) {
    store_f32(rdram, mover + field::x, load_f32(rdram, start_position));
    store_f32(rdram, mover + field::y, load_f32(rdram, start_position + 4));
    store_f32(rdram, mover + field::z, load_f32(rdram, start_position + 8));
    for (uint32_t cleared : {field::cleared_0c, field::cleared_14, field::next_key, field::angle, field::angle_step,
                             field::cleared_30, field::frame_counter}) {
        store_u32(rdram, mover + cleared, 0);
    }
    store_u32(rdram, mover + field::active, 1);
    store_u32(rdram, mover + field::key_timer, 1);
    store_u32(rdram, mover + field::turning_frames, 1);
    set_result(ctx, mover_end);
}

// One frame of the mover: while active it turns, takes its next key when the timer runs out and
// moves by whole units along its angle; the heading and the frame counter follow in any case.
extern "C" void func_80040240(uint8_t* rdram, recomp_context* ctx) {
    if (load_u32(rdram, mover + field::active) == 1) {
        move_one_frame(rdram, ctx);
    }
    float angle = cvt_s_w(load_s32(rdram, mover + field::angle));
    store_f32(rdram, mover + field::heading,
              angle * load_f32(rdram, heading_factor_1) * load_f32(rdram, heading_factor_2));
    store_u32(rdram, mover + field::frame_counter, (load_u32(rdram, mover + field::frame_counter) + 1) & 7);
}

// Puts the height (+4) of the record at a0 to the game's constant, unless the game state's lock
// word is set.
extern "C" void func_800403E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    if (load_u32(rdram, height_lock) == 0) {
        store_f32(rdram, record + field::y, load_f32(rdram, set_height));
    }
}

// The mover's height from its depth.
extern "C" void func_80040404(uint8_t* rdram, recomp_context*) {
    apply_ramp(rdram, mover, mover_ramp);
}

// The model viewer record's height from its depth, by its own ramp.
extern "C" void func_80040498(uint8_t* rdram, recomp_context*) {
    apply_ramp(rdram, model_viewer_mover, viewer_ramp);
}

// Does nothing; the model-viewer state calls it every time it runs.
extern "C" void func_8004052C(uint8_t*, recomp_context*) {}

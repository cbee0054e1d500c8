// The world-element effect spawners: a piece of scenery (a world element) whose effect type is
// set shows its effect at the translation of its model's first matrix: a column of rising
// sub-effects with a light for the small types, single effects of a given variant for others,
// the release of held shapes for one. The column's main effect squashes the piece's model
// horizontally every frame, on the level's own matrix, so the squash accumulates.
#include "generated/routines.h"
#include "math/random_calls.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/random_word_calls.h"
#include "triggers/effect_calls.h"
#include "triggers/effect_layout.h"
#include "triggers/level_records.h"

using namespace recomp;
using namespace generated::triggers;
namespace world_cell = generated::world::world_cell;
using generated::math::load_vector;
using generated::math::random_float;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::matrix_element;
using generated::oslib::unsigned_word_to_float;

namespace {

// Floats (F) and doubles (D) of the game's data.
constexpr uint32_t hold_16 = 0x800978A0;               // F
constexpr uint32_t hold_9 = 0x800978A4;                // F
constexpr uint32_t hold_10 = 0x800978A8;               // F
constexpr uint32_t hold_11 = 0x800978AC;               // F
constexpr uint32_t hold_18 = 0x800978B0;               // F
constexpr uint32_t lift_18 = 0x800978B4;               // F
constexpr uint32_t spread_18 = 0x800978B8;             // F: random part of the second param_a
constexpr uint32_t base_18 = 0x800978C0;               // D
constexpr uint32_t spread_12 = 0x800978C8;             // F
constexpr uint32_t base_12 = 0x800978D0;               // D
constexpr uint32_t hold_19 = 0x800978D8;               // F
constexpr uint32_t hold_17 = 0x800978DC;               // F: types 17, 20, 21 and 29
constexpr uint32_t column_spread_factor = 0x800978E0;  // D: × width
constexpr uint32_t column_short_height = 0x800978E8;   // F: shorter columns use variant 49
constexpr uint32_t column_light_lift = 0x800978EC;     // F: × height; also the spread's centring
constexpr uint32_t column_top_factor = 0x800978F0;     // D: × height
constexpr uint32_t column_first_spread = 0x800978F8;   // F
constexpr uint32_t column_param_base = 0x80097900;     // D
constexpr uint32_t column_climb_spread = 0x80097908;   // F
constexpr uint32_t column_climb_base = 0x8009790C;     // F
constexpr uint32_t column_taper_base = 0x80097910;     // D
constexpr uint32_t squash_numerator = 0x80097920;      // D
constexpr uint32_t squash_base = 0x80097928;           // D

constexpr uint16_t upward = 0x4000;

// The column: its variants, its light and its sub-effects.
constexpr uint32_t short_column = 49;
constexpr uint32_t tall_column = 30;
constexpr uint32_t column_rise = 33;
constexpr int32_t rise_limit = 15;  // sub-effects only while effect_tally_a is below this
constexpr uint32_t light_colour_a = 15;
constexpr uint32_t light_colour_b = 14;
constexpr float light_radius = 300.0f;
constexpr uint32_t light_fade_in = 100;
constexpr uint32_t light_hold = 4000;
constexpr uint32_t light_fade_out = 1000;
constexpr uint32_t first_rise_hold = 1000;
constexpr uint32_t rise_hold_step = 250;

// Type 12's first effect, by the count so far in effect_tally_b, and its second one.
constexpr uint32_t first_of_12 = 42;
constexpr uint32_t second_of_12 = 48;
constexpr uint32_t always_of_12 = 43;
constexpr uint32_t second_of_18 = 11;
constexpr uint32_t element_point_effect = 34;
constexpr float element_point_param_a = 0.0035f;

// The spawner's frame and the column's: the creator's two stack arguments, then the position,
// the angle pair and (the spawner) the placement matrix.
namespace spawn_frame {
constexpr uint32_t position = call_frame_size(2);  // three floats
constexpr uint32_t angles = position + 12;         // two halfwords
constexpr uint32_t matrix = angles + 4;
constexpr uint32_t size = matrix + generated::oslib::float_matrix_size;
}  // namespace spawn_frame

namespace column_frame {
constexpr uint32_t angles = call_frame_size(3);  // two halfwords (the light takes three stack words)
constexpr uint32_t size = angles + 4;
}  // namespace column_frame

namespace squash_frame {
constexpr uint32_t matrix = 0x10;
constexpr uint32_t size = matrix + generated::oslib::float_matrix_size;
}  // namespace squash_frame

// A random integer 0..200 from the upper half of a random word.
uint32_t random_0_to_200(uint8_t* rdram, recomp_context* ctx) {
    return ((generated::system::random_word(rdram, ctx) >> 16) * 201) >> 16;
}

void store_upward(uint8_t* rdram, uint32_t angles) {
    store_u16(rdram, angles, 0);
    store_u16(rdram, angles + 2, upward);
}

uint32_t colour_word(const uint8_t* rdram, uint32_t index) {
    return load_u32(rdram, load_u32(rdram, colour_pointer_table + 4 * index));
}

// The single-point creator with the given place, angle pair address and arguments.
uint32_t create(StackFrame& frame, uint32_t position, uint32_t angles, float param_a, float hold, uint32_t variant) {
    return spawn_effect(frame,
                        {.position = position, .angles = angles, .speed = param_a, .hold = hold, .variant = variant});
}

// What a spawner knows of the element it shows.
struct Spawn {
    uint32_t element;
    uint32_t position;  // the translation of its first matrix, on the spawner's frame
    uint32_t angles;    // (0, 0x4000), on the spawner's frame
    float width;
    float height;
};

void column(StackFrame& frame, const Spawn& spawn, float scale) {
    frame.call(func_80022218, spawn.position, scale, spawn.width, spawn.height, spawn.element);
}

// One effect at the element, with no angle pair and the hold of the float at `hold`.
void single_effect(uint8_t* rdram, StackFrame& frame, const Spawn& spawn, uint32_t variant, float param_a,
                   uint32_t hold) {
    create(frame, spawn.position, 0, param_a, load_f32(rdram, hold), variant);
}

// A param_a of a random part below the float at `spread` plus the double at `base`.
float random_param(uint8_t* rdram, recomp_context* ctx, uint32_t spread, uint32_t base) {
    return static_cast<float>(random_float(rdram, ctx, load_f32(rdram, spread)) + load_f64(rdram, base));
}

// Type 12: the first two spawns of a level start variants 42 and 48; every spawn variant 43.
void spawn_type_12(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, const Spawn& spawn) {
    int16_t count = static_cast<int16_t>(load_u16(rdram, effect_tally_b));
    if (count == 0 || count == 1) {
        create(frame, spawn.position, 0, 0.0f, 0.0f, count == 0 ? first_of_12 : second_of_12);
        store_u16(rdram, effect_tally_b, static_cast<uint16_t>(count + 1));
    }
    create(frame, spawn.position, spawn.angles, random_param(rdram, ctx, spread_12, base_12), 0.0f, always_of_12);
}

void spawn_type_18(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, const Spawn& spawn) {
    single_effect(rdram, frame, spawn, 39, 0.09f, hold_18);
    uint32_t y = spawn.position + 4;
    store_f32(rdram, y, load_f32(rdram, y) + load_f32(rdram, lift_18));
    create(frame, spawn.position, spawn.angles, random_param(rdram, ctx, spread_18, base_18), 0.0f, second_of_18);
}

// Type 24: the anchored variant 34 at the point the element made, a1 being the element itself.
void spawn_type_24(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, const Spawn& spawn) {
    float hold = static_cast<float>(random_0_to_200(rdram, ctx));
    create(frame, spawn.position, spawn.element, element_point_param_a, hold, element_point_effect);
}

void spawn_by_type(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, const Spawn& spawn, uint32_t type) {
    switch (type) {
        case 2:
            column(frame, spawn, 0.01f);
            break;
        case 3:
            column(frame, spawn, 0.25f);
            break;
        case 4:
            column(frame, spawn, 0.09f);
            break;
        case 5:
            column(frame, spawn, 0.35f);
            break;
        case 6:
            column(frame, spawn, 0.38f);
            break;
        case 7:
            column(frame, spawn, 0.4f);
            break;
        case 8:
            column(frame, spawn, 0.75f);
            break;
        case 9:
            single_effect(rdram, frame, spawn, 22, 0.1f, hold_9);
            break;
        case 10:
            single_effect(rdram, frame, spawn, 37, 0.07f, hold_10);
            break;
        case 11:
            single_effect(rdram, frame, spawn, 54, 0.07f, hold_11);
            break;
        case 12:
            spawn_type_12(rdram, ctx, frame, spawn);
            break;
        case 16:
            single_effect(rdram, frame, spawn, 31, 0.18f, hold_16);
            break;
        case 17:
        case 20:
        case 21:
        case 29:
            single_effect(rdram, frame, spawn, 45, 0.09f, hold_17);
            break;
        case 18:
            spawn_type_18(rdram, ctx, frame, spawn);
            break;
        case 19:
            single_effect(rdram, frame, spawn, 44, 0.09f, hold_19);
            break;
        case 22:
            call_routine(rdram, ctx, func_8001E90C, anchored_shape_descriptor, 0u);
            break;
        case 24:
            spawn_type_24(rdram, ctx, frame, spawn);
            break;
        case 28:
            create(frame, spawn.position, 0, 0.09f, 0.0f, 58);
            break;
        default:
            break;  // 13 to 15, 23, 25 to 27 and the rest show nothing
    }
}

// The column's rising sub-effects, from the base B up to `top`: each pass places one (while
// effect_tally_a is below 15) spread around B's axis, climbs a random step and narrows the
// spread as the column rises.
void rise(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t pos, uint32_t angles, const Vector3& base,
          float width, float height, float top) {
    store_f32(rdram, pos + 4, base.y);
    float spread = load_f32(rdram, column_first_spread);
    float centring = load_f32(rdram, column_light_lift);
    uint16_t hold = first_rise_hold;
    for (bool first = true; load_f32(rdram, pos + 4) < top; first = false) {
        hold = static_cast<uint16_t>(hold + rise_hold_step + random_0_to_200(rdram, ctx));
        if (static_cast<int16_t>(load_u16(rdram, effect_tally_a)) < rise_limit) {
            store_f32(rdram, pos, base.x + random_float(rdram, ctx, spread) - spread * centring);
            store_f32(rdram, pos + 8, base.z + random_float(rdram, ctx, spread) - spread * centring);
            float param_a = static_cast<float>(random_float(rdram, ctx, centring) + load_f64(rdram, column_param_base));
            float rise_hold = static_cast<float>(hold + random_0_to_200(rdram, ctx));
            create(frame, pos, angles, param_a, rise_hold, column_rise);
        }
        float climb =
            random_float(rdram, ctx, load_f32(rdram, column_climb_spread)) + load_f32(rdram, column_climb_base);
        store_f32(rdram, pos + 4, load_f32(rdram, pos + 4) + climb);
        double full = width * load_f64(rdram, column_spread_factor);
        if (first) {
            spread = static_cast<float>(full);
        } else {
            float risen = (load_f32(rdram, pos + 4) - base.y) / height;
            spread = static_cast<float>(full * (load_f64(rdram, column_taper_base) - risen));
        }
    }
}

}  // namespace

// Effect spawner: a0 = a world element. Shows the effect of the element's type (word +0x24
// >> 26) at its model's place; type 0 does nothing and reads no matrix.
extern "C" void func_80021E44(uint8_t* rdram, recomp_context* ctx) {
    uint32_t element = argument(rdram, ctx, 0);
    uint32_t type = level_record_type(rdram, element);
    if (type == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, spawn_frame::size);
    uint32_t matrix = frame.address(spawn_frame::matrix);
    load_placement_matrix(rdram, ctx, element, matrix);
    Spawn spawn{element, frame.address(spawn_frame::position), frame.address(spawn_frame::angles), 0.0f, 0.0f};
    store_vector(rdram, spawn.position, load_vector(rdram, matrix_element(matrix, 3, 0)));
    store_upward(rdram, spawn.angles);
    Vector3 minimum = load_vector(rdram, element + world_cell::minimum);
    Vector3 maximum = load_vector(rdram, element + world_cell::maximum);
    spawn.width = maximum.x - minimum.x;
    spawn.height = maximum.y - minimum.y;
    spawn_by_type(rdram, ctx, frame, spawn, type);
}

// Column spawner: a0 = position (moved), a1 = scale, a2 = width, a3 = height (floats),
// sp+0x10 = the world element. The main effect (variant 49 for a short column, else 30) squashes
// the element's model; a flickering light sits up the column and sub-effects rise to its top.
extern "C" void func_80022218(uint8_t* rdram, recomp_context* ctx) {
    auto [pos, scale, width, height, element] = read_arguments<uint32_t, float, float, float, uint32_t>(rdram, ctx);
    StackFrame frame(rdram, ctx, column_frame::size);
    uint32_t angles = frame.address(column_frame::angles);
    float raised = height * scale;
    store_f32(rdram, pos + 4, load_f32(rdram, pos + 4) + raised);
    float remaining = height - raised;
    store_upward(rdram, angles);
    Vector3 base = load_vector(rdram, pos);
    uint32_t variant = load_f32(rdram, column_short_height) > remaining ? short_column : tall_column;
    uint32_t main = create(frame, pos, angles, 1.0f, 0.0f, variant);
    if (main == 0) {
        return;
    }
    store_u32(rdram, main + effect::record, element);
    store_u32(rdram, main + effect::flags, load_u32(rdram, main + effect::flags) | effect_flag::squash_record);
    store_f32(rdram, pos + 4, load_f32(rdram, pos + 4) + remaining * load_f32(rdram, column_light_lift));
    frame.call(func_80049444, pos, colour_word(rdram, light_colour_a), colour_word(rdram, light_colour_b), light_radius,
               light_fade_in, light_hold, light_fade_out);
    float top = static_cast<float>(base.y + remaining * load_f64(rdram, column_top_factor));
    rise(rdram, ctx, frame, pos, angles, base, width, remaining, top);
}

// Model squash: a0 = a world element, a1 = age (ticks). Scales columns 0 and 2 of rows 0 to 2
// of the first matrix of its model by K2 − K1 ÷ age and writes the matrix back in place.
extern "C" void func_80022584(uint8_t* rdram, recomp_context* ctx) {
    uint32_t element = argument(rdram, ctx, 0);
    uint32_t age = argument(rdram, ctx, 1);
    if (age == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, squash_frame::size);
    uint32_t matrix = frame.address(squash_frame::matrix);
    uint32_t fixed = load_placement_matrix(rdram, ctx, element, matrix);
    float t = static_cast<float>(load_f64(rdram, squash_base) -
                                 load_f64(rdram, squash_numerator) / unsigned_word_to_float(age));
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column : {0u, 2u}) {
            uint32_t cell = matrix_element(matrix, row, column);
            store_f32(rdram, cell, load_f32(rdram, cell) * t);
        }
    }
    call_routine(rdram, ctx, func_80085F30, matrix, fixed);
}

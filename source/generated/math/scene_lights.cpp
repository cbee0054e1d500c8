// Scene lights in the display list: the setters of the scene's fixed lights (count, direction,
// colour), the writer that fills one model's light block with the scene lights and the dynamic
// lights near it and loads the block, and the writer of the lights' colours. Both writers follow
// one slot plan: scene lights in slots 1..s, the model's dynamic lights right after them, the
// ambient light last.
#include <cstdint>

#include "generated/routines.h"
#include "math/angle_conversion.h"
#include "math/light_layout.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"

using namespace recomp;
using namespace generated::math;
using generated::rendering::append_command;

namespace {

// The helpers below are declared inline: routine files are built without inlining what is not
// declared so, and these run for every light of every lit model.

// Cartridge data (floats): the length of a direction stored as bytes, the dynamic-light intensity
// factor, and the bounds of the float-to-unsigned conversions of the direction components and of
// the intensity.
constexpr uint32_t direction_scale = 0x80098EE0;
constexpr uint32_t direction_bounds[3] = {0x80098EE4, 0x80098EE8, 0x80098EEC};
constexpr uint32_t intensity_factor = 0x80098EF4;
constexpr uint32_t intensity_bound = 0x80098EF0;

// The microcode's move-word and move-memory commands for the light state.
constexpr uint32_t set_light_number = 0xDB020000;  // second word: 24 per directional light
constexpr uint32_t load_light = 0xDC08000A;        // 16 bytes; (3 i + 3) in bits 8..15 for slot i
constexpr uint32_t set_light_colour = 0xDB0A0000;  // byte offset 24 (slot - 1) (+ 4) in the low half
constexpr uint32_t light_number_step = 24;
constexpr uint32_t colour_slot_stride = 24;
// A block holds 7 directional lights and the ambient light: 8 slots.
constexpr int32_t light_slots = 8;

inline uint32_t load_light_command(uint32_t slot) {
    return load_light | ((3 * slot + 3) << 8);
}

inline uint8_t low_byte_of_unsigned(const uint8_t* rdram, float value, uint32_t bound) {
    return static_cast<uint8_t>(unsigned_truncation(value, load_f32(rdram, bound)));
}

inline int32_t scene_lights(const uint8_t* rdram) {
    return static_cast<int16_t>(load_u16(rdram, scene_light_count));
}

// Colour channels of a table entry and of a tint word.
struct Colour {
    uint32_t r, g, b;
};

inline Colour table_colour(const uint8_t* rdram, uint32_t entry) {
    uint32_t address = light_colour_table + colour_entry_size * entry;
    return {load_u8(rdram, address), load_u8(rdram, address + 1), load_u8(rdram, address + 2)};
}

inline uint32_t table_alpha(const uint8_t* rdram, uint32_t entry) {
    return load_u8(rdram, light_colour_table + colour_entry_size * entry + 3);
}

inline uint32_t colour_word(const Colour& c) {
    return c.r << 24 | c.g << 16 | c.b << 8;
}

inline Colour tinted(uint32_t tint, const Colour& c) {
    return {(((tint >> 24) & 0xFF) * c.r) >> 8, (((tint >> 16) & 0xFF) * c.g) >> 8, (((tint >> 8) & 0xFF) * c.b) >> 8};
}

inline Colour scaled_by(const Colour& c, uint32_t alpha) {
    return {(c.r * alpha) >> 8, (c.g * alpha) >> 8, (c.b * alpha) >> 8};
}

// Copies the direction bytes (not the pad) of scene lights 1..count from the default block.
inline void copy_scene_directions(uint8_t* rdram, uint32_t block, int32_t count) {
    for (uint32_t light = 1; light <= light_block::directional_lights && static_cast<int32_t>(light) <= count;
         ++light) {
        uint32_t offset = light_block::direction_of(light);
        for (uint32_t i = 0; i < 3; ++i) {
            store_u8(rdram, block + offset + i, load_u8(rdram, default_light_block + offset + i));
        }
    }
}

// Turns the model-lighting dynamic lights within reach of `position` into directional lights
// from slot `first_slot` on, newest first, at most `budget` of them; counts them in
// `dynamic_light_count`. `direction` is the frame's room for the vector handed to the direction
// setter.
inline void add_dynamic_lights(uint8_t* rdram, StackFrame& frame, uint32_t block, const Vector3& position,
                               int32_t first_slot, int32_t budget, uint32_t direction) {
    uint32_t table = load_u32(rdram, dynamic_light_table);
    int32_t slot = first_slot;
    uint32_t index = load_u16(rdram, dynamic_light_cursor);
    // More than 7 scene lights leave a budget below 0, which the game's walk never counts down
    // to 0: it writes the directions of the lights in reach past the light block and their
    // colours past the colour table, entry 9 being the scene light count. Here a budget below 0
    // adds nothing.
    for (uint32_t visits = 0; visits < dynamic_light_slots && budget > 0; ++visits) {
        index = previous_light_slot(index);
        uint32_t light = table + dynamic_light::size * index;
        if (load_u16(rdram, light + dynamic_light::generation) == 0 ||
            load_u8(rdram, light + dynamic_light::kind) != dynamic_light::lights_models) {
            continue;
        }
        Vector3 d = {position.x - load_f32(rdram, light + dynamic_light::x),
                     position.y - load_f32(rdram, light + dynamic_light::y),
                     position.z - load_f32(rdram, light + dynamic_light::z)};
        float distance_squared = (d.x * d.x + d.y * d.y) + d.z * d.z;
        float radius_squared = load_f32(rdram, light + dynamic_light::squared_radius);
        if (!(radius_squared > distance_squared)) {
            continue;
        }
        float strength = (radius_squared - distance_squared) * load_f32(rdram, intensity_factor) / radius_squared;
        uint32_t intensity = low_byte_of_unsigned(rdram, strength, intensity_bound);
        store_u16(rdram, dynamic_light_count, static_cast<uint16_t>(load_u16(rdram, dynamic_light_count) + 1));
        store_vector(rdram, direction, d);
        frame.call(func_8003ED5C, block, static_cast<uint32_t>(slot), direction);
        frame.call(func_8003EEBC, static_cast<uint32_t>(slot), uint32_t{load_u8(rdram, light + dynamic_light::red)},
                   uint32_t{load_u8(rdram, light + dynamic_light::green)},
                   uint32_t{load_u8(rdram, light + dynamic_light::blue)}, intensity);
        ++slot;
        --budget;
    }
}

// The number of lights and the load of each directional light and then of the ambient light.
inline void write_light_loads(uint8_t* rdram, uint32_t block, uint32_t directional) {
    append_command(rdram, set_light_number, light_number_step * directional);
    for (uint32_t slot = 1; slot <= directional; ++slot) {
        append_command(rdram, load_light_command(slot),
                       block + light_block::first_light + light_block::light_size * (slot - 1));
    }
    append_command(rdram, load_light_command(directional + 1), block);
}

// The colour of light slot 1..8 (both copies); a slot past 8 gets none.
inline void write_colour(uint8_t* rdram, uint32_t slot, uint32_t colour) {
    if (slot > static_cast<uint32_t>(light_slots)) {
        return;
    }
    uint32_t offset = colour_slot_stride * (slot - 1);
    append_command(rdram, set_light_colour | offset, colour);
    append_command(rdram, set_light_colour | (offset + 4), colour);
}

// The frame in which the model lighting adds the dynamic lights: the colour setter's stack
// argument, then the direction vector handed to the direction setter.
namespace dynamic_lights_frame {
constexpr uint32_t direction = 0x14;
constexpr uint32_t size = direction + 12;
}  // namespace dynamic_lights_frame

}  // namespace

// a0 = count (low 16 bits): the number of scene lights, -1 turning lighting off.
extern "C" void func_8003ED50(uint8_t* rdram, recomp_context* ctx) {
    store_u16(rdram, scene_light_count, static_cast<uint16_t>(argument(rdram, ctx, 0)));
}

// a0 = light block (0: the default block), a1 = light number n (signed halfword), a2 = three
// floats giving the direction the light travels. Normalises and scales the vector in place, and
// stores the negated direction (toward the light) as bytes at block + 16 n with a zero pad.
extern "C" void func_8003ED5C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t block = argument(rdram, ctx, 0);
    int32_t light = static_cast<int16_t>(argument(rdram, ctx, 1));
    uint32_t vector = argument(rdram, ctx, 2);
    if (block == 0) {
        block = default_light_block;
    }
    call_routine(rdram, ctx, func_80042204, vector);
    float scale = load_f32(rdram, direction_scale);
    Vector3 v = load_vector(rdram, vector);
    v = {v.x * scale, v.y * scale, v.z * scale};
    store_vector(rdram, vector, v);
    uint32_t x = low_byte_of_unsigned(rdram, -v.x, direction_bounds[0]);
    uint32_t y = low_byte_of_unsigned(rdram, -v.y, direction_bounds[1]);
    uint32_t z = low_byte_of_unsigned(rdram, -v.z, direction_bounds[2]);
    store_u32(rdram, block + light_block::light_size * static_cast<uint32_t>(light), x << 24 | y << 16 | z << 8);
}

// a0 = entry (signed halfword), a1..a3 = r, g, b, sp+0x10 = a: the low byte of each into the
// colour table's entry.
extern "C" void func_8003EEBC(uint8_t* rdram, recomp_context* ctx) {
    int32_t entry = static_cast<int16_t>(argument(rdram, ctx, 0));
    uint32_t address = light_colour_table + colour_entry_size * static_cast<uint32_t>(entry);
    for (uint32_t channel = 0; channel < 4; ++channel) {
        store_u8(rdram, address + channel, static_cast<uint8_t>(argument(rdram, ctx, 1 + channel)));
    }
}

// a0 = not used, a1 = the model's world position (three floats) or 0. Fills the current light
// block with the scene lights' directions and the dynamic lights near the model, and loads the
// block: the number of lights, each directional light, the ambient light after them. Nothing is
// written while lighting is off or has no scene light, or when the lights would pass 8 slots.
extern "C" void func_8003EEF4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t position = argument(rdram, ctx, 1);
    int32_t scene = scene_lights(rdram);
    if (scene <= 0) {
        return;
    }
    uint32_t block = load_u32(rdram, light_block_pool) + light_block::size * load_u16(rdram, light_block_index);
    store_u16(rdram, dynamic_light_count, 0);
    if (position != 0) {
        copy_scene_directions(rdram, block, scene);
        int32_t budget = static_cast<int32_t>(light_block::directional_lights) - scene;
        int32_t live = load_u16(rdram, dynamic_light_live_count);
        if (live < budget) {
            budget = live;
        }
        StackFrame frame(rdram, ctx, dynamic_lights_frame::size);
        add_dynamic_lights(rdram, frame, block, load_vector(rdram, position), scene + 1, budget,
                           frame.address(dynamic_lights_frame::direction));
    }
    int32_t total = scene + 1 + load_u16(rdram, dynamic_light_count);
    if (total >= light_slots + 1) {
        return;
    }
    write_light_loads(rdram, block, static_cast<uint32_t>(total - 1));
}

// a0 = ambient tint, a1 = light tint (RGBA words, the low byte unused). Writes the colour of every
// light of the current model: the ambient light tinted by a0 in the slot after the others, the
// scene lights tinted by a1, the dynamic lights scaled by their intensity. Slots past 8 get none.
extern "C" void func_8003F824(uint8_t* rdram, recomp_context* ctx) {
    uint32_t ambient_tint = argument(rdram, ctx, 0);
    uint32_t light_tint = argument(rdram, ctx, 1);
    int32_t scene = scene_lights(rdram);
    if (scene == -1) {
        return;
    }
    int32_t last = scene + load_u16(rdram, dynamic_light_count);
    if (last < 0) {
        return;
    }
    for (int32_t i = 0; i <= last; ++i) {
        uint32_t entry = static_cast<uint32_t>(i);
        Colour colour = table_colour(rdram, entry);
        if (i == 0) {
            write_colour(rdram, static_cast<uint32_t>(last + 1), colour_word(tinted(ambient_tint, colour)));
        } else if (i <= scene) {
            write_colour(rdram, entry, colour_word(tinted(light_tint, colour)));
        } else {
            write_colour(rdram, entry, colour_word(scaled_by(colour, table_alpha(rdram, entry))));
        }
    }
}

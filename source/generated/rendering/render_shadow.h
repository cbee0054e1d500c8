#pragma once
// The render-state shadow: for each of the frame's two lists, the state last written into it
// (the exact argument words of the commands that set it). Writers compare what they need with
// the current list's shadow and write a command only when it differs.
#include <cstdint>

#include "recomp/memory.h"
#include "rendering/display_list.h"

namespace generated::rendering {

// Two-word arrays: element 0 for the main list, element 1 for the alternate list.
namespace render_shadow {
inline constexpr uint32_t loaded_texture = 0x80163C10;  // texture record last loaded
inline constexpr uint32_t current_view = 0x80163C18;    // view whose viewport and matrices were written
inline constexpr uint32_t alpha_compare = 0x80163C58;
inline constexpr uint32_t geometry_mode = 0x80163C68;  // the geometry-mode bits set in the list
inline constexpr uint32_t texture_enable = 0x80163CB8;
inline constexpr uint32_t environment_colour = 0x80163CC8;
inline constexpr uint32_t texture_detail = 0x80163CD0;
inline constexpr uint32_t texture_filter = 0x80163CD8;
inline constexpr uint32_t cycle_type = 0x80163CF0;
inline constexpr uint32_t primitive_colour = 0x80163CF8;
inline constexpr uint32_t texture_lod = 0x80163D00;
inline constexpr uint32_t texture_lut = 0x80163D08;
inline constexpr uint32_t render_mode_cycle_1 = 0x80163D20;
inline constexpr uint32_t render_mode_cycle_2 = 0x80163D28;
inline constexpr uint32_t look_at = 0x80163D38;  // look-at pair last loaded
inline constexpr uint32_t colour_dither = 0x80163D40;
inline constexpr uint32_t depth_source = 0x80163D48;
inline constexpr uint32_t combiner_first_half = 0x80163D50;
inline constexpr uint32_t combiner_second_half = 0x80163D58;
inline constexpr uint32_t texture_perspective = 0x80163D78;
// Reset with the others; no writer compares them.
inline constexpr uint32_t uncompared[] = {0x80163C70, 0x80163C78, 0x80163C80, 0x80163C88,
                                          0x80163C90, 0x80163C98, 0x80163CA0, 0x80163CA8};
}  // namespace render_shadow

// The index of the list being written: 1 while the alternate list is active, else 0 (also
// right after the frame start set the pointers, when the write pointer is the main list's).
inline uint32_t current_list_index(const uint8_t* rdram) {
    return recomp::load_u16(rdram, alt_list_active) == alternate_list ? 1 : 0;
}

// The address of the current list's element of a shadow array.
inline uint32_t shadow_element(const uint8_t* rdram, uint32_t array) {
    return array + 4 * current_list_index(rdram);
}

inline uint32_t shadow_value(const uint8_t* rdram, uint32_t array) {
    return recomp::load_u32(rdram, shadow_element(rdram, array));
}

inline void set_shadow_value(uint8_t* rdram, uint32_t array, uint32_t value) {
    recomp::store_u32(rdram, shadow_element(rdram, array), value);
}

// The caching rule: writes the command with `value` and records it only when the current
// list's shadow holds another value. True when the command was written.
inline bool write_if_changed(uint8_t* rdram, uint32_t array, uint32_t command, uint32_t value) {
    if (shadow_value(rdram, array) == value) {
        return false;
    }
    append_command(rdram, command, value);
    set_shadow_value(rdram, array, value);
    return true;
}

// Geometry mode works on bits: sets them all when the list lacks any of them.
inline void set_geometry_bits(uint8_t* rdram, uint32_t bits) {
    uint32_t set = shadow_value(rdram, render_shadow::geometry_mode);
    if ((set & bits) != bits) {
        append_command(rdram, gbi::set_geometry_mode, bits);
        set_shadow_value(rdram, render_shadow::geometry_mode, set | bits);
    }
}

// Clears them all when the list has any of them.
inline void clear_geometry_bits(uint8_t* rdram, uint32_t bits) {
    uint32_t set = shadow_value(rdram, render_shadow::geometry_mode);
    if ((set & bits) != 0) {
        append_command(rdram, gbi::clear_geometry_mode | (~bits & 0x00FFFFFF), 0);
        set_shadow_value(rdram, render_shadow::geometry_mode, set & ~bits);
    }
}

}  // namespace generated::rendering

#pragma once
// The light tables: the scene's fixed lights (the default light block of their directions, the
// colour table and the count), the pool of per-model light blocks written into display lists,
// and the sixteen dynamic-light records with their cursor, generation and live count.
#include <cstdint>

namespace generated::math {

// LightBlock: the microcode's light layout, an ambient light then 7 directional lights.
namespace light_block {
inline constexpr uint32_t size = 120;
inline constexpr uint32_t directional_lights = 7;
// Light n (1..7) lies at 8 + 16 (n - 1); its direction bytes x, y, z and a pad at 16 n.
inline constexpr uint32_t light_size = 16;
inline constexpr uint32_t first_light = 8;
inline constexpr uint32_t direction_of(uint32_t light) {
    return light_size * light;
}
}  // namespace light_block

inline constexpr uint32_t default_light_block = 0x801640C0;
// Four bytes r, g, b, a per entry: entry 0 the ambient colour, entry n light n's.
inline constexpr uint32_t light_colour_table = 0x80164140;
inline constexpr uint32_t colour_entry_size = 4;
inline constexpr uint32_t scene_light_count = 0x80164164;    // signed halfword, -1 = lighting off
inline constexpr uint32_t dynamic_light_count = 0x80164166;  // halfword: in the last filled block
inline constexpr uint32_t light_block_pool = 0x80164160;     // word: 150 light blocks
// Halfword: the block of the current model; also: lit_draw_counter, light_record_slot.
inline constexpr uint32_t light_block_index = 0x80164138;
inline constexpr uint32_t light_block_pool_size = 0x4653;
inline constexpr uint32_t light_block_pool_alignment = 8;

// DynamicLight: 24 bytes.
namespace dynamic_light {
inline constexpr uint32_t x = 0x00, y = 0x04, z = 0x08;  // floats
inline constexpr uint32_t squared_radius = 0x0C;         // float
inline constexpr uint32_t generation = 0x10;             // halfword, 0 = free slot
inline constexpr uint32_t red = 0x12, green = 0x13, blue = 0x14;
inline constexpr uint32_t glare_strength = 0x15;
inline constexpr uint32_t kind = 0x16;
inline constexpr uint32_t size = 24;
inline constexpr uint8_t lights_models = 0;
inline constexpr uint8_t glare_light = 1;
}  // namespace dynamic_light

inline constexpr uint32_t dynamic_light_table = 0x801640B0;       // word: the 16 records
inline constexpr uint32_t dynamic_light_cursor = 0x801640B4;      // halfword: the next slot taken; also: ring_index
inline constexpr uint32_t dynamic_light_generation = 0x801640B6;  // halfword: the next one; also: generation_counter
inline constexpr uint32_t dynamic_light_live_count = 0x801640B8;  // halfword: slots in use; also: used_count
inline constexpr uint32_t dynamic_light_slots = 16;

// The slot visited after `slot` when walking the records newest first from the cursor.
inline constexpr uint32_t previous_light_slot(uint32_t slot) {
    return slot == 0 ? dynamic_light_slots - 1 : slot - 1;
}

}  // namespace generated::math

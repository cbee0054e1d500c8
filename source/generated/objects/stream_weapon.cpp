// The stream weapon: a head object (ordnance type 9) that owns a stream record with a ring of
// up to 15 short-lived puffs (type 15) and two flickering lights. The records are a pool taken
// at level start; the weapon routine takes one per head and appends puffs to its ring. Puffs
// fly, spin, grow and slow, set units and world elements alight and leave the ring when their
// lifetime is over; the head's light fades with the stream and the head frees itself once its
// drained ring is empty. Also the growing shape of ordnance type 5.
#include <cstdint>

#include "generated/routines.h"
#include "math/random_calls.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/ordnance_layout.h"
#include "objects/ordnance_motion.h"
#include "objects/ordnance_targets.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/random_word_calls.h"
#include "system/records.h"
#include "triggers/effect_layout.h"
#include "triggers/shape_layout.h"
#include "units/unit_layout.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::objects;
using generated::math::load_vector;
using generated::math::random_float;
using generated::math::random_integer;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::unsigned_word_to_float;
using generated::system::random_word;
namespace shape = generated::triggers::shape;
namespace world_cell = generated::world::world_cell;

namespace {

// The pool of stream records, set at level start.
constexpr uint32_t stream_record_count = 0x80164320;  // u16: N
constexpr uint32_t stream_pool_cleared = 0x80164322;  // u16, cleared at level start
constexpr uint32_t stream_records = 0x80164324;       // N StreamRecords
constexpr uint32_t stream_slot_blocks = 0x80164328;   // N blocks of 15 puff addresses, 8-aligned

constexpr uint32_t slot_block_size = 4 * stream_ring_capacity;
constexpr uint32_t slot_block_alignment = 8;
constexpr uint32_t maximum_intensity = 0xFFFF;
constexpr uint32_t stream_light_type = 0;

// The firing record's word that holds the head while the stream is fed.
constexpr uint32_t firing_record_head = 0x60;

// Floats and doubles of the game's data.
constexpr uint32_t fade_rate = 0x8009970C;            // float: intensity lost per clock unit while fading
constexpr uint32_t feed_rate = 0x80099710;            // float: intensity gained per clock unit while fed
constexpr uint32_t puff_spin_wrap = 0x800996A4;       // float
constexpr uint32_t puff_terminal_limit = 0x800996A8;  // double
constexpr uint32_t puff_terminal_speed = 0x800996B0;  // float
constexpr uint32_t puff_slowest = 0x800996B8;         // double: below it the puff stops slowing
constexpr uint32_t puff_resting_speed = 0x800996C0;   // float
constexpr uint32_t puff_size_factor = 0x800996C4;     // float: the puff's size is its scale times it
constexpr uint32_t record_slowing = 0x800996C8;       // double: the speed's factor off a unit record
constexpr uint32_t spark_facing_limit = 0x800996D0;   // double: S · direction below it throws a spark
constexpr uint32_t spark_spread = 0x800996D8;         // float
constexpr uint32_t spark_size_spread = 0x800996DC;    // float
constexpr uint32_t spark_size_base = 0x800996E0;      // double
constexpr uint32_t slide_push = 0x800996E8;           // float
constexpr uint32_t slide_slowing = 0x800996F0;        // double
constexpr uint32_t light_b_rise_time = 0x80099798;    // float
constexpr uint32_t light_b_fall_time = 0x800997A8;    // float
constexpr uint32_t expired_scale = 0x800997AC;        // float
constexpr uint32_t scale_ramp = 0x800997B8;           // double
constexpr uint32_t scale_base = 0x800997C8;           // double

// Sparks: a kind-5 effect of variant 11, while the tally stays below 10 and with 20000 chances
// in 65536.
constexpr uint32_t spark_variant = 11;
constexpr int32_t spark_tally_limit = 10;
constexpr uint32_t spark_chances = 20000;
constexpr uint32_t spark_pitch = 0x4000;

// Unit flags: a unit catches fire unless it is proof against it.
constexpr uint32_t unit_fireproof = 0x200000;
constexpr uint32_t unit_burning = 0x100000;

// The light colours: light A's red and green below these less a random part, light B's
// flicker and the times its fades span.
constexpr int32_t light_a_red = 180;
constexpr int32_t light_a_red_spread = 40;
constexpr int32_t light_a_green = 40;
constexpr int32_t light_a_green_spread = 30;
constexpr int32_t flicker_red_spread = 50;
constexpr int32_t flicker_green = 40;
constexpr int32_t flicker_green_spread = 40;
constexpr uint32_t light_b_rise_age = 150;
constexpr uint32_t light_b_fall_age = 500;

// The fields the stream and shape drawers give their temporary shape records.
constexpr uint32_t puff_duration = 1000;
constexpr uint8_t puff_shape = 4;
constexpr uint8_t growing_shape = 102;
// The type-5 shape's descriptor: entry 102 of the shape descriptor table, read by its address.
constexpr uint32_t growing_shape_descriptor = generated::triggers::shape_descriptor_table + 4 * growing_shape;

uint32_t record_of(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, object + ordnance::stream_record);
}
uint32_t record_flags(const uint8_t* rdram, uint32_t record) {
    return load_u32(rdram, record + stream::flags);
}
void set_record_flags(uint8_t* rdram, uint32_t record, uint32_t flags) {
    store_u32(rdram, record + stream::flags, flags);
}
uint32_t ring_count(const uint8_t* rdram, uint32_t record) {
    return load_u16(rdram, record + stream::count);
}

// The ring index after `index`: back to 0 after 14.
uint32_t next_ring_index(uint32_t index) {
    return index + 1 >= stream_ring_capacity ? 0 : index + 1;
}

// A temporary shape record as the shape draw reads it: everything the game sets, the rest
// zero (the game leaves the rest as its stack holds it).
struct ShapeRecord {
    uint32_t started = 0;
    uint32_t now = 0;
    uint32_t duration = 0;
    Vector3 scale;
    uint32_t object = 0;  // position, rotation, heading and pitch come from it
    float speed = 0.0f;
    uint8_t descriptor = 0;
};

void write_shape_record(uint8_t* rdram, uint32_t address, const ShapeRecord& r) {
    fill_console(rdram, address, 0, object_size);
    store_u32(rdram, address + shape::started, r.started);
    store_u32(rdram, address + shape::now, r.now);
    store_u32(rdram, address + shape::duration, r.duration);
    store_vector(rdram, address + shape::scale, r.scale);
    store_vector(rdram, address + shape::position, load_vector(rdram, r.object + ordnance::position));
    store_vector(rdram, address + shape::spin, load_vector(rdram, r.object + ordnance::rotation));
    store_u16(rdram, address + shape::heading, load_u16(rdram, r.object + ordnance::heading));
    store_u16(rdram, address + shape::pitch, load_u16(rdram, r.object + ordnance::pitch));
    store_f32(rdram, address + shape::speed, r.speed);
    store_u32(rdram, address + shape::fall, 0);
    store_u8(rdram, address + shape::descriptor, r.descriptor);
    store_u8(rdram, address + shape::visible, 1);
}

// The stream draw's frame: the colour fade's five stack arguments, then the temporary shape
// record and the muzzle point.
namespace stream_draw_frame {
constexpr uint32_t shape_record = 0x28;
constexpr uint32_t muzzle = shape_record + object_size;
constexpr uint32_t size = muzzle + 12;
}  // namespace stream_draw_frame

// The type-5 draw's frame: the temporary shape record.
namespace shape_draw_frame {
constexpr uint32_t shape_record = 0x10;
constexpr uint32_t size = shape_record + object_size;
}  // namespace shape_draw_frame

// The puff flight's frame: the largest call's stack arguments (the segment query's four), then
// the contact point, the scratch records, the surface vector, the lowered end point, the
// direction, the movement and its reflection, the angle routine's length and the spark's
// point and angle pair.
namespace puff_frame {
constexpr uint32_t contact = 0x20;
constexpr uint32_t scratch = contact + 12;
constexpr uint32_t second_scratch = scratch + 12;
constexpr uint32_t surface = second_scratch + 12;
constexpr uint32_t lowered = surface + 12;
constexpr uint32_t direction = lowered + 12;
constexpr uint32_t movement = direction + 12;
constexpr uint32_t reflected = movement + 12;
constexpr uint32_t length = reflected + 12;
constexpr uint32_t spark_point = length + 4;
constexpr uint32_t spark_angles = spark_point + 12;
constexpr uint32_t size = spark_angles + 4;
}  // namespace puff_frame

// The intensity after dt: falling while fading (to no less than 0), else climbing (to no more
// than 0xFFFF); a full stream stays as it is.
uint32_t next_intensity(const uint8_t* rdram, uint32_t intensity, bool fading, float dt) {
    if (fading) {
        if (intensity == 0) {
            return 0;
        }
        int32_t value = trunc_w_s(unsigned_word_to_float(intensity) - load_f32(rdram, fade_rate) * dt);
        return value < 0 ? 0 : static_cast<uint32_t>(value);
    }
    if (intensity > maximum_intensity - 1) {
        return intensity;
    }
    uint32_t value =
        static_cast<uint32_t>(trunc_w_s(unsigned_word_to_float(intensity) + load_f32(rdram, feed_rate) * dt));
    return value > maximum_intensity ? maximum_intensity : value;
}

// Pops the expired puff from its ring; an emptied ring marks the head drained.
void leave_ring(uint8_t* rdram, uint32_t puff, uint32_t record) {
    store_u16(rdram, record + stream::read_index,
              static_cast<uint16_t>(next_ring_index(load_u16(rdram, record + stream::read_index))));
    uint32_t count = ring_count(rdram, record) - 1;
    store_u16(rdram, record + stream::count, static_cast<uint16_t>(count));
    uint32_t head = load_u32(rdram, puff + ordnance::stream_head);
    if (count == 0 && head != 0) {
        store_u32(rdram, head + ordnance::flags, load_u32(rdram, head + ordnance::flags) | ordnance_flag::drained);
    }
}

// What a puff sets alight in the world element it is in, when its segment touches the
// element's triangles: an intact breakable element (materials 2 to 8 with a field A, or
// material 24) loses its field B and is destroyed alone; material 12 is destroyed with its
// parts. Both spawn the element's effect.
void ignite_element(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t puff) {
    uint32_t root = load_u32(rdram, generated::system::world_cell_table);
    uint32_t position = puff + ordnance::position;
    uint32_t element = call_routine(rdram, ctx, func_8000C360, position, root);
    if (element == 0) {
        return;
    }
    uint32_t offset = call_routine(rdram, ctx, func_80015230, element);
    uint32_t list = load_u32(rdram, element + world_cell::display_list) + 8 * offset;
    if (frame.call(func_8000D42C, list, puff + ordnance::previous_position, position,
                   frame.address(puff_frame::contact), frame.address(puff_frame::scratch),
                   frame.address(puff_frame::second_scratch), frame.address(puff_frame::surface), 0u) == 0) {
        return;
    }
    uint32_t packed = load_u32(rdram, element + world_cell::packed);
    if ((packed & element_state_bits) != 0) {
        return;
    }
    uint32_t material = element_material(rdram, element);
    bool breakable =
        material >= first_breakable_material && material <= last_breakable_material && (packed & element_field_a) != 0;
    if (breakable || material == bare_material) {
        store_u32(rdram, element + world_cell::packed, packed & ~element_field_b);
        call_routine(rdram, ctx, func_80024560, element, destroyed_alone);
        call_routine(rdram, ctx, func_80021E44, element);
    } else if (material == burning_material) {
        call_routine(rdram, ctx, func_80024560, element, destroyed_with_parts);
        call_routine(rdram, ctx, func_80021E44, element);
    }
}

// One spark (kind 5, variant 11) near the contact point, while the tally allows, the random
// word agrees and the puff has thrown none.
void throw_spark(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t puff, const Vector3& contact) {
    if (load_s16(rdram, generated::triggers::effect_tally_a) >= spark_tally_limit) {
        return;
    }
    if ((random_word(rdram, ctx) >> 16) >= spark_chances) {
        return;
    }
    uint32_t flags = load_u32(rdram, puff + ordnance::flags);
    if ((flags & ordnance_flag::spark_spawned) != 0) {
        return;
    }
    float spread = load_f32(rdram, spark_spread);
    Vector3 point = contact;
    point.x += random_float(rdram, ctx, spread);
    point.z += random_float(rdram, ctx, spread);
    uint32_t point_address = frame.address(puff_frame::spark_point);
    store_vector(rdram, point_address, point);
    uint32_t angles = frame.address(puff_frame::spark_angles);
    generated::math::store_halfword_pair(rdram, angles, 0, spark_pitch);
    float size = static_cast<float>(static_cast<double>(random_float(rdram, ctx, load_f32(rdram, spark_size_spread))) +
                                    load_f64(rdram, spark_size_base));
    frame.call(func_80020D70, point_address, angles, size, 0.0f, 0.0f, spark_variant);
    store_u32(rdram, puff + ordnance::flags, flags | ordnance_flag::spark_spawned);
}

// The puff against the world's surfaces, its end point lowered by a random offset within its
// size: facing into a surface throws a spark, else it slides along it, turned and slowed.
void meet_surface(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t puff, float size) {
    uint32_t root = load_u32(rdram, generated::system::world_cell_table);
    float offset = random_float(rdram, ctx, size + size) - size;
    uint32_t previous = puff + ordnance::previous_position;
    uint32_t position = puff + ordnance::position;
    uint32_t lowered = frame.address(puff_frame::lowered);
    Vector3 end = load_vector(rdram, position);
    end.y -= offset;
    store_vector(rdram, lowered, end);
    uint32_t contact = frame.address(puff_frame::contact);
    uint32_t surface = frame.address(puff_frame::surface);
    uint32_t chain = call_routine(rdram, ctx, func_8004FD04, root, previous, lowered);
    if (frame.call(func_8000BE24, previous, lowered, root, chain, contact, frame.address(puff_frame::scratch), surface,
                   0u) == 0) {
        return;
    }
    Vector3 s = load_vector(rdram, surface);
    Vector3 p = load_vector(rdram, contact);
    if (static_cast<double>(dot(s, load_vector(rdram, frame.address(puff_frame::direction)))) <
        load_f64(rdram, spark_facing_limit)) {
        throw_spark(rdram, ctx, frame, puff, p);
        return;
    }
    store_vector(rdram, position, Vector3{p.x, p.y + offset, p.z});
    uint32_t movement = frame.address(puff_frame::movement);
    uint32_t reflected = frame.address(puff_frame::reflected);
    store_vector(rdram, movement, load_vector(rdram, position) - load_vector(rdram, previous));
    store_vector(rdram, surface, Vector3{-s.x, -s.y, -s.z});
    call_routine(rdram, ctx, func_80044D50, movement, surface, reflected);
    call_routine(rdram, ctx, func_800447C4, reflected, puff + ordnance::angles, frame.address(puff_frame::length));
    float push = load_f32(rdram, slide_push);
    Vector3 slid = load_vector(rdram, position) - Vector3{s.x * push, s.y * push, s.z * push};
    store_vector(rdram, position, slid);
    store_vector(rdram, previous, slid);
    float speed = load_f32(rdram, puff + ordnance::speed);
    store_f32(rdram, puff + ordnance::speed,
              static_cast<float>(static_cast<double>(speed) * load_f64(rdram, slide_slowing)));
}

// Light A at the firing record's muzzle, its colour following the intensity; a light that no
// longer resolves is dropped from the record.
void update_light_a(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t head, uint32_t record) {
    uint32_t muzzle = frame.address(stream_draw_frame::muzzle);
    call_routine(rdram, ctx, func_8006CA24, load_u32(rdram, head + ordnance::owner), muzzle);
    Vector3 m = load_vector(rdram, muzzle);
    uint32_t handle = load_u32(rdram, record + stream::light_a);
    if (call_routine(rdram, ctx, func_8003E9CC, handle, m.x, m.y, m.z) == 0) {
        set_record_flags(rdram, record, record_flags(rdram, record) & ~stream_flag::light_a_valid);
        return;
    }
    uint32_t intensity = load_u32(rdram, record + stream::intensity);
    uint32_t red =
        (static_cast<uint32_t>(light_a_red - random_integer(rdram, ctx, light_a_red_spread)) * intensity) >> 16;
    uint32_t green =
        (static_cast<uint32_t>(light_a_green - random_integer(rdram, ctx, light_a_green_spread)) * intensity) >> 16;
    call_routine(rdram, ctx, func_8003EA2C, handle, red, green, 0u);
}

// Light B at the first drawn puff, flickering; it rises from black while the last puff visited
// is young, and sinks to black while the ring's only puff nears its lifetime.
void update_light_b(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t record, uint32_t first_drawn,
                    uint32_t last_age) {
    uint32_t handle = load_u32(rdram, record + stream::light_b);
    Vector3 p = load_vector(rdram, first_drawn + ordnance::position);
    if (call_routine(rdram, ctx, func_8003E9CC, handle, p.x, p.y, p.z) == 0) {
        set_record_flags(rdram, record, record_flags(rdram, record) & ~stream_flag::light_b_valid);
        return;
    }
    uint32_t red = ~static_cast<uint32_t>(random_integer(rdram, ctx, flicker_red_spread)) & 0xFF;
    uint32_t green = static_cast<uint32_t>(flicker_green - random_integer(rdram, ctx, flicker_green_spread));
    uint32_t lifetime = load_u32(rdram, record + stream::lifetime);
    if (last_age < light_b_rise_age) {
        frame.call(func_8003EA88, handle, 0u, 0u, 0u, red, green, 0u, unsigned_word_to_float(last_age),
                   load_f32(rdram, light_b_rise_time));
    } else if (last_age > lifetime - light_b_fall_age && ring_count(rdram, record) == 1) {
        frame.call(func_8003EA88, handle, 0u, 0u, 0u, red, green, 0u, unsigned_word_to_float(lifetime - last_age),
                   load_f32(rdram, light_b_fall_time));
    } else {
        call_routine(rdram, ctx, func_8003EA2C, handle, red, green, 0u);
    }
}

}  // namespace

// Stream records at level start: a0 record count N. N records of 32 bytes and N slot blocks of
// 60 bytes (8-aligned) from the game heap; record i points at slot block i and is free.
extern "C" void func_8004D0B4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t count = argument(rdram, ctx, 0);
    store_u16(rdram, stream_record_count, static_cast<uint16_t>(count));
    store_u16(rdram, stream_pool_cleared, 0);
    using generated::system::game_heap;
    uint32_t records = call_routine(rdram, ctx, func_80077FFC, game_heap, stream_record_size * count);
    store_u32(rdram, stream_records, records);
    uint32_t blocks = call_routine(rdram, ctx, func_800780CC, game_heap, slot_block_size * count, slot_block_alignment);
    store_u32(rdram, stream_slot_blocks, blocks);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = records + stream_record_size * i;
        store_u32(rdram, record + stream::slots, blocks + slot_block_size * i);
        store_u32(rdram, record + stream::flags, 0);
    }
}

// Take a stream record: a0 puff lifetime, a1 with lights (low 16 bits, not 0 = two lights).
// v0 = the first free record, fading with an empty ring and intensity 0, or 0 when all are in
// use.
extern "C" void func_8004D178(uint8_t* rdram, recomp_context* ctx) {
    uint32_t lifetime = argument(rdram, ctx, 0);
    bool with_lights = (argument(rdram, ctx, 1) & 0xFFFF) != 0;
    uint32_t count = load_u16(rdram, stream_record_count);
    uint32_t records = load_u32(rdram, stream_records);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = records + stream_record_size * i;
        if ((record_flags(rdram, record) & stream_flag::in_use) != 0) {
            continue;
        }
        uint32_t flags = stream_flag::in_use | stream_flag::fading;
        store_u16(rdram, record + stream::read_index, 0);
        store_u16(rdram, record + stream::count, 0);
        store_u16(rdram, record + stream::write_index, 0);
        store_u32(rdram, record + stream::lifetime, lifetime);
        store_u32(rdram, record + stream::intensity, 0);
        if (with_lights) {
            store_u32(rdram, record + stream::light_a, call_routine(rdram, ctx, func_8003E8E4, stream_light_type));
            store_u32(rdram, record + stream::light_b, call_routine(rdram, ctx, func_8003E8E4, stream_light_type));
            flags |= stream_flag::light_a_valid | stream_flag::light_b_valid;
        }
        set_record_flags(rdram, record, flags);
        set_result(ctx, record);
        return;
    }
    set_result(ctx, 0);
}

// Release a stream record: a0 record. Its valid lights are released and it is free again.
extern "C" void func_8004D24C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t flags = record_flags(rdram, record);
    if ((flags & stream_flag::light_a_valid) != 0) {
        call_routine(rdram, ctx, func_8003ED18, load_u32(rdram, record + stream::light_a));
    }
    if ((flags & stream_flag::light_b_valid) != 0) {
        call_routine(rdram, ctx, func_8003ED18, load_u32(rdram, record + stream::light_b));
    }
    set_record_flags(rdram, record, 0);
}

// Append to the ring: a0 record. v0 = the slot to write the new puff's address into, or 0 when
// the ring holds 15.
extern "C" void func_8004D2A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t count = ring_count(rdram, record);
    if (count >= stream_ring_capacity) {
        set_result(ctx, 0);
        return;
    }
    store_u16(rdram, record + stream::count, static_cast<uint16_t>(count + 1));
    uint32_t slot = load_u16(rdram, record + stream::write_index);
    store_u16(rdram, record + stream::write_index, static_cast<uint16_t>(next_ring_index(slot)));
    set_result(ctx, load_u32(rdram, record + stream::slots) + 4 * slot);
}

// Flight of a stream head: a0 head, a1 result word. The intensity follows the stream (falling
// while fading, climbing while fed); a drained head with an empty ring releases its record,
// clears the firing record's hold on it and is freed.
extern "C" void func_8004B450(uint8_t* rdram, recomp_context* ctx) {
    uint32_t head = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    float dt = unsigned_word_to_float(advance_age(rdram, head));
    uint32_t record = record_of(rdram, head);
    bool fading = (record_flags(rdram, record) & stream_flag::fading) != 0;
    store_u32(rdram, record + stream::intensity,
              next_intensity(rdram, load_u32(rdram, record + stream::intensity), fading, dt));
    if ((load_u32(rdram, head + ordnance::flags) & ordnance_flag::drained) == 0 || ring_count(rdram, record) != 0) {
        return;
    }
    call_routine(rdram, ctx, func_8004D24C, record);
    uint32_t owner = load_u32(rdram, head + ordnance::owner);
    if (owner != 0) {
        store_u32(rdram, owner + firing_record_head, 0);
    }
    store_u32(rdram, result_word, update_result::free);
}

// Flight of a stream puff: a0 puff, a1 result word. It spins, flies (without a range) and
// slows; past its lifetime it leaves the ring and is freed. Otherwise it sets a unit it meets
// alight, is slowed once by a unit record or else sets its world element alight, and against
// the world's surfaces throws a spark or slides along them.
extern "C" void func_8004AD20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t puff = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, puff_frame::size);
    float dt = unsigned_word_to_float(advance_age(rdram, puff));
    store_vector(rdram, puff + ordnance::previous_position, load_vector(rdram, puff + ordnance::position));
    turn_spin_angle(rdram, puff, dt, puff_spin_wrap);
    move_ballistically(rdram, ctx, puff, dt, TerminalSpeed{puff_terminal_limit, puff_terminal_speed});
    float speed = load_f32(rdram, puff + ordnance::speed) + load_f32(rdram, puff + ordnance::acceleration) * dt;
    if (static_cast<double>(speed) < load_f64(rdram, puff_slowest)) {
        store_f32(rdram, puff + ordnance::acceleration, 0.0f);
        speed = load_f32(rdram, puff_resting_speed);
    }
    store_f32(rdram, puff + ordnance::speed, speed);
    uint32_t record = record_of(rdram, puff);
    if (load_u32(rdram, record + stream::lifetime) < load_u32(rdram, puff + ordnance::age)) {
        leave_ring(rdram, puff, record);
        store_u32(rdram, result_word, update_result::free);
        return;
    }
    call_routine(rdram, ctx, func_8004D690, puff);
    float size = result_f32(ctx) * load_f32(rdram, puff_size_factor);
    uint32_t direction = frame.address(puff_frame::direction);
    call_routine(rdram, ctx, func_8004474C, puff + ordnance::angles, 1.0f, direction);
    uint32_t unit = call_routine(rdram, ctx, func_8004C2C0, puff, frame.address(puff_frame::contact));
    if (unit != 0) {
        uint32_t flags = load_u32(rdram, unit + unit::flags);
        if ((flags & unit_fireproof) == 0) {
            store_u32(rdram, unit + unit::flags, flags | unit_burning);
        }
    }
    if (call_routine(rdram, ctx, func_8004C648, puff) != 0) {
        uint32_t flags = load_u32(rdram, puff + ordnance::flags);
        if ((flags & ordnance_flag::slowed) == 0) {
            float slowed = static_cast<float>(static_cast<double>(load_f32(rdram, puff + ordnance::speed)) *
                                              load_f64(rdram, record_slowing));
            store_f32(rdram, puff + ordnance::speed, slowed);
            store_u32(rdram, puff + ordnance::flags, flags | ordnance_flag::slowed);
        }
    } else {
        ignite_element(rdram, ctx, frame, puff);
    }
    meet_surface(rdram, ctx, frame, puff, size);
}

// Puff scale: a0 puff, f0 = a straight ramp over its lifetime (age × K / lifetime + B, both
// words unsigned), or the game's expired scale once older than the lifetime.
extern "C" void func_8004D690(uint8_t* rdram, recomp_context* ctx) {
    uint32_t puff = argument(rdram, ctx, 0);
    uint32_t lifetime = load_u32(rdram, record_of(rdram, puff) + stream::lifetime);
    uint32_t age = load_u32(rdram, puff + ordnance::age);
    if (lifetime < age) {
        set_result_f32(ctx, load_f32(rdram, expired_scale));
        return;
    }
    double ramp = static_cast<double>(age) * load_f64(rdram, scale_ramp) / static_cast<double>(lifetime) +
                  load_f64(rdram, scale_base);
    set_result_f32(ctx, static_cast<float>(ramp));
}

// Stream draw: a0 first view record, a1 head. Every puff of the ring updated at least once is
// drawn as a shape (descriptor 4) of its scale; light A follows the muzzle and the intensity,
// light B the first drawn puff.
extern "C" void func_8004D2F0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t head = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, stream_draw_frame::size);
    uint32_t record = record_of(rdram, head);
    uint32_t shape_record = frame.address(stream_draw_frame::shape_record);
    uint32_t slots = load_u32(rdram, record + stream::slots);
    uint32_t index = load_u16(rdram, record + stream::read_index);
    uint32_t first_drawn = 0;
    uint32_t last_age = 0;
    for (uint32_t n = 0; n < ring_count(rdram, record); ++n, index = next_ring_index(index)) {
        uint32_t puff = load_u32(rdram, slots + 4 * index);
        last_age = load_u32(rdram, puff + ordnance::age);
        if ((load_u32(rdram, puff + ordnance::flags) & ordnance_flag::updated) == 0) {
            continue;
        }
        if (first_drawn == 0) {
            first_drawn = puff;
        }
        store_f32(rdram, head + ordnance::fall_speed, 0.0f);
        call_routine(rdram, ctx, func_8004D690, puff);
        float s = result_f32(ctx);
        write_shape_record(rdram, shape_record,
                           ShapeRecord{0, last_age, puff_duration, Vector3{s, s, s}, puff,
                                       load_f32(rdram, puff + ordnance::speed), puff_shape});
        call_routine(rdram, ctx, func_8001C68C, first_view, shape_record);
    }
    if ((record_flags(rdram, record) & stream_flag::light_a_valid) != 0) {
        update_light_a(rdram, ctx, frame, head, record);
    }
    if ((record_flags(rdram, record) & stream_flag::light_b_valid) != 0 && first_drawn != 0) {
        update_light_b(rdram, ctx, frame, record, first_drawn, last_age);
    }
}

// Growing shape of ordnance type 5: a0 first view record, a1 object. While the object is
// younger than the game's shape descriptor's duration, that shape (descriptor 102) is drawn at
// the object with its scale carried from the start to the end scale by the age; after, nothing.
extern "C" void func_8004D714(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    namespace descriptor_field = generated::triggers::shape_descriptor;
    uint32_t descriptor = load_u32(rdram, growing_shape_descriptor);
    uint32_t duration = load_u32(rdram, descriptor + descriptor_field::duration);
    uint32_t age = load_u32(rdram, object + ordnance::age);
    if (!(age < duration)) {
        return;
    }
    StackFrame frame(rdram, ctx, shape_draw_frame::size);
    float t = unsigned_word_to_float(age) / unsigned_word_to_float(duration);
    Vector3 start = load_vector(rdram, descriptor + descriptor_field::start_scale);
    Vector3 span = load_vector(rdram, descriptor + descriptor_field::end_scale) - start;
    Vector3 scale{start.x + t * span.x, start.y + t * span.y, start.z + t * span.z};
    uint32_t shape_record = frame.address(shape_draw_frame::shape_record);
    write_shape_record(
        rdram, shape_record,
        ShapeRecord{0, load_u32(rdram, object + ordnance::clock), duration, scale, object, 0.0f, growing_shape});
    call_routine(rdram, ctx, func_8001C68C, first_view, shape_record);
}

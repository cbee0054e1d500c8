// Sound effects around the player: volume and pan from a position relative to the nearest
// listener, the effect call, looping positional sounds kept alive frame by frame, the
// silencing of the objects' looping sounds, and the delayed stops that let a sound ring on
// for a tenth of a second before it fades.
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "objects/object_layout.h"
#include "recomp/recomp.h"
#include "system/audio_layout.h"
#include "system/frame_records.h"
#include "system/sound_calls.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::system;
using generated::frontend::pause_menu::current_page;
using generated::frontend::pause_menu::page_table;

namespace {

// Listeners: the player views, chained from the current one (current_view); a listener hears
// at its eye, and its unit side axis is the first column of its view matrix.
namespace player_view = generated::world::player_view;
constexpr uint32_t matrix_row = 0x10;

// Constants of the attenuation and the effect call (game data).
constexpr uint32_t farthest_distance = 0x80095FA4;       // float: the nearest distance to start from
constexpr uint32_t full_pan_distance = 0x80095FA8;       // double: nearer listeners narrow the pan
constexpr uint32_t pan_scale = 0x80095FB0;               // float
constexpr uint32_t pan_centre = 0x80095FB4;              // float
constexpr uint32_t pan_unsigned_limit = 0x80095FB8;      // float 2^31
constexpr uint32_t audible_distance = 0x80095FC0;        // double
constexpr uint32_t inaudible_distance = 0x80095FC8;      // float: the distance beyond it
constexpr uint32_t distance_falloff = 0x80095FD0;        // double
constexpr uint32_t full_volume_factor = 0x80095FD8;      // double
constexpr uint32_t volume_unsigned_limit = 0x80095FE0;   // float 2^31
constexpr uint32_t pitch_offset_threshold = 0x80095FE8;  // double

// Object kinds with looping sounds, and where each keeps its sound's handle.
struct LoopingSoundKind {
    uint32_t kind;
    uint32_t handle_offset;
};
constexpr LoopingSoundKind looping_sound_kinds[] = {{10, 0x48}, {11, 0x48}, {3, 0x4C}};

constexpr uint32_t no_retrigger = 0;
constexpr uint64_t stop_delay_microseconds = 100000;
constexpr uint32_t stop_fade_frames = 25;

// The attenuation's frame: the listener-to-position vector.
namespace attenuation_frame {
constexpr uint32_t offset = 0x10;  // three floats
constexpr uint32_t size = offset + 12;
}  // namespace attenuation_frame

// A sound effect's frame: the start call's stack argument, then the volume and pan halfwords
// the attenuation updates.
namespace effect_frame {
constexpr uint32_t volume = 0x18;
constexpr uint32_t pan = volume + 2;
constexpr uint32_t size = pan + 2;
}  // namespace effect_frame

// A looping sound's frame: the sound effect call's five stack arguments, then the volume and
// pan halfwords the attenuation updates.
namespace looping_frame {
constexpr uint32_t volume = 0x24;
constexpr uint32_t pan = volume + 2;
constexpr uint32_t size = pan + 2;
}  // namespace looping_frame

float dot_with_side_axis(const uint8_t* rdram, uint32_t vector, uint32_t listener_record) {
    return load_f32(rdram, vector) * load_f32(rdram, listener_record + player_view::view_matrix) +
           load_f32(rdram, vector + 4) * load_f32(rdram, listener_record + player_view::view_matrix + matrix_row) +
           load_f32(rdram, vector + 8) * load_f32(rdram, listener_record + player_view::view_matrix + 2 * matrix_row);
}

uint64_t now_microseconds(const uint8_t* rdram) {
    return (static_cast<uint64_t>(load_u32(rdram, time_microseconds_high)) << 32) |
           load_u32(rdram, time_microseconds_low);
}

uint32_t delayed_stop_slot(uint32_t index) {
    return delayed_stops + delayed_stop::size_of * index;
}

// While the in-game menu's current page is open (its record's first word set), every looping
// sound stops.
bool menu_silences_loops(const uint8_t* rdram) {
    uint32_t record = load_u32(rdram, page_table + 4 * load_u32(rdram, current_page));
    return load_u32(rdram, record) != 0;
}

}  // namespace

// Positional attenuation: a0 the address of a volume halfword (scaled in place), a1 the address
// of a pan halfword (set from the nearest listener's side axis), a2 the address of a position
// (three floats). Without listeners the pan is left alone and the volume falls off with the
// starting distance.
extern "C" void func_80003B28(uint8_t* rdram, recomp_context* ctx) {
    uint32_t volume_address = argument(rdram, ctx, 0);
    uint32_t pan_address = argument(rdram, ctx, 1);
    uint32_t position = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, attenuation_frame::size);
    uint32_t offset = frame.address(attenuation_frame::offset);

    float nearest = load_f32(rdram, farthest_distance);
    for (uint32_t record = load_u32(rdram, current_view); record != 0;
         record = load_u32(rdram, record + player_view::next)) {
        for (uint32_t axis = 0; axis < 12; axis += 4) {
            store_f32(rdram, offset + axis,
                      load_f32(rdram, record + player_view::eye + axis) - load_f32(rdram, position + axis));
        }
        call_routine(rdram, ctx, func_80042204, offset);
        float distance = result_f32(ctx);
        if (!(distance < nearest)) {
            continue;
        }
        nearest = distance;
        float dot = dot_with_side_axis(rdram, offset, record);
        double full_pan = load_f64(rdram, full_pan_distance);
        if (cvt_d_s(distance) <= full_pan) {
            dot = cvt_s_d(cvt_d_s(distance) / full_pan * cvt_d_s(dot));
        }
        float pan = dot * load_f32(rdram, pan_scale) + load_f32(rdram, pan_centre);
        store_u16(rdram, pan_address,
                  static_cast<uint16_t>(unsigned_truncation(pan, load_f32(rdram, pan_unsigned_limit))));
    }

    float distance =
        cvt_d_s(nearest) < load_f64(rdram, audible_distance) ? nearest : load_f32(rdram, inaudible_distance);
    double factor = load_f64(rdram, full_volume_factor) - cvt_d_s(distance) * load_f64(rdram, distance_falloff);
    float volume = cvt_s_d(cvt_d_w(load_u16(rdram, volume_address)) * factor);
    uint32_t scaled = volume > 0.0f ? unsigned_truncation(volume, load_f32(rdram, volume_unsigned_limit)) : 0;
    store_u16(rdram, volume_address, static_cast<uint16_t>(scaled));
}

// A sound effect: a0 sound id, a1 pitch offset (float), a2 volume, a3 pan, stack words: the
// priority (low 16 bits, signed), flags (bit 0: positional) and a position (three floats), from
// which a positional sound takes its volume and pan. Played from the effect bank, with the
// second bank for this one sound. v0 = the instance handle, 0 when nothing started.
extern "C" void func_80003D58(uint8_t* rdram, recomp_context* ctx) {
    auto [sound, pitch_offset, volume, pan, priority, flags] =
        read_arguments<uint32_t, float, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    uint32_t position = stack_argument_address(ctx, 6);
    StackFrame frame(rdram, ctx, effect_frame::size);
    if ((flags & positional) != 0) {
        uint32_t volume_address = frame.address(effect_frame::volume);
        uint32_t pan_address = frame.address(effect_frame::pan);
        store_u16(rdram, volume_address, static_cast<uint16_t>(volume));
        store_u16(rdram, pan_address, static_cast<uint16_t>(pan));
        call_routine(rdram, ctx, func_80003B28, volume_address, pan_address, position);
        volume = load_u16(rdram, volume_address);
        pan = load_u16(rdram, pan_address);
    }
    call_routine(rdram, ctx, func_8007D7E0, load_u32(rdram, effect_bank));
    call_routine(rdram, ctx, func_8007DA04, load_u32(rdram, second_bank));
    int32_t signed_priority = static_cast<int16_t>(priority);
    uint32_t handle = frame.call(func_8007D1E0, sound, volume, pan, no_retrigger, signed_priority);
    if (handle != 0 && cvt_d_s(pitch_offset) > load_f64(rdram, pitch_offset_threshold)) {
        call_routine(rdram, ctx, func_8007D620, handle, pitch_offset);
    }
    set_result(ctx, handle);
}

// Keeps a looping positional sound going: a0 the address of its handle word, a1 the address of
// its position, a2 the sound id, a3 the volume. A sound id or volume of 0, or the active
// player's sound state, silences it: a playing sound gets a delayed stop and its handle word is
// cleared. Otherwise it is started (its handle stored) or given its new pan and volume.
extern "C" void func_80003E3C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t slot = argument(rdram, ctx, 0);
    uint32_t position = argument(rdram, ctx, 1);
    uint32_t sound = argument(rdram, ctx, 2);
    uint32_t volume = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, looping_frame::size);
    uint32_t volume_address = frame.address(looping_frame::volume);
    uint32_t pan_address = frame.address(looping_frame::pan);
    // The game leaves the pan unset when there is no listener to set it; here it is 0 then.
    store_u16(rdram, pan_address, 0);
    if (volume == 0 || sound == 0 || menu_silences_loops(rdram)) {
        volume = 0;
    } else {
        store_u16(rdram, volume_address, static_cast<uint16_t>(volume));
        call_routine(rdram, ctx, func_80003B28, volume_address, pan_address, position);
        volume = load_u16(rdram, volume_address);
    }
    uint32_t pan = load_u16(rdram, pan_address);

    uint32_t handle = load_u32(rdram, slot);
    if (volume == 0) {
        if (handle != 0) {
            call_routine(rdram, ctx, func_80003764, handle);
            store_u32(rdram, slot, 0);
        }
    } else if (handle == 0) {
        store_u32(rdram, slot, frame.call(func_80003D58, sound, 0.0f, volume, pan, any_priority, 0u, 0u, 0u, 0u));
    } else {
        call_routine(rdram, ctx, func_8007D5B0, handle, pan);
        call_routine(rdram, ctx, func_8007D550, handle, volume);
    }
}

// Silences the looping sounds of the active objects of kinds 3, 10 and 11: each gets a delayed
// stop.
extern "C" void func_80003F38(uint8_t* rdram, recomp_context* ctx) {
    namespace objects = generated::objects;
    for (int16_t index = load_s16(rdram, objects::active_list_a); index != objects::end_of_list;) {
        uint32_t object = objects::object_address(rdram, index);
        uint32_t kind = load_u32(rdram, object + objects::game_object::kind);
        for (LoopingSoundKind looping : looping_sound_kinds) {
            if (kind == looping.kind) {
                // A silenced sound needs no position.
                call_routine(rdram, ctx, func_80003E3C, object + looping.handle_offset, 0u, 0u, 0u);
            }
        }
        index = load_s16(rdram, object + objects::game_object::next);
    }
}

// Queues handle a0 to be stopped 100,000 microseconds from now in the first free of the eight
// slots: v0 = 1, or 0 when every slot is taken (the handle is then forgotten).
extern "C" void func_80003764(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    for (uint32_t i = 0; i < delayed_stop_count; ++i) {
        uint32_t slot = delayed_stop_slot(i);
        if (load_u32(rdram, slot + delayed_stop::handle) == 0) {
            uint64_t expiry = now_microseconds(rdram) + stop_delay_microseconds;
            store_u32(rdram, slot + delayed_stop::handle, handle);
            store_u32(rdram, slot + delayed_stop::expiry_high, static_cast<uint32_t>(expiry >> 32));
            store_u32(rdram, slot + delayed_stop::expiry_low, static_cast<uint32_t>(expiry));
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

// Stops, with a 25-frame fade, every queued handle whose time has passed, and frees its slot.
extern "C" void func_800037E0(uint8_t* rdram, recomp_context* ctx) {
    for (uint32_t i = 0; i < delayed_stop_count; ++i) {
        uint32_t slot = delayed_stop_slot(i);
        uint32_t handle = load_u32(rdram, slot + delayed_stop::handle);
        uint64_t expiry = (static_cast<uint64_t>(load_u32(rdram, slot + delayed_stop::expiry_high)) << 32) |
                          load_u32(rdram, slot + delayed_stop::expiry_low);
        if (handle != 0 && expiry < now_microseconds(rdram)) {
            call_routine(rdram, ctx, func_8007D444, handle, stop_fade_frames);
            store_u32(rdram, slot + delayed_stop::handle, 0);
        }
    }
}

// Camera set-ups and the views' update routines: the fixed level cameras, the third-person and
// first-person player cameras with the first-person presets, the third-person camera's angle
// smoothing and pull-in, the first-person camera's eye against walls, the yaw follow and the
// circling camera.
#include <bit>

#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "math/angle_conversion.h"
#include "math/vector3.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/attack_distances.h"
#include "units/unit_layout.h"
#include "world/camera_object_layout.h"
#include "world/geometry_calls.h"
#include "world/player_view_layout.h"

using namespace recomp;
using generated::math::angle_from_product;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using namespace generated::world;
using generated::levels::scene::scene_active;
using generated::objects::player_object;
using generated::objects::player_objects;
using generated::system::current_level;
using generated::system::elapsed_milliseconds;
using generated::system::player_count;
using generated::system::world_cell_table;
namespace unit_object = generated::units::unit_object;
namespace anim_record = generated::units::anim_record;
using generated::units::anim_record_of;
using generated::units::attack_close_in_state_9;
namespace view = generated::world::player_view;
namespace player = generated::objects::player;

namespace {

constexpr uint32_t first_cell = 0x3FFF;
constexpr uint32_t player_count_bound = 4;
constexpr uint32_t head_model_part = 12;
constexpr uint32_t first_person_routine = 0x8000A658;
constexpr uint32_t first_person_flags = 0xF6800000;
constexpr uint32_t first_person_rate = 0x800962F8;  // float
constexpr uint32_t pull_in_look_lift = 0x80099EB0;  // float

// Third-person smoothing and pull-in constants (doubles unless noted).
constexpr uint32_t yaw_high = 0x800961C8, yaw_turn_down = 0x800961D0, yaw_low = 0x800961D8, yaw_turn_up = 0x800961E0;
constexpr uint32_t pitch_turn_down = 0x800961E8, pitch_turn_up = 0x800961F0;
constexpr uint32_t yaw_wrap = 0x800961F8, angle_turn = 0x80096200;
constexpr uint32_t look_rise = 0x80096208, pull_in_start = 0x80096210 /* float */, pull_in_limit = 0x80096218;
constexpr uint32_t yaw_sample = 0x80096220, pull_in_rate_low = 0x80096228, pull_in_rate_high = 0x80096230;

// First-person constants.
constexpr uint32_t yaw_scale = 0x80096238, yaw_bound = 0x80096240, pitch_scale = 0x80096248, pitch_bound = 0x80096250;
constexpr uint32_t wall_distance = 0x80096258, eye_lift = 0x8009625C;  // floats

// Yaw-follow constants.
constexpr uint32_t follow_high = 0x800961A0, follow_low = 0x800961B0;         // doubles
constexpr uint32_t follow_limit = 0x800961A8, follow_turn_down = 0x800961AC;  // floats
constexpr uint32_t follow_turn_up = 0x800961B8, follow_wrap = 0x800961BC, follow_turn = 0x800961C0;

// Circling constants.
constexpr uint32_t circling_phase = 0x8009BEB4;                              // halfword
constexpr uint32_t circling_x = 0x80096260, circling_z = 0x80096278;         // floats
constexpr uint32_t circling_base = 0x80096268, circling_scale = 0x80096270;  // doubles
constexpr int32_t circling_radius = 1000;
constexpr uint32_t circling_step = 180;

// Third-person player camera.
constexpr uint32_t third_person_routine = 0x8000A1D8;
constexpr uint32_t third_person_flags = 0xFA800000;
constexpr uint32_t third_person_mode = 1;
constexpr float third_person_pitch_offset = 10.0f;
constexpr uint32_t focus_height = 0x800962E4, focus_height_low = 0x800962E8;  // floats
constexpr uint32_t third_person_distance = 0x800962EC, third_person_fov = 0x800962F0;
constexpr uint32_t third_person_rate = 0x800962F4;
constexpr uint32_t view_word_0a0 = 0x0A0;  // cleared by the player-camera set-up

// Fixed level cameras: view records 1 to 11, each value either a number of the code or a float
// of the game's data.
constexpr uint32_t fixed_camera_fov = 0x8009627C;
constexpr uint32_t fixed_camera_mode = 5;
constexpr uint32_t player_camera_mode = 1;
constexpr uint32_t first_player_view = 3;
struct Value {
    float number = 0.0f;
    uint32_t data = 0;  // address of a float of the game's data, 0 = the number
};
struct FixedCamera {
    uint32_t record, mode;
    Value focus[3], angles[3];
};
constexpr Value data(uint32_t address) {
    return {0.0f, address};
}
// Camera 10's focus takes the focus floats of cameras 8 and 9.
constexpr uint32_t camera_8_focus_y = 0x800962B4;
constexpr uint32_t camera_9_focus_y = 0x800962C0;
constexpr FixedCamera fixed_cameras[] = {
    {1, fixed_camera_mode, {}, {}},
    {2, fixed_camera_mode, {{612.0f}, {106.0f}, data(0x80096280)}, {}},
    {3, player_camera_mode, {}, {}},
    {4, player_camera_mode, {{887.0f}, {228.0f}, data(0x80096284)}, {data(0x80096288), data(0x8009628C), {}}},
    {5, player_camera_mode, {{687.0f}, {20.0f}, data(0x80096290)}, {data(0x80096294), data(0x80096298), {}}},
    {6, player_camera_mode, {{675.0f}, {84.0f}, data(0x8009629C)}, {data(0x800962A0), data(0x800962A4), {}}},
    {7, fixed_camera_mode, {{147.0f}, {28.0f}, data(0x800962A8)}, {data(0x800962AC), data(0x800962B0), {}}},
    {8, fixed_camera_mode, {{731.0f}, data(camera_8_focus_y), data(0x800962B8)}, {{}, data(0x800962BC), {}}},
    {9,
     fixed_camera_mode,
     {{520.0f}, data(camera_9_focus_y), data(0x800962C4)},
     {data(0x800962C8), data(0x800962CC), {}}},
    {10,
     fixed_camera_mode,
     {data(camera_8_focus_y), data(camera_9_focus_y), data(0x800962D0)},
     {data(0x800962D4), data(0x800962D8), {}}},
    {11, fixed_camera_mode, {{806.0f}, {427.0f}, data(0x800962DC)}, {{}, data(0x800962E0), {}}},
};

uint32_t value_bits(uint8_t* rdram, Value v) {
    return v.data != 0 ? load_u32(rdram, v.data) : std::bit_cast<uint32_t>(v.number);
}

// Levels whose player camera follows at the lower focus height.
bool low_focus_level(uint32_t level) {
    return level == 0 || level == 14 || (level >= 17 && level <= 24);
}

// The segment query against the world cells: v0 of the query, the hit point at `hit`.
uint32_t world_hit(StackFrame& frame, uint8_t* rdram, uint32_t from, uint32_t to, uint32_t hit, uint32_t scratch) {
    return segment_hit(frame, {from, to, load_u32(rdram, world_cell_table), first_cell, hit, scratch, scratch});
}

// The pull-in's frame: the segment query's stack arguments, then the look line's start and end,
// the orbit point, the hit point and the query's scratch, 16 bytes for each point.
namespace pull_in_frame {
constexpr uint32_t start = 0x20;
constexpr uint32_t end = start + 16;
constexpr uint32_t orbit = end + 16;
constexpr uint32_t hit = orbit + 16;
constexpr uint32_t scratch = hit + 16;
constexpr uint32_t size = 0x80;  // the game's frame
}  // namespace pull_in_frame

// The first-person eye's frame: the segment query's stack arguments, then the eye's position,
// the point ahead, the hit point and the query's scratch, 16 bytes for each point.
namespace eye_frame {
constexpr uint32_t position = 0x20;
constexpr uint32_t ahead = position + 16;
constexpr uint32_t hit = ahead + 16;
constexpr uint32_t scratch = hit + 16;
constexpr uint32_t size = 0x70;  // the game's frame
}  // namespace eye_frame

// One angle difference of the third-person smoothing: brought into the turn's range, then
// scaled by the rate unless a scene runs.
float smoothed_difference(uint8_t* rdram, float d, uint32_t turn_down, uint32_t turn_up, float rate) {
    if (load_f64(rdram, yaw_high) <= static_cast<double>(d)) {
        d = static_cast<float>(d - load_f64(rdram, turn_down));
    }
    if (static_cast<double>(d) < load_f64(rdram, yaw_low)) {
        d = static_cast<float>(d + load_f64(rdram, turn_up));
    }
    if (load_u32(rdram, scene_active) == 0) {
        d *= rate;
    }
    return d;
}

float angle_at(uint8_t* rdram, uint32_t v, uint32_t k) {
    return load_f32(rdram, v + view::angles + 4 * k);
}

float followed_angle(uint8_t* rdram, uint32_t v, uint32_t k) {
    return load_f32(rdram, load_u32(rdram, v + view::angle_target) + 4 * k) +
           load_f32(rdram, v + view::angle_offset + 4 * k);
}

}  // namespace

// The fixed level cameras in view records 1 to 11, then a third-person camera for each player.
extern "C" void func_8000A9DC(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, call_frame_size(5));  // a view's initialisation takes five stack words
    uint32_t fov = load_u32(rdram, fixed_camera_fov);
    for (const FixedCamera& c : fixed_cameras) {
        auto focus = [&](uint32_t k) {
            return value_bits(rdram, c.focus[k]);
        };
        auto angle = [&](uint32_t k) {
            return value_bits(rdram, c.angles[k]);
        };
        frame.call(func_80009794, player_views + view::size * c.record, c.mode, focus(0), focus(1), focus(2), angle(0),
                   angle(1), angle(2), fov);
    }
    uint32_t players = load_u32(rdram, player_count);
    for (uint32_t i = 0; static_cast<int32_t>(i) < static_cast<int32_t>(players); ++i) {
        frame.call(func_8000AD08, player_views + view::size * (first_player_view + i), i);
    }
}

// a0 = view, a1 = player index: the third-person camera behind the player's unit.
extern "C" void func_8000AD08(uint8_t* rdram, recomp_context* ctx) {
    uint32_t v = argument(rdram, ctx, 0);
    uint32_t player = argument(rdram, ctx, 1);
    uint32_t p = player_object(rdram, player);
    uint32_t unit = load_u32(rdram, p + player::unit);
    bool low = low_focus_level(load_u32(rdram, current_level));
    float height = load_f32(rdram, low ? focus_height_low : focus_height);
    StackFrame frame(rdram, ctx, call_frame_size(1));  // the target setters take one stack word
    frame.call(func_8000987C, v, p + player::target, 0.0f, height, 0.0f);
    frame.call(func_80009894, v, unit + unit_object::angles, third_person_pitch_offset, 0.0f, 0.0f);
    store_f32(rdram, v + view_word_0a0, 0.0f);
    store_f32(rdram, v + view::pull_in, 0.0f);
    store_u32(rdram, v + view::mode, third_person_mode);
    store_u32(rdram, v + view::look_target, p + player::target);
    store_u32(rdram, v + view::distance, load_u32(rdram, third_person_distance));
    store_u32(rdram, v + view::follow_flags, third_person_flags);
    store_u32(rdram, v + view::update_routine, third_person_routine);
    store_u32(rdram, v + view::fov, load_u32(rdram, third_person_fov));
    store_u32(rdram, v + view::angle_rate, load_u32(rdram, third_person_rate));
}

// a0 = view, a1 = player index, a2 = fov (float bits): the first-person camera at the unit's head,
// unless the unit's slot record has bit 0 of byte +0xE8 set.
extern "C" void func_8000AE2C(uint8_t* rdram, recomp_context* ctx) {
    auto [v, player, fov] = read_arguments<uint32_t, uint32_t, float>(rdram, ctx);
    uint32_t p = player_object(rdram, player);
    uint32_t unit = load_u32(rdram, p + player::unit);
    uint32_t slot = anim_record_of(rdram, unit);
    if ((load_u8(rdram, slot + anim_record::flags) & 1) != 0) {
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(1));  // the target setters take one stack word
    frame.call(func_80059B58, p + player::head_point, unit, head_model_part);
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t axis = p + player::head_point + 4 * k;
        store_f32(rdram, axis, load_f32(rdram, axis) + load_f32(rdram, unit + unit_object::position + 4 * k));
    }
    // The first-person offset: three floats of the game's data, the units' attack close-in
    // distance of state 9 and the two after it.
    frame.call(func_8000987C, v, p + player::target, load_u32(rdram, attack_close_in_state_9),
               load_u32(rdram, attack_close_in_state_9 + 4), load_u32(rdram, attack_close_in_state_9 + 8));
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, v + view::angles + 4 * k, load_u32(rdram, unit + unit_object::angles + 4 * k));
    }
    frame.call(func_80009894, v, unit + unit_object::angles, 0u, 0u, 0u);
    store_f32(rdram, v + view::distance, 0.0f);
    store_f32(rdram, v + view::pull_in, 0.0f);
    store_u32(rdram, v + view::mode, view::first_person);
    store_u32(rdram, v + view::follow_flags, first_person_flags);
    store_u32(rdram, v + view::update_routine, first_person_routine);
    store_f32(rdram, v + view::fov, fov);
    store_u32(rdram, v + view::angle_rate, load_u32(rdram, first_person_rate));
}

// a0 = view, a1 = player index: the first-person presets, by field of view.
extern "C" void func_8000B098(uint8_t* rdram, recomp_context* ctx) {
    uint32_t v = argument(rdram, ctx, 0), player = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_8000AE2C, v, player, 45.0f);
}

extern "C" void func_8000B0B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t v = argument(rdram, ctx, 0), player = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_8000AE2C, v, player, 20.0f);
}

extern "C" void func_8000B0D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t v = argument(rdram, ctx, 0), player = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_8000AE2C, v, player, 22.5f);
}

// a0 = view: the third-person update: smooths the angles toward the target's and pulls the
// camera in where scenery blocks the line from the look target to either side of the eye.
extern "C" void func_8000A1D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t v = argument(rdram, ctx, 0);
    float clock_step = load_f32(rdram, elapsed_milliseconds);
    float rate = clock_step == 0.0f ? 0.0f : load_f32(rdram, v + view::angle_rate);
    float dy = smoothed_difference(rdram, followed_angle(rdram, v, 1) - angle_at(rdram, v, 1), yaw_turn_down,
                                   yaw_turn_up, rate);
    float dp = smoothed_difference(rdram, followed_angle(rdram, v, 0) - angle_at(rdram, v, 0), pitch_turn_down,
                                   pitch_turn_up, rate);
    double turn = load_f64(rdram, angle_turn);
    float yaw = angle_at(rdram, v, 1) + dy;
    if (yaw < 0.0f) {
        yaw = static_cast<float>(yaw + load_f64(rdram, yaw_wrap));
    }
    if (static_cast<double>(yaw) > turn) {
        yaw = static_cast<float>(yaw - turn);
    }
    store_f32(rdram, v + view::angles + 4, yaw);
    float pitch = angle_at(rdram, v, 0) + dp;
    if (pitch < 0.0f) {
        pitch = static_cast<float>(pitch + turn);
    }
    if (static_cast<double>(pitch) > turn) {
        pitch = static_cast<float>(pitch - turn);
    }
    store_f32(rdram, v + view::angles, pitch);

    StackFrame frame(rdram, ctx, pull_in_frame::size);
    const uint32_t start = frame.address(pull_in_frame::start), end = frame.address(pull_in_frame::end);
    const uint32_t orbit = frame.address(pull_in_frame::orbit), hit = frame.address(pull_in_frame::hit);
    const uint32_t scratch = frame.address(pull_in_frame::scratch);
    float old = load_f32(rdram, v + view::pull_in);
    Vector3 s = load_vector(rdram, load_u32(rdram, v + view::look_target));
    s.y = static_cast<float>(s.y + load_f64(rdram, look_rise));
    store_vector(rdram, start, s);
    float best = load_f32(rdram, pull_in_start);
    bool found = false;
    float distance = load_f32(rdram, v + view::distance);
    for (double side : {-1.0, 1.0}) {
        float kept = angle_at(rdram, v, 1);
        store_f32(rdram, v + view::angles + 4, static_cast<float>(kept + side * load_f64(rdram, yaw_sample)));
        frame.call(func_80009988, orbit, v + view::focus, v + view::angles, distance);
        store_f32(rdram, v + view::angles + 4, kept);
        Vector3 o = load_vector(rdram, orbit);
        Vector3 offset = load_vector(rdram, v + view::position_offset);
        store_vector(rdram, end,
                     {o.x + offset.x, o.y + (offset.y - load_f32(rdram, pull_in_look_lift)), o.z + offset.z});
        if (world_hit(frame, rdram, start, end, hit, scratch) == 0) {
            continue;
        }
        Vector3 h = load_vector(rdram, hit);
        float dx = s.x - h.x, dyh = s.y - h.y, dz = s.z - h.z;
        frame.call(func_80084640, dx * dx + dyh * dyh + dz * dz);
        float c = -result_f32(ctx) - distance;
        double limit = load_f64(rdram, pull_in_limit);
        if (limit < static_cast<double>(distance + c)) {
            c = static_cast<float>(limit - distance);
        }
        if (c > best) {
            best = c;
            found = true;
        }
    }
    float pull_in = found ? best : 0.0f;
    double low = clock_step * load_f64(rdram, pull_in_rate_low);
    if (low > static_cast<double>(pull_in - old)) {
        pull_in = static_cast<float>(old + low);
    }
    double high = clock_step * load_f64(rdram, pull_in_rate_high);
    if (static_cast<double>(pull_in - old) > high) {
        pull_in = static_cast<float>(old + high);
    }
    store_f32(rdram, v + view::pull_in, pull_in);
}

// a0 = view: the first-person update: the eye at the owning player's position, backed off
// when a wall stands just ahead and raised above what lies under the look line. The game's
// search for the owning player has no bound and reads on past the four players' objects; here
// it stops after the four (nothing changes then).
extern "C" void func_8000A658(uint8_t* rdram, recomp_context* ctx) {
    uint32_t v = argument(rdram, ctx, 0);
    uint32_t yaw = angle_from_product(angle_at(rdram, v, 1) * load_f64(rdram, yaw_scale), load_f64(rdram, yaw_bound));
    uint32_t pitch =
        angle_from_product(-angle_at(rdram, v, 0) * load_f64(rdram, pitch_scale), load_f64(rdram, pitch_bound));
    uint32_t owner = 0;
    for (uint32_t i = 0; i < player_count_bound && owner == 0; ++i) {
        uint32_t p = player_object(rdram, i);
        if (load_u32(rdram, p + player::camera) == v) {
            owner = p;
        }
    }
    if (owner == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, eye_frame::size);
    const uint32_t position = frame.address(eye_frame::position), ahead = frame.address(eye_frame::ahead);
    const uint32_t hit = frame.address(eye_frame::hit), scratch = frame.address(eye_frame::scratch);
    Vector3 p = load_vector(rdram, owner + player::target);
    store_vector(rdram, position, p);
    store_vector(rdram, ahead, p);
    frame.call(func_80040668, ahead, 10.0f, (yaw << 16) | pitch);
    float d = world_hit(frame, rdram, ahead, position, hit, scratch) != 0 ? load_f32(rdram, wall_distance) : 0.0f;
    frame.call(func_80009988, v + view::eye, position, v + view::angles, d);
    float lift = load_f32(rdram, eye_lift);
    store_f32(rdram, ahead + 4, load_f32(rdram, ahead + 4) - lift);
    if (world_hit(frame, rdram, ahead, v + view::eye, hit, scratch) != 0) {
        store_f32(rdram, position + 4, load_f32(rdram, hit + 4) + lift);
        frame.call(func_80009988, v + view::eye, position, v + view::angles, d);
    }
}

// a0 = view: turns the yaw toward the target's by at most the game's step per frame.
extern "C" void func_8000A0F4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t v = argument(rdram, ctx, 0);
    float d = followed_angle(rdram, v, 1) - angle_at(rdram, v, 1);
    if (load_f64(rdram, follow_high) <= static_cast<double>(d)) {
        d -= load_f32(rdram, follow_turn_down);
    }
    if (static_cast<double>(d) < load_f64(rdram, follow_low)) {
        d += load_f32(rdram, follow_turn_up);
    }
    float limit = load_f32(rdram, follow_limit);
    if (d < -limit) {
        d = -limit;
    }
    if (d > limit) {
        d = limit;
    }
    float yaw = angle_at(rdram, v, 1) + d;
    if (yaw < 0.0f) {
        yaw += load_f32(rdram, follow_wrap);
    }
    if (yaw > load_f32(rdram, follow_turn)) {
        yaw -= load_f32(rdram, follow_turn);
    }
    store_f32(rdram, v + view::angles + 4, yaw);
}

// a0 = view: circles the focus around a fixed point, a step of the phase each frame.
extern "C" void func_8000A8DC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t v = argument(rdram, ctx, 0);
    uint32_t phase = load_u16(rdram, circling_phase);
    int32_t sine = static_cast<int32_t>(call_routine(rdram, ctx, func_80086FF0, phase));
    int32_t cosine = static_cast<int32_t>(call_routine(rdram, ctx, func_800847A0, phase));
    int32_t a = static_cast<int32_t>(static_cast<uint32_t>(sine) * circling_radius) / 65536;
    int32_t b = static_cast<int32_t>(static_cast<uint32_t>(cosine) * circling_radius) / 65536;
    store_f32(rdram, v + view::focus, static_cast<float>(a) + load_f32(rdram, circling_x));
    store_f32(rdram, v + view::focus + 8, static_cast<float>(b) - load_f32(rdram, circling_z));
    double base = load_f64(rdram, circling_base);
    store_f32(rdram, v + view::angles + 4,
              static_cast<float>(base - static_cast<double>(phase) * base * load_f64(rdram, circling_scale)));
    store_u16(rdram, circling_phase, static_cast<uint16_t>(phase + circling_step));
}

// a0 = view: an update routine that does nothing.
extern "C" void func_8000A8D4(uint8_t*, recomp_context*) {}

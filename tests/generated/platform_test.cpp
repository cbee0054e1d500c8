// The kind-14 weapons platform over the game's own services (matrices, directions, the ground
// query, effect objects in the pool, the sound layer's delayed stops, the fire gate) on a synthetic 33-part
// template: the pose reset, the update's removal and gate, the damage sequence with its
// thresholds, flying and landed parts, fire requests, spin decay and the shield; the draw; and
// the state, hit and death routines with their thresholds, turns and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "display_list_fixture.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/overlays.h"
#include "unit_builders.h"

namespace platform_test {

namespace {

using namespace recomp;
namespace units = generated_test::units;

// Words of the game the platform reads or writes.
constexpr uint32_t level_clock = 0x80141CAC;
// The fixture plants 2, which leaves the view gate open. A value of 1 lets the frustum words below
// decide, and hide_from_the_view uses that to shut it.
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t frustum_flag = 0x80141CB8;
constexpr uint32_t frustum_plane_0 = 0x80141DAC;
constexpr uint32_t box_half_factor = 0x8009614C;
constexpr uint32_t kind_14_data_word = 0x800AFCCC;
// Indexed by the weapon type held at weapon + 0x38, four bytes an entry, so type 20 reads the word
// at +80.
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
// Indexed by the fire type at descriptor + 0x08. The fixture's fire type 1 therefore picks the
// word at +4.
constexpr uint32_t weapon_fire_routines = 0x800B0C38;
constexpr uint32_t group_object_list = 0x8016A100;
constexpr uint32_t group_object_count = 0x8016A1B4;
// Indexed by object type. A hit that takes the platform to zero reaches its death routine through
// entry 9.
constexpr uint32_t type_death_routines = 0x800AF970;
constexpr uint32_t projectile_classes = 0x800AA994;
constexpr uint32_t world_cell_table = 0x8010149C;
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t delayed_stops = 0x80142160;  // the sound layer's 8 slots of 16 bytes, the handle first
constexpr uint32_t display_list_head = 0x801013E8;

// Cartridge constants, planted with values of the test's own.
constexpr uint32_t angle_factor = 0x8009AA00;
constexpr uint32_t muzzle_distance = 0x8009A9FC;
constexpr float muzzle_length = 2.0f;
// Addresses and planted values for one part's flight. `sink` is the address of a double, the
// height lost per clock unit; `landing` is the address of three consecutive floats: the landing
// height above the ground, the value handed to the landing effect's hold, and the amount the
// landed part is raised above that effect.
struct FlightConstants {
    uint32_t sink;
    double sink_value;
    uint32_t landing;  // offset, effect float, lift
    float offset, effect_float, lift;
};
// The three parts get different values throughout, so a routine that read another part's constants
// would miss the expected numbers.
constexpr FlightConstants part_6_flight{0x8009AA28, 0.5, 0x8009AA48, 1.0f, 7.5f, 0.5f};
constexpr FlightConstants part_8_flight{0x8009AA78, 0.25, 0x8009AA98, 1.5f, 8.5f, 0.25f};
constexpr FlightConstants part_2_flight{0x8009AAC8, 0.75, 0x8009AAF8, 2.0f, 9.5f, 0.125f};
constexpr uint32_t part_2_spin_x = 0x8009AAD8, part_2_spin_yz = 0x8009AAE8;
constexpr uint32_t part_2_blow_off_lift = 0x8009AAA4;
constexpr float part_2_blow_off_lift_value = 3.0f;
constexpr uint32_t eye_offset = 0x8009A984;
constexpr uint32_t foot_drop = 0x8009A990, aim_lift = 0x8009A994;
constexpr uint32_t main_fire_range = 0x8009A998;
constexpr uint32_t band_near = 0x8009A99C, band_far = 0x8009A9A0;
constexpr uint32_t sweep_amplitude = 0x8009A9A4, sweep_offset = 0x8009A9A8;
// One double for each of the four drive routines, in the order the ground test calls them.
constexpr uint32_t drive_factors[] = {0x8009A9B0, 0x8009A9B8, 0x8009A9C0, 0x8009A9C8};

// Test data.
constexpr uint32_t pool = 0x80500000;
// The pool below this address is scanned as 500 records of 148 bytes, 74000 bytes in all, so it
// ends at 0x80512110 and does not reach the object.
constexpr uint32_t object = 0x80520000;
// 33 poses of 32 bytes take 0x420 bytes, well short of the model record at the next 0x1000
// boundary.
constexpr uint32_t poses = 0x80521000;
constexpr uint32_t model = 0x80522000;  // the kind's model record, also the drawn mesh
constexpr uint32_t templ = 0x80522100;  // its 33-part template
constexpr uint32_t state = 0x80523000;
// This array, weapon_fields and handles run in parallel: index 0 is weapon 1, index 1 weapon 2 and
// index 2 weapon 3.
constexpr uint32_t weapons[3] = {0x80524000, 0x80524100, 0x80524200};  // weapons 1, 2, 3
// The state block does not hold the weapon pointers in weapon order: weapon 1 sits at +0x0C, after
// weapons 2 and 3 at +0x04 and +0x08.
constexpr uint32_t weapon_fields[3] = {0x0C, 0x04, 0x08};
// The handles must be distinct and nonzero, because stopped_handles takes a zero word for an empty
// slot and the tests compare the order of the stops.
constexpr uint32_t handles[3] = {0x11, 0x22, 0x33};
constexpr uint32_t weapon_descriptor = 0x80525000;
constexpr uint32_t type_descriptor = 0x80525100;
constexpr uint32_t target = 0x80526000;
constexpr uint32_t result_word = 0x80527000;
constexpr uint32_t projectile = 0x80527100;
// The hit test fills 13 records, 0x340 bytes, which end at 0x80527540 below the view.
constexpr uint32_t class_records = 0x80527200;  // 0x40 bytes per class
constexpr uint32_t view = 0x80527800;

constexpr uint32_t platform_type = 9;
constexpr uint32_t part_count = 33;
constexpr float object_x = 10.0f, object_y = 20.0f, object_z = 30.0f;

// Routines of the test, reached through the function lookup.
constexpr uint32_t fire_routine = generated_test::test_routine_base;
constexpr uint32_t state_routine = generated_test::test_routine_base + 0x10;

// State block fields.
namespace ps {
// Flags is a word, the angles and rates are halfwords, and part_6, part_8 and part_2 are condition
// bytes: 0 attached, 1 flying, 2 landed. In flags, bit 0 is the shield, 2 and 4 are the creation
// bits, and 0x20, 0x10 and 0x08 are the fire requests of weapons 1, 2 and 3.
constexpr uint32_t flags = 0x00, turret = 0x10, main_elevation = 0x24, spin_1 = 0x26, rate_1 = 0x28,
                   part_7_elevation = 0x38, spin_2 = 0x3A, rate_2 = 0x3C, part_9_elevation = 0x4C, locked = 0x4E,
                   held = 0x50, part_6 = 0x52, part_8 = 0x53, part_2 = 0x54;
}
// KindObject fields.
namespace ko {
// Heading and bearing are 16-bit angles, while yaw is a float in which 1.0 is a quarter turn and
// the sign is opposite to the heading's. Hit points are a signed halfword, so values below zero
// are possible.
constexpr uint32_t position = 0x0C, yaw = 0x1C, heading = 0x24, previous_clock = 0x28, clock = 0x2C, speed = 0x30,
                   state_routine = 0x3C, state_time = 0x40, link = 0x44, distance = 0x4C, bearing = 0x50, target = 0x58,
                   side = 0x64, hit_points = 0x6A, status = 0x6C;
}
// Effect objects (kind 5) in the pool.
namespace effect {
// The serial gives the order of spawning, which the record's place in the pool need not follow.
constexpr uint32_t serial = 0x04, kind = 0x08, position = 0x24, param_a = 0x4C, param_b = 0x50, hold = 0x54,
                   variant = 0x65;
}

// The template: part i (1..32) sits at (i / 4, 1, 0) from its parent; parts 1..10 form the
// platform's joints (7 on 6, 6 on 5, 8 on 5, 9 on 8, 10 on 5), the rest hang on part 0.
int16_t template_parent(uint32_t part) {
    // Parts 1 to 6 form one chain, so everything up to part 10 hangs below part 2. Part 9, for
    // example, goes 9, 8, 5, 4, 3, 2, 1, 0.
    switch (part) {
        case 0:
            return -1;
        case 7:
            return 6;
        case 8:
            return 5;
        case 9:
            return 8;
        case 10:
            return 5;
        default:
            return part <= 6 ? static_cast<int16_t>(part - 1) : 0;
    }
}

struct Vec {
    float x, y, z;
};

// The world position of a part posed from the template at the object with no angle: the
// object's position plus the offsets along its parent chain.
Vec chain_position(uint32_t part) {
    // Part 7 walks 7, 6, 5, 4, 3, 2, 1: the indices add up to 28, so x is 10 + 7 = 17, and seven
    // steps raise y from 20 to 27. Part 9 gives (18, 27, 30) and part 10 gives (16.25, 26, 30).
    Vec at{object_x, object_y, object_z};
    // The walk ends at part 0 without adding anything for it, since the template puts part 0 at
    // the origin.
    for (int32_t p = static_cast<int32_t>(part); p > 0; p = template_parent(static_cast<uint32_t>(p))) {
        at.x += 0.25f * static_cast<float>(p);
        at.y += 1.0f;
    }
    return at;
}

// What the test's fire routine saw.
struct Shot {
    // The weapon's address in console memory, which the tests compare with the entries of
    // `weapons`.
    uint32_t weapon;
    Vec position;
    uint16_t yaw, pitch;
    uint32_t trigger;
};
// log_shot is a plain function reached by a console address and cannot hold a fixture pointer, so
// it writes through this global. SetUp must aim it at the current fixture's vector before a weapon
// can fire.
std::vector<Shot>* shots = nullptr;

void log_shot(uint8_t* rdram, recomp_context* ctx) {
    // r4 carries the first argument of a MIPS call, here the weapon. Its fields are copied at the
    // moment of the shot, so later changes to the weapon do not alter the record.
    uint32_t weapon = static_cast<uint32_t>(ctx->r4);
    shots->push_back({weapon,
                      {load_f32(rdram, weapon + 0x0C), load_f32(rdram, weapon + 0x10), load_f32(rdram, weapon + 0x14)},
                      load_u16(rdram, weapon + 0x2C),
                      load_u16(rdram, weapon + 0x2E),
                      (load_u32(rdram, weapon + 0x50) >> 22) & 3});
}

// The stub answers with this value and counts its calls. Both globals outlive a single test, so
// SetUp sets them back to zero.
uint32_t state_routine_result = 0;
uint32_t state_routine_calls = 0;

void test_state_routine(uint8_t*, recomp_context* ctx) {
    ++state_routine_calls;
    // r2 is the MIPS return register. A nonzero answer makes the update remove the object.
    ctx->r2 = state_routine_result;
}

struct Effect {
    uint32_t variant;
    Vec position;
    float param_a, param_b, hold;
};

void store_vec(uint8_t* rdram, uint32_t at, Vec v) {
    store_f32(rdram, at, v.x);
    store_f32(rdram, at + 4, v.y);
    store_f32(rdram, at + 8, v.z);
}

// Writes one 32-byte pose: position at +0x00, rotation at +0x0C, a 1.0 at +0x18 and the parent
// halfword at +0x1C. A parent of -1 is stored as 0xFFFF and marks a part with no parent; the last
// halfword is left untouched.
void put_pose(uint8_t* rdram, uint32_t array, uint32_t part, Vec position, int16_t parent) {
    uint32_t at = array + 32 * part;
    store_vec(rdram, at, position);
    store_vec(rdram, at + 0x0C, {0, 0, 0});
    store_f32(rdram, at + 0x18, 1.0f);
    store_u16(rdram, at + 0x1C, static_cast<uint16_t>(parent));
}

// With one player, a view that sees nothing: every box lies outside plane 0.
void hide_from_the_view(uint8_t* rdram) {
    // This overwrites the 2 that plant_platform stored, so a test that wants the gate open again
    // has to put 2 back itself.
    store_u32(rdram, player_count, 1);
    store_u32(rdram, frustum_flag, 1);
    store_f32(rdram, frustum_plane_0 + 12, -1.0e6f);
}

// The cartridge constants, the kind's model record with its template, the platform's type and
// the platform itself with its pose array, in the group object list.
void plant_platform(uint8_t* rdram) {
    // This runs before the stores below, so the values planted there are the ones that stand
    // wherever the two touch the same word.
    math_data::plant(rdram);
    for (uint32_t pair = 0; pair < math_data::weight_pairs; ++pair) {
        store_f32(rdram, math_data::weight_pair_address(pair), 0.5f);
        store_f32(rdram, math_data::weight_pair_address(pair) + 4, 0.5f);
    }
    // The matrix builder's conversions: a rotation of 1.0 is a quarter turn, so K = 1/16384
    // turns 16-bit angles into it exactly.
    for (uint32_t lookup = 0; lookup < 6; ++lookup) {
        // Each lookup has two doubles, 16 bytes apart from the next pair: the scale, then the
        // two_to_the_31 constant.
        store_f64(rdram, 0x800990E8 + 16 * lookup, 16384.0);
        store_f64(rdram, 0x800990E8 + 16 * lookup + 8, math_data::two_to_the_31);
    }
    store_f32(rdram, 0x80099148, 1.0f);
    // Converts a 16-bit angle to a pose rotation: 0x1000 / 16384 is 0.25, a quarter of a quarter
    // turn.
    store_f64(rdram, angle_factor, 1.0 / 16384.0);
    store_f32(rdram, muzzle_distance, muzzle_length);
    for (const FlightConstants& f : {part_6_flight, part_8_flight, part_2_flight}) {
        store_f64(rdram, f.sink, f.sink_value);
        store_f32(rdram, f.landing, f.offset);
        store_f32(rdram, f.landing + 4, f.effect_float);
        store_f32(rdram, f.landing + 8, f.lift);
    }
    // Part 2 has its own tumble, 3 per clock unit about x and 4 about y and z, which the flight
    // test expects as {3, 4, 4}.
    store_f64(rdram, part_2_spin_x, 3.0);
    store_f64(rdram, part_2_spin_yz, 4.0);
    store_f32(rdram, part_2_blow_off_lift, part_2_blow_off_lift_value);
    store_f32(rdram, eye_offset + 4, 9.0f);
    store_f32(rdram, foot_drop, 1.0f);
    store_f32(rdram, aim_lift, 1.0f);
    // Lies between the aim test's two distances, so a target at 300 gets main fire and one at 600
    // secondary fire.
    store_f32(rdram, main_fire_range, 500.0f);
    // The traverse test treats this band as open at both ends: 150 is inside, while exactly 100
    // and exactly 200 are outside.
    store_f32(rdram, band_near, 100.0f);
    store_f32(rdram, band_far, 200.0f);
    // With the offset of 16 below, the sweep at its peak puts the turret 256 - 16 = 240 units past
    // the locked yaw.
    store_f32(rdram, sweep_amplitude, 256.0f);
    store_f32(rdram, sweep_offset, 16.0f);
    for (uint32_t k = 0; k < 4; ++k) {
        // The four factors are multiples of one base, so the resulting yaw tells which constant a
        // drive routine read: heading 0x2000 gives 0.5, 1.0, 1.5 and 2.0 before the sign is
        // turned.
        store_f64(rdram, drive_factors[k], (k + 1) / 16384.0);
    }
    store_f32(rdram, box_half_factor, 0.5f);
    store_u32(rdram, player_count, 2);
    // Ground at height 0 makes a landing height equal to the planted offset alone.
    units::set_default_ground(rdram, 0.0f);
    store_u32(rdram, world_cell_table, 0);

    // The kind's model record with its template, the type and the weapons.
    store_u16(rdram, model + 0x0C, part_count);
    // The model record carries its part count as a halfword at +0x0C and the template's address at
    // +0x10.
    store_u32(rdram, model + 0x10, templ);
    store_u32(rdram, kind_14_data_word, model);
    for (uint32_t part = 0; part < part_count; ++part) {
        put_pose(rdram, templ, part, part == 0 ? Vec{0, 0, 0} : Vec{0.25f * static_cast<float>(part), 1.0f, 0.0f},
                 template_parent(part));
    }
    // The pose reset leaves the parent halfword alone, so the platform's array must get its
    // parents here. Without this copy the joints would have no valid chain to be posed along.
    recomp::copy_within_console(rdram, poses, templ, 32 * part_count);
    // The turn step of 0x100 is the amount by which turret, heading and weapon elevations move per
    // call in the state tests. The far distance is large enough for the draw to find a mesh at the
    // test's positions.
    units::write_object_type(rdram, platform_type, type_descriptor,
                             {.kind = 14,
                              .near_mesh = model,
                              .near_distance = -1.0f,
                              .far_distance = 1.0e9f,
                              .turn_step = 0x100,
                              .max_hit_points = 0x1000});
    units::write_kind_object(rdram, {.address = object,
                                     .kind = 14,
                                     .type = platform_type,
                                     .position = {object_x, object_y, object_z},
                                     .hit_points = 0x1000,
                                     .link = units::link_record(3)});
    // A recognisable nonzero word in the link record; removing the platform must clear it to 0.
    store_u32(rdram, units::link_record(3) + 0x9C, 0x400);
    store_u32(rdram, object + 0x70, poses);
    store_u32(rdram, object + 0x74, state);
    // place_target writes 9 for its unit, a different side, which is what lets the searches accept
    // it.
    store_u32(rdram, object + ko::side, 5);
    store_u8(rdram, object + 0x26, 6);
    // The platform is the sole entry of the group list, so its removal shows as the count falling
    // to 0.
    store_u32(rdram, group_object_list, object);
    store_u32(rdram, group_object_count, 1);
    store_u32(rdram, level_clock, 1000);
    // Equal to the level clock, so a first update at 1000 + n sees n elapsed clock units.
    store_u32(rdram, object + ko::previous_clock, 1000);
}

// Fixture for tests that go through the update. It plants the platform, routes weapon fire and the
// state routine to the stubs above, and reads results back from console memory: poses, flags,
// effects in the pool and queued sound stops. Elapsed time comes from the difference between
// successive update() clocks, so a test steers time through its arguments.
class Platform : public test_support::ConsoleTest {
protected:
    // Many tests call this again for each table case to get a fresh platform. Whatever a case may
    // change has to be set here or by what this calls, or it would leak into the next case.
    void SetUp() override {
        ConsoleTest::SetUp();
        plant_platform(rdram);
        // The pool for effect objects, the sound layer watched, the test's routines.
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);
        store_f32(rdram, 0x800977C0, 1.0f);
        shots_seen.clear();
        // Set again on each SetUp, because every test has its own fixture object and the pointer
        // from the previous one would dangle.
        shots = &shots_seen;
        state_routine_result = 0;
        state_routine_calls = 0;
        // Generated code reaches routines by console address, so the two stub addresses must
        // resolve to host functions before an update can fire a weapon or run the stub state.
        generated_test::install_function_map({{fire_routine, log_shot}, {state_routine, test_state_routine}});

        // The death routine for type 9. The hit tests rely on this entry to move the platform to
        // its wreck state at zero hit points.
        store_u32(rdram, type_death_routines + 4 * platform_type, 0x80066A8C);
        store_u32(rdram, weapon_descriptor + 0x08, 1);  // fire type 1, no interval
        store_u32(rdram, weapon_fire_routines + 4, fire_routine);
        for (uint32_t type : {16u, 20u}) {
            store_u32(rdram, weapon_descriptors + 4 * type, weapon_descriptor);
        }
        for (uint32_t w = 0; w < 3; ++w) {
            // Weapon 1 has type 20 and the two others type 16; both types were given the same
            // descriptor just above, so all three end in log_shot.
            store_u32(rdram, weapons[w] + 0x38, w == 0 ? 20 : 16);
            store_u32(rdram, weapons[w] + 0x4C, handles[w]);
            store_u32(rdram, state + weapon_fields[w], weapons[w]);
        }
        // Both creation bits set keeps the shield from being armed by an update, so tests that
        // compare flags see 6 plus their own bits.
        store_u32(rdram, state + ps::flags, 6);
    }

    void put_pose(uint32_t array, uint32_t part, Vec position, int16_t parent) {
        // The member hides the free function of the same name, so the qualified name is needed; an
        // unqualified call would find only this member and not compile with five arguments.
        platform_test::put_pose(rdram, array, part, position, parent);
    }
    void store_vec(uint32_t at, Vec v) {
        platform_test::store_vec(rdram, at, v);
    }
    Vec vec(uint32_t at) const {
        return {load_f32(rdram, at), load_f32(rdram, at + 4), load_f32(rdram, at + 8)};
    }
    Vec part_position(uint32_t part) const {
        return vec(poses + 32 * part);
    }
    Vec part_rotation(uint32_t part) const {
        return vec(poses + 32 * part + 0x0C);
    }
    int16_t parent(uint32_t part) const {
        // The signed load turns the stored 0xFFFF into -1, the value the tests compare with for a
        // part that has come loose.
        return load_s16(rdram, poses + 32 * part + 0x1C);
    }

    // A target unit of another side at `at`.
    void place_target(Vec at) {
        // The unit must also be put on the active list, as the last line does; writing its record
        // alone would not offer it to the search.
        units::write_unit(rdram, {.address = target, .slot = 1, .position = {at.x, at.y, at.z}, .flags = 0x10000000});
        store_u32(rdram, target + 0x78, 9);
        store_u8(rdram, target + 0x8C, 0xFF);
        units::list_active_units(rdram, {target});
    }
    void no_targets() {
        units::list_active_units(rdram, {});
    }

    // One update at `now`; the result word.
    uint32_t update(uint32_t now) {
        // The clock has to be in place before the call, since the update measures elapsed time
        // from the previous clock in the object and then stores the new one there.
        store_u32(rdram, level_clock, now);
        // The marker is neither 0 nor 2, so an update that failed to write its result would not
        // pass for one that kept or removed the object.
        store_u32(rdram, result_word, 0x5151);
        call(func_80066E7C, {object, result_word});
        return load_u32(rdram, result_word);
    }
    uint8_t condition(uint32_t field) const {
        return load_u8(rdram, state + field);
    }
    uint32_t flags() const {
        return load_u32(rdram, state + ps::flags);
    }

    // Collects the live effects in the order they were spawned: it scans the whole pool, keeps
    // records of kind 5 and sorts them by serial. Callers can therefore index the result by spawn
    // order.
    std::vector<Effect> effects() const {
        std::vector<std::pair<uint32_t, Effect>> found;
        for (uint32_t i = 0; i < 500; ++i) {
            uint32_t o = pool + 148 * i;
            if (load_u32(rdram, o + effect::kind) != 5) {
                continue;
            }
            found.push_back(
                {load_u32(rdram, o + effect::serial),
                 {load_u8(rdram, o + effect::variant), vec(o + effect::position), load_f32(rdram, o + effect::param_a),
                  load_f32(rdram, o + effect::param_b), load_f32(rdram, o + effect::hold)}});
        }
        // Compares the serial alone; the default ordering of the pair would also need an ordering
        // for Effect, which has none.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return a.first < b.first;
        });
        std::vector<Effect> out;
        for (const auto& [serial, e] : found) {
            out.push_back(e);
        }
        return out;
    }
    std::vector<uint32_t> effect_variants() const {
        std::vector<uint32_t> out;
        for (const Effect& e : effects()) {
            out.push_back(e.variant);
        }
        return out;
    }
    // The handles whose loops were stopped, in order: the sound layer queues each in the first
    // free slot of its delayed stops.
    std::vector<uint32_t> stopped_handles() const {
        std::vector<uint32_t> out;
        for (uint32_t slot = 0; slot < 8; ++slot) {
            // A zero handle marks a free slot and is skipped. The platform has three weapons, so
            // one round of stops fits in the eight slots.
            if (uint32_t handle = load_u32(rdram, delayed_stops + 16 * slot); handle != 0) {
                out.push_back(handle);
            }
        }
        return out;
    }
    void forget_stops() {
        // Clears all 128 bytes, so that a later stopped_handles call reports just the stops queued
        // after this point.
        recomp::fill_console(rdram, delayed_stops, 0, 16 * 8);
    }

    std::vector<Shot> shots_seen;
};

// A tolerance of 0 asks for exact equality, which the tests use where a part must not have moved
// at all.
void expect_near(Vec actual, Vec expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// 16-bit angle to radians.
double radians(double angle) {
    // 65536 units make a full turn, so 0x4000 comes out as pi / 2.
    return angle * 2.0 * std::numbers::pi / 65536.0;
}

// The vector of `length` along (heading, pitch).
Vec along(double heading, double pitch, double length) {
    // Heading 0 points along -z and 0x4000 along +x; a positive pitch points up. along(0, 500, 5)
    // is about (0, 0.24, -4.99), since 500 units are roughly 2.7 degrees.
    return {static_cast<float>(length * std::cos(radians(pitch)) * std::sin(radians(heading))),
            static_cast<float>(length * std::sin(radians(pitch))),
            static_cast<float>(-length * std::cos(radians(pitch)) * std::cos(radians(heading)))};
}

// --- the pose reset -------------------------------------------------------------------------

TEST_F(Platform, PoseResetCopiesTheTemplateExceptIntoBlownOffPartsButAlwaysIntoPartZero) {
    struct Case {
        const char* name;
        uint32_t count;
        std::vector<uint32_t> free_parts;  // parent -1 in the destination
        std::vector<uint32_t> reset;       // parts that take the template
    };
    // The destination has five parts and no case copies more than four, so a copy that ran too far
    // would show in the last part. In the final case 0x10002 keeps only its low half, 2.
    const Case cases[] = {
        {"all attached", 4, {}, {0, 1, 2, 3}},
        {"a blown-off part keeps its pose", 4, {2}, {0, 1, 3}},
        {"part 0 has no parent and is still reset", 3, {0}, {0, 1, 2}},
        {"count 0 copies nothing", 0, {}, {}},
        {"only the low 16 bits of the count", 0x10002, {}, {0, 1}},
    };
    constexpr uint32_t destination = 0x80528000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t part = 0; part < 5; ++part) {
            // Every float written here differs from the template's, and parent 7 does too for the
            // parts concerned, so copied and untouched words can be told apart.
            put_pose(destination, part, {-1.0f, -2.0f, -3.0f}, 7);
            store_f32(rdram, destination + 32 * part + 0x0C, -4.0f);
            store_f32(rdram, destination + 32 * part + 0x18, 9.0f);
        }
        for (uint32_t part : c.free_parts) {
            // This must follow the fill, which would otherwise put parent 7 back and leave the
            // part attached.
            store_u16(rdram, destination + 32 * part + 0x1C, 0xFFFF);
        }
        call(func_80066D14, {destination, templ, c.count});
        for (uint32_t part = 0; part < 5; ++part) {
            SCOPED_TRACE(part);
            bool reset = std::find(c.reset.begin(), c.reset.end(), part) != c.reset.end();
            // Words 0 to 6 are the seven floats of a pose. Word 7 holds the parent and is checked
            // apart, because the reset must not copy it.
            for (uint32_t word = 0; word < 7; ++word) {
                // For a part left alone the expected words follow the fill: -1, -2, -3, then -4,
                // two zeros and 9. Comparing bit patterns makes the check exact.
                uint32_t expected = reset ? load_u32(rdram, templ + 32 * part + 4 * word)
                                          : (word < 3    ? std::bit_cast<uint32_t>(-1.0f - static_cast<float>(word))
                                             : word == 3 ? std::bit_cast<uint32_t>(-4.0f)
                                             : word == 6 ? std::bit_cast<uint32_t>(9.0f)
                                                         : 0u);
                EXPECT_EQ(load_u32(rdram, destination + 32 * part + 4 * word), expected) << "word " << word;
            }
            bool free = std::find(c.free_parts.begin(), c.free_parts.end(), part) != c.free_parts.end();
            EXPECT_EQ(load_s16(rdram, destination + 32 * part + 0x1C), free ? -1 : 7) << "the parent is not copied";
        }
    }
}

// --- the update: removal, state routine, gate -------------------------------------------------

TEST_F(Platform, AnObjectWithoutItsRecordsOrWhoseStateRoutineAsksIsRemoved) {
    struct Case {
        const char* name;
        uint32_t poses_word, state_word;
        uint32_t routine_result;
        uint32_t result;
        uint32_t routine_calls;
    };
    // The two missing-record cases also expect no call of the state routine, so the check for the
    // records has to come before it.
    const Case cases[] = {
        {"no pose array", 0, state, 0, 2, 0},
        {"no state block", poses, 0, 0, 2, 0},
        {"the state routine answers nonzero", poses, state, 1, 2, 1},
        {"the state routine answers 0", poses, state, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u32(rdram, object + 0x70, c.poses_word);
        store_u32(rdram, object + 0x74, c.state_word);
        store_u32(rdram, object + ko::state_routine, state_routine);
        state_routine_result = c.routine_result;
        // A nonzero heading makes posing visible: 0x1234 becomes a yaw of about -0.28, whereas an
        // update that stops early leaves the planted 0.
        store_u16(rdram, object + ko::heading, 0x1234);
        EXPECT_EQ(update(1040), c.result);
        EXPECT_EQ(state_routine_calls, c.routine_calls);
        bool removed = c.result == 2;
        EXPECT_EQ(load_u32(rdram, group_object_count), removed ? 0u : 1u);
        EXPECT_EQ(load_u32(rdram, units::link_record(3) + 0x9C), removed ? 0u : 0x400u) << "the link record";
        // On removal the update ends before it stores the clock, so the old value of 1000 remains.
        EXPECT_EQ(load_u32(rdram, object + ko::previous_clock), removed ? 1000u : 1040u);
        // The posing ran only for the object kept: the yaw follows the heading.
        EXPECT_EQ(load_f32(rdram, object + ko::yaw) != 0.0f, !removed);
    }
}

// Two updates, the gate shut for 500 clock units and then open for 10. It shows that the shut
// update still runs the clock forward while leaving pose, spin, flight and requests as they were.
TEST_F(Platform, WhileTheGateIsShutNothingIsPosedMovedFiredOrDecayedAndThenOnlyThatUpdatesTimeCounts) {
    // Part 6 flies high above the ground, weapon 1's request waits, both assemblies spin.
    store_u16(rdram, poses + 32 * 6 + 0x1C, 0xFFFF);
    // The parent of 0xFFFF stored just before keeps the pose reset from overwriting this position
    // with the template's.
    store_vec(poses + 32 * 6, {0, 100, 0});
    store_u8(rdram, state + ps::part_6, 1);
    store_u32(rdram, state + ps::flags, 6 | 0x20);
    store_u16(rdram, state + ps::rate_1, 0x800);
    store_u16(rdram, state + ps::spin_1, 0x100);
    store_u16(rdram, object + ko::heading, 0x1000);
    hide_from_the_view(rdram);
    EXPECT_EQ(update(1500), 0u);
    expect_near(part_position(6), {0, 100, 0}, 0);
    EXPECT_EQ(load_u16(rdram, state + ps::rate_1), 0x800u);
    EXPECT_EQ(load_u16(rdram, state + ps::spin_1), 0x100u);
    EXPECT_EQ(flags(), 6u | 0x20u) << "the request waits";
    EXPECT_TRUE(shots_seen.empty());
    EXPECT_EQ(load_f32(rdram, object + ko::yaw), 0.0f) << "not posed";
    // Storing the clock even behind a shut gate is what keeps the lost 500 units from being made
    // up later. Otherwise the part would drop by 255 instead of 5 in the next update.
    EXPECT_EQ(load_u32(rdram, object + ko::previous_clock), 1500u);

    // Open again ten clock units later: only those ten count.
    store_u32(rdram, player_count, 2);
    EXPECT_EQ(update(1510), 0u);
    // The angle advances by the whole rate once per update, 0x100 + 0x800, and not in proportion
    // to the elapsed time.
    EXPECT_EQ(load_u16(rdram, state + ps::spin_1), 0x900u);
    // The decay does depend on time: 50 per clock unit, so 2048 - 500 = 1548 is left after ten
    // units.
    EXPECT_EQ(load_u16(rdram, state + ps::rate_1), 0x800u - 500u);
    Vec flight = along(0x1000, 500, 0.066666f);
    // Ten units of flight carry the part a little forward and up, and the sink takes 10 * 0.5 = 5
    // away, so its height ends near 95.03.
    expect_near(part_position(6), {10 * flight.x, 100 + 10 * flight.y - 10 * 0.5f, 10 * flight.z});
    EXPECT_EQ(flags() & 0x20u, 0u);
    ASSERT_EQ(shots_seen.size(), 1u);
    EXPECT_EQ(shots_seen[0].weapon, weapons[0]);
    EXPECT_FLOAT_EQ(load_f32(rdram, object + ko::yaw), static_cast<float>(-(0x1000 / 16384.0)));
}

TEST_F(Platform, SpinAnglesAdvanceByTheirRatesAndTheRatesDecayWithinZeroToTheTop) {
    struct Case {
        uint16_t angle, rate;
        uint32_t elapsed;
        uint16_t angle_after, rate_after;
    };
    // The angle takes the rate as it was before clamping and decay: a rate of 0x2000 moves 0x100
    // to 0x2100 and only then is cut to 0x1000. A rate of 100 loses 50 per clock unit, so three
    // units would give -50, which is stored as 0.
    const Case cases[] = {
        {0x100, 0x1000, 0, 0x1100, 0x1000},  // e = 0: no decay, the angle still advances
        {0x100, 0x2000, 0, 0x2100, 0x1000},  // above the top: the top
        {0x100, 0x8000, 0, 0x8100, 0},       // negative as a signed halfword: 0
        {0xFFF0, 0x20, 0, 0x0010, 0x20},     // the angle wraps
        {0, 100, 1, 100, 50},
        {0, 100, 3, 100, 0},  // below 0: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SetUp();
        // Both assemblies get the same numbers in one update, so a mix-up of their fields or a
        // missing half would show.
        for (auto [angle, rate] : {std::pair{ps::spin_1, ps::rate_1}, std::pair{ps::spin_2, ps::rate_2}}) {
            store_u16(rdram, state + angle, c.angle);
            store_u16(rdram, state + rate, c.rate);
        }
        update(1000 + c.elapsed);
        for (auto [angle, rate] : {std::pair{ps::spin_1, ps::rate_1}, std::pair{ps::spin_2, ps::rate_2}}) {
            EXPECT_EQ(load_u16(rdram, state + angle), c.angle_after);
            EXPECT_EQ(load_u16(rdram, state + rate), c.rate_after);
        }
    }
}

// Bits 2 and 4 each hold the shield back on their own. With both clear bit 0 is set, and other
// bits are kept, as 0x40 becoming 0x41 shows.
TEST_F(Platform, TheShieldIsArmedOnlyOnceTheCreationBitsAreBothClear) {
    for (auto [before, after] :
         {std::pair{6u, 6u}, std::pair{2u, 2u}, std::pair{4u, 4u}, std::pair{0u, 1u}, std::pair{0x40u, 0x41u}}) {
        SetUp();
        store_u32(rdram, state + ps::flags, before);
        update(1010);
        EXPECT_EQ(flags(), after) << before;
    }
    SetUp();
    store_u32(rdram, state + ps::flags, 0);
    hide_from_the_view(rdram);
    update(1010);
    EXPECT_EQ(flags(), 0u) << "not in an update the gate shuts";
}

// --- the damage sequence ------------------------------------------------------------------

TEST_F(Platform, PartsAreBlownOffAtTheirHitPointThresholds) {
    struct Case {
        int16_t hit_points;
        bool part_6, part_8, part_2;
    };
    // Each threshold is tested on both sides. Part 6 goes below 0xC00, part 8 below 0x800 and part
    // 2 at 0 or less, and the losses add up as the hit points fall.
    const Case cases[] = {
        {0x1000, false, false, false}, {0xC00, false, false, false}, {0xBFF, true, false, false},
        {0x800, true, false, false},   {0x7FF, true, true, false},   {1, true, true, false},
        {0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hit_points);
        SetUp();
        store_u16(rdram, object + ko::hit_points, static_cast<uint16_t>(c.hit_points));
        update(1010);
        std::vector<uint32_t> variants;
        std::vector<uint32_t> stops;
        // Each tuple holds part, condition field, expected loss and weapon index. Part 6 silences
        // weapon 2, part 8 weapon 3 and part 2 weapon 1. The order 6, 8, 2 is the order of the
        // damage sequence, so the lists built in this loop can be compared directly with the
        // spawned effects and queued stops.
        for (auto [part, field, blown, w] :
             {std::tuple{6u, ps::part_6, c.part_6, 1u}, std::tuple{8u, ps::part_8, c.part_8, 2u},
              std::tuple{2u, ps::part_2, c.part_2, 0u}}) {
            SCOPED_TRACE(part);
            EXPECT_EQ(parent(part), blown ? -1 : template_parent(part));
            EXPECT_EQ(condition(field), blown ? 1u : 0u);
            // Besides queuing the stop, the update clears the handle in the weapon, so the same
            // loop is not stopped twice.
            EXPECT_EQ(load_u32(rdram, weapons[w] + 0x4C), blown ? 0u : handles[w]) << "its weapon's loop";
            if (blown) {
                variants.push_back(50);
                stops.push_back(handles[w]);
            }
        }
        EXPECT_EQ(effect_variants(), variants);
        EXPECT_EQ(stopped_handles(), stops);
    }
}

TEST_F(Platform, APartComesLooseFiveUnitsOutAlongTheHeadingWithItsEffectThere) {
    store_u16(rdram, object + ko::hit_points, 0);
    // With no hit points left, all three parts come off in this one update. Ten clock units pass,
    // yet the expected positions contain no flight or sinking: a part starts to move in the update
    // after its release.
    update(1010);
    Vec offset = along(0, 500, 5.0);
    std::vector<Effect> spawned = effects();
    ASSERT_EQ(spawned.size(), 3u);
    uint32_t k = 0;
    for (uint32_t part : {6u, 8u, 2u}) {
        SCOPED_TRACE(part);
        // Part 6 would stand at (15.25, 26, 30) while attached, so it is expected near (15.25,
        // 26.24, 25.01) once loose.
        Vec world = chain_position(part);
        Vec loose{world.x + offset.x, world.y + offset.y, world.z + offset.z};
        expect_near(spawned[k].position, loose);
        EXPECT_EQ(spawned[k].param_a, 0.0f);
        EXPECT_EQ(spawned[k].hold, 0.0f);
        // The turret's extra lift of 3 goes to its pose alone; its effect stays at the unlifted
        // point, which is why this comes after the effect's check.
        if (part == 2) {
            loose.y += part_2_blow_off_lift_value;
        }
        expect_near(part_position(part), loose);
        ++k;
    }
}

TEST_F(Platform, AFlyingPartMovesSinksAndTumblesByTheElapsedTimeThenLandsOnce) {
    struct Case {
        uint32_t part, field;
        float speed;
        FlightConstants flight;
        Vec spin;
    };
    // Parts 6 and 8 share speed and spin and differ in their flight constants; part 2 is faster
    // and tumbles by the values planted for it.
    const Case cases[] = {
        {6, ps::part_6, 0.066666f, part_6_flight, {2, 2, 1}},
        {8, ps::part_8, 0.066666f, part_8_flight, {2, 2, 1}},
        {2, ps::part_2, 0.099999f, part_2_flight, {3, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        SetUp();
        store_u16(rdram, object + ko::hit_points, 0);  // every part may come loose
        // At zero hit points the damage sequence would throw off whatever is still attached.
        // Freeing all three parts beforehand keeps its effects out of the counts below.
        for (uint32_t part : {6u, 8u, 2u}) {
            store_u16(rdram, poses + 32 * part + 0x1C, 0xFFFF);
        }
        // The part under test alone is marked as flying; the other two stay at condition 0 and are
        // not moved.
        store_u8(rdram, state + c.field, 1);
        store_vec(poses + 32 * c.part, {1, 50, 2});
        store_u16(rdram, object + ko::heading, 0x3000);
        store_u16(rdram, state + ps::turret, 0x1000);

        // Part 2 takes the turret yaw (0x1000, a rotation of 0.25) on top of its own every update.
        const float turret_turn = c.part == 2 ? 0.25f : 0.0f;
        update(1000);  // e = 0: nothing moves
        expect_near(part_position(c.part), {1, 50, 2}, 0);
        expect_near(part_rotation(c.part), {0, turret_turn, 0}, 0);

        update(1020);
        // The flight direction is the heading minus the turret yaw: 0x3000 - 0x1000 = 0x2000.
        Vec v = along(0x2000, 500, c.speed);
        Vec moved{1 + 20 * v.x, 50 + 20 * v.y - 20 * static_cast<float>(c.flight.sink_value), 2 + 20 * v.z};
        expect_near(part_position(c.part), moved);
        // The turret turn counts twice because two updates have run, while the spin covers the 20
        // elapsed units. For part 2 the y rotation is 20 * 4 + 0.5 = 80.5.
        expect_near(part_rotation(c.part), {20 * c.spin.x, 20 * c.spin.y + 2 * turret_turn, 20 * c.spin.z});
        EXPECT_EQ(condition(c.field), 1u);
        EXPECT_TRUE(effects().empty());

        // Down to the landing height: an effect of its landing type, lifted, landed.
        store_vec(poses + 32 * c.part, {1, c.flight.offset + 0.1f, 2});
        update(1021);
        Vec landed = part_position(c.part);
        std::vector<Effect> spawned = effects();
        ASSERT_EQ(spawned.size(), 1u);
        EXPECT_EQ(spawned[0].variant, c.part == 2 ? 53u : 52u);
        EXPECT_FLOAT_EQ(spawned[0].param_a, 0.1f);
        EXPECT_EQ(spawned[0].param_b, 0.0f);
        EXPECT_EQ(spawned[0].hold, c.flight.effect_float);
        EXPECT_FLOAT_EQ(landed.y, spawned[0].position.y + c.flight.lift);
        EXPECT_EQ(condition(c.field), 2u);
        // A long further update shows that condition 2 ends the flight for good: the position
        // stays and no second effect appears.
        update(1500);
        expect_near(part_position(c.part), landed, 0);
        EXPECT_EQ(effects().size(), 1u);
    }
}

// --- fire requests -----------------------------------------------------------------------

TEST_F(Platform, WithoutATargetOnlyTheMainWeaponFiresAlongItsBarrel) {
    store_u32(rdram, state + ps::flags, 6 | 0x38);
    // All three requests are raised, but the target word is 0. The secondary weapons aim at a
    // target and so wait, their bits kept for a later update; the main weapon needs none.
    update(1010);
    EXPECT_EQ(flags(), 6u | 0x18u) << "the secondary requests stay";
    ASSERT_EQ(shots_seen.size(), 1u);
    const Shot& shot = shots_seen[0];
    EXPECT_EQ(shot.weapon, weapons[0]);
    Vec muzzle = chain_position(10);
    // Part 10 stands at (16.25, 26, 30) and the barrel points along -z, so the shot leaves from z
    // = 28, one muzzle length ahead.
    expect_near(shot.position, {muzzle.x, muzzle.y, muzzle.z - muzzle_length});
    EXPECT_EQ(shot.yaw, 0u);
    EXPECT_EQ(shot.pitch, 0u);
    EXPECT_EQ(shot.trigger, 1u) << "pressed";

    // With the barrel raised the aim follows it.
    shots_seen.clear();
    store_u32(rdram, state + ps::flags, 6 | 0x20);
    store_u16(rdram, state + ps::main_elevation, 0x800);
    update(1020);
    ASSERT_EQ(shots_seen.size(), 1u);
    // Compares the size of the pitch without its sign and allows 8 units for rounding on the way
    // through the matrix.
    EXPECT_NEAR(std::abs(static_cast<int16_t>(shots_seen[0].pitch)), 0x800, 8);
}

TEST_F(Platform, WithATargetEachRequestedWeaponWhoseAssemblyIsAttachedFiresAtIt) {
    // A target level with both secondary muzzles, far along +x: both aim at yaw 0x4000.
    Vec muzzle_7 = chain_position(7);
    // Parts 7 and 9 both end at y = 27 and z = 30, so a target level with one muzzle tip is level
    // with the other, and their different x does not change the aim.
    store_vec(target + 0x0C, {muzzle_7.x + 100.0f, muzzle_7.y, muzzle_7.z - muzzle_length});
    store_u32(rdram, object + ko::target, target);
    struct Case {
        const char* name;
        uint8_t part_6, part_8;
        std::vector<uint32_t> fired;
        uint32_t flags_after;
    };
    // The condition bytes alone decide here, since the cases do not touch the parents. Both flying
    // and landed hold a weapon back, and its request bit remains: 0x10 for weapon 2, 0x08 for
    // weapon 3.
    const Case cases[] = {
        {"both attached", 0, 0, {weapons[0], weapons[1], weapons[2]}, 6},
        {"assembly 1 flying", 1, 0, {weapons[0], weapons[2]}, 6 | 0x10},
        {"assembly 2 landed", 0, 2, {weapons[0], weapons[1]}, 6 | 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This loop does not run SetUp again, so the shots of the previous case have to be
        // dropped, and the clock below moves on from where it stands.
        shots_seen.clear();
        store_u8(rdram, state + ps::part_6, c.part_6);
        store_u8(rdram, state + ps::part_8, c.part_8);
        store_u32(rdram, state + ps::flags, 6 | 0x38);
        update(load_u32(rdram, level_clock) + 10);
        std::vector<uint32_t> fired;
        for (const Shot& s : shots_seen) {
            fired.push_back(s.weapon);
            // Weapon 1 fires along its barrel and not at the target, so the yaw of 0x4000 applies
            // to the other two alone.
            if (s.weapon != weapons[0]) {
                EXPECT_NEAR(s.yaw, 0x4000, 2);
                EXPECT_NEAR(static_cast<int16_t>(s.pitch), 0, 2);
                Vec muzzle = chain_position(s.weapon == weapons[1] ? 7 : 9);
                expect_near(s.position, {muzzle.x, muzzle.y, muzzle.z - muzzle_length});
            }
        }
        EXPECT_EQ(fired, c.fired);
        EXPECT_EQ(flags(), c.flags_after);
    }
}

// The update blows off the turret and serves the request in one pass. The shot must use the
// barrel's frame as it was while attached, which gives the same muzzle point as for an intact
// platform.
TEST_F(Platform, InTheUpdateThatBlowsOffTheTurretAPendingMainRequestStillFiresFromItsFrame) {
    store_u16(rdram, object + ko::hit_points, 0);
    store_u32(rdram, state + ps::flags, 6 | 0x20);
    update(1010);
    EXPECT_EQ(parent(2), -1);
    ASSERT_EQ(shots_seen.size(), 1u);
    Vec muzzle = chain_position(10);
    expect_near(shots_seen[0].position, {muzzle.x, muzzle.y, muzzle.z - muzzle_length});
}

// --- bad input -----------------------------------------------------------------------------

TEST_F(Platform, AWeaponWordOfZeroIsSkippedByTheUpdateTheDamageSequenceAndTheDeath) {
    for (uint32_t missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        SetUp();
        // Clears one weapon pointer per round. The two others must still fire, stop their loops
        // and take part in the death, without the zero being followed as an address.
        store_u32(rdram, state + weapon_fields[missing], 0);
        store_u32(rdram, object + ko::target, target);
        store_u32(rdram, state + ps::flags, 6 | 0x38);
        update(1010);
        EXPECT_EQ(shots_seen.size(), 2u);
        // Indexed like `weapons`, so the entry is the request bit of the weapon that is missing
        // and cannot serve it.
        const uint32_t kept_request[3] = {0x20, 0x10, 0x08};
        EXPECT_EQ(flags() & 0x38u, kept_request[missing]) << "its request stays";
        store_u16(rdram, object + ko::hit_points, 0);
        update(1020);
        // A part whose weapon is missing still comes off; it merely has no loop to stop, so two
        // stops remain.
        EXPECT_EQ(stopped_handles().size(), 2u);
        for (uint32_t part : {6u, 8u, 2u}) {
            EXPECT_EQ(parent(part), -1);
        }
        forget_stops();
        call(func_80066A8C, {object});
        EXPECT_EQ(load_u32(rdram, object + ko::status), 1u);
        EXPECT_EQ(load_u32(rdram, object + ko::state_routine), 0x80066B28u);
    }
}

// --- the draw ---------------------------------------------------------------------------------

class PlatformDraw : public generated_test::DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        // The platform is planted through the shared free function because this fixture derives
        // from the display list one and not from Platform.
        plant_platform(rdram);
        start_frame(0, 0);
    }
};

TEST_F(PlatformDraw, TheDrawPointsSegment14AtThePickedMeshAndDrawsNothingWithoutOne) {
    uint32_t head = load_u32(rdram, display_list_head);
    call(func_80068260, {view, object});
    // The command's low half is a byte offset into the segment table, four bytes a segment: 14 * 4
    // = 0x38.
    EXPECT_EQ(load_u32(rdram, head), 0xDB060038u);
    // The segment takes a physical address, so the 0x80000000 base is removed and 0x80522000
    // becomes 0x00522000.
    EXPECT_EQ(load_u32(rdram, head + 4), model - 0x80000000u);
    EXPECT_GE(load_u32(rdram, display_list_head), head + 8);

    // A detail pick of no mesh (the game would read its part count at address 0x0C), then a
    // shut gate: nothing is written.
    store_u32(rdram, type_descriptor + 0x08, 0);
    // The first draw has moved the head, so it is read again before checking that it stays put.
    head = load_u32(rdram, display_list_head);
    call(func_80068260, {view, object});
    EXPECT_EQ(load_u32(rdram, display_list_head), head) << "no mesh";
    // The mesh is put back so that nothing but the shut gate can stop this last draw.
    store_u32(rdram, type_descriptor + 0x08, model);
    hide_from_the_view(rdram);
    call(func_80068260, {view, object});
    EXPECT_EQ(load_u32(rdram, display_list_head), head) << "the gate shut";
}

// --- the state machine --------------------------------------------------------------------

class PlatformStates : public Platform {
protected:
    void SetUp() override {
        Platform::SetUp();
        store_u32(rdram, object + ko::previous_clock, 1000);
        // The state and hit tests mostly call routines directly, without an update to set the
        // object's clock, so both clocks are planted here.
        store_u32(rdram, object + ko::clock, 1010);  // e = 10
    }
    void place_target_ahead(float distance) {
        // Straight ahead means along -z, which gives a bearing of 0.
        place_target({object_x, object_y, object_z - distance});
    }
    uint32_t routine() const {
        return load_u32(rdram, object + ko::state_routine);
    }
    uint32_t time() const {
        return load_u32(rdram, object + ko::state_time);
    }
    void set_state(uint32_t routine_address, uint32_t time_before) {
        store_u32(rdram, object + ko::state_routine, routine_address);
        store_u32(rdram, object + ko::state_time, time_before);
    }
    uint16_t turret() const {
        return load_u16(rdram, state + ps::turret);
    }
};

TEST_F(PlatformStates, TimedStatesLeaveOnlyPastTheirTimes) {
    struct Case {
        const char* name;
        uint32_t routine;
        bool with_target;
        uint32_t time_before;
        uint32_t routine_after;
        uint32_t time_after;
    };
    // The limit is checked against the time before the 10 elapsed units are added: 2000 stays and
    // becomes 2010, while 2001 leaves, restarts at 0 and then gains the 10. Search that finds a
    // target changes state without adding, so its time is 0.
    const Case cases[] = {
        {"idle at 2000 stays", 0x800665CC, true, 2000, 0x800665CC, 2010},
        {"idle at 2001 traverses", 0x800665CC, true, 2001, 0x800662D8, 10},
        {"idle at 2001 without a target searches", 0x800665CC, false, 2001, 0x80066658, 10},
        {"main fire at 3000 stays", 0x80066430, true, 3000, 0x80066430, 3010},
        {"main fire at 3001 idles", 0x80066430, true, 3001, 0x800665CC, 10},
        {"main fire without a target runs on", 0x80066430, false, 100, 0x80066430, 110},
        {"secondary fire at 1000 stays", 0x80066514, true, 1000, 0x80066514, 1010},
        {"secondary fire at 1001 traverses", 0x80066514, true, 1001, 0x800662D8, 10},
        {"search with a target traverses", 0x80066658, true, 5, 0x800662D8, 0},
        {"search without one runs idle's step", 0x80066658, false, 5, 0x80066658, 15},
        {"do nothing", 0x80066650, true, 5, 0x80066650, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.with_target ? place_target_ahead(300) : no_targets();
        set_state(c.routine, c.time_before);
        // The routine is fetched by its console address, the same way the update finds it; 0 means
        // the object is kept.
        EXPECT_EQ(call(recomp::overlays::get_function(c.routine), {object}), 0u);
        EXPECT_EQ(routine(), c.routine_after);
        EXPECT_EQ(time(), c.time_after);
    }
}

TEST_F(PlatformStates, TheWreckTimerIsDoneAt5001AndASecondDeathDoesNotRestartIt) {
    // This timer adds before it compares, unlike the timed states: 4990 + 10 = 5000 is not yet
    // done and 4991 + 10 = 5001 is. The huge last value is done too, so the comparison must be
    // unsigned.
    for (auto [before, done] : {std::pair{4990u, 0u}, std::pair{4991u, 1u}, std::pair{0xFFFFFFF0u, 1u}}) {
        set_state(0x80066B28, before);
        EXPECT_EQ(call(func_80066B28, {object}), done) << before;
    }
    set_state(0x800665CC, 700);
    call(func_80066A8C, {object});
    EXPECT_EQ(load_u32(rdram, object + ko::status), 1u);
    EXPECT_EQ(routine(), 0x80066B28u);
    EXPECT_EQ(time(), 0u);
    // The death stops the loops in another order than the damage sequence, which goes 2, 3, 1.
    std::vector<uint32_t> order{handles[0], handles[2], handles[1]};
    EXPECT_EQ(stopped_handles(), order) << "weapons 1, 3, 2";
    // A time other than 0 makes a restart by the second death visible.
    store_u32(rdram, object + ko::state_time, 300);
    forget_stops();
    call(func_80066A8C, {object});
    EXPECT_EQ(time(), 300u);
    EXPECT_TRUE(stopped_handles().empty());
    store_u32(rdram, object + ko::status, 2);
    set_state(0x800665CC, 0);
    call(func_80066A8C, {object});
    EXPECT_EQ(routine(), 0x800665CCu) << "status 2 is left alone too";
}

TEST_F(PlatformStates, TraverseTurnsTheTurretWithinReachAndHandsOverBeyondItOrInsideTheBand) {
    struct Case {
        const char* name;
        float distance;
        uint16_t heading;  // the wanted turret yaw, the target lying straight ahead
        uint16_t turret;
        uint32_t routine_after;
        uint16_t turret_after;
    };
    // The reach is measured as a plain difference of the 16-bit values: 0x4000 against 0x1000 is
    // 0x3000 and still turns. 0xFFF0 against 0x0010 counts as 0xFFE0 although the angles are only
    // 0x20 apart. After a step of 0x100, a remaining difference below 0x100 leads to aiming, so
    // 0x41FF passes and 0x4200 needs another call.
    const Case cases[] = {
        {"exactly 0x3000 away still turns", 300, 0x4000, 0x1000, 0x800662D8, 0x1100},
        {"0x3000 the other way", 300, 0x1000, 0x4000, 0x800662D8, 0x3F00},
        {"0x3001 away hands over", 300, 0x4000, 0x0FFF, 0x800661DC, 0x0FFF},
        {"not wrapped: 0xFFF0 against 0x0010", 300, 0x0010, 0xFFF0, 0x800661DC, 0xFFF0},
        {"within a step it aims", 300, 0x4000, 0x4080, 0x80065E64, 0x4000},
        {"landing 0xFF off it aims", 300, 0x4000, 0x41FF, 0x80065E64, 0x40FF},
        {"landing 0x100 off it stays", 300, 0x4000, 0x4200, 0x800662D8, 0x4100},
        {"inside the band", 150, 0x4000, 0x4000, 0x800660E0, 0x4000},
        {"on the band's near bound", 100, 0x4000, 0x4000, 0x80065E64, 0x4000},
        {"on the band's far bound", 200, 0x4000, 0x4000, 0x80065E64, 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        place_target_ahead(c.distance);
        // With a bearing of 0 the wanted turret yaw equals the heading, so each case chooses it
        // through this field.
        store_u16(rdram, object + ko::heading, c.heading);
        store_u16(rdram, state + ps::turret, c.turret);
        set_state(0x800662D8, 50);
        call(func_800662D8, {object});
        EXPECT_EQ(routine(), c.routine_after);
        EXPECT_EQ(turret(), c.turret_after);
        EXPECT_EQ(load_u16(rdram, object + ko::bearing), 0u);
    }
    SetUp();
    no_targets();
    set_state(0x800662D8, 50);
    call(func_800662D8, {object});
    EXPECT_EQ(routine(), 0x800665CCu) << "no target within 1500: idle";
}

TEST_F(PlatformStates, PlatformTurnBringsTheTurretHomeTurnsTheHeadingAndStandsOnTheGround) {
    // The two routines are entered for different reasons, inside the band or beyond the turret's
    // reach, but must pass the same checks here.
    const std::pair<uint32_t, recomp_func_t*> turns[] = {{0x800660E0, func_800660E0}, {0x800661DC, func_800661DC}};
    for (auto [routine_address, function] : turns) {
        SCOPED_TRACE(routine_address);
        SetUp();
        place_target_ahead(300);
        units::set_default_ground(rdram, 7.5f);
        store_u16(rdram, object + ko::heading, 0x0180);
        // 0xFF80 is -0x80, less than one step from 0, so the turret reaches home in one call and
        // does not overshoot through the wrap.
        store_u16(rdram, state + ps::turret, 0xFF80);
        set_state(routine_address, 50);
        call(function, {object});
        EXPECT_EQ(turret(), 0u);
        EXPECT_EQ(load_u16(rdram, object + ko::heading), 0x0080u);
        EXPECT_EQ(routine(), routine_address) << "not there yet";
        EXPECT_EQ(load_f32(rdram, object + ko::position + 4), 7.5f);
        // The heading needs two calls: 0x180 becomes 0x80, and the second step is shortened to end
        // exactly at 0.
        call(function, {object});
        EXPECT_EQ(load_u16(rdram, object + ko::heading), 0u);
        EXPECT_EQ(routine(), 0x80065E64u) << "facing the target: aim";
        no_targets();
        set_state(routine_address, 50);
        call(function, {object});
        EXPECT_EQ(routine(), 0x800665CCu) << "no target within 1000: idle";
    }
}

TEST_F(PlatformStates, AimElevatesTheWeaponsAndChoosesTheFireByTheTurretsDifference) {
    struct Case {
        const char* name;
        float distance;
        uint16_t turret;  // the wanted yaw is 0x2000
        uint32_t routine_after;
        bool locks;
    };
    // Main fire needs the turret exactly on the wanted yaw and the target within 500. A difference
    // up to 0xFF still allows secondary fire, and 0x100 in either direction sends the platform
    // back to traversing.
    const Case cases[] = {
        {"on the wanted yaw, near: main fire", 300, 0x2000, 0x80066430, true},
        {"on the wanted yaw, beyond the main range: secondary", 600, 0x2000, 0x80066514, true},
        {"0xFF off: secondary", 300, 0x20FF, 0x80066514, true},
        {"0xFF off the other way: secondary", 300, 0x1F01, 0x80066514, true},
        {"0x100 off: traverse", 300, 0x2100, 0x800662D8, false},
        {"0x100 off the other way: traverse", 300, 0x1F00, 0x800662D8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The target a little above the line, so the weapons have an elevation to turn to.
        place_target({object_x, object_y + 40.0f, object_z - c.distance});
        store_u16(rdram, object + ko::heading, 0x2000);
        store_u16(rdram, state + ps::turret, c.turret);
        // A marker that shows whether the routine wrote the locked yaw; in the traverse cases it
        // must survive.
        store_u16(rdram, state + ps::locked, 0x7777);
        set_state(0x80065E64, 50);
        call(func_80065E64, {object});
        EXPECT_EQ(routine(), c.routine_after);
        // The weapons turn one step (0x100) toward minus the elevation toward the target.
        int32_t elevation = static_cast<int16_t>(load_u16(rdram, object + 0x52));
        EXPECT_NE(elevation, 0);
        EXPECT_LT(std::abs(elevation), 0x4000);
        int32_t wanted = -elevation;
        // The elevations start at 0, so one call moves them by at most 0x100. An elevation of
        // 0x300 wants -0x300 and gets -0x100, which is stored as 0xFF00.
        uint16_t lowered = static_cast<uint16_t>(wanted > 0 ? std::min(wanted, 0x100) : std::max(wanted, -0x100));
        for (uint32_t field : {ps::main_elevation, ps::part_7_elevation, ps::part_9_elevation}) {
            EXPECT_EQ(load_u16(rdram, state + field), lowered) << "one turn step toward minus the elevation";
        }
        EXPECT_EQ(load_u16(rdram, state + ps::locked), c.locks ? c.turret : 0x7777u);
        // Secondary fire later copies the held elevation back into the weapons, so aim has to save
        // it when it chooses that state.
        if (c.routine_after == 0x80066514) {
            EXPECT_EQ(load_u16(rdram, state + ps::held), lowered);
        }
    }
    SetUp();
    no_targets();
    set_state(0x80065E64, 50);
    call(func_80065E64, {object});
    EXPECT_EQ(routine(), 0x800665CCu) << "no target: idle";
}

TEST_F(PlatformStates, TheFireStatesSweepSpinAndRaiseTheirRequestsOnlyWithATarget) {
    // Main fire: the turret sweeps round the locked yaw; request bit 5 with a target.
    store_u16(rdram, state + ps::locked, 0x2000);
    for (bool with_target : {false, true}) {
        SCOPED_TRACE(with_target);
        store_u32(rdram, object + ko::target, with_target ? target : 0);
        store_u32(rdram, state + ps::flags, 6);
        // The state time times 31 is the sweep's angle: 16384 / 31 + 1 is 529, and 529 * 31 =
        // 16399, just 15 units past 0x4000.
        set_state(0x80066430, 0x4000 / 31 + 1);  // a phase just past a quarter turn: sine ~1
        call(func_80066430, {object});
        EXPECT_NEAR(turret(), 0x2000 + 256 - 16, 1);
        // The sweep itself runs without a target; the request bit is the part that depends on one.
        EXPECT_EQ(flags(), with_target ? 6u | 0x20u : 6u);
    }
    // Secondary fire: both rates rise by 100 per clock unit, the elevations take the held one.
    for (bool with_target : {false, true}) {
        SCOPED_TRACE(with_target);
        store_u32(rdram, object + ko::target, with_target ? target : 0);
        store_u32(rdram, state + ps::flags, 6);
        // Ten clock units add 1000 to a halfword without a limit at this point: 0xFFFF wraps to
        // 999. The cap of 0x1000 is applied by the update.
        store_u16(rdram, state + ps::rate_1, 0xFFFF);
        store_u16(rdram, state + ps::rate_2, 5);
        store_u16(rdram, state + ps::held, 0xE000);
        set_state(0x80066514, 0);
        call(func_80066514, {object});
        EXPECT_EQ(load_u16(rdram, state + ps::rate_1), (0xFFFF + 1000) & 0xFFFF);
        EXPECT_EQ(load_u16(rdram, state + ps::rate_2), 1005u);
        EXPECT_EQ(load_u16(rdram, state + ps::main_elevation), 0xE000u);
        EXPECT_EQ(load_u16(rdram, state + ps::part_7_elevation), 0xE000u);
        EXPECT_EQ(flags(), with_target ? 6u | 0x18u : 6u);
    }
}

// --- hits ------------------------------------------------------------------------------------

TEST_F(PlatformStates, HitsDamageByClassThroughTheShieldAndJoltTheWeapons) {
    struct Case {
        uint32_t projectile_class;
        bool shielded;
        std::vector<uint32_t> effects;
        int16_t hit_points_after;
        bool jolted;
        bool stopped;
    };
    // Classes 0, 2, 9 and 12 pass without effect or damage. Classes 1 and 4 spawn variant 7 and
    // jolt the weapons even through the shield. Classes 7, 10 and 11 spawn variant 6. The shield
    // absorbs the damage of 4 and 10, but class 11 gets through it and also stops the platform.
    const Case cases[] = {
        {0, false, {}, 0xD00, false, false},  {12, false, {}, 0xD00, false, false}, {2, false, {}, 0xD00, false, false},
        {9, false, {}, 0xD00, false, false},  {1, false, {7}, 0xCF0, true, false},  {4, true, {7}, 0xD00, true, false},
        {7, false, {6}, 0xCF0, false, false}, {10, true, {6}, 0xD00, false, false}, {11, true, {6}, 0xCF0, false, true},
        {11, false, {6}, 0xCF0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.projectile_class);
        SCOPED_TRACE(c.shielded);
        SetUp();
        // One hit of 0x10 leaves 0xCF0, still above both jolt thresholds, so they do not interfere
        // with this table.
        store_u16(rdram, object + ko::hit_points, 0xD00);
        store_f32(rdram, object + ko::speed, 3.0f);
        store_u32(rdram, state + ps::flags, c.shielded ? 1 : 0);
        store_u32(rdram, projectile + 0x70, c.projectile_class);
        store_vec(projectile + 0x18, {4, 5, 6});
        // All 13 classes get a record with damage 0x10, so a class that does no harm is one the
        // routine ignores and not one lacking data.
        for (uint32_t k = 0; k < 13; ++k) {
            store_u32(rdram, projectile_classes + 4 * k, class_records + 0x40 * k);
            store_u16(rdram, class_records + 0x40 * k + 0x2A, 0x10);
        }
        call(func_80066B4C, {object, projectile});
        EXPECT_EQ(effect_variants(), c.effects);
        for (const Effect& e : effects())
            expect_near(e.position, {4, 5, 6}, 0);
        EXPECT_EQ(load_s16(rdram, object + ko::hit_points), c.hit_points_after);
        // The jolt drives the two elevations a quarter turn in opposite directions: 0x4000 and
        // 0xC000, which is -0x4000.
        EXPECT_EQ(load_u16(rdram, state + ps::main_elevation), c.jolted ? 0x4000u : 0u);
        EXPECT_EQ(load_u16(rdram, state + ps::part_7_elevation), c.jolted ? 0xC000u : 0u);
        EXPECT_EQ(load_f32(rdram, object + ko::speed), c.stopped ? 0.0f : 3.0f);
    }
}

TEST_F(PlatformStates, AJoltNeedsTheAssemblyAttachedAndTheHitPointsAboveItsThreshold) {
    struct Case {
        int16_t hit_points_before;  // a class-1 hit takes 0x10
        uint8_t part_6, part_8;
        uint16_t main_elevation, part_7_elevation;
    };
    // The hit points are compared after the damage: 0xC11 falls to 0xC01 and jolts, 0xC10 falls to
    // 0xC00 and does not. The main elevation needs part 6 attached and more than 0xC00; part 7's
    // elevation needs part 8 attached and more than 0x800.
    const Case cases[] = {
        {0xC11, 0, 0, 0x4000, 0xC000}, {0xC10, 0, 0, 0, 0xC000}, {0xC11, 1, 0, 0, 0xC000},
        {0x811, 1, 0, 0, 0xC000},      {0x810, 0, 0, 0, 0},      {0x900, 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hit_points_before);
        SetUp();
        store_u16(rdram, object + ko::hit_points, static_cast<uint16_t>(c.hit_points_before));
        store_u8(rdram, state + ps::part_6, c.part_6);
        store_u8(rdram, state + ps::part_8, c.part_8);
        store_u32(rdram, state + ps::flags, 0);
        store_u32(rdram, projectile + 0x70, 1);
        store_u32(rdram, projectile_classes + 4, class_records);
        store_u16(rdram, class_records + 0x2A, 0x10);
        call(func_80066B4C, {object, projectile});
        EXPECT_EQ(load_u16(rdram, state + ps::main_elevation), c.main_elevation);
        EXPECT_EQ(load_u16(rdram, state + ps::part_7_elevation), c.part_7_elevation);
    }
}

TEST_F(PlatformStates, AHitToZeroRunsTheDeathAndADeadPlatformIgnoresHits) {
    // Exactly the damage of one hit, so the platform ends at 0 and the routine goes on to the
    // death entry planted for its type.
    store_u16(rdram, object + ko::hit_points, 0x10);
    store_u32(rdram, state + ps::flags, 0);
    store_u32(rdram, projectile + 0x70, 7);
    store_u32(rdram, projectile_classes + 4 * 7, class_records);
    store_u16(rdram, class_records + 0x2A, 0x10);
    call(func_80066B4C, {object, projectile});
    EXPECT_EQ(load_s16(rdram, object + ko::hit_points), 0);
    EXPECT_EQ(load_u32(rdram, object + ko::status), 1u);
    EXPECT_EQ(routine(), 0x80066B28u);
    EXPECT_EQ(effects().size(), 1u);
    // At 0 hit points the routine returns before spawning anything, so the effect count stands
    // still.
    call(func_80066B4C, {object, projectile});
    EXPECT_EQ(effects().size(), 1u) << "no effect on a platform at 0";
}

TEST_F(PlatformStates, ADestroyedPlatformIsRemovedByItsUpdate5001ClockUnitsAfterItsDeath) {
    store_u16(rdram, object + ko::hit_points, 0x10);
    store_u32(rdram, state + ps::flags, 0);
    store_u32(rdram, projectile + 0x70, 7);
    store_u32(rdram, projectile_classes + 4 * 7, class_records);
    store_u16(rdram, class_records + 0x2A, 0x10);
    store_u32(rdram, object + ko::previous_clock, 1000);
    call(func_80066B4C, {object, projectile});
    ASSERT_EQ(routine(), 0x80066B28u);
    // The object's previous clock is 1000, so the wreck timer reaches exactly 5000 here and the
    // platform is kept; the next unit makes 5001 and removes it.
    EXPECT_EQ(update(6000), 0u) << "5000 clock units: not yet";
    EXPECT_EQ(load_u32(rdram, group_object_count), 1u);
    EXPECT_EQ(parent(2), -1) << "the turret came off in that update";
    EXPECT_EQ(update(6001), 2u);
    EXPECT_EQ(load_u32(rdram, group_object_count), 0u);
}

// --- the small routines ---------------------------------------------------------------------

TEST_F(PlatformStates, TheRelaxStepLowersTheMainElevationAndRaisesPart7sUntilTheyReachZero) {
    struct Case {
        uint16_t main, part_7, main_after, part_7_after;
    };
    // One call moves each elevation by 600. From 600 and -601 the results are exactly 0 and -1;
    // from 599 and -600 the main one would pass below zero and is held there, while part 7's lands
    // on 0.
    const Case cases[] = {
        {0x4000, 0xC000, 0x4000 - 600, 0xC000 + 600},
        {600, 0xFFFF - 600, 0, 0xFFFF},
        {599, 0xFFFF - 599, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        store_u16(rdram, state + ps::main_elevation, c.main);
        store_u16(rdram, state + ps::part_7_elevation, c.part_7);
        call(func_80066DC0, {object});
        EXPECT_EQ(load_u16(rdram, state + ps::main_elevation), c.main_after);
        EXPECT_EQ(load_u16(rdram, state + ps::part_7_elevation), c.part_7_after);
    }
}

TEST_F(PlatformStates, TheGroundRoutinesStandTheObjectOnTheGroundAndDriveWithTheirOwnYawFactor) {
    units::set_default_ground(rdram, 4.25f);
    store_u16(rdram, object + ko::heading, 0x2000);
    const std::pair<recomp_func_t*, double> drives[] = {
        {func_800666AC, 1}, {func_800667A4, 2}, {func_8006689C, 3}, {func_80066994, 4}};
    for (auto [drive, factor] : drives) {
        SCOPED_TRACE(factor);
        // A height far from the ground's 4.25, so each routine has to set it anew and cannot pass
        // on the result of the one before.
        store_f32(rdram, object + ko::position + 4, 99.0f);
        EXPECT_EQ(call(drive, {object}), 0u);
        EXPECT_EQ(load_f32(rdram, object + ko::position + 4), 4.25f);
        EXPECT_FLOAT_EQ(load_f32(rdram, object + ko::yaw), static_cast<float>(-(0x2000 * factor / 16384.0)));
    }
    // The comparison with zero is signed: -5 is stored as 0xFFFB and must lead to the wreck state
    // just as 0 does.
    for (auto [hit_points, routine_after] : {std::pair{int16_t{1}, 0x800665CCu}, std::pair{int16_t{0}, 0x80066B28u},
                                             std::pair{int16_t{-5}, 0x80066B28u}}) {
        store_f32(rdram, object + ko::position + 4, 99.0f);
        store_u16(rdram, object + ko::hit_points, static_cast<uint16_t>(hit_points));
        set_state(0x800665CC, 9);
        EXPECT_EQ(call(func_80065DF4, {object}), 0u);
        EXPECT_EQ(load_f32(rdram, object + ko::position + 4), 4.25f);
        EXPECT_EQ(routine(), routine_after) << hit_points;
    }
}

TEST_F(PlatformStates, TheRangeTestIsWithinUpToTheRangeAndIgnoresHeight) {
    for (uint32_t pair = 0; pair < math_data::weight_pairs; ++pair) {
        // With weights of 1 the estimated distance is the plain sum of the x and z differences, so
        // the expected limits are easy to work out.
        store_f32(rdram, math_data::weight_pair_address(pair), 1.0f);
        store_f32(rdram, math_data::weight_pair_address(pair) + 4, 1.0f);
    }
    struct Case {
        float x2, y2, z2, range;
        uint32_t result;
    };
    // An offset of (3, 4) counts as 7 and not 5: a range of 7 holds it and 6.99 does not. The 500
    // in y changes nothing. The result is 0 within the range and -1 beyond it.
    const Case cases[] = {
        {10, 0, 0, 10, 0}, {10, 0, 0, 9.99f, 0xFFFFFFFF}, {0, 500, -10, 10, 0},
        {3, 0, 4, 7, 0},   {3, 0, 4, 6.99f, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // Call arguments are raw words, so the float coordinates and the range go in as bit
        // patterns.
        EXPECT_EQ(call(func_80066E24, {0, 0, 0, std::bit_cast<uint32_t>(c.x2), std::bit_cast<uint32_t>(c.y2),
                                       std::bit_cast<uint32_t>(c.z2), std::bit_cast<uint32_t>(c.range)}),
                  c.result)
            << c.x2 << "," << c.z2 << " within " << c.range;
    }
}

TEST_F(Platform, RoutinesReachedOnlyThroughTablesAreFoundByTheLookup) {
    const std::vector<std::pair<uint32_t, recomp_func_t*>> routines = {
        {0x80065DF4, func_80065DF4}, {0x80065E64, func_80065E64}, {0x800660E0, func_800660E0},
        {0x800661DC, func_800661DC}, {0x800662D8, func_800662D8}, {0x80066430, func_80066430},
        {0x80066514, func_80066514}, {0x800665CC, func_800665CC}, {0x80066650, func_80066650},
        {0x80066658, func_80066658}, {0x800666AC, func_800666AC}, {0x800667A4, func_800667A4},
        {0x8006689C, func_8006689C}, {0x80066994, func_80066994}, {0x80066A8C, func_80066A8C},
        {0x80066B28, func_80066B28}, {0x80066B4C, func_80066B4C}, {0x80066D14, func_80066D14},
        {0x80066DC0, func_80066DC0}, {0x80066E24, func_80066E24}, {0x80066E7C, func_80066E7C},
        {0x80068260, func_80068260}};
    for (const auto& [address, routine] : routines) {
        // State, death and drive routines are reached by address, so a missing or wrong entry in
        // the lookup would surface only when the platform entered that state; comparing pointers
        // catches it here.
        EXPECT_EQ(recomp::overlays::get_function(address), routine) << std::hex << address;
    }
}

}  // namespace

}  // namespace platform_test

// The weapon shot and the fire routines over the real object pool, ordnance, effects, lights,
// stream records, rumble, random numbers and sound layer: the shot's gates, its round, angles and
// muzzle, the class extras (spin and smoke, rear spray, forward spread, the release from the hand,
// both rumble paths, class 11, the emitter, a full pool), the fire routines' trigger machine by
// posture and unit state, the lob, throw and thrust, the disarm tool, and the raise and hold poses,
// and the alert each shot gives the units around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "music_player_watch.h"
#include "recomp/calls.h"
#include "recomp/overlays.h"
#include "support/trigonometry_data.h"
#include "unit_builders.h"

namespace weapon_shot_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Vec = std::array<float, 3>;
using Lines = std::vector<std::string>;

// The game's words and tables.
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
constexpr uint32_t weapon_fire_routines = 0x800B0C38;
constexpr uint32_t projectile_classes = 0x800AA994;
constexpr uint32_t pool_word = 0x801642F8;
// The pool's lists hold 16-bit signed object indices rather than addresses, and a negative index
// ends a list. Writing 0xFFFF to a head therefore empties that list; the tests do this here to
// make the pool full and on new_list_a to forget earlier objects.
constexpr uint32_t free_list = 0x80164180;
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t active_list_a = 0x801642F0;
constexpr uint32_t game_heap = 0x80141E48;
constexpr uint32_t light_table_word = 0x801640B0;
constexpr uint32_t light_generation = 0x801640B6;
constexpr uint32_t colour_pointers = 0x800A5338;
constexpr uint32_t shape_descriptors = 0x800A0648;
constexpr uint32_t rumble_enabled = 0x800AB2AC;
constexpr uint32_t rumble_port_mask = 0x8016B7B0;
constexpr uint32_t rumble_effect_table = 0x8016B7B4;
constexpr uint32_t rumble_port_steps = 0x8016B7B8;  // per port: the current script step, its time
constexpr uint32_t full_volume_factor = 0x80095FD8;
// Two separate generators, one for floats and one for integers, each with its own state word.
// SetUp seeds both with fixed numbers, so a run draws the same values each time.
constexpr uint32_t random_float_state = 0x800A8658, random_integer_state = 0x800A865C;
constexpr uint32_t random_float_scale = 0x80098FE8, random_integer_scale = 0x80098FF8;
constexpr uint32_t stick_full_scale = 0x8009BC20;

// The shot's and fire routines' constants.
constexpr uint32_t spray_angle_scale = 0x8009ACB0, spray_speed_base = 0x8009ACB8, spray_back_offset = 0x8009ACC0,
                   spray_speed_spread = 0x8009ACC4, spray_trail_back = 0x8009ACC8;
constexpr uint32_t emitter_yaw_spread = 0x8009AC60, emitter_pitch_spread = 0x8009AC68, puff_spin_spread = 0x8009AC90,
                   puff_acceleration = 0x8009ACA0;
// The throw's limits come in pairs. The low and high values are doubles that the charge is tested
// against, and the floor and cap are floats that it is set to once it has passed them. They must
// be planted with the matching store_f64 or store_f32.
constexpr uint32_t lob_charge = 0x8009AE18, throw_charge_low = 0x8009AE20, throw_charge_floor = 0x8009AE28,
                   throw_charge_high = 0x8009AE30, throw_charge_cap = 0x8009AE38, disarm_range = 0x8009AE64,
                   charge_rate = 0x800B0C34;

// A unit within the noise radius of the weapon's shots, with its link record.
constexpr uint32_t listener = 0x802A3800;
constexpr uint32_t listener_slot = 5;
// Link records are 160 bytes per slot, so the factor 5 must stay equal to listener_slot.
constexpr uint32_t listener_link = 0x801609A8 + 160 * 5;

// Objects are 148 bytes each and are addressed as pool + 148 * index. The highest index a test
// uses is 454, which lies far below the heap at 0x80280000.
constexpr uint32_t pool = 0x80200000;
// SetUp gives the heap 0x10000 bytes, so it ends exactly where light_table begins. A larger heap
// needs the table moved first.
constexpr uint32_t heap = 0x80280000;
constexpr uint32_t light_table = 0x80290000;
constexpr uint32_t descriptors = 0x802A0000;  // 0x60 bytes per weapon type
constexpr uint32_t classes = 0x802A1000;      // 0x40 bytes per projectile class
constexpr uint32_t owner = 0x802A2000;
constexpr uint32_t player_object = 0x802A2200;
constexpr uint32_t control = 0x802A2300;
constexpr uint32_t weapon = 0x802A2400;
constexpr uint32_t colours = 0x802A2500;  // a colour per colour-table entry
constexpr uint32_t shape_descriptor = 0x802A2600;
constexpr uint32_t rumble_scripts = 0x802A2700;  // 16 bytes per effect
constexpr uint32_t animations = 0x802A3000;
// Chosen different from listener_slot, because the records kept per slot would otherwise be shared
// by the two units.
constexpr uint32_t owner_slot = 4;
constexpr uint32_t port = 1;
constexpr uint32_t weapon_type = 4;

namespace field {
// Position and rotation are three floats each. The angles are 16-bit words in which 0x4000 is a
// quarter turn, and they come in two pairs: the muzzle point is worked out from the aim pair,
// while the round flies along the fire pair.
constexpr uint32_t position = 0x0C, rotation = 0x18, clock = 0x28, aim_yaw = 0x2C, aim_pitch = 0x2E, fire_yaw = 0x30,
                   fire_pitch = 0x32, type = 0x38, magazine = 0x3C, charge = 0x44, last_shot = 0x48, loop_sound = 0x4C,
                   flags = 0x50, owner = 0x5C, emitter = 0x60, side = 0x68;
}
namespace unit {
constexpr uint32_t animation = 0x30, state = 0x34, flags = 0x38, posture = 0x3A, heading = 0x3C;
}
namespace ordnance {
// The angles are two 16-bit words, yaw at +0x58 and pitch at +0x5A, directly before the float
// speed at +0x5C.
constexpr uint32_t position = 0x18, rotation = 0x30, spin_rate = 0x54, angles = 0x58, speed = 0x5C, acceleration = 0x60,
                   type = 0x70, flags = 0x78, stream_record = 0x7C, stream_head = 0x80;
}
namespace effect {
// Three floats follow one another from param_a, so a test can read both parameters and the hold as
// one vector. The variant is a single byte.
constexpr uint32_t position = 0x24, target = 0x30, angles = 0x48, param_a = 0x4C, variant = 0x65;
}

// Bits of the weapon's flags word: 20 for the shot, 21 for the reload, 24 for steady and 26 for
// raised. Bits 22 and 23 between them hold the trigger state.
constexpr uint32_t shot_fired = 0x00100000, reloaded = 0x00200000, raised = 0x04000000, steady = 0x01000000;
// The argument must be 0 to 3. A value of 4 would give 0x01000000, which is the steady bit.
constexpr uint32_t trigger(uint32_t t) {
    return t << 22;
}

// Defaults describe a weapon that can fire at once, without flash, sound or noise, so a test names
// just the values it is about. Designated initialisers need the members in declaration order, so a
// new member must go where the existing calls still name theirs in order.
struct Descriptor {
    uint32_t fire_type = 1;
    uint32_t projectile_class = 0;
    uint32_t handling = 0;
    int32_t magazine_size = 10;
    uint32_t cooldown = 100;
    uint32_t flags = 0;
    float muzzle_height = 1.0f;
    // With the planted pitch of 0x2000 this puts the muzzle 2.83 ahead of the weapon and 2 higher,
    // plus the muzzle height of 1.
    float barrel_length = 4.0f;
    uint8_t flash = 0;
    uint16_t sound = 0;
    uint16_t noise = 0;
};

// Plants the tables, constants and objects the shot reads directly into console memory, then runs
// the game's routines on them. Tests change single words after SetUp, and a test that loops over
// cases calls plant_weapon again because each successful shot alters the magazine, the flags and
// the time of the last shot.
class WeaponShot : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        // Both scales are 1 / 2^30, the factor the two generators read from memory. They have to
        // be in place before draws() or a shot asks for a number.
        store_f32(rdram, random_float_scale, 1.0f / 1073741824.0f);
        store_f32(rdram, random_integer_scale, 1.0f / 1073741824.0f);
        store_u32(rdram, random_float_state, 12345);
        store_u32(rdram, random_integer_state, 67890);
        // The pool's address goes in before the call below. The test helpers compute object
        // addresses from the same constant, so the two must agree.
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC, {});
        recomp::fill_console(rdram, light_table, 0, 16 * 24);
        store_u32(rdram, light_table_word, light_table);
        store_u16(rdram, light_generation, 1);
        // The second and third arguments are the start and the end of the heap's memory.
        call(func_80077C74, {game_heap, heap, heap + 0x10000});
        call(func_8004D0B4, {5});
        // Each colour entry gets a word of its own, so that a light's colour shows which entry it
        // was taken from, while the shape entries share one descriptor.
        for (uint32_t entry = 0; entry < 32; ++entry) {
            store_u32(rdram, colour_pointers + 4 * entry, colours + 4 * entry);
            store_u32(rdram, shape_descriptors + 4 * entry, shape_descriptor);
        }
        store_u32(rdram, colours + 4 * 15, 0x11223344);  // the rear spray's light colour
        store_u8(rdram, rumble_enabled, 1);
        // One bit per port allows it to start effects. The blocked cases clear bit 1, the port
        // used here.
        store_u32(rdram, rumble_port_mask, 0xFFFFFFFF);
        // The pointer table lies 0x100 bytes past the first script. Twelve scripts of 16 bytes
        // take 0xC0, so the two do not overlap; beyond 16 effects they would.
        store_u32(rdram, rumble_effect_table, rumble_scripts + 0x100);  // word n: effect n's script
        for (uint32_t n = 0; n < 12; ++n) {
            store_u32(rdram, rumble_scripts + 0x100 + 4 * n, rumble_scripts + 16 * n);
            store_u32(rdram, rumble_scripts + 16 * n + 8, 1);
        }
        // The watched player writes the sound effects it is asked for into the log, which
        // effects_started() later reads back as numbers.
        plant_watched_music_player(log, rdram, &ctx);
        store_f64(rdram, full_volume_factor, 1.0);
        for (uint32_t n = 0; n < 16; ++n) {
            store_u32(rdram, projectile_classes + 4 * n, classes + 0x40 * n);
        }
        // A different speed for each class lets a test tell which class a speed came from: class 3
        // gives 13 and class 9 gives 19.
        for (uint32_t n = 0; n < 16; ++n) {
            store_f32(rdram, classes + 0x40 * n + 0x18, 10.0f + n);  // launch speeds
        }
        store_u32(rdram, current_level, 3);
        store_u32(rdram, level_clock, 5000);
        // The animation numbers that the tests expect are in this list. A new case that ends in
        // another animation needs its number added here.
        units::plant_animations(rdram, animations, {6,  12, 13, 14, 23, 25, 27, 51, 52, 53,  54,  70,  71,  80,  84, 85,
                                                    88, 89, 90, 93, 94, 95, 96, 97, 99, 108, 109, 118, 120, 121, 134},
                                5);
        units::write_unit(rdram, {.address = owner,
                                  .slot = owner_slot,
                                  .position = {100.0f, 0.0f, 200.0f},
                                  .heading = 0x4000,
                                  .animation = 6});
        store_u32(rdram, owner + unit::state, 5);
        // Index 2 is the player number that steer_owner() puts in the owner's flags. The chain
        // runs from this entry to the player object, from there to the control record and on to
        // the port, and the rumble and stick tests need each link of it.
        store_u32(rdram, player_objects + 4 * 2, player_object);
        store_u32(rdram, player_object + 0x1C, control);
        store_u32(rdram, control + 0x24, port);
        // A stick reading is divided by this, so 40 counts as half and -80 as full in the other
        // direction.
        store_u32(rdram, stick_full_scale, 80);
        describe({});
        plant_weapon();
    }

    // Writes the whole descriptor anew, so a second call in the same test drops what the first one
    // set, including members the second call does not name. The weapon itself is left alone.
    void describe(const Descriptor& d) {
        uint32_t record = descriptors + 0x60 * weapon_type;
        recomp::fill_console(rdram, record, 0, 0x60);
        store_u32(rdram, weapon_descriptors + 4 * weapon_type, record);
        // Type 9 shares the record of weapon_type, so the type 9 cases differ from the others by
        // the type number alone.
        store_u32(rdram, weapon_descriptors + 4 * 9, record);
        store_u32(rdram, record + 0x08, d.fire_type);
        store_u32(rdram, record + 0x0C, d.projectile_class);
        store_u32(rdram, record + 0x10, d.handling);
        store_u32(rdram, record + 0x1C, static_cast<uint32_t>(d.magazine_size));
        store_u32(rdram, record + 0x20, d.cooldown);
        store_u32(rdram, record + 0x38, d.flags);
        store_f32(rdram, record + 0x40, d.muzzle_height);
        store_f32(rdram, record + 0x44, d.barrel_length);
        store_u8(rdram, record + 0x48, d.flash);
        store_u16(rdram, record + 0x4A, d.sound);
        store_u16(rdram, record + 0x4C, d.noise);
    }

    // A weapon of weapon_type at (10, 20, 30) held by the owner, aiming along yaw 0x4000 and pitch
    // 0x2000, fire angles (0x1111, 0x0222), clock 5000, last shot 1000, 5 rounds.
    void plant_weapon() {
        recomp::fill_console(rdram, weapon, 0, 0x94);
        store_u32(rdram, weapon + 0x08, 3);
        store_u32(rdram, weapon + field::type, weapon_type);
        store_u32(rdram, weapon + field::owner, owner);
        set_vec(weapon + field::position, {10.0f, 20.0f, 30.0f});
        set_vec(weapon + field::rotation, {0.5f, -1.5f, 0.0f});
        // The aim and the fire angles are deliberately different. A test can then see which pair a
        // routine used, and a fire yaw of 0x4000 afterwards proves that the aim was copied.
        store_u16(rdram, weapon + field::aim_yaw, 0x4000);
        store_u16(rdram, weapon + field::aim_pitch, 0x2000);
        store_u16(rdram, weapon + field::fire_yaw, 0x1111);
        store_u16(rdram, weapon + field::fire_pitch, 0x0222);
        store_u32(rdram, weapon + field::clock, 5000);
        // 4000 have passed since the last shot, well over the default cooldown of 100, so a
        // freshly planted weapon is not held back.
        store_u32(rdram, weapon + field::last_shot, 1000);
        // rounds_fired() counts down from this 5, so the two numbers must change together.
        store_u32(rdram, weapon + field::magazine, 5);
        store_u32(rdram, weapon + field::side, 0x21);
    }

    // Bit 31 marks the unit as a player's, and bits 29 and 30 hold the player number, here 2,
    // which gives 0xC0000000. With the flags at 0 the owner counts as a computer's unit.
    void steer_owner() {
        store_u32(rdram, owner + unit::flags, 0x80000000u | (2u << 29));
    }

    // Returns what the routine leaves in r2: 0 for a refused shot, 1 for one fired and 7 when the
    // emitter's link is lost. The default power of 55 lies outside the planted launch speeds of 10
    // to 25, so the two cannot be confused.
    uint32_t shoot(float power = 55.0f) {
        call_with(func_8006BB44, weapon, power);
        return static_cast<uint32_t>(ctx.r2);
    }

    void set_vec(uint32_t address, Vec v) {
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, address + 4 * k, v[k]);
        }
    }
    Vec vec(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    void expect_near(Vec got, Vec want) const {
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[k], want[k], 2e-4) << "axis " << k;
        }
    }

    // The objects of `kind` on new list A, oldest first.
    std::vector<uint32_t> created(uint32_t kind) const {
        std::vector<uint32_t> objects;
        for (int16_t i = load_s16(rdram, new_list_a); i >= 0 && objects.size() < 600;
             i = load_s16(rdram, pool + 148 * static_cast<uint32_t>(i))) {
            uint32_t object = pool + 148 * static_cast<uint32_t>(i);
            if (load_u32(rdram, object + 0x08) == kind) {
                objects.insert(objects.begin(), object);
            }
        }
        return objects;
    }
    // The rumble effect running on the port (its script's number), -1 for none.
    int32_t rumble_on_port() const {
        uint32_t step = load_u32(rdram, rumble_port_steps + 8 * port);
        return step == 0 ? -1 : static_cast<int32_t>((step - rumble_scripts) / 16);
    }
    // The next random draws as the game's generators give them, the generators left as they were.
    struct Draw {
        char kind;  // 'i' integer below limit, 'f' float below the float at limit
        uint32_t limit;
    };
    // Runs the game's own generators and then puts both state words back, so the shot that follows
    // draws the same numbers. The list must give the draws in the order the routine makes them,
    // and nothing may draw between this call and the shot.
    std::vector<double> draws(const std::vector<Draw>& order) {
        uint32_t saved_float = load_u32(rdram, random_float_state),
                 saved_integer = load_u32(rdram, random_integer_state);
        std::vector<double> values;
        for (const Draw& d : order) {
            if (d.kind == 'i') {
                values.push_back(static_cast<int32_t>(call(func_800417D4, {d.limit})));
            } else {
                // For a float draw the limit is an address, and the value is loaded from it here.
                // The constant must therefore be planted before draws() is called.
                call_with(func_80041778, load_f32(rdram, d.limit));
                values.push_back(ctx.f0.fl);
            }
        }
        // Without these two stores the shot would continue after the predicted numbers, and the
        // expected values would belong to draws it never makes.
        store_u32(rdram, random_float_state, saved_float);
        store_u32(rdram, random_integer_state, saved_integer);
        return values;
    }

    CallLog log;
};

// --- muzzle points and the shot's gates -------------------------------------------------------

TEST_F(WeaponShot, TheMuzzlePointFollowsTheAimWithTheVerticalTermSinTimesCosTimesLength) {
    struct Case {
        uint16_t yaw, pitch;
        Vec offset;  // +0 unused, +4 height, +8 length
        Vec point;
    };
    // Barrel length 4, muzzle height 1, the weapon at (10, 20, 30). Pitch 0x2000: sin = cos = r.
    const float r = 0.70710677f;
    // Yaw 0 points along -z and yaw 0x4000 along +x. In the second row the forward part is 4 ×
    // 0.7071 = 2.83 and the rise is 4 × 0.5 = 2, giving (12.83, 23, 30). In the last row the
    // offsets are added to the descriptor's values: height 1 + 2 = 3 and length 4 + 6 = 10, which
    // gives (17.07, 28, 30).
    const Case cases[] = {
        {0x0000, 0x0000, {0, 0, 0}, {10.0f, 21.0f, 26.0f}},
        {0x4000, 0x2000, {0, 0, 0}, {10.0f + 4 * r, 21.0f + 4 * r * r, 30.0f}},
        {0x8000, 0x4000, {0, 0, 0}, {10.0f, 21.0f, 30.0f}},  // straight up: sin × cos is 0
        {0x4000, 0x2000, {99.0f, 2.0f, 6.0f}, {10.0f + 10 * r, 23.0f + 10 * r * r, 30.0f}},
    };
    const uint32_t out = 0x802A4000, offset = 0x802A4010;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.yaw) + "," + std::to_string(c.pitch));
        store_u16(rdram, weapon + field::aim_yaw, c.yaw);
        store_u16(rdram, weapon + field::aim_pitch, c.pitch);
        set_vec(offset, c.offset);
        // The first element of the offset also selects the routine: 0 runs the one without an
        // offset, and 99 the one that takes it. As 99 does not show up in the expected point, the
        // row also proves that the element is ignored.
        if (c.offset[0] == 0.0f) {
            call(func_8006CA24, {weapon, out});
        } else {
            call(func_8006CADC, {weapon, offset, out});
        }
        expect_near(vec(out), c.point);
    }
}

TEST_F(WeaponShot, TheCooldownThePostureOfType9AndAnEmptyMagazineRefuseTheShot) {
    // Each case sets the state before one shot and lists the state after it. The elapsed time is
    // 5000 minus the last shot: 4901 leaves 99 and is refused, 4900 leaves exactly 100 and passes.
    // For 6000 the unsigned difference wraps to 4294966296, which is far above the cooldown.
    struct Case {
        const char* name;
        uint32_t type, last_shot, magazine, flags_before;
        bool player_owner;
        uint32_t result, magazine_after, flags_after, last_shot_after;
    };
    // Cooldown 100, clock 5000; a computer's owner reloads 10 rounds, the player's reserve is empty.
    const Case cases[] = {
        {"cooldown with an empty magazine: reload, trigger kept", weapon_type, 4950, 0, trigger(1) | shot_fired, false,
         0, 10, trigger(1) | reloaded, 4950},
        {"cooldown with rounds: nothing but bits 20 and 21", weapon_type, 4901, 3, trigger(2) | reloaded, false, 0, 3,
         trigger(2), 4901},
        {"type 9 without posture 0x08 never fires", 9, 1000, 3, trigger(1) | raised, false, 0, 3, trigger(1) | raised,
         1000},
        {"type 9 with posture 0x08 fires", 9, 1000, 3, trigger(1) | 0x08000000, false, 1, 2, shot_fired | 0x08000000,
         5000},
        {"an empty magazine and reserve reload twice and refuse", weapon_type, 1000, 0, trigger(1), true, 0, 0,
         reloaded, 1000},
        {"exactly the cooldown passes", weapon_type, 4900, 3, trigger(1), false, 1, 2, shot_fired, 5000},
        {"a last shot above the clock wraps and passes", weapon_type, 6000, 3, trigger(3), false, 1, 2, shot_fired,
         5000},
        {"a computer's empty magazine is refilled and fires", weapon_type, 1000, 0, trigger(1), false, 1, 9, shot_fired,
         5000},
    };
    // A refusal by cooldown or posture keeps the trigger state, so the same press can still fire
    // later. A refusal for want of rounds clears it. In the last case the magazine goes from 0 to
    // 10 and the shot takes one, which leaves 9 and no reload bit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plant_weapon();
        store_u32(rdram, weapon + field::type, c.type);
        store_u32(rdram, weapon + field::last_shot, c.last_shot);
        store_u32(rdram, weapon + field::magazine, c.magazine);
        store_u32(rdram, weapon + field::flags, c.flags_before);
        store_u32(rdram, owner + unit::flags, c.player_owner ? 0x80000000u | (2u << 29) : 0);
        store_u16(rdram, player_object + 0x4C + 2 * 0, 0);  // the reserve of the type in hand (0)
        EXPECT_EQ(shoot(), c.result);
        EXPECT_EQ(load_u32(rdram, weapon + field::magazine), c.magazine_after);
        EXPECT_EQ(load_u32(rdram, weapon + field::flags), c.flags_after);
        EXPECT_EQ(load_u32(rdram, weapon + field::last_shot), c.last_shot_after);
    }
}

TEST_F(WeaponShot, ARoundFliesAlongTheFireAnglesFromTheMuzzleOfTheAimWithAlertAndSound) {
    // The sound and the noise are separate values: the first is the effect to play and the second
    // the radius within which units are alerted.
    describe({.projectile_class = 1, .sound = 0x2A, .noise = 300});
    // A unit of another team 250 from the weapon, within the noise radius of 300.
    units::write_unit(rdram, {.address = listener,
                              .slot = listener_slot,
                              .position = {10.0f, 20.0f, 280.0f},
                              .flags = 0x10000000,
                              .link = listener_link});
    store_u32(rdram, listener + 0x78, 9);
    store_u8(rdram, listener + 0x8C, 0xFF);
    units::list_active_units(rdram, {listener});
    // The raised bit is set along with the trigger to show that the shot clears the trigger bits
    // and leaves the posture alone.
    store_u32(rdram, weapon + field::flags, trigger(1) | raised);
    EXPECT_EQ(shoot(55.0f), 1u);
    EXPECT_EQ(load_u32(rdram, weapon + field::magazine), 4u);
    EXPECT_EQ(load_u32(rdram, weapon + field::flags), shot_fired | raised) << "trigger state 0";
    EXPECT_EQ(load_u32(rdram, weapon + field::last_shot), 5000u);
    EXPECT_EQ(load_u32(rdram, listener_link + 0x9C), 0x2000u) << "alerted by the shot";
    // The alert carries the weapon's own position and not the muzzle point, which would be (12.83,
    // 23, 30).
    EXPECT_EQ(vec(listener_link + 0x88), (Vec{10.0f, 20.0f, 30.0f})) << "at the weapon";

    std::vector<uint32_t> projectiles = created(7);
    ASSERT_EQ(projectiles.size(), 1u);
    uint32_t p = projectiles[0];
    EXPECT_EQ(load_u32(rdram, p + ordnance::type), 1u);
    EXPECT_EQ(load_u16(rdram, p + ordnance::angles), 0x1111u) << "the fire yaw, not the aim";
    EXPECT_EQ(load_u16(rdram, p + ordnance::angles + 2), 0x0222u);
    EXPECT_EQ(load_f32(rdram, p + ordnance::speed), 55.0f) << "the power";
    EXPECT_EQ(vec(p + ordnance::rotation), (Vec{0.5f, -1.5f, 0.0f}));
    const float r = 0.70710677f;
    // The start point comes from the aim of 0x4000 and 0x2000 although the flight direction comes
    // from the fire angles. Using one pair for both would break either this check or the two angle
    // checks above.
    expect_near(vec(p + ordnance::position), {10.0f + 4 * r, 21.0f + 4 * r * r, 30.0f});
    EXPECT_EQ(effects_started(log.lines()), std::vector<uint32_t>{0x2A});
    EXPECT_NE(load_u32(rdram, weapon + field::loop_sound), 0u) << "the sound's handle is kept";
}

TEST_F(WeaponShot, AClass0FlashIsPlacedAtTheMuzzlePointAndTheLastRoundReloads) {
    describe({.projectile_class = 0, .flash = 3, .sound = 0x2A});
    // The shot takes the one round left and finds the magazine empty, so it reloads within the
    // same call.
    store_u32(rdram, weapon + field::magazine, 1);
    // A computer's owner refills to the full magazine size of 10 without needing a player's
    // reserve.
    store_u32(rdram, owner + unit::flags, 0);
    EXPECT_EQ(shoot(), 1u);
    // Kind 7 is a projectile. Class 0 makes none and leaves the flash, kind 9, as the object to
    // look for.
    EXPECT_TRUE(created(7).empty());
    EXPECT_TRUE(effects_started(log.lines()).empty()) << "class 0 plays no sound";
    std::vector<uint32_t> flashes = created(9);
    ASSERT_EQ(flashes.size(), 1u);
    const float r = 0.70710677f;
    expect_near(vec(flashes[0] + 0x24), {10.0f + 4 * r, 21.0f + 4 * r * r, 30.0f});
    EXPECT_EQ(load_u8(rdram, flashes[0] + 0x50), 3u) << "the flash byte is the first stage";
    EXPECT_EQ(load_u32(rdram, weapon + field::magazine), 10u) << "the emptied magazine is reloaded";
    // The reload on the last round leaves bit 21 alone, without the shot bit that a shot with
    // rounds to spare leaves behind.
    EXPECT_EQ(load_u32(rdram, weapon + field::flags), reloaded);
}

// --- class extras -----------------------------------------------------------------------------

TEST_F(WeaponShot, Class8SpraysThreeParticlesBackwardsLightsTheSprayPointAndRumblesOnlyForAPlayer) {
    // The constants are planted with simple values so that the expected numbers can be followed by
    // hand. The speed base is a double and the others are floats.
    store_f32(rdram, spray_angle_scale, 100.0f);
    store_f64(rdram, spray_speed_base, 0.25);
    store_f32(rdram, spray_back_offset, -2.0f);
    store_f32(rdram, spray_speed_spread, 3.0f);
    store_f32(rdram, spray_trail_back, 2.0f);
    for (bool player : {true, false}) {
        SCOPED_TRACE(player ? "player" : "computer");
        plant_weapon();
        describe({.projectile_class = 8});
        // The player's run leaves effect 3 on the port. It must be cleared, or the computer's run
        // would find it there and appear to rumble.
        store_u32(rdram, rumble_port_steps + 8 * port, 0);
        store_u32(rdram, owner + unit::flags, player ? 0x80000000u | (2u << 29) : 0);
        // Empties the list so that created() sees the objects of this shot alone.
        store_u16(rdram, new_list_a, 0xFFFF);
        // Three draws per particle, in the order yaw, pitch, speed. Entry 3k + j of the result is
        // thus draw j of particle k.
        std::vector<double> d = draws({{'i', 36},
                                       {'i', 30},
                                       {'f', spray_speed_spread},
                                       {'i', 36},
                                       {'i', 30},
                                       {'f', spray_speed_spread},
                                       {'i', 36},
                                       {'i', 30},
                                       {'f', spray_speed_spread}});
        EXPECT_EQ(shoot(), 1u);
        std::vector<uint32_t> effects = created(5);
        ASSERT_EQ(effects.size(), 4u) << "three particles and a trail";
        const float r = 0.70710677f;
        // The back offset of -2 shortens the barrel length from 4 to 2 for this point, so the
        // spray and its light sit halfway along the barrel.
        const Vec spray_point{10.0f + 2 * r, 21.0f + 2 * r * r, 30.0f};  // barrel 4 - 2
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t e = effects[k];
            EXPECT_EQ(load_u8(rdram, e + effect::variant), 15u);
            expect_near(vec(e + effect::position), spray_point);
            // The draw is scaled and then cut to a whole number before it is added. A yaw draw of
            // 12 gives 1200, and 4369 + 29491 + 1200 = 35060. The fixed 0x7333 is 3277 short of a
            // half turn, so with this scale the particles spread around the direction opposite to
            // the fire yaw.
            int32_t yaw_part = static_cast<int32_t>(static_cast<float>(d[3 * k]) * 100.0f);
            int32_t pitch_part = static_cast<int32_t>(static_cast<float>(d[3 * k + 1]) * 100.0f);
            EXPECT_EQ(load_u16(rdram, e + effect::angles), static_cast<uint16_t>(0x1111 + 0x7333 + yaw_part)) << k;
            // The fire pitch is subtracted because the spray goes the other way. The sum may be
            // negative and is then taken modulo 65536: a draw of 12 gives 1200 - 546 - 1820 =
            // -1166, stored as 64370.
            EXPECT_EQ(load_u16(rdram, e + effect::angles + 2), static_cast<uint16_t>(pitch_part - 0x0222 - 1820)) << k;
            // The sum is made in double, since the base is a double, and narrowed once at the end.
            // Adding in float could round differently, and this is an exact comparison.
            EXPECT_EQ(load_f32(rdram, e + effect::param_a), static_cast<float>(d[3 * k + 2] + 0.25)) << k;
        }
        // The trail from 50 ahead of the muzzle along the aim to twice that behind it.
        const Vec muzzle{10.0f + 4 * r, 21.0f + 4 * r * r, 30.0f};
        // The rise here is 50 times the plain sine, 35.36, whereas the muzzle point uses sine
        // times cosine. The trail therefore runs from x = 48.18 back to 12.83 - 70.71 = -57.88.
        const Vec ahead{50 * r, 50 * r, 0.0f};
        EXPECT_EQ(load_u8(rdram, effects[3] + effect::variant), 14u);
        expect_near(vec(effects[3] + effect::position), {muzzle[0] + ahead[0], muzzle[1] + ahead[1], muzzle[2]});
        expect_near(vec(effects[3] + effect::target), {muzzle[0] - 2 * ahead[0], muzzle[1] - 2 * ahead[1], muzzle[2]});
        std::vector<uint32_t> lights = created(18);
        ASSERT_EQ(lights.size(), 1u);
        EXPECT_EQ(load_u32(rdram, lights[0] + 0x34), 0x11223344u) << "the colour of entry 15";
        EXPECT_EQ(load_f32(rdram, lights[0] + 0x3C), 80.0f);
        expect_near(vec(lights[0] + 0x24), spray_point);
        EXPECT_EQ(rumble_on_port(), player ? 3 : -1);
    }
}

// Class 5: the projectile spins at a random rate (negated on the toss of a coin), a puff of
// smoke (type 23) rises from the muzzle, and the player's controller rumbles with effect 4.
TEST_F(WeaponShot, Class5SpinsTheProjectileAndPuffsSmokeUpFromTheMuzzle) {
    store_f32(rdram, 0x8009ACA4, 2.0f);  // the spin's spread
    store_f64(rdram, 0x8009ACA8, 0.5);   // and its base
    describe({.projectile_class = 5});
    steer_owner();
    // The spin's size is drawn first from the float generator, then its sign from the integer
    // generator.
    std::vector<double> d = draws({{'f', 0x8009ACA4}, {'i', 1000}});
    EXPECT_EQ(shoot(), 1u);
    std::vector<uint32_t> projectiles = created(7);
    ASSERT_EQ(projectiles.size(), 1u);
    float spin = static_cast<float>(static_cast<double>(static_cast<float>(d[0])) + 0.5);
    // The sign changes for draws above 500. A draw of exactly 500 keeps the spin positive.
    EXPECT_EQ(load_f32(rdram, projectiles[0] + ordnance::spin_rate), d[1] > 500 ? -spin : spin);
    std::vector<uint32_t> effects = created(5);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(load_u8(rdram, effects[0] + effect::variant), 23u);
    const float r = 0.70710677f;
    expect_near(vec(effects[0] + effect::position), {10.0f + 4 * r, 21.0f + 4 * r * r, 30.0f});
    EXPECT_EQ(load_u16(rdram, effects[0] + effect::angles), 0u);
    EXPECT_EQ(load_u16(rdram, effects[0] + effect::angles + 2), 0x4000u) << "straight up";
    EXPECT_EQ(load_f32(rdram, effects[0] + effect::param_a), 0.0035f);
    EXPECT_EQ(rumble_on_port(), 4);
}

// Class 6: three particles spread forward from the muzzle, the flash light there and a trail
// (type 16) from 50 ahead of the muzzle along the aim to k times that behind it, with no
// parameters and no hold; rumble 5.
TEST_F(WeaponShot, Class6SpreadsThreeParticlesForwardLightsTheMuzzleAndLeavesATrail) {
    store_f32(rdram, 0x8009ACCC, 100.0f);  // the angle scale
    store_f64(rdram, 0x8009ACD8, 0.25);    // the speed's base
    store_f32(rdram, 0x8009ACE0, 3.0f);    // and its spread
    store_f32(rdram, 0x8009ACE4, 2.0f);    // k
    describe({.projectile_class = 6});
    steer_owner();
    // The order here is pitch, yaw, speed, so the first two draws are swapped compared with class
    // 8.
    std::vector<double> d = draws({{'i', 15},
                                   {'i', 36},
                                   {'f', 0x8009ACE0},
                                   {'i', 15},
                                   {'i', 36},
                                   {'f', 0x8009ACE0},
                                   {'i', 15},
                                   {'i', 36},
                                   {'f', 0x8009ACE0}});
    EXPECT_EQ(shoot(), 1u);
    std::vector<uint32_t> effects = created(5);
    ASSERT_EQ(effects.size(), 4u) << "three particles and a trail";
    const float r = 0.70710677f;
    const Vec muzzle{10.0f + 4 * r, 21.0f + 4 * r * r, 30.0f};
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t e = effects[k];
        EXPECT_EQ(load_u8(rdram, e + effect::variant), 15u);
        expect_near(vec(e + effect::position), muzzle);
        int32_t pitch_part = static_cast<int32_t>(static_cast<float>(d[3 * k]) * 100.0f);
        int32_t yaw_part = static_cast<int32_t>(static_cast<float>(d[3 * k + 1]) * 100.0f);
        // The fixed part turns the yaw back by 3276 and the draw adds up to 3500 with this scale,
        // so the particles fall on both sides of the fire yaw. A draw of 10 gives 4369 - 3276 +
        // 1000 = 2093.
        EXPECT_EQ(load_u16(rdram, e + effect::angles), static_cast<uint16_t>(0x1111 - 3276 + yaw_part)) << k;
        // The fire pitch is added here, as these particles go forward. A draw of 7 gives 546 + 700
        // - 1820 = -574, which is stored as 64962.
        EXPECT_EQ(load_u16(rdram, e + effect::angles + 2), static_cast<uint16_t>(0x0222 + pitch_part - 1820)) << k;
        EXPECT_EQ(load_f32(rdram, e + effect::param_a), static_cast<float>(d[3 * k + 2] + 0.25)) << k;
    }
    const Vec ahead{50 * r, 50 * r, 0.0f};
    uint32_t trail = effects[3];
    EXPECT_EQ(load_u8(rdram, trail + effect::variant), 16u);
    expect_near(vec(trail + effect::position), {muzzle[0] + ahead[0], muzzle[1] + ahead[1], muzzle[2]});
    expect_near(vec(trail + effect::target), {muzzle[0] - 2 * ahead[0], muzzle[1] - 2 * ahead[1], muzzle[2]});
    EXPECT_EQ(vec(trail + effect::param_a), (Vec{0.0f, 0.0f, 0.0f})) << "param_a, param_b and the hold";
    std::vector<uint32_t> lights = created(18);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(load_u32(rdram, lights[0] + 0x34), 0x11223344u);
    EXPECT_EQ(load_f32(rdram, lights[0] + 0x3C), 80.0f);
    expect_near(vec(lights[0] + 0x24), muzzle);
    EXPECT_EQ(rumble_on_port(), 5);
}

// Class 10: the projectile leaves from the owner's hand: the translation of its skeleton's
// part 4 carried by the matrix of the owner's angles (a quarter turn about y here), the scale 2
// and the owner's position raised by its root height.
TEST_F(WeaponShot, Class10ReleasesTheProjectileFromTheOwnersHand) {
    // The skeleton records are 236 bytes per slot, and this is the owner's. The test sets two of
    // its floats itself: +0x90, which enters the y angle, and +0x0C, the root height.
    constexpr uint32_t record = 0x80167190 + 236 * owner_slot;
    trigonometry_data::plant(rdram);  // the matrix builder's sine and cosine, its angles in degrees
    // These four constants build the matrix: the first is taken from the x angle, the next two
    // enter the y angle, and the last is the scale. They are chosen so that x comes to 0 and y to
    // a clean 90 degrees.
    store_f32(rdram, 0x8009ACE8, 10.0f);
    store_f32(rdram, 0x8009ACEC, 100.0f);
    store_f32(rdram, 0x8009ACF0, 15.0f);
    store_f32(rdram, 0x8009ACF4, 2.0f);
    store_f32(rdram, owner + 0x18, 10.0f);  // x: 10 - 10 = 0
    store_f32(rdram, owner + 0x1C, 30.0f);  // y: 100 - 30 + 15 + 5 = 90
    store_f32(rdram, owner + 0x20, 0.0f);
    store_f32(rdram, record + 0x90, 5.0f);
    store_f32(rdram, record + 0x0C, 1.5f);  // the root height
    units::pose_part(rdram, owner_slot, 4, 1.0f, 2.0f, 3.0f);
    describe({.projectile_class = 10});
    EXPECT_EQ(shoot(), 1u);
    std::vector<uint32_t> projectiles = created(7);
    ASSERT_EQ(projectiles.size(), 1u);
    // After the quarter turn the rows are 2 (0, 0, -1), 2 (0, 1, 0) and 2 (1, 0, 0): (1, 2, 3)
    // goes to (6, 4, -2).
    Vec p = vec(projectiles[0] + ordnance::position);
    // Neither the aim nor the barrel length appears in the expected point, so a muzzle point used
    // by mistake would show at once.
    const Vec want{100.0f + 6.0f, 1.5f + 4.0f, 200.0f - 2.0f};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(p[k], want[k], 1e-3) << "axis " << k;  // the planted sine's Taylor terms
    }
}

// The two rumble paths of the class extras: class 7's puff (type 18, no angles) rumbles with
// effect 5 over whatever runs, classes 2, 3 and 4 stop the port's effect first and then play 6,
// 7 or 8. A port that may not start effects shows the stop alone.
TEST_F(WeaponShot, TheClassExtrasRumbleOverTheRunningEffectOrStopItFirst) {
    // Effect 1 is put on the port before each shot. On a blocked port it either survives, which
    // shows that the class does not stop it, or is gone and gives -1, which shows that the stop
    // works even where no new effect may start.
    struct Case {
        uint32_t projectile_class;
        int32_t allowed;  // the effect running afterwards on a port that may start effects
        int32_t blocked;  // and on one that may not (effect 1 ran before)
    };
    for (Case c : {Case{7, 5, 1}, Case{2, 6, -1}, Case{3, 7, -1}, Case{4, 8, -1}}) {
        for (bool may_start : {true, false}) {
            SCOPED_TRACE(std::to_string(c.projectile_class) + (may_start ? "" : ", blocked"));
            plant_weapon();
            describe({.projectile_class = c.projectile_class});
            steer_owner();
            store_u16(rdram, new_list_a, 0xFFFF);
            // The blocked mask is 0xFFFFFFFD, with only the bit of port 1 cleared.
            store_u32(rdram, rumble_port_mask, may_start ? 0xFFFFFFFF : ~(1u << port));
            store_u32(rdram, rumble_port_steps + 8 * port, rumble_scripts + 16 * 1);
            EXPECT_EQ(shoot(), 1u);
            EXPECT_EQ(rumble_on_port(), may_start ? c.allowed : c.blocked);
            std::vector<uint32_t> effects = created(5);
            if (c.projectile_class == 7) {
                ASSERT_EQ(effects.size(), 1u);
                EXPECT_EQ(load_u8(rdram, effects[0] + effect::variant), 18u);
                // One 32-bit read covers both 16-bit angles.
                EXPECT_EQ(load_u32(rdram, effects[0] + effect::angles), 0u);
            } else {
                EXPECT_TRUE(effects.empty());
            }
        }
    }
}

TEST_F(WeaponShot, Class11StartsThePlayersCountdownOnlyWhenItIsNotRunning) {
    describe({.projectile_class = 11});
    struct Case {
        bool player;
        uint32_t before, after;
    };
    // A countdown of 0 counts as not running and is set to 11000. One at 700 is left to run on,
    // and a computer's owner does not touch the player's word at all.
    for (Case c : {Case{true, 0, 11000}, Case{true, 700, 700}, Case{false, 0, 0}}) {
        // The previous shot set the time of the last shot to 5000, so without a fresh weapon the
        // next one would be refused by the cooldown.
        plant_weapon();
        store_u32(rdram, owner + unit::flags, c.player ? 0x80000000u | (2u << 29) : 0);
        store_u32(rdram, player_object + 0x48, c.before);
        EXPECT_EQ(shoot(), 1u);
        EXPECT_EQ(load_u32(rdram, player_object + 0x48), c.after) << c.player << " " << c.before;
    }
}

TEST_F(WeaponShot, AFullPoolSkipsTheExtrasButKeepsTheRoundAndTheSound) {
    describe({.projectile_class = 8, .sound = 0x2B});
    steer_owner();
    // An empty free list leaves no object to allocate.
    store_u16(rdram, free_list, 0xFFFF);
    uint32_t float_state = load_u32(rdram, random_float_state);
    EXPECT_EQ(shoot(), 1u);
    EXPECT_EQ(load_u32(rdram, weapon + field::magazine), 4u);
    EXPECT_EQ(effects_started(log.lines()), std::vector<uint32_t>{0x2B});
    EXPECT_EQ(rumble_on_port(), -1) << "no rumble";
    // The class draws its particle speeds from this generator, so an unchanged state proves that
    // the spray was not even begun.
    EXPECT_EQ(load_u32(rdram, random_float_state), float_state) << "no particle drawn";
}

TEST_F(WeaponShot, TheEmitterKeepsUpToFifteenPuffsAndALostLinkEndsTheShotWith7) {
    describe({.projectile_class = 9, .sound = 0x2C});
    store_f32(rdram, emitter_yaw_spread, 1.0f);
    store_f32(rdram, emitter_pitch_spread, 1.0f);
    store_f32(rdram, puff_spin_spread, 1.0f);
    store_f32(rdram, puff_acceleration, -0.5f);
    EXPECT_EQ(shoot(), 1u);
    // The weapon keeps the head of its stream in this word. Later shots go through it, which is
    // why the two shots below can be steered by changing the head and its record.
    uint32_t head = load_u32(rdram, weapon + field::emitter);
    ASSERT_NE(head, 0u);
    EXPECT_EQ(load_u32(rdram, head + ordnance::type), 9u);
    uint32_t record = load_u32(rdram, head + ordnance::stream_record);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(load_u16(rdram, record + 0x1A), 1u) << "one puff attached";
    EXPECT_EQ(load_u32(rdram, record + 0x04) & 0x8, 0u) << "the fresh bit is cleared by the first puff";
    std::vector<uint32_t> projectiles = created(7);
    // The first shot makes two projectiles, the head and then the first puff, so the puff is entry
    // 1.
    ASSERT_EQ(projectiles.size(), 2u);
    uint32_t puff = projectiles[1];
    EXPECT_EQ(load_u32(rdram, puff + ordnance::type), 15u);
    EXPECT_EQ(load_u32(rdram, puff + ordnance::stream_head), head);
    EXPECT_EQ(load_u32(rdram, puff + ordnance::stream_record), record);
    // 10 + 9 from the planted table, not the power of 55 passed to the shot.
    EXPECT_EQ(load_f32(rdram, puff + ordnance::speed), 19.0f) << "the launch speed of class 9";
    EXPECT_EQ(load_f32(rdram, puff + ordnance::acceleration), -0.5f);
    EXPECT_EQ(vec(puff + ordnance::rotation), (Vec{0, 0, 0}));
    // The record's first word is the address of the ring, and the ring holds object addresses,
    // hence the double load.
    EXPECT_EQ(load_u32(rdram, load_u32(rdram, record + 0x00)), puff) << "the ring's first slot";

    // A full ring: the round and the sound, no puff.
    store_u16(rdram, record + 0x1A, 15);
    // The first shot set this to 5000. Moving it back to 0 lets the next shot pass the cooldown.
    store_u32(rdram, weapon + field::last_shot, 0);
    log.clear();
    EXPECT_EQ(shoot(), 1u);
    EXPECT_EQ(load_u32(rdram, weapon + field::magazine), 3u);
    EXPECT_EQ(created(7).size(), 2u);
    EXPECT_EQ(effects_started(log.lines()), std::vector<uint32_t>{0x2C});

    // A link to an object that is no projectile: the round is spent, v0 is 7, nothing else.
    store_u32(rdram, head + 0x08, 5);
    store_u32(rdram, weapon + field::last_shot, 0);
    log.clear();
    EXPECT_EQ(shoot(), 7u);
    EXPECT_EQ(load_u32(rdram, weapon + field::magazine), 2u);
    EXPECT_TRUE(effects_started(log.lines()).empty());
}

// --- fire routines ------------------------------------------------------------------------------

class FireRoutines : public WeaponShot {
protected:
    // Runs `routine` on the weapon with trigger state t and the given posture bits.
    void fire(recomp_func_t* routine, uint32_t t, uint32_t posture_bits) {
        // Overwrites the entire flags word, so bits left by an earlier frame are lost. A test that
        // depends on such a bit, like the pending throw, has to call the routine directly for its
        // later frames.
        store_u32(rdram, weapon + field::flags, trigger(t) | posture_bits);
        call(routine, {weapon});
    }
    uint32_t trigger_state() const {
        return (load_u32(rdram, weapon + field::flags) >> 22) & 3;
    }
    uint32_t rounds_fired() const {
        // Holds for a weapon that started with plant_weapon's 5 rounds and has not reloaded. After
        // a reload to 10 the unsigned result would wrap instead of giving a count.
        return 5 - load_u32(rdram, weapon + field::magazine);
    }
    uint32_t animation() const {
        return load_u32(rdram, owner + unit::animation);
    }
};

TEST_F(FireRoutines, EveryFireRoutineIsReachedThroughTheFunctionLookup) {
    install_function_map({});  // the lookup the game's function table gives, also when this test runs alone
    const std::vector<std::pair<uint32_t, recomp_func_t*>> routines = {
        {0x8006CF2C, func_8006CF2C}, {0x8006CFBC, func_8006CFBC}, {0x8006D0AC, func_8006D0AC},
        {0x8006D0D4, func_8006D0D4}, {0x8006D1D0, func_8006D1D0}, {0x8006D398, func_8006D398},
        {0x8006D608, func_8006D608}, {0x8006D740, func_8006D740}, {0x8006D76C, func_8006D76C},
        {0x8006DA28, func_8006DA28}, {0x8006DB38, func_8006DB38}, {0x8006DBC8, func_8006DBC8},
        {0x8006DCB0, func_8006DCB0}, {0x8006DDEC, func_8006DDEC}};
    for (const auto& [address, routine] : routines) {
        EXPECT_EQ(recomp::overlays::get_function(address), routine) << std::hex << address;
    }
    // The gate runs the table's entry: a single shot through fire type 1.
    store_u32(rdram, weapon_fire_routines + 4, 0x8006CF2C);
    store_u32(rdram, weapon + field::flags, trigger(1));
    call(func_8006DD70, {weapon, 3});
    EXPECT_EQ(rounds_fired(), 1u);
}

TEST_F(FireRoutines, TheTriggerMachineByRoutinePostureAndUnitState) {
    // One call of a routine per case, with the rounds spent, the trigger state and the owner's
    // animation after it. A shot ends with trigger state 0, because the shot clears those bits.
    // Where the weapon is only raised, the press or hold stays in the bits, so it is still there
    // on the next call.
    struct Case {
        const char* name;
        recomp_func_t* routine;
        uint32_t t, posture;
        uint32_t rounds, t_after, animation;  // animation 6: unchanged
    };
    // The owner stands (state 5) playing animation 6; handling class 0 raises with 14.
    const Case cases[] = {
        {"single shot on a press", func_8006CF2C, 1, 0, 1, 0, 6},
        {"single shot ignores a held trigger", func_8006CF2C, 2, raised, 0, 2, 6},
        {"semi-automatic press, raised: one round", func_8006CFBC, 1, raised, 1, 0, 6},
        {"semi-automatic held, raised: nothing", func_8006CFBC, 2, raised, 0, 2, 6},
        {"semi-automatic held, lowered: raise", func_8006CFBC, 2, 0, 0, 2, 14},
        {"semi-automatic held, steady: nothing", func_8006CFBC, 2, steady, 0, 2, 6},
        {"semi-automatic press, lowered: raise only", func_8006CFBC, 1, 0, 0, 1, 14},
        {"semi-automatic with the aim copied", func_8006D0AC, 1, raised, 1, 0, 6},
        {"automatic held, raised: fires", func_8006D0D4, 2, raised, 1, 0, 6},
        {"automatic pressed, lowered: raise", func_8006D0D4, 1, 0, 0, 1, 14},
        {"automatic idle goes to 3", func_8006D0D4, 0, raised, 0, 3, 6},
        {"automatic released stays 3", func_8006D0D4, 3, raised, 0, 3, 6},
        {"emitter weapon held, raised", func_8006D608, 2, raised, 1, 0, 6},
        {"fade-out automatic fires unraised", func_8006DBC8, 2, 0, 1, 0, 6},
        {"spin-down, a computer's owner standing: animation 84", func_8006D1D0, 2, raised, 0, 2, 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plant_weapon();
        // Earlier cases may leave animation 14 or 84 on the owner. Without this reset a case that
        // expects no change would see the previous pose.
        store_u32(rdram, owner + unit::animation, 6);
        store_u32(rdram, owner + unit::state, 5);
        fire(c.routine, c.t, c.posture);
        EXPECT_EQ(rounds_fired(), c.rounds);
        EXPECT_EQ(trigger_state(), c.t_after);
        EXPECT_EQ(animation(), c.animation);
        // The fire yaw starts at 0x1111 in each case, so this holds only if the routine copied the
        // aim, also when it did not fire.
        EXPECT_EQ(load_u16(rdram, weapon + field::fire_yaw), 0x4000u) << "the aim was copied";
    }
}

// The two fire routines without effect do not copy the aim either: whatever the trigger, the
// fire angles (which the aim marker reads), the weapon and its owner stay as they were.
TEST_F(FireRoutines, TheTwoRoutinesWithoutEffectLeaveTheFireAnglesAndTheWeaponAsTheyWere) {
    store_f32(rdram, 0x8009AE3C, 5.0f);  // the first one's reach ahead of the weapon
    store_f32(rdram, 0x8009AE40, 2.0f);  // and its height
    for (recomp_func_t* routine : {func_8006DCB0, func_8006DDEC}) {
        for (uint32_t t = 0; t < 4; ++t) {
            SCOPED_TRACE(std::to_string(t));
            plant_weapon();
            store_u32(rdram, weapon + field::flags, trigger(t) | raised);
            // Snapshots of 0x94 bytes, the full size of the weapon record that plant_weapon
            // clears. Comparing whole records catches a write to a word that no check names.
            const std::vector<uint8_t> weapon_before = matrix_support::console_bytes(rdram, weapon, 0x94);
            const std::vector<uint8_t> owner_before = matrix_support::console_bytes(rdram, owner, 0x94);
            call(routine, {weapon});
            EXPECT_EQ(load_u16(rdram, weapon + field::fire_yaw), 0x1111u) << "not the aim yaw 0x4000";
            EXPECT_EQ(load_u16(rdram, weapon + field::fire_pitch), 0x0222u) << "not the aim pitch 0x2000";
            EXPECT_EQ(matrix_support::console_bytes(rdram, weapon, 0x94), weapon_before);
            EXPECT_EQ(matrix_support::console_bytes(rdram, owner, 0x94), owner_before);
        }
    }
}

TEST_F(FireRoutines, TheMarkerAutomaticLeavesPitch2730AndTheSpinDownStopsItsLoopWithSound85) {
    fire(func_8006D740, 2, raised);
    EXPECT_EQ(rounds_fired(), 1u);
    // The other copying routines would leave the aim pitch of 0x2000, which is 8192, so 2730 shows
    // that this one sets a pitch of its own.
    EXPECT_EQ(load_u16(rdram, weapon + field::fire_pitch), 2730u);

    // A player's spin-down weapon without the trigger: the loop stops and sound 85 plays once.
    plant_weapon();
    steer_owner();
    // The handle just has to be different from 0, which stands for no loop running.
    store_u32(rdram, weapon + field::loop_sound, 0x77);
    log.clear();
    fire(func_8006D1D0, 0, raised);
    EXPECT_EQ(load_u32(rdram, weapon + field::loop_sound), 0u);
    EXPECT_EQ(effects_started(log.lines()), std::vector<uint32_t>{85});
}

TEST_F(FireRoutines, TheLobPitchStaysWithin8192And16201AndAPressResetsItTo14563) {
    store_f32(rdram, lob_charge, 4000.0f);
    steer_owner();
    store_u32(rdram, owner + unit::state, 17);
    struct Case {
        uint32_t t;
        uint16_t pitch_before;
        float stick;
        uint16_t pitch_after;
    };
    // Stick 40 of 80: half the charge (2000) off the pitch; -80: the whole charge added.
    const Case cases[] = {{1, 3000, 0.0f, 14563},    {2, 14563, 40.0f, 12563}, {2, 9000, 40.0f, 8192},
                          {2, 14000, -80.0f, 16201}, {2, 100, 0.0f, 8192},     {2, 60000, 0.0f, 16201}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + " " + std::to_string(c.pitch_before));
        plant_weapon();
        store_u32(rdram, owner + unit::state, 17);
        store_u16(rdram, weapon + field::fire_pitch, c.pitch_before);
        store_f32(rdram, control + 0x18, c.stick);
        store_u16(rdram, control + 0x0A, 0x10);  // fire held
        fire(func_8006D398, c.t, raised);
        EXPECT_EQ(load_u16(rdram, weapon + field::fire_pitch), c.pitch_after);
        EXPECT_EQ(load_u16(rdram, weapon + field::fire_yaw), 0x4000u) << "the fire yaw follows the aim";
    }
    // The release throws with animation 95.
    plant_weapon();
    // Trigger state 3 is the release. The round leaves on this very call, unlike the throw below,
    // which waits for its clip.
    fire(func_8006D398, 3, raised);
    EXPECT_EQ(rounds_fired(), 1u);
    EXPECT_EQ(animation(), 95u);
}

TEST_F(FireRoutines, ALobOfAComputersOwnerReadsNoControlRecord) {
    // Player 0's control record holds fire and a full stick: the game would read it through the
    // owner's flags, which name player 0 for a computer's unit.
    store_u32(rdram, player_objects, player_object);
    store_u16(rdram, control + 0x0A, 0x10);
    store_f32(rdram, control + 0x18, 80.0f);
    store_f32(rdram, lob_charge, 4000.0f);
    // Flags of 0 have bit 31 clear, and the player number in bits 29 and 30 reads as 0.
    store_u32(rdram, owner + unit::flags, 0);
    store_u32(rdram, owner + unit::state, 17);
    struct Case {
        uint32_t posture;
        uint16_t pitch_before;
        uint32_t t_after, animation;
        uint16_t pitch_after;
    };
    // Had the full stick been read, 12000 would have lost 4000 and ended at 8192, so an unchanged
    // 12000 shows that it was not. The limits still apply without a stick: 20000 comes down to
    // 16201 and 5000 goes up to 8192. The raised weapon goes to animation 85 with the trigger
    // cleared, and the lowered one to 134 with it kept.
    const Case cases[] = {{raised, 12000, 0, 85, 12000},
                          {0, 12000, 2, 134, 12000},
                          {raised, 20000, 0, 85, 16201},
                          {0, 5000, 2, 134, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.posture) + " " + std::to_string(c.pitch_before));
        plant_weapon();
        store_u32(rdram, owner + unit::animation, 6);
        store_u32(rdram, owner + unit::state, 17);
        store_u16(rdram, weapon + field::fire_pitch, c.pitch_before);
        fire(func_8006D398, 2, c.posture);
        EXPECT_EQ(trigger_state(), c.t_after);
        EXPECT_EQ(animation(), c.animation);
        EXPECT_EQ(load_u16(rdram, weapon + field::fire_pitch), c.pitch_after);
        EXPECT_EQ(load_f32(rdram, weapon + field::charge), 4000.0f);
        EXPECT_EQ(rounds_fired(), 0u);
    }
}

TEST_F(FireRoutines, TheThrowLeavesOnTheFirstFrameAfterReleaseWithTheClipTimeAbove150AndTheChargeReached) {
    describe({.projectile_class = 3});
    store_f32(rdram, charge_rate, 2.0f);
    store_f64(rdram, throw_charge_low, 1.0);
    store_f32(rdram, throw_charge_floor, 1.5f);
    store_f64(rdram, throw_charge_high, 30.0);
    store_f32(rdram, throw_charge_cap, 29.0f);
    steer_owner();
    store_f32(rdram, control + 0x18, 40.0f);  // half the stick: +1.0 per held frame
    store_u8(rdram, owner + unit::posture, 0x04);
    uint32_t clip_time = units::anim_record(owner_slot) + 0x04;

    fire(func_8006D76C, 1, raised);
    // The press starts the charge at the launch speed of class 3, which is 10 + 3.
    EXPECT_EQ(load_f32(rdram, weapon + field::charge), 13.0f) << "the class speed";
    EXPECT_EQ(animation(), 23u);
    for (int frame = 0; frame < 3; ++frame) {
        fire(func_8006D76C, 2, raised);
    }
    // Three held frames at 40 / 80 × 2 = 1.0 each take the charge from 13 to 16.
    EXPECT_EQ(load_f32(rdram, weapon + field::charge), 16.0f);
    store_u8(rdram, owner + unit::posture, 0x04);  // the wind-up's posture (the planted animations have 0)
    fire(func_8006D76C, 3, raised);
    EXPECT_EQ(animation(), 25u);
    EXPECT_EQ(rounds_fired(), 0u);
    EXPECT_EQ(trigger_state(), 3u);
    EXPECT_EQ(load_u32(rdram, weapon + field::flags) & 0x20000000, 0x20000000u) << "throw pending";
    for (uint32_t time : {100u, 150u}) {
        store_u32(rdram, clip_time, time);
        // Called directly and not through fire(), which would rewrite the flags and lose the
        // pending bit together with the release state.
        call(func_8006D76C, {weapon});
        EXPECT_EQ(rounds_fired(), 0u) << time;
    }
    // 150 is still too early and 151 is enough, so the comparison is strict.
    store_u32(rdram, clip_time, 151);
    call(func_8006D76C, {weapon});
    EXPECT_EQ(rounds_fired(), 1u);
    std::vector<uint32_t> projectiles = created(7);
    ASSERT_EQ(projectiles.size(), 1u);
    EXPECT_EQ(load_f32(rdram, projectiles[0] + ordnance::speed), 16.0f) << "the charge reached";
    EXPECT_EQ(load_u16(rdram, projectiles[0] + ordnance::angles), 0x4000u) << "the owner's heading";
    EXPECT_EQ(load_u16(rdram, projectiles[0] + ordnance::angles + 2), 8192u);
    // The pending bit is cleared with the throw, so a further frame does not throw again on the
    // strength of it.
    EXPECT_EQ(load_u32(rdram, weapon + field::flags) & 0x20000000, 0u);

    // The charge is kept away from its limits.
    store_f32(rdram, weapon + field::charge, 29.5f);
    fire(func_8006D76C, 2, raised);
    EXPECT_EQ(load_f32(rdram, weapon + field::charge), 29.0f);
    store_f32(rdram, control + 0x18, -80.0f);
    store_f32(rdram, weapon + field::charge, 2.0f);
    fire(func_8006D76C, 2, raised);
    EXPECT_EQ(load_f32(rdram, weapon + field::charge), 1.5f);
}

TEST_F(FireRoutines, TheThrustFiresFrom7AheadOfTheOwnerAndPutsTheWeaponBack) {
    // A barrel length of 0 takes the aim out of the muzzle point, which leaves the forward
    // distance and the muzzle height to be checked.
    describe({.projectile_class = 2, .barrel_length = 0.0f});
    fire(func_8006DA28, 1, 0);
    EXPECT_EQ(animation(), 96u);
    EXPECT_EQ(rounds_fired(), 1u);
    std::vector<uint32_t> projectiles = created(7);
    ASSERT_EQ(projectiles.size(), 1u);
    // The owner at (100, 0, 200) facing 0x4000: 7 along +x, raised by the muzzle height 1.
    expect_near(vec(projectiles[0] + ordnance::position), {107.0f, 1.0f, 200.0f});
    EXPECT_EQ(load_f32(rdram, projectiles[0] + ordnance::speed), 0.0f);
    // The shot is made from a point at the owner, yet the weapon's own position must read as
    // before once the routine returns.
    EXPECT_EQ(vec(weapon + field::position), (Vec{10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(trigger_state(), 0u);
    // A held trigger does not thrust; an empty magazine that stays empty idles the trigger.
    plant_weapon();
    fire(func_8006DA28, 2, 0);
    EXPECT_EQ(rounds_fired(), 0u);
    // A player's owner with no reserve cannot refill the magazine, whereas a computer's would come
    // back with 10 rounds and thrust.
    steer_owner();
    store_u32(rdram, weapon + field::magazine, 0);
    store_u16(rdram, player_object + 0x4C, 0);
    fire(func_8006DA28, 1, 0);
    EXPECT_EQ(trigger_state(), 0u);
    EXPECT_EQ(load_u32(rdram, weapon + field::magazine), 0u);
}

// --- the disarm tool --------------------------------------------------------------------------

class DisarmTool : public FireRoutines {
protected:
    // An active projectile of `type` with `flags` at `point`.
    uint32_t plant_projectile(uint32_t index, uint32_t type, uint32_t flags, Vec point) {
        uint32_t object = pool + 148 * index;
        store_u32(rdram, object + 0x08, 7);
        store_u32(rdram, object + ordnance::type, type);
        store_u32(rdram, object + ordnance::flags, flags);
        set_vec(object + ordnance::position, point);
        return object;
    }
    // Builds the list from its tail, so the indices end up in the order given. For {450, 451}
    // object 451 gets the link -1, object 450 gets 451, and the head becomes 450.
    void activate(const std::vector<uint32_t>& indices) {
        int16_t next = -1;
        for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
            store_u16(rdram, pool + 148 * *it, static_cast<uint16_t>(next));
            next = static_cast<int16_t>(*it);
        }
        store_u16(rdram, active_list_a, static_cast<uint16_t>(next));
    }
};

TEST_F(DisarmTool, OneUseClearsEveryMarkedClass12ProjectileInRangeWithSound20OnceAndAnimation27) {
    // The 0x08 bit is the mark. Clearing it must leave the rest of the flags, so 0x0C becomes 0x04
    // and 0x08 becomes 0. The fourth and fifth objects lie right at the weapon, so distance cannot
    // be the reason they are left alone.
    uint32_t near_a = plant_projectile(450, 12, 0x0C, {20.0f, 20.0f, 30.0f});
    uint32_t near_b = plant_projectile(451, 12, 0x08, {10.0f, 20.0f, 70.0f});
    uint32_t far = plant_projectile(452, 12, 0x08, {10.0f, 20.0f, 130.0f});
    uint32_t other_class = plant_projectile(453, 11, 0x08, {10.0f, 20.0f, 30.0f});
    uint32_t unmarked = plant_projectile(454, 12, 0x04, {10.0f, 20.0f, 30.0f});
    activate({450, 451, 452, 453, 454});
    // The range reaches the two near ones by the game's distance estimate, not the far one.
    auto estimate = [this](uint32_t object) {
        uint32_t p = object + ordnance::position;
        call(func_8004233C, {load_u32(rdram, weapon + field::position), load_u32(rdram, weapon + field::position + 4),
                             load_u32(rdram, weapon + field::position + 8), load_u32(rdram, p), load_u32(rdram, p + 4),
                             load_u32(rdram, p + 8)});
        return ctx.f0.fl;
    };
    // The range is set to the larger of the two estimates, so one of the marked objects lies
    // exactly on the limit. It is still disarmed, which means the limit itself counts as in range.
    float range = std::max(estimate(near_a), estimate(near_b));
    ASSERT_GT(estimate(far), range);
    store_f32(rdram, disarm_range, range);
    store_u32(rdram, weapon + field::magazine, 0);
    fire(func_8006DB38, 1, 0);
    EXPECT_EQ(load_u32(rdram, weapon + field::magazine), 99u) << "refilled to 100, one use spent";
    EXPECT_EQ(load_u32(rdram, near_a + ordnance::flags), 0x04u);
    EXPECT_EQ(load_u32(rdram, near_b + ordnance::flags), 0x00u);
    EXPECT_EQ(load_u32(rdram, far + ordnance::flags), 0x08u);
    EXPECT_EQ(load_u32(rdram, other_class + ordnance::flags), 0x08u);
    EXPECT_EQ(load_u32(rdram, unmarked + ordnance::flags), 0x04u);
    // Two projectiles were disarmed, yet the sound is heard once per use and not once per
    // projectile.
    EXPECT_EQ(effects_started(log.lines()), std::vector<uint32_t>{20});
    EXPECT_EQ(animation(), 27u);

    // Nothing left to disarm: sound 19, the animation unchanged.
    store_u32(rdram, owner + unit::animation, 6);
    store_u32(rdram, weapon + field::last_shot, 0);
    log.clear();
    fire(func_8006DB38, 2, 0);
    EXPECT_EQ(effects_started(log.lines()), std::vector<uint32_t>{19});
    EXPECT_EQ(animation(), 6u);
    // Idle: no use.
    log.clear();
    fire(func_8006DB38, 0, 0);
    EXPECT_TRUE(effects_started(log.lines()).empty());
}

// --- poses --------------------------------------------------------------------------------------

TEST_F(FireRoutines, TheRaiseAndHoldPosesByUnitStateHandlingClassAndGuard) {
    struct Case {
        uint32_t state, handling;
        bool guard;  // a computer's owner of a type other than 3
        uint32_t raise, hold;
    };
    // With the owner standing in state 5 and handling class 4, a guard raises with 84 and others
    // with 12, while the hold gives 6 for both. State 10 has no pose for either routine, so the
    // starting animation 6 stays.
    const Case cases[] = {
        {5, 1, false, 12, 13}, {5, 4, false, 12, 6},   {5, 4, true, 84, 6},      {5, 0, true, 14, 6},
        {5, 2, false, 14, 6},  {8, 4, true, 84, 51},   {8, 4, false, 53, 51},    {9, 4, true, 80, 70},
        {9, 1, true, 71, 70},  {12, 4, true, 84, 52},  {12, 0, false, 54, 52},   {17, 1, false, 88, 89},
        {17, 4, true, 88, 85}, {17, 0, false, 90, 85}, {22, 4, false, 121, 109}, {22, 1, true, 108, 109},
        {10, 4, true, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.handling) + (c.guard ? " guard" : ""));
        describe({.handling = c.handling});
        store_u32(rdram, owner + 0x24, c.guard ? 1 : 3);
        // Gives the owner's type the same word as type 0 has in this table, so types 1 and 3 both
        // find what was planted there and differ by their number alone.
        store_u32(rdram, 0x800AC3C0 + 4 * load_u32(rdram, owner + 0x24), load_u32(rdram, 0x800AC3C0));  // its unit type
        for (bool raise : {true, false}) {
            plant_weapon();
            store_u32(rdram, owner + unit::animation, 6);
            store_u32(rdram, owner + unit::state, c.state);
            // A pose played by the previous pass may have changed the posture, and the hold does
            // nothing without 0x04, so it is set again each time.
            store_u8(rdram, owner + unit::posture, 0x04);
            // Bits 20 and 21 are set on purpose and the raised bit along with them, to show that
            // the poses clear those two and leave the posture.
            store_u32(rdram, weapon + field::flags, shot_fired | reloaded | raised);
            call(raise ? func_8006CBB0 : func_8006CE38, {weapon});
            EXPECT_EQ(animation(), raise ? c.raise : c.hold) << (raise ? "raise" : "hold");
            EXPECT_EQ(load_u32(rdram, weapon + field::flags), raised) << "bits 20 and 21 cleared";
        }
    }
    // A player's owner is never a guard; the hold pose acts only with posture 0x04.
    describe({.handling = 4});
    store_u32(rdram, owner + 0x24, 1);
    store_u32(rdram, 0x800AC3C0 + 4, load_u32(rdram, 0x800AC3C0));
    steer_owner();
    store_u32(rdram, owner + unit::state, 5);
    store_u32(rdram, owner + unit::animation, 6);
    call(func_8006CBB0, {weapon});
    // For the same type, state and handling class a computer's guard would raise with 84.
    EXPECT_EQ(animation(), 12u);
    store_u32(rdram, owner + unit::animation, 6);
    store_u8(rdram, owner + unit::posture, 0x10);
    store_u32(rdram, weapon + field::flags, shot_fired);
    call(func_8006CE38, {weapon});
    EXPECT_EQ(animation(), 6u);
    // The hold leaves before it clears bit 20, so with another posture even the flags keep their
    // value.
    EXPECT_EQ(load_u32(rdram, weapon + field::flags), shot_fired) << "untouched";
}

}  // namespace

}  // namespace weapon_shot_test

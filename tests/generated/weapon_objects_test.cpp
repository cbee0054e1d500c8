// Weapon objects (kind 3) over the real object pool, sound layer and matrix routines: the fire
// gate's interval by shooter class, the reload by owner, the creator for new and reused records,
// the update's discard and its types that are never placed, the hand placement (switched
// weapons, spin, aim part and target, scope view, sway by skill setting, the attachment part)
// and the draws with their colour entry and the matrix slots of the extra models.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "call_log.h"
#include "display_list_fixture.h"
#include "game_runtime.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "music_player_watch.h"
#include "recomp/calls.h"
#include "support/trigonometry_data.h"
#include "team_colours.h"
#include "unit_builders.h"

namespace weapon_objects_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// The game's words and tables these routines read.
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t skill_setting = 0x800A7294;
constexpr uint32_t multiplayer_flag = 0x80163FF0;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
constexpr uint32_t weapon_fire_routines = 0x800B0C38;
constexpr uint32_t pool_word = 0x801642F8;
// The free list is a halfword index into the pool, not an address. free_records turns an index
// into a record by multiplying it by 148, and a negative index ends the list.
constexpr uint32_t free_list = 0x80164180;
// The creator's list argument decides which of these two heads receives a new record: the tests
// see 1 and 0x101 end up here and 0 in new_list_b. Both hold halfword indices like the free list.
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t new_list_b = 0x801642F2;
constexpr uint32_t full_volume_factor = 0x80095FD8;  // double of the sound layer
constexpr uint32_t delayed_stops = 0x80142160;       // 16 bytes per queued stop, the handle first
constexpr uint32_t model_def_table = 0x800ADC4C;
constexpr uint32_t anim_clip_table = 0x801CD7F4;
constexpr uint32_t unit_type_table = 0x800AC3C0;

// Doubles and floats of the weapon routines' data.
constexpr uint32_t sway_rate = 0x800B0C1C;
constexpr uint32_t sway_pitch_scale = 0x8009ABC0;
constexpr uint32_t bearing_to_aim_angle = 0x8009ABD0;
constexpr uint32_t lost_target_aim_scale = 0x8009ABD8;
constexpr uint32_t idle_aim_scale = 0x8009ABE8;
constexpr uint32_t relaxed_to_aim_angle = 0x8009ABF8;
constexpr uint32_t scope_yaw_scale = 0x8009AC00;
constexpr uint32_t scope_pitch_scale = 0x8009AC10;
constexpr uint32_t angle_to_rotation = 0x8009AB38;
constexpr uint32_t type12_offsets = 0x800B0C2C;  // yaw, then pitch
constexpr uint32_t sight_scale = 0x8009AB40;
constexpr uint32_t mount_scale = 0x8009AB50;

// Routines not built yet.

constexpr uint32_t pool = 0x80200000;
// weapon_descriptors is a table of pointers, so a type needs both a record here and its entry
// there. set_type writes the two together; type 5, for example, lives at 0x805001E0.
constexpr uint32_t descriptors = 0x80500000;  // 0x60 bytes per type
// The planted objects from here to result_word are 0x100 bytes apart. The highest offset the tests
// store to in them, 0x84 in the emitter, stays inside its own object, so a new field at 0x100 or
// above would run into the neighbour.
constexpr uint32_t owner = 0x80510000;
constexpr uint32_t followed = 0x80510100;
constexpr uint32_t player_object = 0x80510200;
constexpr uint32_t camera = 0x80510300;
constexpr uint32_t emitter = 0x80510400;
constexpr uint32_t reused_record = 0x80510500;
// Tests of the update, the placement and the draws use this record so that they can write its
// fields directly, without going through the creator or changing the pool's free count.
constexpr uint32_t loose_weapon = 0x80510600;  // a weapon record outside the pool
constexpr uint32_t result_word = 0x80510700;
constexpr uint32_t model_def = 0x80511000;
constexpr uint32_t clip = 0x80511100;
constexpr uint32_t clip_extra = 0x80511200;
constexpr uint32_t unit_type = 0x80511300;
// The slot selects the owner's animation record and its block of part matrices, so anim_record and
// bone_part must use the same number that write_unit gets.
constexpr uint32_t owner_slot = 3;
constexpr uint32_t model_id = 40;
constexpr uint32_t clip_index = 12;
constexpr uint32_t loop_handle = 0x45;

// These addresses only stand for code: install_function_map ties each one to a host function, and
// a routine that reads such an address from a console table ends up in that function.
constexpr uint32_t fire_routine_a = test_routine_base + 0x7000;
constexpr uint32_t fire_routine_b = test_routine_base + 0x7010;

namespace weapon {
// Position and rotation are three floats each, so rotation ends just where previous_clock begins.
// Bit 31 of the discard word asks for the weapon's end. In the flags, bit 20 gives way to bit 21
// when a reload happens.
constexpr uint32_t position = 0x0C, rotation = 0x18, previous_clock = 0x24, clock = 0x28, aim_yaw = 0x2C,
                   aim_pitch = 0x2E, spin = 0x34, type = 0x38, magazine = 0x3C, cleared_40 = 0x40, last_shot = 0x48,
                   loop_sound = 0x4C, flags = 0x50, discard = 0x58, owner = 0x5C, emitter = 0x60, side = 0x68;
}
namespace unit {
// The posture byte at 0x3A lies inside the flags word at 0x38. A store of the whole word, as in
// steer_owner, therefore also overwrites the posture, so a test that needs both has to write the
// posture last.
constexpr uint32_t angles = 0x18, flags = 0x38, posture = 0x3A, heading = 0x3C, pitch = 0x3E, weapon_type = 0x4C,
                   target_distance = 0x60, target = 0x6C, bearing = 0x64, elevation = 0x66, side = 0x78;
}

// The fire routines' calls, as "A(weapon)" or "B(weapon)".
std::vector<std::string> fire_calls;
// r4 carries the first argument in the MIPS calling convention. The cast keeps the low 32 bits,
// because an address in a 64-bit register is sign-extended and would otherwise print with leading
// ones.
void fire_a(uint8_t*, recomp_context* ctx) {
    fire_calls.push_back("A(" + hex(static_cast<uint32_t>(ctx->r4)) + ")");
}
void fire_b(uint8_t*, recomp_context* ctx) {
    fire_calls.push_back("B(" + hex(static_cast<uint32_t>(ctx->r4)) + ")");
}

// The defaults describe a weapon that fires through routine A and has no model, no extra draw, no
// sway and no target range. A test names just the fields it is about, and the remaining features
// stay out of its numbers.
struct Descriptor {
    int32_t category = 0;
    uint32_t model = 0;
    uint32_t fire_type = 1;
    uint32_t projectile_class = 1;
    uint32_t extra_draw = 0;
    int32_t magazine_size = 10;
    uint32_t cooldown = 0x30;
    // One word per shooter class, indexed by the class itself. The four values differ so that a
    // gate reading the wrong word gives a different answer.
    uint32_t intervals[4] = {100, 200, 300, 400};
    float sway_amplitude = 0.0f;
    uint32_t flags = 0;
    // Zero means that the weapon does not follow a target at all, not that its range is unlimited.
    uint16_t target_range = 0;
};

// The slot is fixed to the owner's, so tests that write pose offsets or aim angles through this
// affect only the planted owner.
uint32_t anim_record() {
    return units::anim_record(owner_slot);
}
// A slot holds 21 matrices of 64 bytes, which makes the 1344. Part 7 of slot 3 is 4032 + 448 bytes
// past the base, at 0x8014F7F8.
uint32_t bone_part(uint32_t part) {
    return 0x8014E678 + 1344 * owner_slot + 64 * part;
}

// The world of one weapon: descriptors, fire routines, a pool of four records, a unit owner in
// slot 3 (kind 2, facing 0x1000, at (10, 20, 30)) whose clip names no attachment part, the
// planted music player, and the not yet built routines stood in.
class WeaponWorld {
public:
    // Plants the world in fresh console memory, with a new log that stands in the routines not
    // built yet and watches the sound layer (a fixture with stand-ins of its own goes without).
    void plant(uint8_t* memory, recomp_context* context, bool with_log = true) {
        rdram = memory;
        ctx = context;
        // The old log goes before anything is planted. Without this, a second plant would build
        // its new log while the old one still existed, since the assignment further down destroys
        // the old object only after the new one is made.
        log.reset();
        // The list is a global, so it would carry calls over from the previous case or test.
        fire_calls.clear();
        install_function_map({{fire_routine_a, fire_a}, {fire_routine_b, fire_b}});
        math_data::plant(rdram);
        trigonometry_data::plant(rdram);
        // The fire type indexes this table of words: type 1 reads the word at +4 and type 2 the
        // one at +8. Word 0 gets no routine, as fire type 0 is expected to call nothing.
        store_u32(rdram, weapon_fire_routines + 4, fire_routine_a);
        store_u32(rdram, weapon_fire_routines + 8, fire_routine_b);
        // The pool's address goes in ahead of the pool routine called next. It has to be the same
        // base that free_records and the list-head checks multiply their indices onto.
        store_u32(rdram, pool_word, pool);
        recomp::call_routine(rdram, ctx, func_80047ABC);
        if (with_log) {
            log = std::make_unique<CallLog>();
            plant_watched_music_player(*log, rdram, ctx);
            store_f64(rdram, full_volume_factor, 1.0);  // positional sounds keep their volume
        }
        // This equals the two clocks that write_weapon stores, so no time has passed unless a test
        // moves the level clock. Spin and clock expectations depend on that.
        store_u32(rdram, level_clock, 1000);
        store_u32(rdram, current_level, 3);
        store_u32(rdram, skill_setting, 1);
        units::write_unit(rdram,
                          {.address = owner, .slot = owner_slot, .position = {10.0f, 20.0f, 30.0f}, .heading = 0x1000});
        // The pitch differs from zero so that a test can tell an aim taken from the owner from an
        // aim reset to 0.
        store_u16(rdram, owner + unit::pitch, 0x0200);
        // The two halfwords differ, which lets the creator test see that the whole word is copied.
        // The draws use the lower half alone as their colour entry.
        store_u32(rdram, owner + unit::side, 0x00050007);
        // Unit type 0 of body size 1, model 40 playing clip 12, which has no extra record.
        store_u32(rdram, unit_type_table, unit_type);
        store_f32(rdram, unit_type + 0x08, 1.0f);
        // From here a chain of lookups is laid out: the model number in the animation record leads
        // to the model definition, its word at +0x10 to clip 12, and the clip's word at +0x10 to
        // an extra record that can name the attachment part. Each link has to be present for the
        // placement to find its part.
        store_u16(rdram, anim_record(), model_id);
        store_u32(rdram, model_def_table + 4 * model_id, model_def);
        store_u32(rdram, model_def + 0x10, clip_index);
        store_u32(rdram, anim_clip_table + 4 * clip_index, clip);
        // Identity matrices have no translation, so a part that a test does not pose adds nothing
        // to the owner's position.
        for (uint32_t part = 0; part < 21; ++part) {
            matrix_support::store_matrix(rdram, bone_part(part), matrix_support::identity);
        }
        // Entry 2 matches the player number that steer_owner puts in the owner's flags. If one
        // changes, the other must too, or the reserve and the camera would be looked up through an
        // entry that was not planted.
        store_u32(rdram, player_objects + 4 * 2, player_object);
        store_u32(rdram, player_object + 0x20, camera);
    }

    // Each field of the Descriptor is written on each call, so a later case that reuses the type
    // number inherits nothing from an earlier one. The words at +0x10 and +0x18 are not written
    // here.
    void set_type(uint32_t type, const Descriptor& d) {
        uint32_t record = descriptors + 0x60 * type;
        store_u32(rdram, weapon_descriptors + 4 * type, record);
        store_u32(rdram, record + 0x00, static_cast<uint32_t>(d.category));
        store_u32(rdram, record + 0x04, d.model);
        store_u32(rdram, record + 0x08, d.fire_type);
        store_u32(rdram, record + 0x0C, d.projectile_class);
        store_u32(rdram, record + 0x14, d.extra_draw);
        store_u32(rdram, record + 0x1C, static_cast<uint32_t>(d.magazine_size));
        store_u32(rdram, record + 0x20, d.cooldown);
        for (uint32_t k = 0; k < 4; ++k) {
            // The interval of class k sits at +0x24 + 4k, so class 3 reads +0x30, just before the
            // sway amplitude at +0x34.
            store_u32(rdram, record + 0x24 + 4 * k, d.intervals[k]);
        }
        store_f32(rdram, record + 0x34, d.sway_amplitude);
        store_u32(rdram, record + 0x38, d.flags);
        store_u16(rdram, record + 0x4E, d.target_range);
    }

    // The owner steered by player 2.
    void steer_owner() {
        // Bit 31 marks a unit steered by a player and the player's number starts at bit 29, so
        // player 2 gives 0xC0000000. The store also clears the posture byte and anything else in
        // the word.
        store_u32(rdram, owner + unit::flags, 0x80000000u | (2u << 29));
    }

    // A weapon record at `record` of `type` held by `holder`, as a creator left it.
    void write_weapon(uint32_t record, uint32_t type, uint32_t holder) {
        // Only the fields below are written. Flags, magazine, discard word, loop sound and emitter
        // keep what memory holds, so a case that runs without a new SetUp has to store the ones it
        // depends on itself.
        store_u32(rdram, record + 0x08, 3);
        store_u32(rdram, record + weapon::type, type);
        store_u32(rdram, record + weapon::owner, holder);
        store_u32(rdram, record + weapon::previous_clock, 1000);
        store_u32(rdram, record + weapon::clock, 1000);
        // The placement compares the type in the owner's hand with the weapon's own and ends the
        // weapon when they differ. Keeping the two equal here is what lets the other placement
        // tests reach the code they check.
        if (holder == owner) {
            store_u32(rdram, owner + unit::weapon_type, type);
        }
    }

    // The routine gets the address of a result word as its second argument. The 0x55 planted first
    // shows whether it wrote there at all: 0 means the weapon goes on, 2 that it is to be freed,
    // and 0x55 that the word was left alone.
    uint32_t run(recomp_func_t* routine, uint32_t weapon_record) {
        store_u32(rdram, result_word, 0x55);
        recomp::call_routine(rdram, ctx, routine, weapon_record, result_word);
        return load_u32(rdram, result_word);
    }

    // The handles the sound layer queued to stop.
    std::vector<uint32_t> stopped() const {
        std::vector<uint32_t> handles;
        for (uint32_t slot = 0; slot < 8; ++slot) {
            // A handle of 0 marks an unused entry, so gaps are skipped and the result keeps the
            // order of the queue's eight slots.
            if (uint32_t h = load_u32(rdram, delayed_stops + 16 * slot); h != 0) {
                handles.push_back(h);
            }
        }
        return handles;
    }

    std::unique_ptr<CallLog> log;

private:
    uint8_t* rdram = nullptr;
    recomp_context* ctx = nullptr;
};

// Tests with a table of cases call SetUp again inside the loop when a case would otherwise see the
// records, sounds or pool of the one before it.
class WeaponObjects : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        // The base class comes first because plant writes through the rdram and ctx it provides.
        ConsoleTest::SetUp();
        world.plant(rdram, &ctx);
    }
    // A reuse of 0 asks for a record from the pool; any other value is the record to be taken
    // over. The return value is the weapon's address, or 0 when none was made.
    uint32_t create(uint32_t holder, uint32_t reuse, uint32_t type, uint32_t list = 1) {
        return call(func_8006B91C, {holder, reuse, type, list});
    }
    // Counts by following the links: the first halfword of a free record is the index of the next
    // one. The limit of 600 ends the walk if damaged links form a ring, so that a test fails
    // instead of hanging.
    uint32_t free_records() const {
        uint32_t count = 0;
        for (int16_t i = load_s16(rdram, free_list); i >= 0 && count < 600;
             i = load_s16(rdram, pool + 148 * static_cast<uint32_t>(i))) {
            ++count;
        }
        return count;
    }
    WeaponWorld world;
};

// --- the fire gate and the reload ------------------------------------------------------------

TEST_F(WeaponObjects, FireGateRunsTheTypesRoutineOnceTheShootersIntervalHasPassed) {
    // The gate compares clock minus last shot, as an unsigned number, with the interval of the
    // shooter's class. With 1000 and 650 the difference is 350, which is short of 400 for class 3
    // and past 300 for class 2. Equality fires.
    struct Case {
        const char* name;
        uint32_t shooter_class;
        uint32_t clock, last_shot;
        uint32_t fire_type;
        bool fires;
    };
    // Intervals 100, 200, 300 and 400 for classes 0 to 3.
    const Case cases[] = {
        {"class 3 reads the fourth word: 350 ticks are too few", 3, 1000, 650, 1, false},
        {"class 2 reads the third word: 350 ticks are enough", 2, 1000, 650, 1, true},
        {"class 3 at exactly its interval", 3, 1000, 600, 1, true},
        {"class 1 one tick short", 1, 1000, 801, 1, false},
        {"class 0", 0, 1000, 899, 1, true},
        {"a last shot above the clock wraps and fires", 3, 5, 0x30, 1, true},
        {"fire type 2 runs the second routine", 0, 1000, 0, 2, true},
        {"fire type 0 never fires", 0, 1000, 0, 0, false},
    };
    // The world is not planted again between these cases, so the body stores each weapon field
    // that the gate's expectation depends on. The wrapping case works because 5 - 48 is 0xFFFFFFD5
    // when unsigned, far above 400.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fire_calls.clear();
        world.set_type(4, {.fire_type = c.fire_type});
        world.write_weapon(loose_weapon, 4, owner);
        store_u32(rdram, loose_weapon + weapon::clock, c.clock);
        store_u32(rdram, loose_weapon + weapon::last_shot, c.last_shot);
        // The word is filled with a known pattern because a call that also updated the trigger or
        // posture bits would show up in the check below, whether or not the weapon fired.
        store_u32(rdram, loose_weapon + weapon::flags, 0x05C00000);  // trigger released, posture 5
        call(func_8006DD70, {loose_weapon, c.shooter_class});
        std::vector<std::string> expected;
        if (c.fires) {
            expected.push_back(std::string(c.fire_type == 2 ? "B(" : "A(") + hex(loose_weapon) + ")");
        }
        EXPECT_EQ(fire_calls, expected);
        EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::flags), 0x05C00000u) << "the trigger state is kept";
    }
    fire_calls.clear();
    // Address 0 must be turned away before any field is read.
    call(func_8006DD70, {0, 3});
    EXPECT_TRUE(fire_calls.empty()) << "a weapon of 0";
}

TEST_F(WeaponObjects, ReloadFillsAnEmptyMagazineFromThePlayersReserveOrWithoutLimit) {
    // player_unit and computer_unit are the same record with different flags, group_object is that
    // record with kind 10, and nobody is an owner word of 0.
    enum Holder {
        player_unit,
        computer_unit,
        group_object,
        nobody
    };
    // Two separate amounts are followed: what goes into the magazine and what leaves the reserve.
    // They part in the unlimited cases, where a reserve of 7 fills a magazine of 10 and still
    // drops to 0, because the smaller of reserve and magazine size is taken from it.
    struct Case {
        const char* name;
        Holder holder;
        int32_t category;
        uint32_t level, flag_word, skill;
        uint16_t reserve;
        uint32_t magazine_before;
        uint32_t magazine, reserve_after, flags;
    };
    // Magazine size 10 (its low halfword 10 too), weapon type 5 in hand, flags before 0x00100000.
    const Case cases[] = {
        {"rounds left change nothing", player_unit, 0, 3, 0, 1, 7, 3, 3, 7, 0x00100000},
        {"7 in reserve give 7 and empty it", player_unit, 0, 3, 0, 1, 7, 0, 7, 0, 0x00200000},
        {"a large reserve gives a magazine", player_unit, 0, 3, 0, 1, 25, 0, 10, 15, 0x00200000},
        {"level 0 fills the magazine, the reserve still gives its 7", player_unit, 0, 0, 0, 1, 7, 0, 10, 0, 0x00200000},
        {"category 1 at skill 0 fills it", player_unit, 1, 3, 0, 0, 7, 0, 10, 0, 0x00200000},
        {"category 1 with the flag word set fills it", player_unit, 1, 3, 1, 2, 7, 0, 10, 0, 0x00200000},
        {"category 1 at skill 1 without the flag word", player_unit, 1, 3, 0, 1, 7, 0, 7, 0, 0x00200000},
        {"skill 0 alone does not fill category 0", player_unit, 0, 3, 1, 0, 7, 0, 7, 0, 0x00200000},
        {"an empty reserve loads nothing", player_unit, 0, 3, 0, 1, 0, 0, 0, 0, 0x00200000},
        {"a computer's unit gets the whole magazine", computer_unit, 0, 3, 0, 1, 7, 0, 10, 7, 0x00200000},
        {"an object of kind 10 too", group_object, 0, 3, 0, 1, 7, 0, 10, 7, 0x00200000},
        {"without an owner the magazine stays empty", nobody, 0, 3, 0, 1, 7, 0, 0, 7, 0x00200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.set_type(5, {.category = c.category, .magazine_size = 10});
        // The kind is stored in each case, since the record is shared by the loop and a kind of 10
        // would otherwise last into the next case.
        store_u32(rdram, owner + 0x08, c.holder == group_object ? 10 : 2);
        store_u32(rdram, owner + unit::flags, c.holder == player_unit ? 0x80000000u | (2u << 29) : 0);
        store_u32(rdram, current_level, c.level);
        store_u32(rdram, multiplayer_flag, c.flag_word);
        store_u32(rdram, skill_setting, c.skill);
        // Reserves are halfwords indexed by weapon type from +0x4C, so type 5 uses +0x56. With 25
        // in reserve, 10 move to the magazine and 15 stay.
        store_u16(rdram, player_object + 0x4C + 2 * 5, c.reserve);
        // With a holder of 0 there is no reserve to draw on and no unlimited supply either, so
        // nothing is loaded.
        world.write_weapon(loose_weapon, 5, c.holder == nobody ? 0 : owner);
        store_u32(rdram, loose_weapon + weapon::magazine, c.magazine_before);
        // A reload clears this bit and sets 0x00200000, even when it had nothing to load. Only the
        // case with rounds left keeps the old value, which shows that the routine returned before
        // touching the flags.
        store_u32(rdram, loose_weapon + weapon::flags, 0x00100000);
        call(func_8006C8FC, {loose_weapon});
        EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::magazine), c.magazine);
        // For a computer's unit and for kind 10 the reserve has to stay at 7: their rounds come
        // from nowhere.
        EXPECT_EQ(load_u16(rdram, player_object + 0x4C + 2 * 5), c.reserve_after);
        EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::flags), c.flags);
    }
}

// --- the creator -----------------------------------------------------------------------------

TEST_F(WeaponObjects, CreatorRefusesTypeZeroAndAnEmptyPool) {
    world.set_type(1, {});
    // The count is taken before the refused call, so a record that was taken and then dropped
    // would be noticed.
    uint32_t before = free_records();
    EXPECT_EQ(create(owner, 0, 0), 0u);
    EXPECT_EQ(free_records(), before) << "type 0 takes nothing from the pool";
    // The body is empty because the condition does the work: each successful call uses up one pool
    // record, and the loop ends with the first 0.
    while (create(owner, 0, 1) != 0) {
    }
    EXPECT_EQ(free_records(), 0u);
    // A second refusal in a row shows that the exhausted list is still in a readable state.
    EXPECT_EQ(create(owner, 0, 1), 0u);
}

TEST_F(WeaponObjects, ANewWeaponStartsEmptyWithTheCooldownAsItsLastShotAndTheOwnersPose) {
    struct Case {
        const char* name;
        uint32_t owner_kind;
        uint32_t list;
        // When this is false the creator is expected to leave position, rotation, aim and side
        // word as they were, which shows as the fill pattern.
        bool pose_copied;
        uint16_t aim_yaw, aim_pitch;
        uint32_t side;
        uint32_t new_list;
    };
    const Case cases[] = {
        {"a unit: its heading and pitch, side word +0x78", 2, 1, true, 0x1000, 0x0200, 0x00050007, new_list_a},
        {"an object of kind 12: its heading +0x24, pitch 0, side +0x64", 12, 0x101, true, 0x0777, 0, 0x66, new_list_a},
        {"an object of another kind: nothing copied", 7, 0, false, 0xDDDD, 0xDDDD, 0xDDDDDDDD, new_list_b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        world.set_type(6, {.fire_type = 1, .cooldown = 0x30});
        store_u32(rdram, owner + 0x08, c.owner_kind);
        // The halfword at +0x24 has two uses. In a unit it is the index of its unit type, and only
        // entry 0 of that table is planted, while in an object of kind 12 it is the heading.
        store_u16(rdram, owner + 0x24, c.owner_kind == 2 ? 0 : 0x0777);  // unit type 0 for a unit
        // In a unit this offset holds the target's bearing, so the first case also proves that the
        // side word is not read from here for kind 2.
        store_u32(rdram, owner + 0x64, 0x66);
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, owner + unit::angles + 4 * k, 1.5f + static_cast<float>(k));
        }
        // Whatever an earlier object left in the free records.
        for (uint32_t i = 0; i < 500; ++i) {
            // The fill starts at +0x0C so that the index link at the front of each record
            // survives; overwriting it would break the free list. Any field that still shows 0xDD
            // afterwards was not written by the creator.
            recomp::fill_console(rdram, pool + 148 * i + 0x0C, 0xDD, 148 - 0x0C);
        }
        // A clock other than the planted 1000 proves that the creator reads the level clock.
        store_u32(rdram, level_clock, 1234);
        uint32_t w = create(owner, 0, 6, c.list);
        ASSERT_NE(w, 0u);
        EXPECT_EQ(load_u32(rdram, w + 0x08), 3u);
        // The new record must be at the head of its list, so the index in the head is turned back
        // into an address and compared.
        EXPECT_EQ(pool + 148 * static_cast<uint32_t>(load_s16(rdram, c.new_list)), w);
        EXPECT_EQ(load_u32(rdram, w + weapon::owner), owner);
        EXPECT_EQ(load_u32(rdram, w + weapon::type), 6u);
        EXPECT_EQ(load_u32(rdram, w + weapon::previous_clock), 1234u);
        EXPECT_EQ(load_u32(rdram, w + weapon::clock), 1234u);
        EXPECT_EQ(load_u32(rdram, w + weapon::magazine), 0u);
        EXPECT_EQ(load_u32(rdram, w + weapon::cleared_40), 0u);
        // The timer starts at the descriptor's cooldown, 48, and not at the current clock of 1234.
        EXPECT_EQ(load_u32(rdram, w + weapon::last_shot), 0x30u);
        EXPECT_EQ(load_u32(rdram, w + weapon::loop_sound), 0u);
        EXPECT_EQ(load_u32(rdram, w + weapon::emitter), 0u);
        // 0xDDDDDDDD with its top ten bits cleared leaves 0x001DDDDD. The lower 22 bits keep the
        // old record's contents, so code that reads them cannot assume zeros in a new weapon.
        EXPECT_EQ(load_u32(rdram, w + weapon::flags), 0x001DDDDDu) << "bits 22-31 cleared";
        EXPECT_EQ(load_u32(rdram, w + weapon::discard), 0x5DDDDDDDu) << "bit 31 cleared";
        // An object of kind 12 has no pitch to give, so its weapon gets 0, while an object of
        // another kind leaves 0xDDDD in both aim halfwords.
        EXPECT_EQ(load_u16(rdram, w + weapon::aim_yaw), c.aim_yaw);
        EXPECT_EQ(load_u16(rdram, w + weapon::aim_pitch), c.aim_pitch);
        EXPECT_EQ(load_u32(rdram, w + weapon::side), c.side);
        if (c.pose_copied) {
            EXPECT_EQ(load_f32(rdram, w + weapon::position), 10.0f);
            EXPECT_EQ(load_f32(rdram, w + weapon::position + 8), 30.0f);
            EXPECT_EQ(load_f32(rdram, w + weapon::rotation), 1.5f);
            // The owner's angles are 1.5, 2.5 and 3.5, and the middle one changes sign on the way
            // into the weapon.
            EXPECT_EQ(load_f32(rdram, w + weapon::rotation + 4), -2.5f) << "the yaw negated";
            EXPECT_EQ(load_f32(rdram, w + weapon::rotation + 8), 3.5f);
        } else {
            EXPECT_EQ(load_u32(rdram, w + weapon::position), 0xDDDDDDDDu);
            EXPECT_EQ(load_u32(rdram, w + weapon::rotation), 0xDDDDDDDDu);
        }
    }
}

// Two conditions are kept apart here: fire type 2 alone causes the load, while the sound needs
// both fire type 2 and bit 31 of the descriptor's flags.
TEST_F(WeaponObjects, FireType2IsLoadedAtCreationWithSound21WhenItsDescriptorAsks) {
    struct Case {
        const char* name;
        uint32_t fire_type, flags;
        uint32_t magazine;
        std::vector<uint32_t> effects;
    };
    const Case cases[] = {
        {"fire type 2 with bit 31", 2, 0x80000000, 10, {21}},
        {"fire type 2 without it", 2, 0x00000001, 10, {}},
        {"fire type 1 with bit 31", 1, 0x80000000, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        world.set_type(7, {.fire_type = c.fire_type, .magazine_size = 10, .flags = c.flags});
        uint32_t w = create(owner, 0, 7);
        ASSERT_NE(w, 0u);
        EXPECT_EQ(load_u32(rdram, w + weapon::magazine), c.magazine) << "a computer's unit loads a whole magazine";
        EXPECT_EQ(effects_started(world.log->lines()), c.effects);
        // The reload bit shows that the full magazine came through the reload path; a creator that
        // simply stored 10 would leave it clear.
        EXPECT_EQ((load_u32(rdram, w + weapon::flags) & 0x00200000) != 0, c.fire_type == 2) << "reloaded";
    }
}

TEST_F(WeaponObjects, AReusedRecordKeepsItsMagazineFlagsAndTimers) {
    // This is the descriptor that would load 10 rounds and start sound 21 for a new record. A
    // magazine still at 4 and no sound therefore show that reuse skips that part.
    world.set_type(2, {.fire_type = 2, .magazine_size = 10, .cooldown = 0x30, .flags = 0x80000000});
    uint32_t before = free_records();
    // The old type and owner are both different from the new ones, so the checks below can tell
    // that they were replaced. The bogus owner address is never the planted owner, so the unit's
    // weapon type is not touched.
    world.write_weapon(reused_record, 9, 0x80777000);
    store_u32(rdram, reused_record + weapon::magazine, 4);
    store_u32(rdram, reused_record + weapon::flags, 0x05C00000);
    store_u32(rdram, reused_record + weapon::last_shot, 900);
    store_u32(rdram, reused_record + weapon::loop_sound, loop_handle);
    // Even a pending discard survives the reuse: the creator does not cancel it, and the next
    // update would still see it.
    store_u32(rdram, reused_record + weapon::discard, 0x80000000);
    store_u32(rdram, level_clock, 2000);
    EXPECT_EQ(create(owner, reused_record, 2), reused_record);
    EXPECT_EQ(free_records(), before) << "nothing taken from the pool";
    EXPECT_EQ(load_u32(rdram, reused_record + weapon::owner), owner);
    EXPECT_EQ(load_u32(rdram, reused_record + weapon::type), 2u);
    EXPECT_EQ(load_u32(rdram, reused_record + weapon::clock), 2000u);
    EXPECT_EQ(load_u32(rdram, reused_record + weapon::previous_clock), 2000u);
    EXPECT_EQ(load_u16(rdram, reused_record + weapon::aim_yaw), 0x1000u);
    EXPECT_EQ(load_u32(rdram, reused_record + weapon::magazine), 4u);
    EXPECT_EQ(load_u32(rdram, reused_record + weapon::flags), 0x05C00000u);
    EXPECT_EQ(load_u32(rdram, reused_record + weapon::last_shot), 900u);
    EXPECT_EQ(load_u32(rdram, reused_record + weapon::loop_sound), loop_handle);
    EXPECT_EQ(load_u32(rdram, reused_record + weapon::discard), 0x80000000u);
    EXPECT_TRUE(effects_started(world.log->lines()).empty()) << "no creation sound for a reused record";
}

// --- the update, the discard and the placement -----------------------------------------------

TEST_F(WeaponObjects, ADiscardRequestSilencesTheLoopLetsTheEmitterGoAndFreesTheWeapon) {
    // Both the update and the placement have to honour the request, so the routine itself is part
    // of the case.
    struct Case {
        const char* name;
        recomp_func_t* routine;
        uint32_t projectile_class;
        uint32_t emitter_word;
    };
    const Case cases[] = {
        {"update, class 9", func_8006AB58, 9, 0},
        {"placement, class 9", func_8006AC8C, 9, 0},
        {"update, class 8 keeps the emitter's word", func_8006AB58, 8, 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        world.set_type(9, {.projectile_class = c.projectile_class});
        world.write_weapon(loose_weapon, 9, owner);
        // The handle is planted as a playing sound before the weapon refers to it, so that there
        // is a loop for the sound layer to stop.
        keep_playing(rdram, 0, loop_handle);
        store_u32(rdram, loose_weapon + weapon::loop_sound, loop_handle);
        store_u32(rdram, loose_weapon + weapon::emitter, emitter);
        // The weapon reaches the emitter's word at +0x84 through a pointer. Class 9 clears it and
        // class 8 leaves 0x11, so the class decides whether the emitter is let go.
        store_u32(rdram, emitter + 0x84, 0x11);
        store_u32(rdram, loose_weapon + weapon::discard, 0x80000000);
        // Moving the clock by 100 gives the last check its meaning: a routine that timed the
        // weapon before looking at the discard word would leave 1100.
        store_u32(rdram, level_clock, 1100);
        EXPECT_EQ(world.run(c.routine, loose_weapon), 2u);
        EXPECT_EQ(world.stopped(), std::vector<uint32_t>{loop_handle});
        EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::loop_sound), 0u);
        EXPECT_EQ(load_u32(rdram, emitter + 0x84), c.emitter_word);
        EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::clock), 1000u) << "no clock step";
    }
}

TEST_F(WeaponObjects, AnOwnerThatSwitchedWeaponsEndsTheOldOneAtTheNextPlacement) {
    world.set_type(9, {.projectile_class = 9});
    world.write_weapon(loose_weapon, 9, owner);
    // This has to follow write_weapon, which has just set the unit's weapon type to 9. With 4 in
    // hand, the weapon of type 9 no longer belongs there.
    store_u32(rdram, owner + unit::weapon_type, 4);
    keep_playing(rdram, 0, loop_handle);
    store_u32(rdram, loose_weapon + weapon::loop_sound, loop_handle);
    store_u32(rdram, loose_weapon + weapon::emitter, emitter);
    store_u32(rdram, emitter + 0x84, 0x11);
    EXPECT_EQ(world.run(func_8006AC8C, loose_weapon), 2u);
    EXPECT_EQ(world.stopped(), std::vector<uint32_t>{loop_handle});
    // No request was planted, so the placement itself set bit 31, and it carried out the discard
    // in the same call, as the result of 2 shows.
    EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::discard), 0x80000000u);
    EXPECT_EQ(load_u32(rdram, emitter + 0x84), 0u);
}

TEST_F(WeaponObjects, TheSpinAdvances50PerTickAndTypes15To17AreNeverPlaced) {
    struct Case {
        const char* name;
        uint32_t type;
        bool owned;
        uint16_t spin;
        float position_x;
    };
    // The weapon's clocks at 1000, the clock now at 1007.
    const Case cases[] = {
        {"an ownerless weapon is placed by its update", 3, false, 0x0100 + 7 * 50, 0.0f},
        {"type 15 only times itself", 15, false, 0x0100, 0.0f},
        {"type 16 only times itself", 16, false, 0x0100, 0.0f},
        {"type 17 takes the followed object's place", 17, true, 0x0100, -4.0f},
        {"a held weapon waits for its owner's update", 3, true, 0x0100, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        world.set_type(c.type, {});
        // The holder is a plain object and not the planted unit. Type 17 needs nothing from it but
        // position and rotation, and the held type 3 weapon returns before using it.
        world.write_weapon(loose_weapon, c.type, c.owned ? followed : 0);
        store_u16(rdram, loose_weapon + weapon::spin, 0x0100);
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, followed + 0x0C + 4 * k, -4.0f + static_cast<float>(k));
            store_f32(rdram, followed + 0x18 + 4 * k, 0.25f * static_cast<float>(k + 1));
        }
        // Seven ticks at 50 each add 350, which takes the spin from 256 to 606.
        store_u32(rdram, level_clock, 1007);
        uint32_t result = world.run(func_8006AB58, loose_weapon);
        EXPECT_EQ(load_u16(rdram, loose_weapon + weapon::spin), c.spin);
        EXPECT_EQ(load_f32(rdram, loose_weapon + weapon::position), c.position_x);
        // A held weapon of an ordinary type is left entirely to its owner, so even the result word
        // keeps its 0x55.
        bool timed = c.type >= 15 || !c.owned;
        EXPECT_EQ(result, timed ? 0u : 0x55u) << "the result word";
        if (c.type >= 15) {
            // Timing moves the old clock into previous_clock and then stores the new one, so the
            // pair spans the seven ticks.
            EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::previous_clock), 1000u) << "the previous update's clock";
            EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::clock), 1007u);
        } else if (!c.owned) {
            // The placement leaves both clocks at the current time. Code that measures the elapsed
            // ticks from this pair has to run before it.
            EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::previous_clock), 1007u);
            EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::clock), 1007u);
        }
        if (c.type == 17) {
            EXPECT_EQ(load_f32(rdram, loose_weapon + weapon::rotation + 8), 0.75f);
        }
    }
}

TEST_F(WeaponObjects, ComputersHoldTheirWeaponsStillAtSkillSetting2WhilePlayersAlwaysSway) {
    struct Case {
        const char* name;
        bool player;
        uint32_t skill;
        uint16_t pitch_sway;
    };
    // Sway rate 0: the yaw moves by sin 0 = 0, the pitch by cos 0 × 2.5 × 100 = 250.
    const Case cases[] = {
        {"a computer at skill 0", false, 0, 250},
        {"a computer at skill 1", false, 1, 250},
        {"a computer at skill 2", false, 2, 0},
        {"a player at skill 2", true, 2, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // With a rate of 0 the phase stays 0 whatever the clock says, so sine and cosine have
        // fixed values and the expected sway is an exact number.
        store_f32(rdram, sway_rate, 0.0f);
        store_f64(rdram, sway_pitch_scale, 100.0);
        // The amplitude is 0 by default, which is why the other placement tests can expect aim
        // values without any sway.
        world.set_type(4, {.sway_amplitude = 2.5f});
        world.write_weapon(loose_weapon, 4, owner);
        if (c.player) {
            world.steer_owner();
        }
        store_u32(rdram, skill_setting, c.skill);
        store_u16(rdram, anim_record() + 0xA8, 0x0010);  // the pose's pitch and yaw offsets
        store_u16(rdram, anim_record() + 0xAA, 0x0020);
        EXPECT_EQ(world.run(func_8006AC8C, loose_weapon), 0u);
        // Owner heading 0x1000 plus the pose's 0x20. The sine is 0 in this set-up, so the yaw
        // cannot show whether the sway ran; only the pitch can.
        EXPECT_EQ(load_u16(rdram, loose_weapon + weapon::aim_yaw), 0x1020u);
        // The base is the owner's 0x0200 plus the pose's 0x10. With sway it becomes 528 + 250 =
        // 778, and the computer at skill 2 stays at 528.
        EXPECT_EQ(load_u16(rdram, loose_weapon + weapon::aim_pitch), 0x0210u + c.pitch_sway);
    }
}

TEST_F(WeaponObjects, InTheScopeViewTheAimComesFromThePlayersCamera) {
    struct Case {
        // Both conditions are needed: a player's unit, and that player's camera in mode 4. Each of
        // the last two cases removes one of them and falls back to the owner's heading and pitch.
        const char* name;
        bool player;
        uint32_t camera_mode;
        uint16_t yaw, pitch;
    };
    // The camera's heading 0.5 × 4096 and look angle 0.25 × 1024, negated.
    const Case cases[] = {
        {"a player's unit in camera mode 4", true, 4, 0x0800, static_cast<uint16_t>(-0x0100)},
        {"a player's unit in another camera mode", true, 3, 0x1000, 0x0200},
        {"a computer's unit", false, 4, 0x1000, 0x0200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The two scales differ so that swapped angles would show. 0.5 × 4096 is 2048, or 0x0800,
        // and 0.25 × 1024 is 256, which is stored negated as 0xFF00.
        store_f64(rdram, scope_yaw_scale, 4096.0);
        store_f64(rdram, scope_pitch_scale, 1024.0);
        store_f32(rdram, camera + 0x10, 0.5f);
        store_f32(rdram, camera + 0x0C, 0.25f);
        store_u32(rdram, camera + 0x64, c.camera_mode);
        world.set_type(4, {});
        world.write_weapon(loose_weapon, 4, owner);
        // The camera is reached through the player's object, so without this call its mode 4 has
        // no effect on the weapon.
        if (c.player) {
            world.steer_owner();
        }
        world.run(func_8006AC8C, loose_weapon);
        EXPECT_EQ(load_u16(rdram, loose_weapon + weapon::aim_yaw), c.yaw);
        EXPECT_EQ(load_u16(rdram, loose_weapon + weapon::aim_pitch), c.pitch);
    }
}

TEST_F(WeaponObjects, TheAimPartFollowsTheTargetWithinTheConeOrRelaxesTowardZero) {
    // In the first case the bearing is 768 units from the heading, which becomes an aim angle of
    // 384, and the weapon takes bearing and elevation as they are. When the target is lost, 3.0
    // becomes 3000, drops to 2488 and is stored as 622, while the weapon's yaw is 0x1000 + 2488.
    struct Case {
        const char* name;
        uint32_t weapon_flags;
        uint8_t posture;
        uint32_t target;
        uint16_t range;
        float distance;  // the owner's record: the cone test passes below the range
        uint16_t bearing;
        uint32_t aim_part;
        float aim_angle;
        uint16_t yaw, pitch;
    };
    // Owner heading 0x1000, pitch 0x0200; the record's elevation 0x0040; the cone test asks for
    // 0x3000 round the heading. The aim angle before 3.0: as angle units 3 × 1000 (target lost)
    // or 3 × 100 (no target).
    const Case cases[] = {
        {"raised, aiming, target in the cone: the weapon points at the bearing", 0x04000000, 0x10, 0x80777000, 500,
         100.0f, 0x1300, 6, 0x0300 * 0.5f, 0x1300, 0x0040},
        {"target beyond the range: 3000 relaxes by 512", 0x04000000, 0x10, 0x80777000, 500, 500.0f, 0x1300, 6,
         (3000 - 512) * 0.25f, 0x1000 + 3000 - 512, 0},
        {"target outside the cone: 3000 relaxes by 512", 0x04000000, 0x10, 0x80777000, 500, 100.0f, 0x1000 + 0x1801, 6,
         (3000 - 512) * 0.25f, 0x1000 + 3000 - 512, 0},
        {"no target: 300 relaxes to 0", 0x04000000, 0x10, 0, 500, 100.0f, 0x1300, 6, 0.0f, 0x1000, 0},
        {"a weapon without a range does not follow", 0x04000000, 0x10, 0x80777000, 0, 100.0f, 0x1300, 6, 0.0f, 0x1000,
         0},
        {"not raised", 0x01000000, 0x10, 0x80777000, 500, 100.0f, 0x1300, 0, 0.0f, 0x1000, 0},
        {"no aim posture", 0x04000000, 0x04, 0, 500, 100.0f, 0x1300, 0, 0.0f, 0x1000, 0x0200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Each of the four factors has its own value, so the stored angle reveals which branch
        // produced it.
        store_f64(rdram, bearing_to_aim_angle, 0.5);
        store_f64(rdram, lost_target_aim_scale, 1000.0);
        store_f64(rdram, idle_aim_scale, 100.0);
        store_f64(rdram, relaxed_to_aim_angle, 0.25);
        world.set_type(4, {.target_range = c.range});
        world.write_weapon(loose_weapon, 4, owner);
        store_u32(rdram, loose_weapon + weapon::flags, c.weapon_flags);
        // This writes a single byte inside the flags word and leaves the unit a computer's one,
        // which keeps the player's camera out of the result.
        store_u8(rdram, owner + unit::posture, c.posture);
        store_u32(rdram, owner + unit::target, c.target);
        store_f32(rdram, owner + unit::target_distance, c.distance);
        store_u16(rdram, owner + unit::bearing, c.bearing);
        store_u16(rdram, owner + unit::elevation, 0x0040);
        store_f32(rdram, anim_record() + 0x90, 3.0f);
        // The odd value proves that the placement writes the aim part each time, including the
        // cases that expect 0.
        store_u32(rdram, anim_record() + 0x88, 0x99);
        world.run(func_8006AC8C, loose_weapon);
        EXPECT_EQ(load_u32(rdram, anim_record() + 0x88), c.aim_part);
        EXPECT_EQ(load_f32(rdram, anim_record() + 0x90), c.aim_angle);
        EXPECT_EQ(load_u16(rdram, loose_weapon + weapon::aim_yaw), c.yaw);
        EXPECT_EQ(load_u16(rdram, loose_weapon + weapon::aim_pitch), c.pitch);
    }
}

TEST_F(WeaponObjects, TheWeaponHangsAtTheAttachmentPartOfItsOwnersClip) {
    struct Case {
        const char* name;
        uint32_t extra_record;
        float body_size;
        float x, y, z;
    };
    // Part 7 at (1, 2, 3), part 20 at (5, 6, 7); the owner at (10, 20, 30) with the pose raised
    // by 4 (times the body size). The rotation constants are 0: the matrix only scales and moves.
    const Case cases[] = {
        {"the clip's extra record names part 7", clip_extra, 1.0f, 11.0f, 26.0f, 33.0f},
        {"no extra record: part 20", 0, 1.0f, 15.0f, 30.0f, 37.0f},
        {"the unit type's body size scales part and height", clip_extra, 2.0f, 12.0f, 32.0f, 36.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A pointer of 0 is a valid state of the clip and selects part 20. The record at
        // clip_extra is still filled in that case, so only the pointer makes the difference.
        store_u32(rdram, clip + 0x10, c.extra_record);
        store_u32(rdram, clip_extra + 4, 7);
        store_f32(rdram, unit_type + 0x08, c.body_size);
        // Both candidate parts are posed in each case, at different points, so that choosing the
        // wrong one gives a wrong position and not merely zero.
        units::pose_part(rdram, owner_slot, 7, 1.0f, 2.0f, 3.0f);
        units::pose_part(rdram, owner_slot, 20, 5.0f, 6.0f, 7.0f);
        store_f32(rdram, anim_record() + 0x0C, 4.0f);
        world.set_type(4, {});
        world.write_weapon(loose_weapon, 4, owner);
        store_u32(rdram, level_clock, 1010);
        EXPECT_EQ(world.run(func_8006AC8C, loose_weapon), 0u);
        // The library's cosine of 0 is a Taylor sum, a rounding away from 1.
        EXPECT_NEAR(load_f32(rdram, loose_weapon + weapon::position), c.x, 1e-4);
        EXPECT_NEAR(load_f32(rdram, loose_weapon + weapon::position + 4), c.y, 1e-4);
        EXPECT_NEAR(load_f32(rdram, loose_weapon + weapon::position + 8), c.z, 1e-4);
        EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::clock), 1010u);
        EXPECT_EQ(load_u32(rdram, loose_weapon + weapon::previous_clock), 1010u);
        // Ten ticks at 50 each, starting from the 0 of fresh memory.
        EXPECT_EQ(load_u16(rdram, loose_weapon + weapon::spin), 500u);
    }
}

// --- the draws -------------------------------------------------------------------------------

constexpr uint32_t views[2] = {0x80250000, 0x802503C0};
// The address is what counts for the draw: a model of 0 is skipped, while this one takes a matrix
// slot and sets the colours even though it has no parts to show.
constexpr uint32_t weapon_model = 0x80260000;  // a MeshList without parts
constexpr uint32_t extra_draw_routine = test_routine_base + 0x7020;
std::vector<std::string> extra_draws;
// The weapon comes first and the view second, the reverse of the order in which the draw itself
// takes them.
void extra_draw(uint8_t*, recomp_context* ctx) {
    extra_draws.push_back(hex(static_cast<uint32_t>(ctx->r4)) + "," + hex(static_cast<uint32_t>(ctx->r5)));
}

class WeaponDraws : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        world.plant(rdram, &ctx, false);
        plant_team_colours(rdram);
        // Fresh memory would leave these scales at 0; at 1 the extra models' translations come out
        // unscaled.
        store_f32(rdram, sight_scale, 1.0f);
        store_f32(rdram, mount_scale, 1.0f);
        // The extra draw has no entry in the map that plant installs, so it has to be added before
        // a draw can reach it.
        install_function_map({{fire_routine_a, fire_a}, {extra_draw_routine, extra_draw}});
        // Like fire_calls this is a global list, and the tests call SetUp once more for each case.
        extra_draws.clear();
        start_frame(0, 0);
        matrix_support::chain_two_views(rdram, views);
        // Half a unit of rotation per unit of aim keeps the expected values in the rotation test
        // exact.
        store_f64(rdram, angle_to_rotation, 0.5);
        store_f32(rdram, type12_offsets, 100.0f);
        store_f32(rdram, type12_offsets + 4, 200.0f);
        // Only the lower halfword changes, so the side word becomes 0x00050009. An entry of 9 in
        // the results therefore shows that the draw reads this half and not the 5 above it.
        store_u16(rdram, owner + unit::side + 2, 0x0009);  // colour entry 9
    }
    // The fixed-point matrix in slot `slot` of the frame: its translation's integer parts.
    std::vector<int16_t> slot_translation(uint32_t slot) const {
        // The frame's numbered slots begin 320 bytes into the matrix area, and each takes 64
        // bytes, so slot 3 is at +512.
        uint32_t matrix = load_u32(rdram, frame_globals::matrix_area) + 320 + 64 * slot;
        // The console's fixed-point matrix keeps its sixteen integer halves in the first 32 bytes
        // and the fractions behind them. The last row starts at the thirteenth halfword, hence
        // +24. Fractions are ignored here.
        return {load_s16(rdram, matrix + 24), load_s16(rdram, matrix + 26), load_s16(rdram, matrix + 28)};
    }
    uint32_t slots_used() const {
        return load_u32(rdram, frame_globals::matrix_slot_count);
    }
    // The colour entry the draw colours were set for since the set-up, if they were.
    std::vector<std::string> colour_calls() const {
        // No value means that no draw set the colours, which is kept apart from entry 0, the entry
        // of an ownerless weapon.
        std::optional<uint32_t> entry = colour_entry_set(rdram);
        return entry ? std::vector<std::string>{hex(*entry)} : std::vector<std::string>{};
    }
    // The integer parts of `point` turned by the library's rotation of (194, 92, 0), then moved.
    std::vector<int16_t> turned_end_point(std::array<float, 3> point, std::array<float, 3> moved) {
        // Scratch space for the matrix, away from the planted objects.
        constexpr uint32_t rotation = 0x80520000;
        call_with(func_80086A50, rotation, 194.0f, 92.0f, 0.0f);
        std::vector<int16_t> parts;
        // The point is a row vector: each result takes one column of the matrix, with rows 16
        // bytes apart, and the translation is added to it.
        for (uint32_t column = 0; column < 3; ++column) {
            float value = moved[column];
            for (uint32_t row = 0; row < 3; ++row) {
                value += point[row] * load_f32(rdram, rotation + 16 * row + 4 * column);
            }
            // Going through 16.16 fixed point and shifting rounds toward minus infinity, as the
            // integer half of a matrix entry does. -125.5 gives -126 here, whereas a plain cast
            // would give -125.
            parts.push_back(static_cast<int16_t>(static_cast<int32_t>(value * 65536.0f) >> 16));
        }
        return parts;
    }
    WeaponWorld world;
};

TEST_F(WeaponDraws, EachExtraModelTakesTheFramesNextMatrixSlot) {
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<std::vector<int16_t>> translations;
    };
    // The owner at (10, 20, 30), part 9 at (1, 2, 3), part 19 at (4, 5, 6); the placements'
    // angle constants are 0, so they only move. Type 19 turns its end point by the library's
    // rotation of (194, 92, 0) before moving it by part 19 and the owner.
    const std::vector<int16_t> second_mount_end = turned_end_point({-4.0f, -27.0f, -110.5f}, {14.0f, 25.0f, 36.0f});
    // Positions add up along the chain. The sight and the mount are at the owner plus part 9, and
    // the end of type 18 is a further (97, -147, 158) from there: 11 + 97 = 108, 22 - 147 = -125,
    // 33 + 158 = 191.
    const Case cases[] = {
        {"type 8: the sight at part 9", 8, {{11, 22, 33}}},
        {"type 18: the mount, its end at (97, -147, 158) in the mount's frame", 18, {{11, 22, 33}, {108, -125, 191}}},
        {"type 19: the mount, its end at (-4, -27, -110.5) turned, from part 19", 19, {{11, 22, 33}, second_mount_end}},
        {"type 7 has no extra model", 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        units::pose_part(rdram, owner_slot, 9, 1.0f, 2.0f, 3.0f);
        units::pose_part(rdram, owner_slot, 19, 4.0f, 5.0f, 6.0f);
        // Without a model the weapon takes no slot itself, so the count after the draw is that of
        // the extra models alone.
        world.set_type(c.type, {});  // no model of its own
        world.write_weapon(loose_weapon, c.type, owner);
        // Starting at 3 shows that the draw goes on from the frame's counter and does not
        // overwrite slots that earlier draws already use.
        store_u32(rdram, frame_globals::matrix_slot_count, 3);
        call(func_8006B228, {views[0], loose_weapon, 0x1FF});
        // A wrong count ends the test here, before the loop below compares slots that the draw may
        // not have written.
        ASSERT_EQ(slots_used(), 3 + c.translations.size());
        for (uint32_t k = 0; k < c.translations.size(); ++k) {
            EXPECT_EQ(slot_translation(3 + k), c.translations[k]) << "slot " << 3 + k;
        }
    }
}

TEST_F(WeaponDraws, TheModelIsDrawnInTheOwnersColoursAndAnOwnerlessOneInEntry0) {
    // The extra draw has two conditions, a routine in the descriptor and a player's unit as owner.
    // The sight only needs an owner, so it stays in the computer's case and goes in the ownerless
    // one.
    struct Case {
        const char* name;
        uint32_t holder;
        bool player;
        uint32_t extra_routine;
        std::vector<std::string> colours;
        std::vector<std::string> extras;
        uint32_t slots;
    };
    // Type 8 with a model: the model takes one slot, the sight another (with an owner only).
    const std::string weapon_view = hex(loose_weapon) + "," + hex(views[0]);
    const Case cases[] = {
        {"a computer's unit: colour entry 9", owner, false, extra_draw_routine, {"9"}, {}, 2},
        {"a player's unit runs the extra draw", owner, true, extra_draw_routine, {"9"}, {weapon_view}, 2},
        {"a player's unit, no extra draw", owner, true, 0, {"9"}, {}, 2},
        {"no owner: entry 0, no extra draw, no sight", 0, false, extra_draw_routine, {"0"}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Type 8 is chosen because it has a sight, which makes the slot count tell whether the
        // part that depends on the owner ran.
        world.set_type(8, {.model = weapon_model, .extra_draw = c.extra_routine});
        world.write_weapon(loose_weapon, 8, c.holder);
        // This comes after the world has been planted again by SetUp, which returns the owner to a
        // computer's unit.
        if (c.player) {
            world.steer_owner();
        }
        call(func_8006B228, {views[0], loose_weapon, 255});
        EXPECT_EQ(colour_calls(), c.colours);
        EXPECT_EQ(extra_draws, c.extras);
        EXPECT_EQ(slots_used(), c.slots);
    }
}

TEST_F(WeaponDraws, TheDrawSlotDrawsOnlyOwnerlessWeapons) {
    world.set_type(4, {.model = weapon_model});
    world.write_weapon(loose_weapon, 4, owner);
    // A held weapon is left to a separate draw, so this call may neither set colours nor take a
    // slot; otherwise the weapon would be drawn twice in a frame.
    call(func_8006B204, {views[0], loose_weapon});
    EXPECT_TRUE(colour_calls().empty());
    EXPECT_EQ(slots_used(), 0u);
    // Removing the owner is the only change between the two calls. The first used nothing, so the
    // colour and the single slot checked below belong to the second.
    store_u32(rdram, loose_weapon + weapon::owner, 0);
    call(func_8006B204, {views[0], loose_weapon});
    EXPECT_EQ(colour_calls(), std::vector<std::string>{"0"});
    EXPECT_EQ(slots_used(), 1u);
}

TEST_F(WeaponDraws, TheDrawingRotationFollowsTheAimWithTheTypes6And12Exceptions) {
    // At half a unit each, a pitch of 64 gives 32 and a yaw of 256 gives -128, as the yaw is
    // negated. Type 12 then adds 200 to the pitch and 100 to the yaw, so the offset is applied
    // after the negation: -128 + 100 = -28.
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t holder;
        float pitch, yaw;
    };
    // Aim yaw 0x0100 and pitch 0x0040 at half a unit each; the owner's x rotation 1.5.
    const Case cases[] = {
        {"type 4", 4, owner, 32.0f, -128.0f},
        {"type 6 takes the owner's x rotation", 6, owner, 1.5f, -128.0f},
        {"type 6 without an owner takes 0.0", 6, 0, 0.0f, -128.0f},
        {"type 12 adds its offsets", 12, owner, 232.0f, -28.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_f32(rdram, owner + unit::angles, 1.5f);
        // No model is needed: the rotation is worked out and stored in the weapon even when there
        // is nothing to draw.
        world.set_type(c.type, {});
        world.write_weapon(loose_weapon, c.type, c.holder);
        store_u16(rdram, loose_weapon + weapon::aim_yaw, 0x0100);
        store_u16(rdram, loose_weapon + weapon::aim_pitch, 0x0040);
        // The draw must overwrite the third angle with 0, and a leftover 9 would show that it did
        // not.
        store_f32(rdram, loose_weapon + weapon::rotation + 8, 9.0f);
        call(func_8006B228, {views[0], loose_weapon, 255});
        EXPECT_EQ(load_f32(rdram, loose_weapon + weapon::rotation), c.pitch);
        EXPECT_EQ(load_f32(rdram, loose_weapon + weapon::rotation + 4), c.yaw);
        EXPECT_EQ(load_f32(rdram, loose_weapon + weapon::rotation + 8), 0.0f);
    }
}

}  // namespace

}  // namespace weapon_objects_test

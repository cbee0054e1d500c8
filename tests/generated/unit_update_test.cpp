// The unit update and its hit and death reactions over synthetic units, with the real sound
// layer (watched through the planted music player), random numbers, animation binding, object
// pool and weapon objects, and the behaviour routines that are not built yet stood in: the
// capped clock, gravity by game mode, the death check, the hit reaction with the player's
// cooldown, removal in state 28 and a player's re-entry, burning, and the death animation chosen
// by burning, sinking, state, damage kind and the quadrant of the blow.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "music_player_watch.h"
#include "skeleton_builders.h"
#include "support/geometry_lists.h"
#include "unit_builders.h"

namespace unit_update_test {

namespace {

using namespace generated_test;
using namespace generated_test::units;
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

// The game's words the update reads.
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t frame_elapsed = 0x80141CB0;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t current_view = 0x80101510;
constexpr uint32_t placement_table_word = 0x80101488;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
constexpr uint32_t object_pool_word = 0x801642F8;
constexpr uint32_t integer_random_scale = 0x80098FF8;
constexpr uint32_t death_sounds = 0x8009A150;
constexpr uint32_t active_unit_count = 0x80167154;

// The update's constants, each distinct.
constexpr uint32_t gravity = 0x80099D18;
constexpr uint32_t sinking_gravity = 0x80099D2C;
constexpr uint32_t lowest_drop_factor = 0x80099D40;
constexpr uint32_t heading_scale = 0x80099D60;
constexpr uint32_t burn_rate = 0x80099D7C;
// The slope slide's.
constexpr uint32_t steepness_upward = 0x80099CF4;
constexpr uint32_t steepness_downward = 0x80099CF8;
constexpr uint32_t steepness_scale = 0x800AF394;
constexpr uint32_t slide_start = 0x800AF398;
constexpr uint32_t slide_keep = 0x800AF39C;

constexpr uint32_t dying_routine = 0x80058394;
constexpr uint32_t player_routine = 0x80058C10;
// The menu's page table and its index: the routine of a player's unit runs no command handler
// while the selected page's record is open.
constexpr uint32_t menu_page_table = 0x800AA688;
constexpr uint32_t menu_page = 0x80159684;

// Behaviour routines of the tests, reached through the function lookup as the game's are: one
// that records the unit it runs for, and one that stands for the dying routine and the body
// timer after it, due for removal (state 28) at its tenth call.
constexpr uint32_t recorded_behaviour = test_routine_base + 0x600;
constexpr uint32_t counted_dying = test_routine_base + 0x610;
constexpr int dying_calls_before_removal = 10;
std::vector<uint32_t> behaviour_calls;
std::map<uint32_t, int> dying_calls;
void record_behaviour(uint8_t* rdram, recomp_context* ctx) {
    behaviour_calls.push_back(recomp::argument(rdram, ctx, 0));
    recomp::set_result(ctx, 0);
}
void count_dying(uint8_t* rdram, recomp_context* ctx) {
    uint32_t dying = recomp::argument(rdram, ctx, 0);
    if (++dying_calls[dying] == dying_calls_before_removal) {
        store_u32(rdram, dying + 0x34, 28);
    }
    recomp::set_result(ctx, 0);
}

constexpr uint32_t unit = 0x80320000;
constexpr uint32_t slot = 3;
constexpr uint32_t type_record = 0x80310000;
constexpr uint32_t animations = 0x80314000;        // plant_animations' block, state 5
constexpr uint32_t death_animations = 0x80316000;  // the death animations' shared definition, state 26
constexpr uint32_t listener = 0x80310200;
constexpr uint32_t placements = 0x80310400;
constexpr uint32_t player_object = 0x80310800;
constexpr uint32_t descriptors = 0x80311000;  // 0x60 bytes per weapon type
constexpr uint32_t level = 0x80312000;
constexpr uint32_t weapon = 0x80330000;  // a weapon record outside the pool
constexpr uint32_t emitter = 0x80330200;
constexpr uint32_t result_word = 0x80330400;
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t link = 0x80340000;

constexpr uint32_t player_unit = 0x80000000;
constexpr uint32_t active = 0x10000000;
constexpr uint32_t hit_request = 0x08000000;
constexpr uint32_t hit_taken = 0x04000000;
constexpr uint32_t cooldown_started = 0x02000000;
constexpr uint32_t burning = 0x00200000;
constexpr uint32_t ignite = 0x00100000;
constexpr uint32_t sinking = 0x01000000;  // record flag bit 24
constexpr uint32_t visible = 0x80000000;
constexpr uint32_t in_use = 0x20000000;

constexpr uint32_t standing_animation = 6;
constexpr uint32_t hit_animation = 40;
constexpr uint32_t death_ids[] = {122, 123, 124, 125, 126, 127, 128, 129, 130, 133};

constexpr uint32_t start_clock = 100000;
constexpr float unit_x = 10.0f, unit_y = 20.0f, unit_z = 30.0f;

class UnitUpdate : public MathTest {
protected:
    void SetUp() override {
        MathTest::SetUp();
        // Behaviour routines are called through the function lookup.
        install_function_map({{recorded_behaviour, record_behaviour}, {counted_dying, count_dying}});
        behaviour_calls.clear();
        dying_calls.clear();
        preset_unit_constants(rdram);
        plant_watched_music_player(log, rdram, &ctx);
        plant_listener_at_the_unit();
        store_f32(rdram, integer_random_scale, 1.0f / 1073741824.0f);
        for (uint32_t k = 0; k < 5; ++k) {
            store_u32(rdram, death_sounds + 4 * k, 0x40 + k);  // death sounds 0x40..
        }

        store_f32(rdram, gravity, 0.0078125f);
        store_f32(rdram, sinking_gravity, 0.00390625f);
        store_f32(rdram, lowest_drop_factor, 20.0f);
        store_f64(rdram, heading_scale, 1.0 / 65536.0);
        store_f32(rdram, burn_rate, 0.5f);
        store_f32(rdram, frame_elapsed, 16.0f);
        // Level ground: no slope slides.
        store_f32(rdram, steepness_upward, 1.0f);
        store_f32(rdram, steepness_downward, 1.0f);
        store_f32(rdram, steepness_scale, 1.0f);
        store_f32(rdram, slide_start, 0.5f);
        store_f32(rdram, slide_keep, 0.5f);

        write_unit_type(rdram, 0, type_record, SyntheticUnitType{.hit_points = {50, 60, 70}});
        plant_animations(rdram, animations, {standing_animation, hit_animation}, 5);
        store_u32(rdram, animations + 0x14, hit_animation);  // every planted animation reacts to a hit with 40
        recomp::fill_console(rdram, death_animations, 0, 0x20);
        for (uint32_t id : death_ids) {
            write_anim_def(rdram, id, death_animations, 26);
        }
        plant_level_without_floor(rdram, level, -1000.0f);

        store_u32(rdram, level_clock, start_clock);
        write_unit(rdram, {.address = unit,
                           .slot = slot,
                           .position = {unit_x, unit_y, unit_z},
                           .animation = standing_animation,
                           .link = link,
                           .id = 9});
        store_u32(rdram, unit + 0x34, 5);
        store_u32(rdram, unit + 0x28, start_clock - 10);
        store_u32(rdram, anim_record(slot) + 0xE8, in_use | visible);
        store_f32(rdram, anim_record(slot) + 0xB4, 1.0f);  // the ground normal: level
        list_active_units(rdram, {unit});
        store_u32(rdram, link + 0x9C, 0x400);
        store_u32(rdram, player_count, 1);
        store_u32(rdram, player_objects, player_object);
        store_u32(rdram, player_object + 0x18, unit);
        store_u32(rdram, player_object + 0x1C, player_object + 0xC0);   // its control record, port 0
        store_u32(rdram, player_object + 0x20, player_object + 0x100);  // its camera record, mode 0
        store_u32(rdram, menu_page, 0);
        store_u32(rdram, menu_page_table, player_object + 0x200);
        store_u32(rdram, player_object + 0x200, 1);  // the menu is open: no command handler runs
        store_u32(rdram, placement_table_word, placements);
        write_placements(rdram, placements, {{.id = 9, .position = {1, 2, 3}, .weapon_type = 5}});
    }

    void plant_listener_at_the_unit() {
        store_u32(rdram, current_view, listener);
        store_f32(rdram, listener + 0x18, unit_x);
        store_f32(rdram, listener + 0x1C, unit_y);
        store_f32(rdram, listener + 0x20, unit_z);
        store_f32(rdram, 0x80095FA4, 10000.0f);
        store_f64(rdram, 0x80095FA8, 10.0);
        store_f32(rdram, 0x80095FB0, 64.0f);
        store_f32(rdram, 0x80095FB4, 64.0f);
        store_f32(rdram, 0x80095FB8, 2147483648.0f);
        store_f64(rdram, 0x80095FC0, 1000.0);
        store_f32(rdram, 0x80095FC8, 1024.0f);
        store_f64(rdram, 0x80095FD0, 1.0 / 1024);
        store_f64(rdram, 0x80095FD8, 1.0);
        store_f32(rdram, 0x80095FE0, 2147483648.0f);
    }

    // One update of the unit; v0 of nothing, the result word after it.
    uint32_t update() {
        end_planted_sounds(rdram);
        store_u32(rdram, result_word, 0);
        log.clear();
        call(func_800548CC, {unit, result_word});
        return load_u32(rdram, result_word);
    }
    uint32_t flags() const {
        return load_u32(rdram, unit + 0x38);
    }
    int16_t hit_points() const {
        return load_s16(rdram, unit + 0x8A);
    }
    std::vector<uint32_t> sounds() const {
        return effects_started(log.lines());
    }

    CallLog log;
};

// --- clocks and gravity ----------------------------------------------------------------------------

TEST_F(UnitUpdate, ALongPauseMovesAndFallsAs150TicksWhileTheClipRunsOnTheFramesTime) {
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t pause;
        float speed_after;
        float y_after;
    };
    // 150 ticks at gravity 1/128: the speed falls to -1.171875 and the unit by 150 times that.
    const Case cases[] = {
        {"10,000 ticks while playing", 3, 10000, -1.171875f, unit_y - 175.78125f},
        {"exactly 150 ticks", 3, 150, -1.171875f, unit_y - 175.78125f},
        {"10 ticks", 3, 10, -0.078125f, unit_y - 0.78125f},
        {"10,000 ticks at the level's end: no gravity", 1, 10000, 0.0f, unit_y},
        {"10,000 ticks in the opening: no gravity", 0, 10000, 0.0f, unit_y},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_f32(rdram, unit + 0x0C, unit_x);
        store_f32(rdram, unit + 0x10, unit_y);
        store_f32(rdram, unit + 0x48, 0.0f);
        store_u32(rdram, unit + 0x38, active);
        store_u32(rdram, anim_record(slot) + 0xE8, in_use | visible);
        store_u32(rdram, game_mode, c.mode);
        store_u32(rdram, unit + 0x28, start_clock - c.pause);
        store_u32(rdram, anim_record(slot) + 0x04, 1000);
        update();
        EXPECT_EQ(load_f32(rdram, unit + 0x48), c.speed_after);
        EXPECT_EQ(load_f32(rdram, unit + 0x10), c.y_after);
        EXPECT_EQ(load_u32(rdram, anim_record(slot) + 0x04), 1016u) << "the clip advances by the frame's 16 ticks";
        EXPECT_EQ(load_u32(rdram, unit + 0x2C), start_clock);
        EXPECT_EQ(load_u32(rdram, unit + 0x28), start_clock) << "the next update measures from this one";
        EXPECT_EQ(load_f32(rdram, anim_record(slot) + 0x20), unit_x) << "the frame's start position";
        EXPECT_EQ(load_f32(rdram, anim_record(slot) + 0x24), unit_y);
    }
}

TEST_F(UnitUpdate, GravityStopsAtTheLowestSpeedAndAnInactiveUnitDoesNotFall) {
    store_u32(rdram, game_mode, 3);
    store_u32(rdram, unit + 0x28, start_clock - 150);
    store_f32(rdram, unit + 0x48, -11.0f);
    store_u32(rdram, unit + 0x38, active);
    update();
    EXPECT_EQ(load_f32(rdram, unit + 0x48), unit_constants.lowest_vertical_speed);
    EXPECT_EQ(load_f32(rdram, unit + 0x10), unit_y + 20.0f * unit_constants.lowest_vertical_speed)
        << "one update drops at most 20 times the lowest speed";

    store_f32(rdram, unit + 0x10, unit_y);
    store_f32(rdram, unit + 0x48, -1.0f);
    store_u32(rdram, unit + 0x38, 0);
    store_u32(rdram, unit + 0x28, start_clock - 150);
    update();
    EXPECT_EQ(load_f32(rdram, unit + 0x48), -1.0f);
    EXPECT_EQ(load_f32(rdram, unit + 0x10), unit_y);
}

TEST_F(UnitUpdate, TheFloatHeadingFollowsTheHeadingHalfword) {
    store_u16(rdram, unit + 0x3C, 0x4000);
    update();
    EXPECT_EQ(load_f32(rdram, unit + 0x1C), 0.25f);
}

// --- death check and hit reaction -------------------------------------------------------------------

TEST_F(UnitUpdate, HitPointsAtZeroMarkThePlacementDestroyedAndStartTheDeathOnce) {
    struct Case {
        const char* name;
        int16_t hit_points;
        uint32_t state;
        bool dies;
    };
    const Case cases[] = {
        {"exactly 0", 0, 5, true},        {"below 0", -3, 5, true},        {"1 left", 1, 5, false},
        {"dying with -3", -3, 26, false}, {"dead with -3", -3, 27, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u32(rdram, placements + 0x38, 0x40000005);
        store_u16(rdram, unit + 0x8A, static_cast<uint16_t>(c.hit_points));
        store_u32(rdram, unit + 0x34, c.state);
        store_u32(rdram, unit + 0x30, standing_animation);
        store_u32(rdram, unit + 0x54, 0);
        store_u32(rdram, unit + 0x38, 0);
        update();
        EXPECT_EQ(load_u32(rdram, placements + 0x38), c.dies ? 0x80000005u : 0x40000005u);
        EXPECT_EQ(load_u32(rdram, unit + 0x54), c.dies ? dying_routine : 0u);
        EXPECT_EQ(load_u32(rdram, unit + 0x34), c.dies ? 26u : c.state);
        EXPECT_EQ(sounds().size(), c.dies ? 1u : 0u) << "a death sound";
    }
}

TEST_F(UnitUpdate, AHitRequestReactsOncePerPairAndAPlayersUnitOnlyAfterItsCooldown) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t cooldown;
        bool reacts;
        uint32_t flags_after;
        uint32_t cooldown_after;
    };
    const Case cases[] = {
        {"computer unit", hit_request, 0, true, hit_request | hit_taken, 0},
        {"second request: only cleared", hit_request | hit_taken, 0, false, hit_taken, 0},
        {"player, cooldown over", player_unit | hit_request, 0, true,
         player_unit | hit_request | hit_taken | cooldown_started, 2000},
        {"player within the cooldown", player_unit | hit_request, 700, false, player_unit | hit_request | hit_taken,
         700},
        {"no request", player_unit, 0, false, player_unit, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u32(rdram, unit + 0x30, standing_animation);
        store_u32(rdram, unit + 0x38, c.flags);
        store_u32(rdram, player_object + 0x44, c.cooldown);
        store_u32(rdram, unit + 0x50, weapon);
        store_u32(rdram, unit + 0x4C, 0);
        store_u32(rdram, weapon + 0x50, 0x00C00000 | 0x1234);
        update();
        EXPECT_EQ(load_u32(rdram, unit + 0x30), c.reacts ? hit_animation : standing_animation);
        EXPECT_EQ(load_u32(rdram, weapon + 0x50), c.reacts ? 0x1234u : 0x00C01234u) << "the trigger back to idle";
        EXPECT_EQ(flags() & 0xFFFF0000, c.flags_after);
        EXPECT_EQ(load_u32(rdram, player_object + 0x44), c.cooldown_after);
    }
}

// --- the end of the clip ------------------------------------------------------------------------------

TEST_F(UnitUpdate, AtTheClipsEndAChainCorrectsTheHeightOnlyWithFlag0x10AndWithout0x8) {
    // A clip of 30 key-time units at rate 1 (120 ticks with the preset's time scale of 4), keys
    // at 0, 10 and 20 whose root heights are 3, 8 and 30; 16 ticks from 119 pass its end.
    constexpr uint32_t model = 0x80318000;
    preset_posing_constants(rdram);
    install_skeleton(rdram, tree_skeleton(), 0x80318100);
    install_clip(rdram, 0, SyntheticClip{}, 0x80319000);
    store_f64(rdram, 0x80099D58, 0.5);  // the chained height scale
    recomp::fill_console(rdram, model, 0, 0x20);
    store_u16(rdram, model + 0x0A, 1);
    store_u32(rdram, model + 0x0C, 1);  // forward, with the end rules
    store_u32(rdram, model + 0x18, hit_animation);
    write_model_def(rdram, 0, model);
    auto end_clip = [&](uint16_t play_flags) {
        store_u16(rdram, model + 0x14, play_flags);
        store_f32(rdram, unit + 0x10, unit_y);
        store_u32(rdram, unit + 0x30, standing_animation);
        store_u32(rdram, unit + 0x38, 0x3);             // inactive; the animation's bits 0 and 1 set
        store_u16(rdram, anim_record(slot) + 0x02, 1);  // the record's rate, as the binding copied it
        store_u32(rdram, anim_record(slot) + 0x04, 119);
        update();
        EXPECT_EQ(flags() & 0x3, 0u) << "cleared at the end";
    };
    // The root height the pose reports at the clip's end.
    end_clip(0x0000);
    const float end_height = load_f32(rdram, anim_record(slot) + 0x0C);
    ASSERT_NE(end_height, 0.0f);
    EXPECT_EQ(load_f32(rdram, unit + 0x10), unit_y);
    EXPECT_EQ(load_u32(rdram, unit + 0x30), standing_animation);

    struct Case {
        const char* name;
        uint16_t play_flags;
        float y_after;
        uint32_t animation_after;
    };
    const Case cases[] = {
        {"chain with correction: to key 0's height 3 × 0.5", 0x0014, unit_y + (end_height - 1.5f), hit_animation},
        {"chain held at the end: no correction", 0x001C, unit_y, hit_animation},
        {"chain alone: no correction", 0x0004, unit_y, hit_animation},
        {"correction without chain: the last key's height", 0x0010, unit_y + 30.0f, standing_animation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        end_clip(c.play_flags);
        EXPECT_EQ(load_f32(rdram, unit + 0x10), c.y_after);
        EXPECT_EQ(load_u32(rdram, unit + 0x30), c.animation_after);
        if (c.play_flags == 0x0014) {
            EXPECT_EQ(load_f32(rdram, anim_record(slot) + 0x24), c.y_after) << "the frame's start height follows";
        }
    }
}

// --- removal and re-entry ----------------------------------------------------------------------------

TEST_F(UnitUpdate, AComputerUnitInState28LeavesPlayAndDisarmsItsWeapon) {
    for (uint32_t own_link : {link, 0u}) {
        SCOPED_TRACE(own_link ? "with a link record" : "without a link record");
        uint32_t other = unit + 0x100;
        list_active_units(rdram, {other, unit, other + 0x100});
        store_u32(rdram, unit + 0x5C, own_link);
        store_u32(rdram, link + 0x9C, 0x400);
        store_u32(rdram, anim_record(slot) + 0xE8, in_use | visible);
        store_u32(rdram, unit + 0x34, 28);
        store_u32(rdram, unit + 0x38, active);
        store_u32(rdram, unit + 0x28, start_clock - 10);
        store_u32(rdram, unit + 0x50, weapon);
        store_u32(rdram, unit + 0x4C, 3);
        store_u32(rdram, weapon + 0x38, 3);
        store_u32(rdram, weapon + 0x50, 0);
        store_u32(rdram, weapon + 0x58, 0);
        store_u32(rdram, weapon + 0x60, emitter);
        store_u32(rdram, emitter + 0x78, 0x1);
        store_u32(rdram, weapon_descriptors + 4 * 3, descriptors + 0x60 * 3);

        EXPECT_EQ(update(), 2u) << "the walker frees the object";
        EXPECT_EQ(load_u32(rdram, active_unit_count), 2u);
        EXPECT_EQ(load_u32(rdram, 0x801670A4), other + 0x100) << "the later unit moved down";
        EXPECT_EQ(load_u32(rdram, anim_record(slot) + 0xE8) & in_use, 0u) << "slot released";
        EXPECT_EQ(load_u32(rdram, link + 0x9C), own_link ? 0u : 0x400u) << "its own link record freed, none other";
        EXPECT_EQ(load_u32(rdram, weapon + 0x50) & 0x00C00000, 0x00C00000u);
        EXPECT_EQ(load_u32(rdram, weapon + 0x58), 0x80000000u);
        EXPECT_EQ(load_u32(rdram, emitter + 0x78), 0x11u);
        EXPECT_EQ(load_u32(rdram, unit + 0x4C), 0u);
        EXPECT_EQ(load_u32(rdram, unit + 0x28), start_clock - 10) << "the update ended before its last step";
    }
}

TEST_F(UnitUpdate, APlayersUnitInState28ReentersAGameOfTwoOrMoreAndStaysAlone) {
    store_u32(rdram, object_pool_word, pool);
    recomp::call_routine(rdram, &ctx, func_80047ABC);
    for (uint32_t type = 0; type < 16; ++type) {
        store_u32(rdram, weapon_descriptors + 4 * type, descriptors + 0x60 * type);
    }
    for (uint32_t players : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(players) + " players");
        store_u32(rdram, player_count, players);
        store_u32(rdram, unit + 0x30, 127);
        store_u32(rdram, unit + 0x34, 28);
        store_u32(rdram, unit + 0x38, player_unit | burning);
        store_u32(rdram, unit + 0x54, 0);
        store_u32(rdram, unit + 0x50, 0);
        store_u32(rdram, anim_record(slot) + 0xE8, in_use | visible | sinking);
        store_u32(rdram, unit + 0x80, 0);  // no marker bytes set
        store_u16(rdram, unit + 0x8A, 1);  // alive: no death check
        store_u16(rdram, player_object + 0x6C, 90);
        EXPECT_EQ(update(), 0u);
        if (players == 1) {
            EXPECT_EQ(load_u32(rdram, unit + 0x30), 127u) << "nothing happens alone";
            EXPECT_EQ(load_u32(rdram, unit + 0x34), 28u);
            continue;
        }
        EXPECT_EQ(load_u32(rdram, unit + 0x30), standing_animation);
        EXPECT_EQ(load_u32(rdram, unit + 0x54), player_routine);
        EXPECT_EQ(load_f32(rdram, unit + 0x0C), 1.0f) << "back at its placement";
        EXPECT_EQ(hit_points(), 90) << "the player's starting hit points";
        EXPECT_EQ(load_u32(rdram, unit + 0x4C), 5u) << "re-armed with the placement's weapon";
        EXPECT_NE(load_u32(rdram, unit + 0x50), 0u);
        EXPECT_EQ(flags() & burning, 0u);
        EXPECT_EQ(load_u32(rdram, anim_record(slot) + 0xE8) & sinking, 0u);
    }
}

// --- behaviour ----------------------------------------------------------------------------------------

TEST_F(UnitUpdate, TheBehaviourRoutineRunsWithTheUnitUnlessTheAnimationSuspendsIt) {
    store_u32(rdram, unit + 0x54, recorded_behaviour);
    update();
    EXPECT_EQ(behaviour_calls, std::vector<uint32_t>{unit});
    behaviour_calls.clear();
    store_u32(rdram, animations + 0x0C, 0x2);
    update();
    EXPECT_TRUE(behaviour_calls.empty());
}

// --- burning --------------------------------------------------------------------------------------------

TEST_F(UnitUpdate, AnIgniteRequestBurnsFor5000TicksCostingHitPointsUntilZero) {
    store_u32(rdram, object_pool_word, pool);
    recomp::call_routine(rdram, &ctx, func_80047ABC);
    store_u32(rdram, unit + 0x38, active | ignite);
    update();
    EXPECT_EQ(flags() & (burning | ignite), burning);
    EXPECT_EQ(load_s16(rdram, anim_record(slot) + 0xDC), 5000);
    EXPECT_EQ(hit_points(), 100) << "the first frame only lights the fire";

    store_u32(rdram, unit + 0x28, start_clock - 10);
    update();
    EXPECT_EQ(hit_points(), 92) << "16 ticks at half a hit point each";
    EXPECT_EQ(load_s16(rdram, anim_record(slot) + 0xDC), 5000 - 16);

    // The burn that takes the last hit points credits the kill to the player who set the fire
    // (message 2 to that player's unit, which scores it); at 0 the unit keeps burning without
    // losing more or crediting a second kill.
    constexpr uint32_t killer = unit + 0x200;
    constexpr uint32_t killer_player = player_object + 0x100;
    call(func_80047804);  // the behaviour table
    store_u32(rdram, killer + 0x08, 2);
    store_u32(rdram, killer + 0x38, player_unit | 1u << 29);
    store_u32(rdram, player_objects + 4, killer_player);
    store_u32(rdram, killer_player + 0x18, killer);
    store_u8(rdram, unit + 0x75, 1);
    store_u16(rdram, unit + 0x8A, 4);
    store_u32(rdram, unit + 0x28, start_clock - 10);
    update();
    EXPECT_EQ(hit_points(), 0);
    EXPECT_EQ(load_u8(rdram, killer_player + 0x88), 1u) << "the kill scored";
    for (int frame = 0; frame < 2; ++frame) {
        store_u32(rdram, unit + 0x28, start_clock - 10);
        update();
        EXPECT_EQ(hit_points(), 0);
        EXPECT_NE(flags() & burning, 0u);
        EXPECT_EQ(load_u8(rdram, killer_player + 0x88), 1u) << "no second kill";
    }
    EXPECT_EQ(load_u32(rdram, unit + 0x30), 133u) << "it died burning";
    EXPECT_EQ(load_s16(rdram, anim_record(slot) + 0xDC), 5000 - 64);
}

TEST_F(UnitUpdate, TheFireGoesOutWithItsTimerOrAnExtinguishingAnimationButNotWhileDying) {
    store_u32(rdram, object_pool_word, pool);
    recomp::call_routine(rdram, &ctx, func_80047ABC);
    struct Case {
        const char* name;
        uint32_t animation;
        uint32_t state;
        int16_t timer;
        bool burns_after;
    };
    const Case cases[] = {
        {"timer running", standing_animation, 5, 100, true},
        {"timer runs out", standing_animation, 5, 10, false},
        {"timer runs out while dying", standing_animation, 26, 10, true},
        {"animation 116", 116, 5, 100, false},
        {"animation 78", 78, 5, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_anim_def(rdram, c.animation, animations, 5);
        store_u32(rdram, unit + 0x30, c.animation);
        store_u32(rdram, unit + 0x34, c.state);
        store_u32(rdram, unit + 0x38, active | burning);
        store_u16(rdram, unit + 0x8A, 50);
        store_u16(rdram, anim_record(slot) + 0xDC, static_cast<uint16_t>(c.timer));
        store_u32(rdram, unit + 0x28, start_clock - 10);
        update();
        EXPECT_EQ((flags() & burning) != 0, c.burns_after);
        EXPECT_EQ(load_s16(rdram, anim_record(slot) + 0xDC), c.timer > 16 ? c.timer - 16 : 0);
    }
}

// --- landing -------------------------------------------------------------------------------------------

// A unit standing on a flat floor at height 0 (one world cell), its movement state settled there,
// with the landing's constants: falls harm from 10 and kill from above 50, 4 hit points per 3
// units past 10.
class UnitLanding : public UnitUpdate {
protected:
    static constexpr uint32_t cells = 0x80360000;
    static constexpr uint32_t floor_list = 0x80361000;
    static constexpr uint32_t floor_vertices = 0x80362000;
    static constexpr uint32_t surface = 0x80363000;

    void SetUp() override {
        UnitUpdate::SetUp();
        plant_movement_constants();
        store_f32(rdram, 0x80099D68, 50.0f);  // lethal fall
        store_f32(rdram, 0x80099D6C, 10.0f);  // harmful fall
        store_f32(rdram, 0x80099D70, 3.0f);   // damage divisor
        store_f32(rdram, 0x80099D74, 4.0f);   // damage factor
        store_f32(rdram, 0x80099D78, 0.25f);  // sinking factor
        test_support::write_list_vertices(rdram, floor_vertices, {{-50, 0, -50}, {150, 0, -50}, {-50, 0, 150}});
        test_support::GeometryList(rdram, floor_list).vertices(floor_vertices, 3).triangle(0, 1, 2).end();
        test_support::write_world_cells(
            rdram, cells,
            {test_support::WorldCell{floor_list, {-1000, -1000, -1000, 1000, 1000, 1000}}, test_support::WorldCell{}});
        store_u32(rdram, 0x8010149C, cells);
        store_u32(rdram, 0x8015FC58, 1);  // the movement's world queries on
        store_u32(rdram, game_mode, 3);   // gravity: a standing unit sinks into the floor and is lifted onto it
        pose_part(rdram, slot, 12, 0, 0, 3.5f);
    }
    void plant_movement_constants() {
        store_f32(rdram, 0x8009C030, 0.0625f);
        store_f64(rdram, 0x800966C0, 0.5);
        store_f64(rdram, 0x800966C8, 2.0);
        store_f64(rdram, 0x800966D0, 1.0);
        store_f32(rdram, 0x800966D8, 0.5f);
        store_f32(rdram, 0x8009C020, 0.0f);
        store_f32(rdram, 0x8009C024, 0.5f);
        store_f64(rdram, 0x800966E0, 100.0);
        store_f32(rdram, 0x800966E8, 3.0f);
        store_f32(rdram, 0x8009C028, 0.5f);
        store_f64(rdram, 0x800966F0, 0.25);
        store_f64(rdram, 0x800966F8, 0.375);
        store_f64(rdram, 0x80096700, 0.5);
        store_f32(rdram, 0x80096708, 0.5f);
        store_f64(rdram, 0x80096710, 0.01);
        store_f64(rdram, 0x80096718, 0.125);
        store_f32(rdram, 0x80096720, -1000.0f);
        store_f32(rdram, 0x80096724, 0.75f);
        store_f32(rdram, 0x80096728, 0.5f);
        store_f32(rdram, 0x800966A8, 1e6f);
        store_f32(rdram, 0x800966AC, 1e6f);
        store_f64(rdram, 0x800966A0, 0.5);
        store_f64(rdram, 0x800966B8, 10.0);
    }
    // The unit has fallen from `from` (the link record's fall height) to the floor at (10, 0, 30),
    // with `flags`, its movement state started there; it lands.
    void land_from(float from, uint32_t unit_flags, int16_t points = 100) {
        store_f32(rdram, unit + 0x0C, 10.0f);
        store_f32(rdram, unit + 0x10, 0.0f);
        store_f32(rdram, unit + 0x48, 0.0f);
        store_f32(rdram, unit + 0x14, 30.0f);
        store_u32(rdram, unit + 0x38, unit_flags);
        store_u32(rdram, unit + 0x34, 5);
        store_u16(rdram, unit + 0x8A, static_cast<uint16_t>(points));
        store_u32(rdram, anim_record(slot) + 0xE8, in_use | visible);
        call(func_800598E0, {unit});
        call(func_80017120, {unit, anim_record(slot)});
        store_f32(rdram, link + 0x18, from);
        store_u32(rdram, unit + 0x28, start_clock - 10);
        update();
    }
};

TEST_F(UnitLanding, FallsHarmAPlayersUnitFromTheHarmfulThresholdAndEveryUnitSoundsItsLanding) {
    struct Case {
        const char* name;
        float from;
        uint32_t flags;
        int16_t points_after;
        size_t sounds;
    };
    const Case cases[] = {
        {"a step down: nothing", 9.5f, active | player_unit, 100, 0},
        {"exactly the harmful threshold: harmed by 0", 10.0f, active | player_unit, 100, 1},
        {"past it by 6: 8 hit points", 16.0f, active | player_unit, 92, 1},
        // 40 past the threshold: 53.33 hit points, truncated to 53 before they are taken (taking
        // them first and truncating 46.67 would leave 46).
        {"exactly the lethal threshold: harmed", 50.0f, active | player_unit, 47, 1},
        {"past the lethal threshold: killed", 50.5f, active | player_unit, 0, 1},
        {"a computer unit: only the sound", 60.0f, active, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        land_from(c.from, c.flags);
        ASSERT_NE(flags() & 0x00800000, 0u) << "on the ground";
        EXPECT_EQ(hit_points(), c.points_after);
        EXPECT_EQ(sounds(), std::vector<uint32_t>(c.sounds, 23));
        EXPECT_EQ(load_f32(rdram, link + 0x18), 0.0f) << "the next fall is measured from here";
        EXPECT_EQ(load_f32(rdram, unit + 0x48), 0.0f) << "landed";
    }
}

// The fall rumbles the controller of the player whose unit landed (its control record's port,
// 1 here): effect 2 past the lethal threshold, effect 0 from the harmful one, also in a game of
// two players, where the fall takes no hit points. A computer unit and a step down rumble nothing.
TEST_F(UnitLanding, AFallRumblesThePlayersControllerByItsHarm) {
    constexpr uint32_t rumble_enabled = 0x800AB2AC, port_mask = 0x8016B7B0, effect_table = 0x8016B7B4;
    constexpr uint32_t port_steps = 0x8016B7B8;  // per port: the current script step, its time
    constexpr uint32_t scripts = 0x80364000;     // 16 bytes per effect, the table after them
    constexpr uint32_t port = 1;
    struct Case {
        const char* name;
        float from;
        uint32_t flags;
        uint32_t players;
        int32_t effect;  // -1: none
        int16_t points_after;
    };
    const Case cases[] = {
        {"past the lethal threshold", 50.5f, active | player_unit, 1, 2, 0},
        {"from the harmful threshold", 16.0f, active | player_unit, 1, 0, 92},
        {"two players, harmed", 16.0f, active | player_unit, 2, 0, 100},
        {"two players, past the lethal threshold", 60.0f, active | player_unit, 2, 2, 100},
        {"a step down", 9.5f, active | player_unit, 1, -1, 100},
        {"a computer unit", 60.0f, active, 1, -1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u8(rdram, rumble_enabled, 1);
        store_u32(rdram, port_mask, 0xFFFFFFFF);
        store_u32(rdram, effect_table, scripts + 0x100);
        for (uint32_t n = 0; n < 4; ++n) {
            store_u32(rdram, scripts + 0x100 + 4 * n, scripts + 16 * n);
            store_u32(rdram, scripts + 16 * n + 8, 1);
        }
        store_u32(rdram, port_steps + 8 * port, 0);
        store_u32(rdram, player_object + 0xC0 + 0x24, port);
        store_u32(rdram, player_count, c.players);
        land_from(c.from, c.flags);
        uint32_t step = load_u32(rdram, port_steps + 8 * port);
        EXPECT_EQ(step == 0 ? -1 : static_cast<int32_t>((step - scripts) / 16), c.effect);
        EXPECT_EQ(hit_points(), c.points_after);
    }
}

TEST_F(UnitLanding, AUnitWithoutALinkRecordCommitsItsNormalButMeasuresNoFall) {
    // The game's code would write the committed ground and the fall height at addresses 0x0C,
    // 0x14 and 0x18 (link record 0).
    store_u32(rdram, unit + 0x5C, 0);
    store_f32(rdram, anim_record(slot) + 0xC8, 0.0f);
    land_from(60.0f, active | player_unit);
    ASSERT_NE(flags() & 0x00800000, 0u) << "on the ground";
    EXPECT_EQ(hit_points(), 100);
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(load_f32(rdram, anim_record(slot) + 0xC8), load_f32(rdram, anim_record(slot) + 0xB4))
        << "the moving normal committed";
    EXPECT_EQ(load_f32(rdram, link + 0x18), 60.0f) << "no link record written";
}

TEST_F(UnitLanding, ASurfaceOfKindOneKillsAnyUnitAndLetsItSink) {
    for (uint32_t unit_flags : {active, active | player_unit}) {
        SCOPED_TRACE(unit_flags);
        store_u32(rdram, surface + 0x20, 0x10000000);
        store_f32(rdram, unit + 0x48, -2.0f);
        // The movement step finds the floor's cell as the ground surface; make it of kind 1.
        store_u32(rdram, cells + 0x20, load_u32(rdram, cells + 0x20) | 0x10000000);
        land_from(0.0f, unit_flags);
        EXPECT_EQ(hit_points(), 0);
        EXPECT_NE(load_u32(rdram, anim_record(slot) + 0xE8) & sinking, 0u);
        store_u32(rdram, cells + 0x20, load_u32(rdram, cells + 0x20) & ~0x30000000u);
    }
}

// --- a level of units -------------------------------------------------------------------------------

// Four units on the floor live 300 frames through the update walker and the kind-2 slot, with
// the game's pool, walkers, movement, ground queries, sounds, effects and random numbers: a
// sentry, a player's unit, a unit that is dead from the start and one that burns to death. The
// behaviour routines are the test's: once the death reaction has installed the dying routine, a
// counting routine stands for it and declares the unit for removal (state 28) at its tenth call,
// as the body timer later does.
class UnitLevel : public UnitLanding {
protected:
    static constexpr uint32_t kind_enable = 0x800AA6B4;
    static constexpr uint32_t link_table = 0x801609A8;

    void SetUp() override {
        UnitLanding::SetUp();
        store_u32(rdram, object_pool_word, pool);
        recomp::call_routine(rdram, &ctx, func_80047ABC);  // the pool and the behaviour table
        store_u8(rdram, kind_enable + 2, 1);
        call(func_80056DC0);  // every unit slot free
        call(func_800571BC);  // every link record free
        list_active_units(rdram, {});
    }

    // A unit from the pool with a slot and a link record, in play at x on the floor.
    uint32_t place(float x, uint32_t unit_flags, uint32_t behaviour, int16_t points) {
        uint32_t object = call(func_80046CF0, {1, 2});
        uint32_t unit_slot = call(func_80056CF0, {30});
        uint32_t unit_link = call(func_80057164, {link_table});
        write_unit(rdram, {.address = object,
                           .slot = unit_slot,
                           .position = {x, 0.0f, 30.0f},
                           .animation = standing_animation,
                           .flags = unit_flags,
                           .link = unit_link,
                           .hit_points = points});
        store_u32(rdram, object + 0x34, 5);
        store_u32(rdram, object + 0x54, behaviour);
        store_u32(rdram, object + 0x28, start_clock);
        store_u32(rdram, anim_record(unit_slot) + 0xE8, in_use | visible);
        store_f32(rdram, anim_record(unit_slot) + 0xB4, 1.0f);
        pose_part(rdram, unit_slot, 12, 0, 0, 3.5f);
        call(func_800598E0, {object});
        call(func_80017120, {object, anim_record(unit_slot)});
        uint32_t count = load_u32(rdram, active_unit_count);
        store_u32(rdram, 0x801670A0 + 4 * count, object);
        store_u32(rdram, active_unit_count, count + 1);
        return object;
    }

    // The kind-2 objects on the update walker's list.
    std::set<uint32_t> units_on_list_a() const {
        std::set<uint32_t> units;
        for (int16_t i = recomp::load_s16(rdram, 0x801642F0); i >= 0;) {
            uint32_t record = pool + 148 * static_cast<uint32_t>(i);
            if (load_u32(rdram, record + 0x08) == 2) {
                units.insert(record);
            }
            i = recomp::load_s16(rdram, record);
        }
        return units;
    }

    // The death reaction installs the game's dying routine; from the next frame on the test's
    // counting one stands for it.
    void count_dying_calls_of(std::initializer_list<uint32_t> placed) {
        for (uint32_t u : placed) {
            if (load_u32(rdram, u + 0x54) == dying_routine) {
                store_u32(rdram, u + 0x54, counted_dying);
            }
        }
    }
};

TEST_F(UnitLevel, FourUnitsLive300FramesAndTheDeadLeavePlayWithTheirRecords) {
    uint32_t sentry = place(10.0f, active, recorded_behaviour, 100);
    uint32_t dead = place(30.0f, active, recorded_behaviour, 0);
    uint32_t burning_unit = place(50.0f, active | ignite, recorded_behaviour, 30);
    uint32_t players_unit = place(70.0f, active | player_unit, player_routine, 100);
    store_u32(rdram, player_object + 0x18, players_unit);
    store_u8(rdram, burning_unit + 0x75, 0);  // player 0 set the fire
    call(func_80046E14);                      // the new objects join list A

    for (int frame = 0; frame < 300; ++frame) {
        store_u32(rdram, level_clock, start_clock + 16 * static_cast<uint32_t>(frame + 1));
        end_planted_sounds(rdram);
        count_dying_calls_of({sentry, dead, burning_unit, players_unit});
        call(func_80046ED4, {0});
    }

    // The two dead units left play; the others are in the list, on the floor.
    EXPECT_EQ(load_u32(rdram, active_unit_count), 2u);
    EXPECT_EQ(load_u32(rdram, 0x801670A0), sentry);
    EXPECT_EQ(load_u32(rdram, 0x801670A4), players_unit);
    EXPECT_EQ(units_on_list_a(), (std::set<uint32_t>{sentry, players_unit})) << "the walker freed the dead";
    EXPECT_EQ(dying_calls[dead], dying_calls_before_removal);
    EXPECT_EQ(load_u8(rdram, player_object + 0x88), 1u) << "the burn kill credited to player 0";
    for (uint32_t live : {sentry, players_unit}) {
        EXPECT_NEAR(load_f32(rdram, live + 0x10), 0.0f, 1e-3) << hex(live);
        EXPECT_NE(load_u32(rdram, live + 0x38) & 0x00800000, 0u) << hex(live) << " on the ground";
        EXPECT_EQ(load_u32(rdram, live + 0x28), start_clock + 16 * 300) << hex(live);
    }

    // Slot bits and link records in use are exactly the live units'.
    std::vector<uint32_t> slots_in_use, links_in_use;
    for (uint32_t s = 0; s < 32; ++s) {
        if (load_u32(rdram, anim_record(s) + 0xE8) & in_use) {
            slots_in_use.push_back(s);
        }
    }
    for (uint32_t l = 0; l < 80; ++l) {
        if (load_u32(rdram, link_table + 160 * l + 0x9C) & 0x400) {
            links_in_use.push_back(link_table + 160 * l);
        }
    }
    EXPECT_EQ(slots_in_use,
              (std::vector<uint32_t>{load_u8(rdram, sentry + 0x88), load_u8(rdram, players_unit + 0x88)}));
    EXPECT_EQ(links_in_use,
              (std::vector<uint32_t>{load_u32(rdram, sentry + 0x5C), load_u32(rdram, players_unit + 0x5C)}));
}

// --- the death animation ------------------------------------------------------------------------------

struct DeathCase {
    const char* name;
    uint32_t state;
    uint32_t unit_flags;
    uint32_t record_flags;
    uint8_t damage_kind;
    uint16_t direction;
    uint32_t animation_after;  // 0: none bound
    size_t sounds;
};

TEST_F(UnitUpdate, TheDeathAnimationFollowsBurningSinkingStateDamageAndTheBlowsQuadrant) {
    const std::vector<DeathCase> cases = {
        {"state 0", 0, 0, 0, 0, 0, 125, 1},
        {"state 3", 3, 0, 0, 0, 0, 127, 1},
        {"state 15", 15, 0, 0, 0, 0, 124, 1},
        {"state 16 from behind", 16, 0, 0, 0, 0x8000, 122, 1},
        {"state 29 from the front", 29, 0, 0, 0, 0x7FFF, 123, 1},
        {"state 30", 30, 0, 0, 0, 0, 127, 1},
        {"state 28: only the sound", 28, 0, 0, 0, 0, 0, 1},
        {"kind 7, direction 0x1FFF: quadrant 0", 5, 0, 0, 7, 0x1FFF, 129, 2},
        {"kind 7, direction 0x2000: quadrant 1", 5, 0, 0, 7, 0x2000, 128, 1},
        {"kind 13, direction 0x8000: quadrant 2", 18, 0, 0, 13, 0x8000, 130, 1},
        {"kind 7, direction 0xE000: quadrant 0", 14, 0, 0, 7, 0xE000, 129, 2},
        {"kind 1, quadrant 0", 5, 0, 0, 1, 0, 125, 1},
        {"kind 1, quadrant 2", 5, 0, 0, 1, 0x8000, 126, 1},
        {"kind 1, quadrant 3", 5, 0, 0, 1, 0xC000, 127, 1},
        {"burning wins over sinking", 5, burning, sinking, 7, 0, 133, 1},
        {"about to burn", 3, ignite, 0, 0, 0, 133, 1},
        {"sinking", 5, 0, sinking, 7, 0, 125, 1},
        {"already dying", 26, burning, 0, 7, 0, 0, 0},
        {"already dead", 27, 0, 0, 7, 0, 0, 0},
    };
    for (const DeathCase& c : cases) {
        SCOPED_TRACE(c.name);
        store_u32(rdram, unit + 0x30, standing_animation);
        store_u32(rdram, unit + 0x34, c.state);
        store_u32(rdram, unit + 0x38, c.unit_flags);
        store_u32(rdram, unit + 0x54, 0);
        store_u32(rdram, anim_record(slot) + 0xE8, in_use | c.record_flags);
        store_u8(rdram, unit + 0x74, c.damage_kind);
        store_u16(rdram, unit + 0x76, c.direction);
        end_planted_sounds(rdram);
        log.clear();
        call(func_8005960C, {unit});
        EXPECT_EQ(load_u32(rdram, unit + 0x30), c.animation_after ? c.animation_after : standing_animation);
        EXPECT_EQ(load_u32(rdram, unit + 0x54), c.animation_after ? dying_routine : 0u);
        std::vector<uint32_t> played = sounds();
        EXPECT_EQ(played.size(), c.sounds);
        if (c.animation_after == 133) {
            EXPECT_EQ(played, std::vector<uint32_t>{26});
        }
    }
}

TEST_F(UnitUpdate, ASinkingUnitKeepsItsVerticalSpeedAcrossTheDeathBinding) {
    store_u32(rdram, anim_record(slot) + 0xE8, in_use | sinking);
    store_f32(rdram, unit + 0x48, -2.5f);
    call(func_8005960C, {unit});
    EXPECT_EQ(load_u32(rdram, unit + 0x30), 125u);
    EXPECT_EQ(load_f32(rdram, unit + 0x48), -2.5f);
}

}  // namespace

}  // namespace unit_update_test

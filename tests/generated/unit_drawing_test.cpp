// Unit drawing: the draw slot's visibility, dead-body fade, first-person exclusion, far limit and
// its three detail levels drawn once each with a mask of the views that take another level (read
// back from the display list the model drawing writes); the shadow with its fade, fallback
// facing and matrix slot; the draw colours with their fog factors; the level's unit models.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/calls.h"

namespace unit_drawing_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

// The game's records and data the drawing reads.
constexpr uint32_t unit_type_table = 0x800AC3C0;
constexpr uint32_t detail_records = 0x800A5798;
constexpr uint32_t level_unit_models = 0x80167160;
constexpr uint32_t model_def_table = 0x800ADC4C;
constexpr uint32_t anim_clip_table = 0x801CD7F4;
constexpr uint32_t anim_records = 0x80167190;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t team_colours = 0x800AC2A0;
constexpr uint32_t frustum_flag = 0x80141CB8;
constexpr uint32_t frustum_planes = 0x80141DAC;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
// Floats of the drawing.
constexpr uint32_t fade_floats_shared = 0x80099D90;
constexpr uint32_t fade_floats_single = 0x80099DA8;
constexpr uint32_t faded_player_factor = 0x80099DC0;
constexpr uint32_t distance_divisor = 0x80099DC8;
constexpr uint32_t weapon_heading_scale = 0x80099DD0;
constexpr uint32_t far_limit = 0x80099DD8;

// The light tables the model drawing reads (lighting off).
constexpr uint32_t scene_light_count = 0x80164164;
constexpr uint32_t light_block_pool = 0x80164160;
constexpr uint32_t dynamic_light_table = 0x801640B0;

constexpr uint32_t views_base = 0x80250000;
constexpr uint32_t view_size = 0x3C0;
constexpr uint32_t unit = 0x80260000;
constexpr uint32_t weapon = 0x80260100;
constexpr uint32_t type_records = 0x80260200;  // type k at + 16k
constexpr uint32_t detail_record = 0x80260400;
constexpr uint32_t model_definition = 0x80260500;
constexpr uint32_t clip = 0x80260540;
constexpr uint32_t material = 0x80260600;
constexpr uint32_t player = 0x80260700;
constexpr uint32_t models_base = 0x80270000;  // model of class c at + 0x100c
constexpr uint32_t lists_base = 0x80350000;   // list of class c, level n at + 0x100c + 0x10n
constexpr uint32_t slot = 3;
constexpr uint32_t composite_class = 2;  // drawn with the class-0 model
constexpr uint32_t plain_class = 9;
constexpr float thresholds[3] = {100.0f, 200.0f, 300.0f};

uint32_t view_at(uint32_t k) {
    return views_base + view_size * k;
}
uint32_t model_of(uint32_t unit_class) {
    return models_base + 0x100 * unit_class;
}
uint32_t list_of(uint32_t unit_class, uint32_t level) {
    return lists_base + 0x100 * unit_class + 0x10 * level;
}
uint32_t record() {
    return anim_records + 236 * slot;
}

std::string hex(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

class UnitDrawing : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        math_data::plant(rdram);
        store_u16(rdram, scene_light_count, 0xFFFF);  // lighting off: no light commands
        store_u32(rdram, light_block_pool, 0x80280000);
        store_u32(rdram, dynamic_light_table, 0x80281000);
        start_frame(0, 0);
        store_f32(rdram, 0x80097B0C, 1.0f);  // the model drawing's visibility scale
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t v = view_at(k);
            store_f32(rdram, v + 0x3B0, -1.0f);
            store_f32(rdram, v + 0x3B4, -0.5f);
            matrix_support::store_matrix(rdram, v + 0x190, matrix_support::identity);
            store_f32(rdram, v + 0xBC, 1.0f);
            store_u32(rdram, v + 0xC4, k < 3 ? view_at(k + 1) : 0);
        }
        store_f32(rdram, distance_divisor, 1.0f);
        store_f32(rdram, far_limit, 10000.0f);
        store_f64(rdram, weapon_heading_scale, 0.5);
        store_f32(rdram, fade_floats_single, 8000.0f);  // remaining / 8000 × 255
        store_f32(rdram, fade_floats_single + 4, 255.0f);
        store_f32(rdram, fade_floats_shared, 2000.0f);
        store_f32(rdram, fade_floats_shared + 4, 255.0f);
        store_f32(rdram, faded_player_factor, 0.5f);
        for (uint32_t n = 0; n < 3; ++n) {
            store_f32(rdram, detail_record + 12 * n + 4, thresholds[n]);
        }
        for (uint32_t c : {0u, composite_class, plain_class}) {
            store_u32(rdram, detail_records + 4 * c, detail_record);
            store_u32(rdram, level_unit_models + 4 * c, model_of(c));
            plant_model(c);
        }
        store_u32(rdram, material, 0);  // untextured, lit
        store_u32(rdram, material + 0x14, 0x10203080);
        store_u32(rdram, model_def_table, model_definition);
        store_u32(rdram, model_definition + 0x10, 0);
        store_u32(rdram, anim_clip_table, clip);
        // Team colours, fog off: the first colour's alpha byte 0xFF keeps the alpha.
        for (uint32_t t = 0; t < 4; ++t) {
            for (uint32_t e = 0; e < 4; ++e) {
                store_u32(rdram, team_colours + 16 * t + 4 * e, 0x11223300u * (t + 1) | 0xFF);
            }
        }
        set_players(1);
        make_unit(plain_class);
    }

    // Three MeshList records (one part each), their part list a distinct list per level.
    void plant_model(uint32_t c) {
        uint32_t m = model_of(c);
        for (uint32_t n = 0; n < 3; ++n) {
            uint32_t record = m + 12 * n;
            store_u16(rdram, record, 1);
            store_u32(rdram, record + 4, m + 0x40 + 8 * n);
            store_u32(rdram, record + 8, m + 0x44 + 8 * n);
            store_u32(rdram, m + 0x40 + 8 * n, material);
            store_u32(rdram, m + 0x44 + 8 * n, list_of(c, n));
            store_u32(rdram, list_of(c, n), 0xDF000000);
        }
    }

    void set_players(uint32_t count) {
        store_u32(rdram, frame_globals::player_count, count);
    }

    void make_unit(uint32_t unit_class, uint32_t type = 2) {
        uint32_t t = type_records + 16 * type;
        store_u32(rdram, unit_type_table + 4 * type, t);
        store_u32(rdram, t + 4, unit_class);
        store_f32(rdram, t + 8, 1.0f);
        store_u32(rdram, unit + 0x24, type);
        store_f32(rdram, unit + 0x0C, 0.0f);
        store_f32(rdram, unit + 0x10, 0.0f);
        store_f32(rdram, unit + 0x14, -30.0f);  // in front of every view
        store_u8(rdram, unit + 0x88, slot);
        store_u32(rdram, unit + 0x34, 6);
        store_u32(rdram, record() + 0xE8, 0x21000000);  // in use; bit 24: no shadow
    }

    // View k's eye `distance` from the unit along x: the drawing's distance of that view.
    void place_eye(uint32_t k, float distance) {
        store_f32(rdram, view_at(k) + 0x18, distance);
        store_f32(rdram, view_at(k) + 0x1C, 0.0f);
        store_f32(rdram, view_at(k) + 0x20, -30.0f);
    }

    // Every box outside the world view.
    void hide_from_world_view() {
        store_u32(rdram, frustum_flag, 1);
        for (uint32_t i = 0; i < 6; ++i) {
            store_f32(rdram, frustum_planes + 16 * i + 12, -1000.0f);
        }
    }

    // The draws written: per draw "<segment 14 model> <part list> views <k...> alpha <a>", the
    // alpha 255 for a draw on the main list, else the primitive alpha it set.
    Lines draw() {
        start_frame(0, 0);  // a fresh frame: every view and material is written again
        uint32_t main_start = head();
        uint32_t alternate_start = load_u32(rdram, frame_globals::alt_list_parked);
        call(func_8005571C, {view_at(0), unit});
        Lines lines = story(written_since(main_start), 255);
        Lines alternate = story(
            test_support::commands_between(rdram, alternate_start, load_u32(rdram, frame_globals::alt_list_parked)), 0);
        lines.insert(lines.end(), alternate.begin(), alternate.end());
        return lines;
    }

    static std::string name_of_model(uint32_t physical_address) {
        uint32_t address = physical_address + 0x80000000u;
        return address >= models_base && address < models_base + 0x1000
                   ? "model " + std::to_string((address - models_base) / 0x100)
                   : hex(address);
    }

    static Lines story(const Commands& commands, uint32_t alpha) {
        Lines lines;
        std::string current;
        std::string list;
        std::string views;
        uint32_t draw_alpha = alpha;
        auto finish = [&] {
            if (!current.empty()) {
                lines.push_back(current + " " + list + " views" + views + " alpha " + std::to_string(draw_alpha));
            }
            current.clear();
            list.clear();
            views.clear();
            draw_alpha = alpha;
        };
        for (const Command& c : commands) {
            if (c.w0 == 0xDB060038) {
                finish();
                current = name_of_model(c.w1);
            }
            if (c.w0 == 0xFA000000 && !current.empty() && alpha == 0) {
                draw_alpha = c.w1 & 0xFF;
            }
            if (c.w0 == 0xDC080008 && !current.empty()) {
                views += " " + std::to_string((c.w1 - views_base) / view_size);
            }
            if (c.w0 == 0xDE000000 && c.w1 >= lists_base && list.empty()) {
                uint32_t offset = c.w1 - lists_base;
                list = "class " + std::to_string(offset / 0x100) + " level " + std::to_string(offset % 0x100 / 0x10);
            }
        }
        finish();
        return lines;
    }

    bool visible() const {
        return (load_u32(rdram, record() + 0xE8) & 0x80000000u) != 0;
    }
};

TEST_F(UnitDrawing, EachLevelIsDrawnOnceWithTheViewsThatTakeItAndTheOthersMasked) {
    struct Case {
        const char* name;
        uint32_t players;
        std::vector<float> distances;
        uint32_t unit_class;
        Lines expected;
    };
    const Case cases[] = {
        {"four players all nearer than T0: one draw, mask 0x10",
         4,
         {10, 20, 30, 40},
         plain_class,
         {"model 9 class 9 level 0 views 0 1 2 3 alpha 255"}},
        {"two players: view 0 between T0 and T1, view 1 nearer than T0",
         2,
         {150, 50},
         plain_class,
         {"model 9 class 9 level 0 views 1 alpha 255", "model 9 class 9 level 1 views 0 alpha 255"}},
        {"three players at three levels",
         3,
         {250, 50, 150},
         plain_class,
         {"model 9 class 9 level 0 views 1 alpha 255", "model 9 class 9 level 1 views 2 alpha 255",
          "model 9 class 9 level 2 views 0 alpha 255"}},
        {"one player beyond T2: not drawn", 1, {350}, plain_class, {}},
        {"a composite class: level 0 its own model beside class 0's, the lower levels class 0's",
         2,
         {50, 250},
         composite_class,
         {"model 0 class 2 level 0 views 0 alpha 255", "model 0 class 0 level 2 views 1 alpha 255"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_players(c.players);
        make_unit(c.unit_class);
        for (uint32_t k = 0; k < c.distances.size(); ++k) {
            place_eye(k, c.distances[k]);
        }
        EXPECT_EQ(draw(), c.expected);
    }
}

// The host's highest-detail hook: f0 becomes the largest float when s0 (the level) is 0.
void highest_detail(uint8_t*, recomp_context* ctx) {
    if (ctx->r16 == 0) {
        ctx->f0.u32l = std::bit_cast<uint32_t>(FLT_MAX);
    }
}
void detail_option_off(uint8_t*, recomp_context*) {}

TEST_F(UnitDrawing, TheHighestDetailHookGivesEveryViewLevelZero) {
    set_players(2);
    place_eye(0, 5000);
    place_eye(1, 150);
    generated::FrameEnhancementHooks hooks;
    hooks.force_max_lod_distance = highest_detail;
    generated::install_frame_enhancement_hooks(hooks);
    Lines with_option = draw();
    hooks.force_max_lod_distance = detail_option_off;
    generated::install_frame_enhancement_hooks(hooks);
    Lines without_option = draw();
    generated::install_frame_enhancement_hooks({});
    EXPECT_EQ(with_option, Lines{"model 9 class 9 level 0 views 0 1 alpha 255"});
    EXPECT_EQ(without_option, Lines{"model 9 class 9 level 1 views 1 alpha 255"});
}

TEST_F(UnitDrawing, VisibilityIsTestedWithOnePlayerOnlyAndTheFarLimitClearsIt) {
    place_eye(0, 50);
    place_eye(1, 50);
    hide_from_world_view();
    EXPECT_EQ(draw(), Lines{}) << "one player, box outside the world view";
    EXPECT_FALSE(visible());

    set_players(2);
    EXPECT_EQ(draw(), Lines{"model 9 class 9 level 0 views 0 1 alpha 255"}) << "more than one player: no test";
    EXPECT_TRUE(visible());

    store_u32(rdram, frustum_flag, 0);
    set_players(1);
    store_f32(rdram, far_limit, 40.0f);
    EXPECT_EQ(draw(), Lines{"model 9 class 9 level 0 views 0 alpha 255"}) << "drawn, then counted as unseen";
    EXPECT_FALSE(visible());
    store_f32(rdram, far_limit, 60.0f);
    draw();
    EXPECT_TRUE(visible());
}

TEST_F(UnitDrawing, ADeadBodyFadesAsItsTimerRunsOut) {
    struct Case {
        uint32_t players;
        uint32_t timer;
        uint32_t alpha;
    };
    // remaining / limit × 255, the limit 8000 ticks with one player and 2000 with more; past
    // the limit the unsigned remaining ticks are huge and the body opaque.
    const Case cases[] = {{1, 0, 255},    {1, 4000, 127}, {1, 7999, 0},   {1, 9000, 255},
                          {2, 1000, 127}, {2, 1999, 0},   {2, 2001, 255}, {2, 0, 255}};
    place_eye(0, 50);
    place_eye(1, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.players) + " players, timer " + std::to_string(c.timer));
        set_players(c.players);
        store_u32(rdram, unit + 0x34, 27);
        store_u32(rdram, unit + 0x58, c.timer);
        Lines lines = draw();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(lines[0].rfind(' ') + 1), std::to_string(c.alpha));
    }
}

TEST_F(UnitDrawing, AFadedPlayersUnitIsScaledAndTheFirstColoursAlphaScalesOnePlayersDraw) {
    place_eye(0, 50);
    store_u32(rdram, player_objects, player);
    store_u32(rdram, player + 0x70, 0x08000000);  // faded
    store_u32(rdram, unit + 0x38, 0x80000000);    // player 0's unit
    EXPECT_EQ(draw(), Lines{"model 9 class 9 level 0 views 0 alpha 127"});
    store_u32(rdram, player + 0x70, 0);
    store_u32(rdram, team_colours, 0x11223380);  // entry 0 of the first table: alpha 0x80
    EXPECT_EQ(draw(), Lines{"model 9 class 9 level 0 views 0 alpha 128"});
}

TEST_F(UnitDrawing, InFirstPersonThePlayersBodyAndWeaponAreNotDrawnButTheWeaponYawIsRefreshed) {
    make_unit(plain_class, 1);
    place_eye(0, 50);
    store_u32(rdram, view_at(0) + 0x64, 4);
    store_u32(rdram, unit + 0x4C, 5);
    store_u32(rdram, unit + 0x50, weapon);
    store_u32(rdram, weapon + 0x38, 5);
    store_u32(rdram, weapon + 0x5C, unit);
    store_u16(rdram, weapon + 0x2C, 100);
    EXPECT_EQ(draw(), Lines{});
    EXPECT_EQ(load_f32(rdram, weapon + 0x1C), -50.0f);

    set_players(2);                                            // the view of two players is not the player's own eyes
    store_u32(rdram, weapon_descriptors + 4 * 5, 0x80260800);  // a descriptor without a model
    place_eye(1, 50);
    EXPECT_EQ(draw(), Lines{"model 9 class 9 level 0 views 0 1 alpha 255"});
}

}  // namespace

}  // namespace unit_drawing_test

// The frame builders: the exact calls of a frame (routines of later work stood in and logged,
// the enhancement hooks, an object's update and draw routines and the condition of a level rule
// logged beside them), the controller update and the players' frame
// input they take, the display-list words they write themselves between the frame start and
// the frame end, and the graphics task the frame end posts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "call_log.h"
#include "display_list_fixture.h"
#include "frame_loop_routines.h"
#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "host/enhancement_hooks.h"
#include "host/game_entry.h"
#include "object_scene.h"
#include "osrt/threads.h"
#include "rumble_fixture.h"
#include "skeleton_builders.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "text_fixture.h"
#include "trigger_scene.h"

namespace frame_builders_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t display_list_start = 0x801013E4;
constexpr uint32_t alt_list_start = 0x801013EC;
constexpr uint32_t list_buffers[2] = {0x80300000, 0x80310000};
constexpr uint32_t main_capacity = 1000;
constexpr uint32_t scheduler_queue = 0x80120000;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t current_view = 0x80101510;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t display_setting = 0x800A729C;
constexpr uint32_t start_prompt = 0x80164170;
constexpr uint32_t frame_mark = 0x801643E4;
constexpr uint32_t performance_display = 0x80101438;
constexpr uint32_t frame_routine = 0x801014D0;
constexpr uint32_t last_frame_clock = 0x800B97F0;
constexpr uint32_t clock_2_value = 0x8016B550 + 2 * 20 + 4;
constexpr uint32_t dynamic_lights = 0x80370000;
constexpr uint32_t view = 0x80140000;  // the current view of the one-player and model-viewer frames
constexpr uint32_t view_0 = 0x80143458;
constexpr uint32_t view_1 = 0x80143458 + 960;
constexpr uint32_t object_pool = 0x80500000;
constexpr uint32_t player_controls = 0x80640000;  // above the reference projection's scratch
constexpr uint32_t player_unit = 0x80610000;      // every player's unit: no weapon, no hit points
constexpr uint32_t hud_icons = 0x80620000;
// The controllers: their request queue, controller 0's record and the players' frame input.
constexpr uint32_t controller_requests = 0x8016B020;
constexpr uint32_t controller_0 = 0x8016B078;
constexpr uint32_t frame_inputs = 0x80142840;
constexpr uint16_t C_UP = 0x0008;
// The fonts the status list and the notice print with.
constexpr uint32_t text_fonts = 0x80380000;
constexpr uint32_t text_sprites = 0x80390000;

// Test routines: the game state's frame routine, a frame callback and the views' update routine
// (the view builder calls it, so it shows where each view is built).
constexpr uint32_t test_frame_routine = test_routine_base;
constexpr uint32_t test_callback = test_routine_base + 4;
constexpr uint32_t test_view_update = test_routine_base + 8;

CallLog* current_log = nullptr;
void note(const std::string& line) {
    current_log->note(line);
}
void run_test_frame_routine(uint8_t*, recomp_context*) {
    note("frame routine");
}
void run_test_callback(uint8_t* rdram, recomp_context* ctx) {
    note("callback " + hex(recomp::argument(rdram, ctx, 0)));
}
void run_test_view_update(uint8_t* rdram, recomp_context* ctx) {
    note("view update " + hex(recomp::argument(rdram, ctx, 0)));
}
void hook_begin(uint8_t* rdram, recomp_context* ctx) {
    note("begin a0=" + hex(recomp::argument(rdram, ctx, 0)) + " aspect " +
         hex(load_u32(rdram, load_u32(rdram, current_view) + 0xC0)));
}
void hook_push(uint8_t*) {
    note("push");
}
void hook_pop(uint8_t*) {
    note("pop");
}
void hook_end(uint8_t*) {
    note("end");
}

const std::vector<uint32_t> fixed_commands = {0xE7000000, 0, 0xDC080008, 0x80163D68, 0xED000000, 320 << 12 | 240};
// The HUD pass's 2D state (its players have no panel, the menu's page is closed).
const std::vector<uint32_t> hud_pass_state = {
    0xE7000000, 0,          0xE3000A01, 0,          0xFCFFFFFF, 0xFFFCF279, 0xE200001C, 0x0F0A4000, 0xE3000C00,
    0,          0xE3000F00, 0,          0xE3001201, 0,          0xE3001402, 0x00000C00, 0xE3001001, 0x00008000,
};

class FrameBuilders : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        current_log = &log;
        plant_watched_music_player(log, rdram, &ctx);
        keep_music_fading(rdram);
        std::vector<TestRoutine> routines = ObjectScene::routines();
        std::vector<TestRoutine> rule_routines = TriggerScene::routines();
        routines.insert(routines.end(), rule_routines.begin(), rule_routines.end());
        routines.insert(routines.end(), {{test_frame_routine, run_test_frame_routine},
                                         {test_callback, run_test_callback},
                                         {test_view_update, run_test_view_update}});
        install_function_map(routines);
        // One object on the active list, of a kind with the test's routines enabled in row 0
        // only: its update and draw calls join the log.
        object_scene.emplace(rdram, &ctx);
        object_scene->initialise(object_pool);
        object_scene->use_test_routines(objects::unused_kind);
        object_scene->create(1, objects::unused_kind);
        object_scene->transfer();
        object_scene->also_note = [this](const ObjectCall& call) {
            bool draw = call.line.rfind("draw", 0) == 0;
            log.note(draw ? call.line + " in view " + hex(call.a0) : call.line);
        };
        // The level's rule program: one rule whose condition joins the log ("condition 1"), so
        // the trigger frame step shows where it runs.
        rules.emplace(rdram, &ctx);
        rules->pair(rules->test_condition(1), rules->test_action(2));
        rules->load();
        rules->also_note = [this](const std::string& line) {
            log.note(line);
        };
        generated::install_frame_enhancement_hooks({hook_begin, hook_push, hook_pop, hook_end});

        // The display lists, colour buffers and view rectangle the frame start works on, and the
        // scheduler's command queue the frame end posts to.
        for (uint32_t parity : {0u, 1u}) {
            store_u32(rdram, 0x80163C38 + 4 * parity, list_buffers[parity]);
            store_u32(rdram, 0x80163C40 + 4 * parity, list_buffers[parity] + 8 * main_capacity);
            store_u32(rdram, 0x80163CC0 + 4 * parity, 0x80400000 + 0x40000 * parity);
        }
        store_u16(rdram, 0x80163C52, 500);
        store_u16(rdram, 0x80163C4A, 20);  // the view rectangle (0, 20) of 320 × 200
        store_u16(rdram, 0x80163C4C, 320);
        store_u16(rdram, 0x80163C4E, 200);
        // The single-player game view that the one-player layout keeps there: the screen's width
        // and 200 / 240 of its height, centred; every layout's scissor scale 1.
        store_f32(rdram, 0x800B04C4, 1.0f);
        store_u32(rdram, 0x800B04C8, 0x3F555556);
        for (uint32_t k = 0; k < 10; ++k) {
            store_f32(rdram, 0x8009AB5C + 4 * k, 1.0f);
        }
        store_f32(rdram, 0x80141E0C, 1.0f);  // near and far planes, the projection's scale
        store_f32(rdram, 0x80141E10, 1000.0f);
        store_f32(rdram, 0x80097CB4, 1.0f);
        plant_projection_data(rdram);
        // The view builder's float projection: degrees to radians, the saturation and the
        // normalisation numerator (its normalisation is 131072 / (1 + 1000) = 130).
        recomp::store_f64(rdram, 0x8009B3B0, std::numbers::pi / 180.0);
        recomp::store_f64(rdram, 0x8009B3B8, 2.0);
        recomp::store_f64(rdram, 0x8009B3C0, 131072.0);
        osrt::set_is_game_thread(true);
        store_u32(rdram, 0x80166DEC, scheduler_queue);
        store_u32(rdram, 0x8015FBF8, 320);
        store_u32(rdram, 0x8015FCCC, 240);
        store_f32(rdram, 0x80095A90, 1.0f);  // scissor scale
        store_f32(rdram, 0x80095A8C, 1.75f);
        store_f32(rdram, 0x80095AF8, 2.5f);
        store_f32(rdram, 0x80095AFC, 3.5f);
        store_u32(rdram, 0x800B9A5C, 0xA0);  // the main loop's argument
        store_u32(rdram, 0x80141E24, 0x24);
        store_u32(rdram, current_view, view);
        const uint32_t records[] = {view, view_0, view_1};
        const float fields_of_view[] = {45.0f, 30.0f, 60.0f};
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t record = records[k];
            store_u32(rdram, record + 0xB0, record + 0xB0);
            store_u32(rdram, record + 0xB4, test_view_update);
            store_f32(rdram, record + 0xBC, fields_of_view[k]);
            store_f32(rdram, record + 0xC0, 1.25f);
            // The frame end's argument is the halfword +0xAE, which the word +0xAC that keeps
            // the time bars off includes.
            store_u16(rdram, record + 0xAE, 0xFFFE);
        }
        store_u32(rdram, player_count, 1);
        // The players' control objects, whose view settings choose no HUD panel, and their units
        // as the single view's HUD reads them, with the HUD's icon file and text.
        for (uint32_t p = 0; p < 4; ++p) {
            store_u32(rdram, 0x801643D0 + 4 * p, player_controls + 0x100 * p);
            store_u8(rdram, player_controls + 0x100 * p + 0x8C, 0);
            arrange_hud_player(player_controls + 0x100 * p);
        }
        store_u32(rdram, 0x80163DD0, hud_icons);
        use_text();
        store_u32(rdram, 0x8016A200, 0x80069658);  // the one-player view layout
        store_u32(rdram, game_mode, 3);            // playing: the play-mode machine has nothing to do
        // 17 ms since the last frame; the active player's record is clear.
        store_u32(rdram, last_frame_clock, 100);
        store_u32(rdram, clock_2_value, 117);
        store_u32(rdram, 0x80159684, 1);
        store_u32(rdram, 0x801640B0, dynamic_lights);  // no light in any slot
        store_u32(rdram, 0x800AA688 + 4, 0x80150000);
        store_u32(rdram, 0x80150000, 0);
        // The controllers as their start-up leaves them, controller 0 holding C-up with its stick
        // at 50 (43 after the dead zone), and a stick curve that keeps the value.
        call(func_80079088);
        store_u16(rdram, 0x8016B040, C_UP);
        store_u8(rdram, 0x8016B042, 50);
        recomp::store_f64(rdram, 0x80096080, 1.0);
        recomp::store_f64(rdram, 0x80096090, -1000.0);
        recomp::store_f64(rdram, 0x800960A0, 1000.0);
        store_f32(rdram, 0x800960AC, -1000.0f);
        store_f32(rdram, 0x800960B0, 1000.0f);
    }
    void TearDown() override {
        generated::install_frame_enhancement_hooks({});
        osrt::set_is_game_thread(false);
        current_log = nullptr;
    }

    // Runs a frame builder on the even frame's buffers, with a controller read just completed
    // (controller 0's C-up newly held) and the rumble service's queues ready; the calls it made.
    Lines frame(recomp_func_t* builder) {
        log.clear();
        store_u16(rdram, controller_0 + 0x04, 0);
        recomp::store_u8(rdram, 0x8016AE63, 1);
        make_queue(rdram, &ctx, controller_requests, 1);
        recomp::fill_console(rdram, frame_inputs, 0xEE, 4 * 48);
        rumble.arrange(rdram, &ctx);
        store_u32(rdram, 0x801014F8, 0);  // frame parity and framebuffer index
        store_u16(rdram, 0x80163D10, 0);
        make_queue(rdram, &ctx, scheduler_queue, 4);
        store_u32(rdram, last_frame_clock, 100);
        call(builder);
        return log.lines();
    }
    // The display-list words the builder wrote itself: those after the frame start's last
    // command (the perspective normalisation) up to the frame end's full sync and end, without
    // the call of the alternate list.
    std::vector<uint32_t> written() {
        uint32_t start = load_u32(rdram, display_list_start);
        Commands main = test_support::commands_between(rdram, start, load_u32(rdram, display_list_head));
        auto after_start = std::find_if(main.begin(), main.end(), [](const Command& command) {
            return command.w0 == 0xDB0E0000;
        });
        if (main.end() - after_start < 3) {
            ADD_FAILURE() << "no frame start and frame end in the main list";
            return {};
        }
        EXPECT_EQ(Commands(main.end() - 2, main.end()), (Commands{{0xE9000000, 0}, {0xDF000000, 0}}));
        std::vector<uint32_t> words;
        for (auto command = after_start + 1; command < main.end() - 2; ++command) {
            if (*command != Command{0xDE000000, load_u32(rdram, alt_list_start)}) {
                words.insert(words.end(), {command->w0, command->w1});
            }
        }
        return words;
    }
    // The text lines the frame printed into its main list (fonts installed by use_text).
    void use_text() {
        text::install_text(rdram, text_fonts, 1, text_sprites);
    }
    Lines printed() {
        Commands main = test_support::commands_between(rdram, load_u32(rdram, display_list_start),
                                                       load_u32(rdram, display_list_head));
        Lines lines;
        for (const std::string& line : text::describe(main, text_fonts, text_sprites)) {
            if (line.rfind("font", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // What the world pass writes for a view of this frame: its layout routine's viewport load and
    // scissor of the view's rectangle (x0, y0, x1, y1), then, with no world cell to draw, the
    // view's matrices and perspective normalisation.
    static std::vector<uint32_t> layout_and_world(uint32_t of_view, uint32_t x0, uint32_t y0, uint32_t x1,
                                                  uint32_t y1) {
        return {0xDC080008,
                of_view + 0x368,
                0xED000000 | x0 << 12 | y0,
                x1 << 12 | y1,
                0xDA380007,
                of_view + 0x110 - 0x80000000,
                0xDA380005,
                of_view + 0x250 - 0x80000000,
                0xDB0E0000,
                130};
    }
    // The words of the one-player frame's 3D pass, world pass, render state and view set-up,
    // which open what it writes itself (checked), and the words after them. The fixture's scene
    // has fog; the current view is the test's view record, with this frame's matrices, laid out
    // as the game view of the screen's width and rows 20 to 220; the view set-up's scissor
    // scale is 0.
    std::vector<uint32_t> after_view_pass(const std::vector<uint32_t>& words, uint32_t width = 320) {
        std::vector<uint32_t> pass = {0xE7000000, 0,    0xD9FFFFFF, 0x00A20605, 0xD9FFFFFF, 0x00010000,
                                      0xDB020000, 0x18, 0xDC08060A, 0x801014C0, 0xDC08090A, 0x801014B8};
        std::vector<uint32_t> world = layout_and_world(view, 0, 20, width & 0xFFF, 220);
        pass.insert(pass.end(), world.begin(), world.end());
        for (const Command& command : default_render_state)
            pass.insert(pass.end(), {command.w0, command.w1});
        pass.insert(pass.end(), {0xE7000000, 0, 0xDA380007, view + 0x110 - 0x80000000, 0xDA380005,
                                 view + 0x250 - 0x80000000, 0xDB0E0000, 130, 0xDC080008, view + 0x368, 0xED000000, 0});
        if (words.size() < pass.size() || !std::equal(pass.begin(), pass.end(), words.begin())) {
            ADD_FAILURE() << "the frame's words do not open with its 3D pass and view set-up";
            return {};
        }
        return std::vector<uint32_t>(words.begin() + pass.size(), words.end());
    }
    // How many times this frame's main list holds the game-mode 8 overlay's dimming colour (the
    // overlay prints with the synthetic fonts, the first player's record and its closing text
    // scale arranged here).
    size_t dimmed_overlays() {
        Commands main = test_support::commands_between(rdram, load_u32(rdram, display_list_start),
                                                       load_u32(rdram, display_list_head));
        return static_cast<size_t>(std::count(main.begin(), main.end(), Command{0xFA000101, 0x80}));
    }
    void arrange_overlay() {
        use_text();
        store_u32(rdram, 0x801643D0, 0x80151000);
        arrange_hud_player(0x80151000);
        store_f32(rdram, 0x80097C50, 1.0f);  // the text scale the overlay leaves behind
    }
    void arrange_hud_player(uint32_t control) {
        store_u32(rdram, control + 0x18, player_unit);
        store_u16(rdram, control + 0x6C, 100);
    }
    // What a HUD routine (the single view's HUD, a player's split-screen overlay) writes as the
    // frame left the view's scale and margins, through a pointer of its own.
    std::vector<uint32_t> hud_words(recomp_func_t* routine = func_8002FFC4) {
        uint32_t head = load_u32(rdram, display_list_head);
        constexpr uint32_t scratch = 0x80360000;
        store_u32(rdram, display_list_head, scratch);
        call(routine);
        std::vector<uint32_t> words;
        for (const Command& command :
             test_support::commands_between(rdram, scratch, load_u32(rdram, display_list_head))) {
            words.insert(words.end(), {command.w0, command.w1});
        }
        store_u32(rdram, display_list_head, head);
        return words;
    }
    // The one-player frame's words after its view pass: the fixed commands, the single view's HUD,
    // then the HUD pass's 2D state (its players have no panel, the menu's page is closed).
    std::vector<uint32_t> fixed_and_hud() {
        std::vector<uint32_t> words = fixed_commands;
        std::vector<uint32_t> hud = hud_words();
        words.insert(words.end(), hud.begin(), hud.end());
        words.insert(words.end(), hud_pass_state.begin(), hud_pass_state.end());
        return words;
    }
    // The words the flat rectangle routine writes for a black bar of alpha 255 (opaque) or 0,
    // through a pointer of its own.
    std::vector<uint32_t> black_bar(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t alpha) {
        constexpr uint32_t pointer = 0x80350000;
        constexpr uint32_t scratch = 0x80360000;
        store_u32(rdram, pointer, scratch);
        call_with(func_8000315C, pointer, x, y, width, height, 0u, 0u, 0u, alpha);
        std::vector<uint32_t> words;
        for (const Command& command : test_support::commands_between(rdram, scratch, load_u32(rdram, pointer))) {
            words.insert(words.end(), {command.w0, command.w1});
        }
        return words;
    }

    // The projection the frame start built in the even frame's matrix area, and the one of a
    // field of view and aspect with the fixture's planes and scale.
    std::vector<uint8_t> projection() {
        return matrix_bytes(rdram, 0x800DDA90);
    }
    std::vector<uint8_t> projection_of(float field_of_view, float aspect) {
        return reference_projection(rdram, &ctx, field_of_view, aspect, 1.0f, 1000.0f, 1.0f).matrix;
    }
    // The controller update ran: it took the read (controller 0's record) and asked for the
    // next one.
    bool controllers_updated() const {
        return load_u32(rdram, controller_requests + 0x08) == 1 &&
               recomp::load_u16(rdram, controller_0 + 0x06) == C_UP &&
               recomp::load_s8(rdram, controller_0 + 0x10) == 43;
    }
    // Player `player`'s frame input was taken from controller `controller`.
    bool input_taken(uint32_t player, uint32_t controller) const {
        uint32_t input = frame_inputs + 48 * player;
        bool from_0 = recomp::load_u16(rdram, input) == C_UP && recomp::load_f32(rdram, input + 0x14) == 43.0f;
        return load_u32(rdram, input + 0x24) == controller && (controller != 0 || from_0);
    }
    // The graphics task the frame end posted: the record, its microcode.
    std::pair<uint32_t, uint32_t> posted_task() {
        EXPECT_EQ(load_u32(rdram, scheduler_queue + 0x08), 1u);
        uint32_t task = receive(rdram, &ctx, scheduler_queue);
        return {task, load_u32(rdram, task + 0x20)};
    }

    RumbleScene rumble;
    CallLog log;
    std::optional<ObjectScene> object_scene;
    std::optional<TriggerScene> rules;
};

// The one-player frame of a plain playing frame.
const Lines plain_one_player_frame = {
    "begin a0=A0 aspect 3FA00000",
    "push",
    "view update 80140000",  // the view is built
    "update 0",
    "draw 0 in view 80140000",
    "pop",
    "condition 1",  // the trigger frame step
    "end",
};

TEST_F(FrameBuilders, TheOnePlayerFrameCallsEverythingInOrderAndWritesItsFixedCommands) {
    // An auto-repeat countdown of controller 0 shows the update's step: the frame's 17 ms.
    call(func_80079E4C, {0, C_UP, 20, 5});
    EXPECT_EQ(frame(func_8000185C), plain_one_player_frame);
    EXPECT_TRUE(controllers_updated());
    EXPECT_EQ(recomp::load_u16(rdram, controller_0 + 0x1A + 2 * 3), 3u);
    EXPECT_TRUE(input_taken(0, 0));
    EXPECT_EQ(load_u32(rdram, frame_inputs + 48 + 0x24), 0xEEEEEEEEu);  // one player only
    EXPECT_EQ(projection(), projection_of(45.0f, 1.25f));               // the view's field of view and aspect
    EXPECT_EQ(after_view_pass(written()), fixed_and_hud());
    // The world pass's layout gave the HUD the game view's margins (0, 20).
    EXPECT_EQ(load_u32(rdram, 0x800A5DC0), 0u);
    EXPECT_EQ(load_u32(rdram, 0x800A5DC4), 20u);
    // The view's frame-end halfword (-2) chooses the second microcode.
    EXPECT_EQ(posted_task(), std::make_pair(0x800BA088u, 0x80071E30u));
    EXPECT_EQ(load_u32(rdram, last_frame_clock), 117u);
    EXPECT_EQ(load_u8(rdram, frame_mark), 0u);

    // The scissor follows the screen size and the game's scale.
    store_f32(rdram, 0x80095A90, 2.0f);
    store_u32(rdram, 0x8015FBF8, 0x900);
    frame(func_8000185C);
    EXPECT_EQ(after_view_pass(written(), 0x900).at(5), (0x1200u & 0xFFF) << 12 | 480);
}

// The one-player frame with the hooks the host installs (not test hooks): the widescreen
// camera fills the window for the frame, its 3D pass is wrapped in the renderer-extension
// words, and no hook answers with a pending stand-in.
TEST_F(FrameBuilders, TheHostsOwnHooksWidenTheOnePlayerFrame) {
    host::install_game_hooks();
    host::set_enhancement_aspect_ratio(16, 9);
    // The view set-ups (the widescreen patch's and the layout's) leave the HUD's margins.
    store_u32(rdram, 0x800A5DC0, 0xDEAD);
    store_u32(rdram, 0x800A5DC4, 0xDEAD);
    testing::internal::CaptureStderr();
    frame(func_8000185C);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("[pending]"), std::string::npos) << err;

    const std::vector<uint32_t> open = {0xE0554C64, 0x10000064, 0x6400000C, 0xFFFFFFFF, 0x02131556, 0x00000000};
    const std::vector<uint32_t> close = {0x6400000C, 0xFFFFFFFF, 0x02031556, 0x00000000};
    std::vector<uint32_t> words = written();
    auto opened = std::search(words.begin(), words.end(), open.begin(), open.end());
    ASSERT_NE(opened, words.end());
    EXPECT_NE(std::search(opened + 6, words.end(), close.begin(), close.end()), words.end());
    EXPECT_EQ(load_u32(rdram, 0x800A5DC0), 0u) << "the game view fills the screen: no HUD margins";
    EXPECT_EQ(load_u32(rdram, 0x800A5DC4), 0u);
    EXPECT_EQ(recomp::load_f32(rdram, view + 0xC0), 1.25f) << "and the game's aspect again afterwards";

    // The HUD builder, late in the frame, sees the widescreen frame: the player aims a scoped
    // weapon with the screen format set, and the scope is stretched over the view instead of
    // being centred between black bars (the fixture's scales are 0: the images are empty, the
    // bars are not).
    constexpr uint32_t weapon = player_unit + 0x100;
    constexpr uint32_t camera = player_unit + 0x200;
    store_u32(rdram, player_unit + 0x50, weapon);
    store_u32(rdram, weapon + 0x38, 3);
    store_u32(rdram, player_controls + 0x20, camera);
    store_u32(rdram, camera + 0x64, 4);
    store_u32(rdram, 0x80164174, 0x80630000);  // the scope image's buffer, holding the scope
    store_u8(rdram, 0x80164178, 2);
    store_u8(rdram, display_setting, 1);
    store_f32(rdram, 0x80097FA0, 1.0f);  // the centred scope's divisor
    auto scope_bars = [&] {
        Commands main = test_support::commands_between(rdram, load_u32(rdram, display_list_start),
                                                       load_u32(rdram, display_list_head));
        const Commands scope_state = {{0xE3001001, 0}, {0xE200001C, 0x00504240}, {0xFA000101, 0xFFFFFFFF}};
        EXPECT_NE(std::search(main.begin(), main.end(), scope_state.begin(), scope_state.end()), main.end())
            << "the scope's state";
        return std::count(main.begin(), main.end(), Command{0xFA000101, 0x000000FF});
    };
    frame(func_8000185C);
    EXPECT_EQ(scope_bars(), 0) << "stretched";

    generated::install_frame_enhancement_hooks({hook_begin, hook_push, hook_pop, hook_end});
    frame(func_8000185C);
    EXPECT_EQ(scope_bars(), 2) << "without the widescreen patch: centred between two bars";
}

TEST_F(FrameBuilders, TheOnePlayerFrameFollowsTheSceneTheSettingAndTheMode) {
    // The plain frame with lines inserted after others, lines removed and another aspect.
    struct Insertion {
        std::string after;
        std::string line;
    };
    auto with = [](std::vector<Insertion> insertions, std::vector<std::string> removed,
                   std::string aspect = "3FA00000") {
        Lines lines;
        for (std::string line : plain_one_player_frame) {
            if (line.find("3FA00000") != std::string::npos) {
                line.replace(line.find("3FA00000"), 8, aspect);
            }
            if (std::find(removed.begin(), removed.end(), line) == removed.end()) {
                lines.push_back(line);
            }
            for (const Insertion& insertion : insertions) {
                if (insertion.after == line) {
                    lines.push_back(insertion.line);
                }
            }
        }
        return lines;
    };

    // A scene: its step after the objects are drawn (its one event, an effect burst on world
    // piece 2, reaches the effect spawner) and its 2D pass in place of the HUD.
    constexpr uint32_t scene_record = 0x80380000;
    constexpr uint32_t effect_burst = scene_record + 0x80;
    constexpr uint32_t world_pieces = scene_record + 0x100;
    recomp::fill_console(rdram, scene_record, 0, 0x100);
    store_u32(rdram, scene_record + 0x3C, 1);
    store_u32(rdram, scene_record + 0x40, effect_burst);
    store_u32(rdram, effect_burst + 0x04, 1000);
    store_u32(rdram, effect_burst + 0x08, 4);
    store_u32(rdram, effect_burst + 0x10, 2);
    store_u32(rdram, 0x80146AC8, scene_record);
    store_u32(rdram, 0x8010149C, world_pieces);
    for (uint32_t piece = 0; piece < 4; ++piece) {
        store_u32(rdram, world_pieces + 44 * piece + 0x20, 0x80000000);  // hidden: the world pass draws none
    }
    // Piece 2 is of effect type 22, which releases the held shapes; its display list places it
    // with a zero matrix.
    constexpr uint32_t piece_list = scene_record + 0x300;
    constexpr uint32_t held_shapes = 0x8009FD90 + 0x28;
    store_u32(rdram, world_pieces + 44 * 2 + 0x04, piece_list);
    store_u32(rdram, world_pieces + 44 * 2 + 0x24, 22u << 26);
    store_u32(rdram, piece_list, 0xDA380003);
    store_u32(rdram, piece_list + 4, scene_record + 0x200);
    store_u32(rdram, piece_list + 8, 0xDF000000);
    store_u32(rdram, held_shapes, 0x4000001);
    store_u32(rdram, scene_active, 1);
    EXPECT_EQ(frame(func_8000185C), with({}, {}));
    EXPECT_EQ(load_u32(rdram, held_shapes), 1u) << "the effect burst reached the spawner with piece 2";
    Commands scene_list =
        test_support::commands_between(rdram, load_u32(rdram, display_list_start), load_u32(rdram, display_list_head));
    EXPECT_EQ(std::find(scene_list.begin(), scene_list.end(), Command{0xFD700000, hud_icons}), scene_list.end())
        << "no HUD: no health icon";
    store_u32(rdram, scene_active, 0);

    // The display setting: the wide aspect, and the 2D overlay after the 3D pass: the view's
    // black edge rows at y 20 and 219.
    store_u8(rdram, display_setting, 1);
    std::vector<uint32_t> edge_rows = black_bar(0, 20, 320, 1, 0);
    std::vector<uint32_t> lower_row = black_bar(0, 219, 320, 1, 0);
    edge_rows.insert(edge_rows.end(), lower_row.begin(), lower_row.end());
    EXPECT_EQ(frame(func_8000185C), with({}, {}, "3FE00000"));
    std::vector<uint32_t> with_rows = edge_rows;
    std::vector<uint32_t> hud = fixed_and_hud();
    with_rows.insert(with_rows.end(), hud.begin(), hud.end());
    EXPECT_EQ(after_view_pass(written()), with_rows);
    EXPECT_EQ(projection(), projection_of(45.0f, 1.75f));
    store_f32(rdram, view + 0xC0, 1.25f);
    store_u32(rdram, scene_active, 1);  // under a scene the aspect stays, the overlay does not
    frame(func_8000185C);
    std::vector<uint32_t> scene_words = written();
    EXPECT_NE(std::search(scene_words.begin(), scene_words.end(), edge_rows.begin(), edge_rows.end()),
              scene_words.end());
    EXPECT_EQ(projection(), projection_of(45.0f, 1.25f));
    store_u32(rdram, scene_active, 0);
    store_u8(rdram, display_setting, 0);

    // The start prompt: the status list after the HUD, and the frame marked unless player 4 is
    // active.
    use_text();
    recomp::copy_to_console(rdram, 0x80099410, "LIST", 5);  // its title
    recomp::copy_to_console(rdram, 0x803A0000, "SUB", 4);   // the level's subtitle
    store_u32(rdram, 0x801596A4, 0x803A0000);
    store_u8(rdram, start_prompt, 1);
    EXPECT_EQ(frame(func_8000185C), plain_one_player_frame);
    // (The screen scales are 0 here: every box is empty, its text centred on x 0.)
    EXPECT_EQ(printed().front(), "font 0 FFFFFFFF (-10,0) 'LIST'");
    EXPECT_EQ(load_u8(rdram, frame_mark), 1u);
    store_u32(rdram, 0x80159684, 4);
    store_u32(rdram, 0x800AA688 + 16, 0x80150000);
    frame(func_8000185C);
    EXPECT_EQ(load_u8(rdram, frame_mark), 0u);
    store_u8(rdram, start_prompt, 0);

    // The results (mode 8): the HUD of the results.
    store_u32(rdram, game_mode, 8);
    store_u32(rdram, 0x8016B078 + 6, 0);  // nobody presses A or B
    arrange_overlay();
    frame(func_8000185C);
    EXPECT_EQ(dimmed_overlays(), 1u);

    // Mode 9 (a rumble pak missing): the notice, and the frame marked.
    store_u32(rdram, 0x801643D0, 0x80151000);  // player 1's object, its controller on port 0
    store_u32(rdram, 0x80151000 + 0x1C, 0x80151100);
    store_u32(rdram, game_mode, 9);
    store_u8(rdram, 0x800B9A10, 1);
    recomp::copy_to_console(rdram, 0x800993C8, "NO PAK", 7);  // the notice's first line
    Lines notice = frame(func_8000185C);
    EXPECT_EQ(notice.back(), "end");
    EXPECT_EQ(printed(), (Lines{"font 0 FFFFFFFF (-14,0) 'NO PAK'"}));
    EXPECT_EQ(load_u8(rdram, frame_mark), 1u);
    EXPECT_EQ(load_u32(rdram, game_mode), 9u);
}

TEST_F(FrameBuilders, TheFrameRoutineAndTheTimeBarsRunOnRequest) {
    store_u16(rdram, view + 0xAE, 0);
    store_u32(rdram, frame_routine, test_frame_routine);
    store_u32(rdram, performance_display, 2);
    Lines lines = frame(func_8000185C);
    EXPECT_EQ(lines[lines.size() - 2], "frame routine");
    std::vector<uint32_t> words = after_view_pass(written());
    const size_t bars = fixed_and_hud().size();
    ASSERT_EQ(words.size(), bars + 2 * 26);
    EXPECT_EQ(words[bars + 9] & 0xFFF, 0x028u);  // the first bar's upper row, then the second's
    EXPECT_EQ(words[bars + 26 + 9] & 0xFFF, 0x078u);

    store_u32(rdram, performance_display, 1);
    frame(func_8000185C);
    EXPECT_EQ(after_view_pass(written()).size(), bars + 26);

    store_u16(rdram, view + 0xAC, 1);  // an overlay on the view: no bars
    store_u32(rdram, performance_display, 2);
    frame(func_8000185C);
    EXPECT_EQ(after_view_pass(written()), fixed_and_hud());
}

// The glare pass runs over the frame's view: a glare light ahead of the camera puts the view's
// translucent rectangle into the alternate list.
TEST_F(FrameBuilders, TheGlarePassCoversTheViewWithTheGlareOfALightAhead) {
    store_f32(rdram, 0x80098F40, 255.0f);  // the glare factor and its conversion bound
    store_f32(rdram, 0x80098F44, 2147483648.0f);
    store_f32(rdram, 0x80099078, 1.0f);  // the normalisation's length
    // The view builder turns the view's level angles into the identity rotation (the angle
    // conversion's multiplier and divisor 1) and orbits its eye about axes of length 1 at
    // distance 0: the camera at the origin looks along -z.
    store_f32(rdram, 0x80096168, 1.0f);
    recomp::store_f64(rdram, 0x80097B68, 1.0);
    recomp::store_f64(rdram, 0x80097B70, 1.0);
    store_f32(rdram, 0x80097B78, 1.0f);
    // The one-player layout makes the game view 304 wide: the view's rectangle (8, 20, 312, 220).
    store_u32(rdram, 0x800B04C4, 0x3F733334);
    store_f32(rdram, dynamic_lights + 0x08, -10.0f);  // 10 ahead, reach 20
    store_f32(rdram, dynamic_lights + 0x0C, 400.0f);
    recomp::store_u16(rdram, dynamic_lights + 0x10, 1);    // generation
    recomp::store_u8(rdram, dynamic_lights + 0x12, 0xFF);  // red
    recomp::store_u8(rdram, dynamic_lights + 0x15, 0xFF);  // glare strength
    recomp::store_u8(rdram, dynamic_lights + 0x16, 1);     // a glare light
    recomp::store_u16(rdram, 0x801640B4, 1);
    frame(func_8000185C);
    uint32_t start = load_u32(rdram, alt_list_start);
    Commands alternate = test_support::commands_between(rdram, start, start + 8 * 500);
    auto colour = std::find(alternate.begin(), alternate.end(), Command{0xFA000000, 0xFF0000BF});
    ASSERT_NE(colour, alternate.end()) << "the light's colour with alpha 191";
    ASSERT_GE(alternate.end() - colour, 4);
    EXPECT_EQ(Commands(colour + 1, colour + 4), (Commands{{0xE4000000 | 312 * 4 << 12 | 220 * 4, 8 * 4 << 12 | 20 * 4},
                                                          {0xE1000000, 0},
                                                          {0xF1000000, 0x04000400}}));
}

TEST_F(FrameBuilders, NoTimeSinceTheLastFrameStillGivesTheControllerUpdateAStep) {
    recomp::fill_console(rdram, 0x80101000, 0, 0x10);
    store_u32(rdram, 0x8007CAC0, 0x80101000);  // the per-frame callback list: one callback
    store_u32(rdram, 0x8007CAC4, 0x80101004);
    store_u32(rdram, 0x80101000, test_callback);
    store_u32(rdram, clock_2_value, 100);  // the clock of the last frame
    call(func_80079E4C, {0, C_UP, 20, 5});
    Lines lines = frame(func_8000185C);
    EXPECT_EQ(lines[0], "callback 0");
    EXPECT_TRUE(controllers_updated());
    EXPECT_EQ(recomp::load_u16(rdram, controller_0 + 0x1A + 2 * 3), 19u);
}

TEST_F(FrameBuilders, TheActivePlayersFlagLastsTwoFrames) {
    // While the flag (the top page's open word) is set, the HUD pass draws the menu's page, in
    // fonts 0 and 1.
    text::install_text(rdram, text_fonts, 2, text_sprites);
    std::string marks;
    for (int n = 0; n < 4; ++n) {
        store_u32(rdram, 0x80150000, n == 0 ? 1 : 0);  // set for the first frame only
        store_u8(rdram, 0x80163D60, 0);
        frame(func_8000185C);
        marks += std::to_string(load_u8(rdram, 0x80163D60));
    }
    EXPECT_EQ(marks, "1100");
    EXPECT_EQ(load_u8(rdram, 0x8009B9E5), 0u);
}

TEST_F(FrameBuilders, TheSplitScreenFrameServesEveryViewAndItsHud) {
    store_u32(rdram, player_count, 2);
    store_u32(rdram, 0x8016A200, 0x80069864);
    store_u32(rdram, 0x8016A204, 0x80069A98);
    store_u32(rdram, view_0 + 0xC4, view_1);
    store_u32(rdram, 0x800B9A60, 0x80034DA0);
    store_u32(rdram, 0x800B9A64, 0x80034DE4);
    const Lines two_players = {
        "view update 80143458", "view update 80143818", "update 0", "draw 0 in view 80143458",
        "condition 1",  // the trigger frame step
    };
    EXPECT_EQ(frame(func_800022A0), two_players);
    EXPECT_TRUE(controllers_updated());
    EXPECT_TRUE(input_taken(0, 0));
    EXPECT_TRUE(input_taken(1, 1));
    EXPECT_EQ(load_u32(rdram, frame_inputs + 2 * 48 + 0x24), 0xEEEEEEEEu);
    // Each view's layout and world, side by side, then the default render state of the objects'
    // pass, then the fixed commands.
    std::vector<uint32_t> expected_words;
    for (const std::vector<uint32_t>& world :
         {layout_and_world(view_0, 0, 0, 159, 240), layout_and_world(view_1, 161, 0, 320, 240)}) {
        expected_words.insert(expected_words.end(), world.begin(), world.end());
    }
    for (const Command& command : default_render_state) {
        expected_words.insert(expected_words.end(), {command.w0, command.w1});
    }
    expected_words.insert(expected_words.end(), fixed_commands.begin(), fixed_commands.end());
    // The vertical divider between the two views, each player's overlay (player 1's side by side
    // from the screen's middle), then the HUD pass's 2D state.
    for (const std::vector<uint32_t>& words :
         {black_bar(159, 0, 2, 240, 255), black_bar(158, 0, 1, 240, 0), black_bar(161, 0, 1, 240, 0),
          hud_words(func_80034DA0), hud_words(func_80034DE4)}) {
        expected_words.insert(expected_words.end(), words.begin(), words.end());
    }
    EXPECT_NE(hud_words(func_80034DA0), hud_words(func_80034DE4)) << "each overlay in its own place";
    expected_words.insert(expected_words.end(), hud_pass_state.begin(), hud_pass_state.end());
    EXPECT_EQ(written(), expected_words);
    EXPECT_EQ(load_u32(rdram, view_0 + 0xC0), 0x40200000u);
    // The current view's field of view with the first split view's aspect.
    EXPECT_EQ(projection(), projection_of(45.0f, 2.5f));

    // Paused: no controller goes to a view and no object is updated; the results add their HUD.
    store_u8(rdram, 0x8009B9E3, 1);
    store_u32(rdram, game_mode, 8);
    store_u32(rdram, player_count, 3);
    store_u32(rdram, 0x8016A208, 0x8006A074);
    store_u32(rdram, view_1 + 0xC4, view_1 + 960);
    store_u32(rdram, 0x800B9A68, 0x80034FCC);
    arrange_overlay();
    Lines paused = frame(func_800022A0);
    EXPECT_EQ(std::count(paused.begin(), paused.end(), "update 0"), 0);
    EXPECT_EQ(std::count(paused.begin(), paused.end(), "draw 0 in view 80143458"), 1);
    EXPECT_TRUE(input_taken(0, 0) && input_taken(1, 1) && input_taken(2, 2));
    EXPECT_EQ(dimmed_overlays(), 1u);
    EXPECT_EQ(projection(), projection_of(45.0f, 3.5f));

    // In the level's opening, a player's A skips it, unless the game is paused.
    store_u16(rdram, 0x8016B040, 0x8000);
    for (uint8_t pause : {1, 0}) {
        store_u8(rdram, 0x8009B9E3, pause);
        store_u32(rdram, game_mode, 0);
        store_u32(rdram, 0x801599D4, 0);     // the opening's timer
        store_u32(rdram, 0x8015FC54, 5000);  // and its length
        frame(func_800022A0);
        EXPECT_EQ(load_u32(rdram, 0x801599D4), pause != 0 ? 0u : 5000u) << int(pause);
    }
}

TEST_F(FrameBuilders, TheDividersSplitTheScreenByThePlayers) {
    using Words = std::vector<uint32_t>;
    // Each divider: an opaque bar two pixels thick with a clear one-pixel bar on each side.
    auto divider = [this](bool horizontal, uint32_t start, uint32_t length, uint32_t middle) {
        Words words;
        for (auto [offset, thickness, alpha] :
             {std::tuple{middle - 1, 2u, 255u}, std::tuple{middle - 2, 1u, 0u}, std::tuple{middle + 1, 1u, 0u}}) {
            Words bar = horizontal ? black_bar(start, offset, length, thickness, alpha)
                                   : black_bar(offset, start, thickness, length, alpha);
            words.insert(words.end(), bar.begin(), bar.end());
        }
        return words;
    };
    const Words horizontal = divider(true, 0, 320, 120);
    const Words vertical = divider(false, 0, 240, 160);
    const Words lower_vertical = divider(false, 121, 118, 160);
    auto join = [](std::initializer_list<Words> parts) {
        Words words;
        for (const Words& part : parts) {
            words.insert(words.end(), part.begin(), part.end());
        }
        return words;
    };
    struct Case {
        uint32_t players;
        uint8_t one_above_the_other;
        Words bars;
    };
    const Case cases[] = {
        {1, 0, {}},
        {2, 0, vertical},
        {2, 1, horizontal},
        {3, 0, join({horizontal, lower_vertical})},
        {4, 1, join({horizontal, vertical})},
    };
    constexpr uint32_t bars_list = 0x80370000;
    for (const Case& c : cases) {
        store_u8(rdram, 0x800B04C0, c.one_above_the_other);
        store_u32(rdram, display_list_head, bars_list);
        call(func_80001C28, {c.players});
        Words written_words;
        for (const Command& command : test_support::commands_up_to_head(rdram, bars_list)) {
            written_words.insert(written_words.end(), {command.w0, command.w1});
        }
        EXPECT_EQ(written_words, c.bars) << c.players << " players";
    }
    // The first bar of a horizontal divider: opaque black, 320 × 2 at y 119.
    EXPECT_EQ(Words(horizontal.begin(), horizontal.begin() + 10),
              (Words{0xE7000000, 0, 0xFCFFFFFF, 0xFFFDF6FB, 0xE200001C, 0x0F0A4000, 0xFA000101, 0x000000FF, 0xE45001E4,
                     0x000001DC}));
}

// The model viewer poses the model definition of its selected clip (record +0x40) in slot 0 at
// its rate (+0x48, truncated), its clip time (+0x4C) first advanced by the frame's whole
// milliseconds, then loads the slot's part matrices placed by its angles (+0x0C) and position.
TEST_F(FrameBuilders, TheModelViewerFrameLightsAndDrawsTheSelectedModel) {
    store_u32(rdram, performance_display, 2);
    store_u16(rdram, view + 0xAE, 0);
    store_u32(rdram, 0x800B99D0, 3);                   // clip 3
    store_u32(rdram, 0x800ADC4C + 4 * 3, 0x80123400);  // its model definition
    recomp::store_f32(rdram, 0x800B99D8, 30.7f);       // rate
    store_u32(rdram, 0x800B99DC, 100);                 // clip time
    // The model definition plays clip 0, a rest pose: the posed unit's part matrices are the
    // identity, so its placed matrix is the viewer's placement of its angles and translation.
    // Its period (4 x 10^5) is far above the clip time, which therefore does not loop.
    generated_test::units::plant_rest_pose(rdram, 0, 0x80680000, 3000000);
    generated_test::units::select_clip(rdram, &ctx, 0);  // the viewer's input step selects it
    generated_test::units::watch_poses(log, rdram, {0});
    recomp::store_f32(rdram, 0x800B999C + 4, 0.5f);  // the viewer's angles and translation
    recomp::store_f32(rdram, 0x800B9990 + 8, -40.0f);
    // The viewer's input step feeds the held buttons (C-up) to the sequence matcher, whose
    // sequence starts with C-up, and the frame stepper moves the frame index on when its
    // countdown runs out.
    store_u32(rdram, 0x8010143C, 0);  // the sequence not entered yet
    store_u32(rdram, 0x8009BC30, C_UP);
    store_u32(rdram, 0x8009BC34, 0x8000);
    store_u32(rdram, 0x8009BC38, 0);
    store_u32(rdram, 0x8009BC28, 1);  // the matcher armed
    store_u32(rdram, 0x8009BC2C, 0);  // at the first entry
    store_u32(rdram, 0x800B99B0, 2);  // frame index
    store_u32(rdram, 0x800B99B4, 1);  // countdown
    store_u32(rdram, 0x800B99B8, 6);  // frames per index
    EXPECT_EQ(frame(func_80002600), Lines{"pose 0"});
    EXPECT_EQ(load_u32(rdram, 0x8009BC2C), 1u);  // the first entry matched
    EXPECT_EQ(load_u32(rdram, 0x8009BC28), 0u);
    EXPECT_EQ(load_u32(rdram, 0x800B99B0), 3u);
    EXPECT_EQ(load_u32(rdram, 0x800B99B4), 6u);
    EXPECT_TRUE(controllers_updated());
    EXPECT_TRUE(input_taken(0, 0));
    EXPECT_EQ(posted_task(), std::make_pair(0x800BA088u, 0x80070AA0u));  // the first microcode for 0
    EXPECT_EQ(projection(), projection_of(45.0f, 1.25f));
    // The frame timing has just measured the frame's milliseconds (a float).
    float elapsed = recomp::load_f32(rdram, 0x80141CB0);
    EXPECT_GT(elapsed, 1.0f);
    EXPECT_EQ(load_u32(rdram, 0x800B99DC), 100u + static_cast<uint32_t>(elapsed));
    std::vector<uint32_t> words = written();
    // The lights, the posed unit's 21 part matrices after the projection, then the first time bar
    // only.
    constexpr size_t posed_unit_words = 2 * (1 + 21 + 1);
    ASSERT_EQ(words.size(), 6u + posed_unit_words + 26);
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 6),
              (std::vector<uint32_t>{0xDB020000, 24, 0xDC08060A, 0x801014C0, 0xDC08090A, 0x801014B8}));
    const uint32_t area = load_u32(rdram, 0x801013E0);
    std::vector<uint32_t> posed_unit = {0xDA380007, area - 0x80000000};
    for (uint32_t i = 0; i < 21; ++i)
        posed_unit.insert(posed_unit.end(), {0xDA380003, area + 0x19140 + 64 * i - 0x80000000});
    posed_unit.insert(posed_unit.end(), {0xFA000101, 0xFF});
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 6, words.begin() + 6 + posed_unit_words), posed_unit);
    constexpr uint32_t reference = 0x80330000;
    call(func_80027824, {reference, 0x800B999C, 0x800B9990});
    for (uint32_t offset = 0; offset < 64; offset += 4) {
        EXPECT_EQ(load_u32(rdram, area + 0x19140 + offset), load_u32(rdram, reference + offset)) << offset;
    }
    EXPECT_EQ(words[6 + posed_unit_words + 9] & 0xFFF, 0x028u);
    std::vector<uint32_t> light;
    for (uint32_t address = 0x801014B8; address < 0x801014D0; address += 4) {
        light.push_back(load_u32(rdram, address));
    }
    EXPECT_EQ(light, (std::vector<uint32_t>{0x80808000, 0x80808000, 0x28782800, 0x28782800, 0x5A005A00, 0}));
    EXPECT_NE(load_u32(rdram, 0x80101400) | load_u32(rdram, 0x80101404), 0u);  // the time noted
}

}  // namespace

}  // namespace frame_builders_test

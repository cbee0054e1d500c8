// The main loop and the top-level states: the start-up, the front end (its page machine running
// test page routines), play with its set-up, view layouts and play loop, and the model viewer,
// with the routines of later work stood in and every call logged in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "call_log.h"
#include "frame_loop_routines.h"
#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "level_cartridge.h"
#include "level_samples.h"
#include "master_volumes.h"
#include "memory_file_device.h"
#include "model_file_builder.h"
#include "object_scene.h"
#include "osrt/threads.h"
#include "player_scene.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/game_data_cartridge.h"
#include "support/level_file.h"
#include "support/temporary_folder.h"
#include "support/test_clock.h"
#include "text_fixture.h"
#include "units/unit_layout.h"

namespace main_loop_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;
namespace game_data = test_support::game_data;

constexpr uint32_t game_state = 0x800B9A58;
constexpr uint32_t next_game_state = 0x800B9A50;
constexpr uint32_t front_end_start_page = 0x800A728C;
// The music player's master volumes before a test: no volume setting gives this value, so the
// first setting of each shows in the log.
constexpr uint16_t volume_before = 0x5A5A;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t current_view = 0x80101510;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t front_end_done = 0x80164058;
constexpr uint32_t retry_count = 0x801643E8;
constexpr uint32_t text_panel_y = 0x8014D944;  // cleared by every trigger frame step
// The HUD's view scale and left margin, and the scope overlay's kind (byte).
constexpr uint32_t hud_scale_x = 0x80163DC4;
constexpr uint32_t hud_scale_y = 0x80163DC8;
constexpr uint32_t hud_margin_x = 0x800A5DC0;
constexpr uint32_t scope_image_kind = 0x80164178;
constexpr uint32_t view = 0x80140000;
constexpr uint32_t scheduler_queue = 0x80120000;
constexpr uint32_t controller_requests = 0x8016B020;
constexpr uint32_t rumble_mode = 0x8016B7D8;
constexpr uint32_t rumble_effect_table = 0x8016B7B4;
constexpr uint32_t stream_record_count = 0x80164320;  // halfword
constexpr uint32_t save_block = 0x80640000;           // above the game heap
// What the level preparation needs besides the cartridge: the queue its transfers complete on,
// the spatial tree's node array and the next video context.
constexpr uint32_t cart_dma_queue = 0x800B9F38;
constexpr uint32_t tree_nodes = 0x80650000;
constexpr uint32_t next_video_context = 0x80651000;
// The cartridge data the unit creation reads for the players' units, and the weapon
// descriptors their ammunition comes from.
constexpr uint32_t unit_creation_data = 0x80660000;
constexpr uint32_t weapon_descriptors = 0x80670000;
constexpr uint32_t hud_icons = 0x80678000;
// The unit model file of class 0, the class of every unit type the level places: the level load
// reads it late, after the level's objects are placed, and a test's late steps run on that read.
constexpr uint32_t unit_model_name = 0x80679000;
constexpr const char* unit_model_path = "unit0.mdl";

constexpr uint32_t front_end_page = 0x800A736C;
constexpr uint32_t front_end_pages = 0x800A7370;
constexpr uint32_t front_end_page_record = 0x80118000;
constexpr uint32_t front_end_bundle_path = 0x800981E4;

// Thrown by a stand-in to leave a loop that never ends by itself.
struct LeaveLoop {};

// The one record of every front-end page: test routines that log their slot and the current
// page, and run the test's action for that slot.
struct FrontEndPageRoutines {
    CallLog* log = nullptr;
    std::function<void(uint8_t* rdram, recomp_context* ctx)> actions[4];
};
FrontEndPageRoutines page_routines;

template <unsigned Slot>
void run_page_slot(uint8_t* rdram, recomp_context* ctx) {
    static constexpr const char* names[] = {"enter", "draw", "first update", "second update"};
    page_routines.log->note(std::string(names[Slot]) + " page " + std::to_string(load_u32(rdram, front_end_page)));
    if (page_routines.actions[Slot]) {
        page_routines.actions[Slot](rdram, ctx);
    }
}
const std::vector<TestRoutine> front_end_page_routines = {
    {test_routine_base + 0x100, run_page_slot<0>},
    {test_routine_base + 0x104, run_page_slot<1>},
    {test_routine_base + 0x108, run_page_slot<2>},
    {test_routine_base + 0x10C, run_page_slot<3>},
};

// A per-frame callback that ends the model viewer: it sets the leave mode and empties the
// callback list, so that it runs in one frame only.
constexpr uint32_t end_viewer_callback = test_routine_base + 0x110;
constexpr uint32_t callback_list = 0x80260100;
constexpr uint32_t callback_list_first = 0x8007CAC0, callback_list_end = 0x8007CAC4;
void run_end_viewer_callback(uint8_t* rdram, recomp_context*) {
    recomp::store_u32(rdram, 0x80101500, 7);
    recomp::store_u32(rdram, callback_list_end, recomp::load_u32(rdram, callback_list_first));
}
void plant_end_viewer_callback(uint8_t* rdram) {
    recomp::store_u32(rdram, callback_list, end_viewer_callback);
    recomp::store_u32(rdram, callback_list_first, callback_list);
    recomp::store_u32(rdram, callback_list_end, callback_list + 4);
}

// Play's start chooses the front end as the state after play, then sets its music volume: a test
// that ends play (its mode already "leave") in another state sets that state there.
uint32_t state_after_play = 0;
void choose_state_after_play(uint8_t* rdram, recomp_context*) {
    if (state_after_play != 0 && load_u32(rdram, game_mode) == 7) {
        store_u32(rdram, next_game_state, state_after_play);
    }
}

class TopLevelStates : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);  // message calls deliver directly
        log.stand_in(state_routines);
        forget_volumes();
        watch_master_volumes(log, rdram);
        watch_hud_words();
        plant_unit_creation_data(rdram, unit_creation_data);
        // After the types: the type table's words from type 12 on lie where the
        // model-file records are.
        plant_unit_model_record(rdram, unit_model_name, unit_model_path);
        players::store_weapon_descriptors(rdram, weapon_descriptors);
        plant_watched_music_player(log, rdram, &ctx);
        keep_music_fading(rdram);
        // The pump reaches the frame routines through the lookup, the front end its page
        // routines; the front end loads its image bundle through the file layer.
        std::vector<TestRoutine> routines = front_end_page_routines;
        routines.push_back({end_viewer_callback, run_end_viewer_callback});
        for (const TestRoutine& routine : ObjectScene::routines()) {
            routines.push_back(routine);
        }
        device.install(rdram, &ctx, routines);
        device.add_file("front.bun", packed_game_file(std::vector<uint8_t>(64, 0x5A)));
        device.add_file(unit_model_path, model_file(unit_model_mesh_lists));
        device.on_read(unit_model_path, [this](uint8_t* rdram, recomp_context* ctx) {
            log.note("unit model read");
            if (late_in_level_load) {
                late_in_level_load(rdram, ctx);
            }
        });
        recomp::copy_to_console(rdram, front_end_bundle_path, "front.bun", 10);
        // The text printer's files: font set 0 of one font, set 1 of three, and the button
        // sprites; its loading shows in the log through the host's hook at its end.
        text::plant_text_data(rdram);
        device.add_file("play.fnt", text::font_file(1));
        device.add_file("menu.fnt", text::font_file(3));
        device.add_file("gamebuttons.ari", packed_game_file(text::sprite_file()));
        recomp::copy_to_console(rdram, 0x80190000, "play.fnt", 9);
        recomp::copy_to_console(rdram, 0x80190010, "menu.fnt", 9);
        recomp::copy_to_console(rdram, 0x8009A360, "gamebuttons.ari", 16);
        store_u32(rdram, 0x800AF8D0, 0x80190000);
        store_u32(rdram, 0x800AF8D4, 0x80190010);
        text_log = &log;
        generated::install_button_prompt_hooks({.on_textures_loaded = [](uint8_t* rdram, recomp_context*) {
            text_log->note("text loaded, fonts " + std::to_string(load_u32(rdram, 0x8016A0C0)) + ", font " +
                           std::to_string(load_u32(rdram, 0x8016A0C4)));
        }});
        page_routines = FrontEndPageRoutines{&log, {}};
        for (uint32_t page = 0; page < 12; ++page) {
            store_u32(rdram, front_end_pages + 4 * page, front_end_page_record);
        }
        for (uint32_t slot = 0; slot < 4; ++slot) {
            store_u32(rdram, front_end_page_record + 4 * slot, front_end_page_routines[slot].address);
        }
        store_u32(rdram, 0x80000300, 1);                  // NTSC
        store_u32(rdram, 0x8016B550 + 3 * 20, 1);         // clock 3 stopped: the start-up's waits pass at once
        store_u32(rdram, 0x8016B550 + 2 * 20 + 4, 4321);  // clock 2
        // Free memory for the game heap above the level-data overlay's buffers.
        store_u32(rdram, 0x8007CAD8, 0x80210000);
        store_u32(rdram, 0x80166DE4, 0x80600000);
        store_u32(rdram, current_view, view);
        store_u32(rdram, player_count, 1);
        store_u32(rdram, 0x800AA688, 0x80150000);  // the active player's record (cleared)
        store_u32(rdram, 0x800AA688 + 4, 0x80150000);
        store_u32(rdram, 0x80163EDC, 7);
        store_u32(rdram, 0x80164034, 5);
        store_u32(rdram, 0x80164590, tree_nodes);
        store_u32(rdram, 0x800B43F4, next_video_context);
        // The game data the project's image holds too: the save descriptor (its block above the
        // game heap) and the default button map its default copies, the music volume's factors,
        // the resolution table (320 × 240 first) and the HUD scale's divisors.
        game_data::Description data;
        data.save_block = save_block;
        for (const std::vector<game_data::ConsoleValue>& values :
             {game_data::save_values(data), game_data::music_volume_values(), game_data::play_values()}) {
            game_data::plant_values(rdram, values);
        }
        // Scale floats of the game's data, each naming where it was read.
        for (uint32_t address : {0x80095A40u, 0x80095A44u, 0x80095A48u, 0x80095A4Cu, 0x80095A50u, 0x80095A54u,
                                 0x80095AA8u, 0x80095AACu, 0x80095AB0u}) {
            store_u32(rdram, address, address);
        }
        // The controllers as their start-up leaves them; only controller 0 answers.
        call(func_80079088);
        make_queue(rdram, &ctx, controller_requests, 1);
        for (uint32_t port = 1; port < 4; ++port) {
            store_u8(rdram, 0x8016B040 + 6 * port + 4, 8);
        }
    }
    void TearDown() override {
        osrt::set_is_game_thread(false);
        generated::install_button_prompt_hooks({});
        generated::install_game_music_hooks({});
        state_after_play = 0;
        text_log = nullptr;
        late_in_level_load = nullptr;
        page_routines = FrontEndPageRoutines{};
    }

    // The main thread's queue of scheduler messages, its slots away from the graphics task
    // records that follow the queue's record.
    void make_main_client_queue() {
        recomp::call_routine(rdram, &ctx, func_80087670, 0x800B9FF0, scheduler_queue + 0x100, 40);
    }
    // The scheduler's command queue, to which every frame end posts its graphics task.
    void make_scheduler_queue() {
        make_queue(rdram, &ctx, scheduler_queue, 8);
        store_u32(rdram, 0x80166DEC, scheduler_queue);
    }
    uint32_t posted_tasks() const {
        return load_u32(rdram, scheduler_queue + 0x08);
    }

    // Runs `checks` in a child process whose cartridge holds the level-data overlay and a level
    // file with one bare level (no nodes, no trigger data; starts for four players), its files
    // behind the ROM device beside the memory device, so that play's level start prepares a real
    // level. The child ends with status 1 when a check failed; its output names the failure.
    void with_level_cartridge(const std::function<void()>& checks) {
        test_support::LevelFileDescription description;
        description.levels[0] = level_testing::samples::with_player_starts(level_testing::samples::tamsk_pass());
        const std::vector<uint8_t> image = test_support::make_level_cartridge(
            level_testing::samples::overlay_data(), test_support::build_level_file(description));
        test_support::TemporaryFolder folder;
        test_support::ChildOutcome outcome = test_support::run_in_child([&] {
            if (!load_cartridge(image, folder.path())) {
                std::printf("the cartridge was not loaded\n");
                std::fflush(stdout);
                std::_Exit(2);
            }
            add_cartridge_device(rdram, &ctx, image);
            make_queue(rdram, &ctx, cart_dma_queue, 1);
            checks();
            std::fflush(stdout);
            if (::testing::Test::HasFailure()) {
                std::_Exit(1);
            }
        });
        EXPECT_TRUE(outcome.exited && outcome.exit_status == 0) << outcome.out << outcome.err;
    }

    // B newly pressed on controller 0, the menu controller, in the controllers' last read: the
    // next controller update takes it as the frame's press.
    void press_b_in_the_last_read() {
        store_u8(rdram, 0x800B9A54, 0);
        store_u16(rdram, 0x8016B040, 0x4000);
        store_u8(rdram, 0x8016AE63, 1);
    }

    // The first line of save page 2 (no pak), which the save page's frame prints with the
    // loaded font; the text state counts every character printed.
    // Pose set 0 of the data the game loads at run time, which the model viewer selects.
    void plant_pose_set_0() {
        constexpr uint32_t entry = 0x80260000;
        store_u32(rdram, 0x801CD7F4, entry);
        store_u32(rdram, entry, 0x600DF00D);
    }
    void place_no_pak_line() {
        recomp::copy_to_console(rdram, 0x800968F4, "NO PAK", 7);
    }
    uint32_t characters_printed() const {
        return load_u8(rdram, 0x8016A0F0);
    }

    void mark_state(uint32_t address, const std::string& name) {
        log.on_call(address, [this, name](uint8_t*, recomp_context*) {
            log.note(name);
        });
    }

    // The video set-up's full-screen viewport: 320 x 240 at (0, 0) in quarter pixels.
    void expect_full_screen_viewport() {
        std::vector<uint16_t> record;
        for (uint32_t n = 0; n < 8; ++n) {
            record.push_back(recomp::load_u16(rdram, 0x80163D68 + 2 * n));
        }
        EXPECT_EQ(record, (std::vector<uint16_t>{640, 480, 511, 0, 640, 480, 511, 0}));
    }

    // Whether the save block holds the default block: level 1, volumes 5, options 0 and four
    // copies of the default button map.
    bool default_save_block() const {
        const uint8_t header[] = {1, 5, 5, 0, 0, 0};
        for (uint32_t i = 0; i < 6; ++i) {
            if (load_u8(rdram, save_block + i) != header[i]) {
                return false;
            }
        }
        for (uint32_t i = 0; i < 256; ++i) {
            if (load_u8(rdram, save_block + 6 + i) != load_u8(rdram, 0x800A7ED0 + i % 64)) {
                return false;
            }
        }
        return true;
    }

    // The start-up's defaults of the set-up pages: every player's button map a copy of the
    // default map, which every controller uses, and the multiplayer choices. Spoiled first so
    // that the start-up shows.
    static constexpr uint32_t button_maps = 0x80163EF0;
    static constexpr uint32_t default_button_map = 0x800A7ED0;
    static constexpr uint32_t active_button_maps = 0x8016B058;
    static constexpr uint32_t mp_setup_records = 0x80164060;
    void spoil_set_up_pages() {
        for (uint32_t i = 0; i < 64; ++i) {
            store_u8(rdram, default_button_map + i, static_cast<uint8_t>(i * 7));
        }
        recomp::fill_console(rdram, button_maps, 0xEE, 256);
        recomp::fill_console(rdram, active_button_maps, 0xEE, 16);
        recomp::fill_console(rdram, mp_setup_records, 0xEE, 64);
    }
    void expect_set_up_pages_defaults() {
        for (uint32_t player = 0; player < 4; ++player) {
            for (uint32_t i = 0; i < 64; ++i) {
                EXPECT_EQ(load_u8(rdram, button_maps + 64 * player + i), load_u8(rdram, default_button_map + i))
                    << player << " " << i;
            }
            EXPECT_EQ(load_u32(rdram, active_button_maps + 4 * player), default_button_map) << player;
            uint32_t record = mp_setup_records + 16 * player;
            const uint32_t values[] = {1, 8, 10, 11};
            EXPECT_EQ(load_u32(rdram, record), player);
            EXPECT_EQ(load_u32(rdram, record + 4), values[player]);
            EXPECT_EQ(load_u32(rdram, record + 8), player);
            EXPECT_EQ(load_u8(rdram, record + 12), 0u);
        }
    }

    // Sets the master volumes and the HUD words play's start sets to their value before a test
    // and starts the log again.
    void forget_volumes() {
        recomp::store_u16(rdram, generated::sound::music_player::effect_master_volume, volume_before);
        recomp::store_u16(rdram, generated::sound::music_player::music_master_volume, volume_before);
        store_u32(rdram, hud_scale_x, 0);
        store_u32(rdram, hud_scale_y, 0);
        store_u32(rdram, hud_margin_x, 0);
        store_u8(rdram, scope_image_kind, 0);
        recomp::store_u16(rdram, stream_record_count, 0);
        log.clear();
    }
    // The HUD's words that play's start sets show in the log where they change: the view scale's
    // x (its high half) from the layout, the left margin from the view set-up, the overlay's kind
    // from the HUD set-up; so does the count of stream records the level start allocates.
    void watch_hud_words() {
        log.watch_halfword(rdram, hud_scale_x, "HUD scale x");
        log.watch_halfword(rdram, hud_margin_x + 2, "HUD margin x");
        log.watch_halfword(rdram, scope_image_kind, "scope image kind");
        log.watch_halfword(rdram, stream_record_count, "stream records");
    }

    // The level's unit models: class 0's model file, read and relocated where its word points,
    // and no other class's.
    void expect_unit_model_loaded() const {
        EXPECT_EQ(loaded_unit_classes(rdram), std::vector<uint32_t>{0});
        EXPECT_TRUE(holds_relocated_unit_model(rdram, load_u32(rdram, generated::units::level_unit_models)));
    }

    CallLog log;
    MemoryFileDevice device;
    // Runs when the level load reads the unit model file.
    std::function<void(uint8_t* rdram, recomp_context* ctx)> late_in_level_load;
    static inline CallLog* text_log = nullptr;
};

// The front end's set-up sets the music volume 5 (from the volumes before a test; a later front
// end sets it again to the same value, which does not show).
const Lines front_end_music_volume = {"music volume 3FFF"};

// The front end's set-up and its start up to the start page's enter routine.
Lines front_end_start(uint32_t page) {
    return {
        "text loaded, fonts 3, font 0",
        "enter page " + std::to_string(page),
    };
}

// Play's start sets the sound-effect volume 7 and the music volume 5, as the front end left it.
const Lines one_player_play_start = {
    "effect volume 5998",
    "HUD scale x 3F80",  // the layout's view scale 1
    "HUD margin x A0",   // the view set-up's: with view scales 0, half the screen
    "text loaded, fonts 1, font 0",
    "scope image kind 100",  // the HUD set-up loaded the first overlay
    "stream records 5",
    // The level preparation of the bare level 0: its group entries, pickup and door lists are
    // empty, so their placements create nothing; then the level's unit models are loaded.
    "unit model read",  // then the anchored effects' start and the music volume 5 again
};

Lines join(std::initializer_list<Lines> parts) {
    Lines lines;
    for (const Lines& part : parts) {
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

TEST_F(TopLevelStates, TheMainLoopStartsUpThenRunsEachStateItsPredecessorReturns) {
    struct Case {
        const char* name;
        uint32_t play_result;
        Lines after_play;
    };
    const Case cases[] = {
        {"play returns 2: the model viewer", 2, {}},
        {"play returns 0: the front end", 0, {}},
        {"a state no routine returns goes to the front end", 9, {}},
    };
    with_level_cartridge([&] {
        for (const Case& c : cases) {
            plant_music_player(rdram, &ctx);  // the song the last play stopped sounds again
            keep_music_fading(rdram);
            forget_volumes();
            store_u32(rdram, 0x8016B550 + 2 * 20 + 4, 4321);  // clock 2, which a level load restarts
            int front_ends = 0;
            // The start page gets one front-end frame, whose second update ends the front end; the
            // second front end leaves the loop.
            page_routines.actions[0] = [&](uint8_t* rdram, recomp_context* ctx) {
                if (++front_ends == 2) {
                    throw LeaveLoop{};
                }
                make_main_client_queue();
                // A retrace for the frame and its frame-done message, which play's start waits for.
                store_u16(rdram, 0x80100000, 1);
                store_u16(rdram, 0x80100020, 2);
                send(rdram, ctx, 0x800B9FF0, 0x80100000);
                send(rdram, ctx, 0x800B9FF0, 0x80100020);
                make_scheduler_queue();
            };
            page_routines.actions[3] = [&](uint8_t* rdram, recomp_context*) {
                log.note("music track " + hex(recomp::load_u16(rdram, 0x8014214C)));  // the request's
                store_u8(rdram, front_end_done, 1);
            };
            late_in_level_load = [&](uint8_t* rdram, recomp_context* ctx) {
                store_u32(rdram, game_mode, 7);
                store_u32(rdram, retry_count, 0x55);
                if (c.play_result == 2) {
                    plant_end_viewer_callback(rdram);
                    // For the model viewer's frame: the frames in flight done, as many retraces
                    // as one frame takes, then the viewer's frame done.
                    store_u16(rdram, 0x80100040, 2);
                    store_u16(rdram, 0x80100060, 1);
                    for (int16_t n = recomp::load_s16(rdram, 0x800A57D0); n > 0; --n) {
                        send(rdram, ctx, 0x800B9FF0, 0x80100040);
                    }
                    for (uint16_t n = 0; n < std::max<uint16_t>(1, recomp::load_u16(rdram, 0x80163C2A)); ++n) {
                        send(rdram, ctx, 0x800B9FF0, 0x80100060);
                    }
                    send(rdram, ctx, 0x800B9FF0, 0x80100040);
                }
            };
            state_after_play = c.play_result;
            generated::install_game_music_hooks({.volume_setting = choose_state_after_play});
            // The model viewer's first frame ends it.
            store_u32(rdram, 0x800B9830 + 0x34, 0);
            store_u32(rdram, 0x800B9990 + 0x40, 0);
            plant_pose_set_0();
            spoil_set_up_pages();
            store_u32(rdram, 0x800AFA0C, 0x5151);  // a kind's shared file of an earlier level
            store_u32(rdram, 0x80169F20, 0x5151);  // the kind-15 table of an earlier level
            EXPECT_THROW(call(func_80000DE8, {0x1234}), LeaveLoop);

            // The start-up asked for a read, took the controllers present (port 0: the start page),
            // chose the rumble port test and the game's effect table. The front end's start
            // requests its music (on after the initial settings), which follows the song fading out.
            Lines expected = join({front_end_music_volume,
                                   front_end_start(2),
                                   {"draw page 2", "first update page 2", "second update page 2", "music track B"},
                                   one_player_play_start,
                                   {"stop 66 fade 0"},
                                   c.after_play,
                                   front_end_start(5)});
            EXPECT_EQ(log.lines(), expected) << c.name;
            expect_unit_model_loaded();
            // The viewer initialised its moving record and reset its live record (clip 25).
            EXPECT_EQ(load_u32(rdram, 0x800B9830 + 0x34), c.play_result == 2 ? 32670u : 0u) << c.name;
            EXPECT_EQ(load_u32(rdram, 0x800B9990 + 0x40), c.play_result == 2 ? 25u : 0u) << c.name;
            EXPECT_TRUE(default_save_block()) << c.name;
            expect_set_up_pages_defaults();
            EXPECT_EQ(load_u8(rdram, 0x8016AE60), 1u);
            EXPECT_EQ(load_u32(rdram, controller_requests + 0x08), 1u);
            EXPECT_EQ(load_u32(rdram, rumble_mode), 2u);
            EXPECT_EQ(load_u32(rdram, rumble_effect_table), 0x800AB278u);
            expect_full_screen_viewport();
            EXPECT_EQ(load_u32(rdram, 0x800B9A5C), 0x1234u);
            // The clock at the first frame; the model viewer's frame notes it again, after the level
            // load restarted the clock.
            EXPECT_EQ(load_u32(rdram, 0x800B97F0), c.play_result == 2 ? 0u : 4321u) << c.name;
            EXPECT_EQ(load_u32(rdram, game_state), c.play_result == 9 ? 9u : 0u) << c.name;
            EXPECT_EQ(load_u32(rdram, retry_count), 0u) << c.name;  // cleared before the front end
            EXPECT_NE(load_u32(rdram, 0x801642F8), 0u);             // the object pool
            // The player's control object the level load created, with the unit made for it.
            const uint32_t player = load_u32(rdram, 0x801643D0);
            EXPECT_EQ(load_u32(rdram, player + 0x08), 1u) << c.name;
            EXPECT_EQ(load_u32(rdram, load_u32(rdram, player + 0x18) + 0x08), 2u) << c.name << ": a unit object";
            EXPECT_NE(load_u32(rdram, 0x8010149C), 0u);  // the level's nodes (GameState +0x6C)
            EXPECT_EQ(load_u32(rdram, 0x80159684), 1u);  // the pause menu's top page
            EXPECT_EQ(load_u32(rdram, 0x800AA688 + 4), 0x800A8C3Cu) << "the one-player top page";
            EXPECT_EQ(load_u32(rdram, 0x800AFA0C), 0u);  // the level start forgot the shared files
            EXPECT_EQ(load_u32(rdram, 0x80169F20), 0u);  // the bare level's empty kind-15 list
        }
    });
}

TEST_F(TopLevelStates, APalConsoleOpensTheFrontEndOnItsFirstPage) {
    store_u32(rdram, 0x80000300, 0);
    page_routines.actions[0] = [this](uint8_t* rdram, recomp_context*) {  // the first page's first routine
        log.note("page " + hex(load_u32(rdram, front_end_start_page)));
        throw LeaveLoop{};
    };
    EXPECT_THROW(call(func_80000DE8, {0}), LeaveLoop);
    EXPECT_EQ(log.lines().back(), "page 0");
}

TEST_F(TopLevelStates, TheControllerPortsChooseTheFirstPageAndThePlayersPorts) {
    struct Case {
        uint8_t present;
        uint16_t buttons;
        uint32_t page;
        uint32_t connected;
    };
    const Case cases[] = {
        {0x0, 0, 1, 0},                       // no controller on port 0
        {0xE, 0x1000, 1, 0},                  // ports 1 to 3 only
        {0x1, 0, 2, 1},      {0x5, 0, 2, 1},  // ports 0 and 2: the gap ends the count
        {0xF, 0x1000, 7, 4},                  // START held: the controller-pak manager
        {0x3, 0x9000, 7, 2},
    };
    for (const Case& c : cases) {
        store_u8(rdram, 0x8016AE60, c.present);
        store_u16(rdram, 0x8016B07E, c.buttons);
        store_u8(rdram, 0x8009C05C, 0x77);
        store_u32(rdram, 0x800B9A54, 0xEEEEEEEE);
        log.clear();
        recomp::fill_console(rdram, save_block, 0xEE, 262);
        call(func_800005E0);
        EXPECT_EQ(log.lines(), Lines{});
        EXPECT_TRUE(default_save_block());
        EXPECT_EQ(load_u32(rdram, rumble_mode), 2u);
        EXPECT_EQ(load_u32(rdram, front_end_start_page), c.page) << int(c.present);
        EXPECT_EQ(load_u32(rdram, 0x801640A8), c.connected) << int(c.present);
        EXPECT_EQ(load_u8(rdram, 0x8009C05C), c.page == 7 ? 0u : 0x77u);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(load_u8(rdram, 0x800B9A54 + i), i < c.connected ? i : 0xEEu) << int(c.present) << " " << i;
        }
    }
}

TEST_F(TopLevelStates, TheInitialSettings) {
    recomp::fill_console(rdram, 0x80101400, 0xEE, 0x200);
    recomp::fill_console(rdram, 0x80141C00, 0xEE, 0x300);
    recomp::fill_console(rdram, 0x80159600, 0xEE, 0x7400);
    store_u32(rdram, 0x80095A58, 0x3F000000);
    store_u32(rdram, 0x80095A5C, 0x46EA6000);
    store_u32(rdram, 0x8007CAB4, 50);
    // Menu page 2 is open (its cursor on item 3) when the settings begin, page 1 too: the page
    // current then is closed before page 1 is made current.
    store_u32(rdram, 0x80159684, 2);
    for (uint32_t page : {1u, 2u}) {
        store_u32(rdram, 0x800AA688 + 4 * page, 0x80150000 + 0x100 * page);
        store_u32(rdram, 0x80150000 + 0x100 * page, 1);
        store_u32(rdram, 0x80150000 + 0x100 * page + 0x08, 3);
    }
    call(func_80000EF0);
    EXPECT_EQ(log.lines(), Lines{});
    EXPECT_EQ(load_u32(rdram, 0x80150200) | load_u32(rdram, 0x80150208), 0u) << "page 2 closed";
    EXPECT_EQ(load_u32(rdram, 0x80150100), 1u) << "page 1 left as it was";
    EXPECT_EQ(load_u32(rdram, 0x80150108), 3u);

    struct Word {
        uint32_t address;
        uint32_t value;
    };
    const Word words[] = {
        {0x801014F8, 0},  {0x80101430, 0},          {0x80101434, 0},          {0x80101438, 0},
        {0x8010143C, 0},  {0x80101444, 0},          {0x801014FC, 1},          {0x80101448, 1},
        {0x8010150C, 1},  {0x80101440, 0xFFFFF254}, {0x80141E20, 0x03E303E8}, {0x80141E24, 1},
        {0x80141CB8, 1},  {0x80141CAC, 0},          {0x80168F14, 0},          {0x80141E44, 0},
        {0x8016A220, 20}, {0x80141E0C, 0x3F000000}, {0x80141E10, 0x46EA6000}, {0x80141C9C, 50},
        {0x80159684, 1},  {0x8015FCC4, 1},          {0x8015FC58, 1},          {0x801599D0, 1},
        {0x8015FCE4, 1},  {0x801599E0, 2},          {0x8015FCC8, 3000},       {0x8015FCD0, 64},
        {0x80164034, 5},  {0x80163EDC, 7},          {0x8015FBF4, 0},          {0x801599D4, 0},
        {0x8015FCD8, 0},  {0x8015FCEC, 0},          {0x801599EC, 0},          {0x8015FCBC, 0},
        {0x8015969C, 0},  {0x80159680, 0},          {0x801596A0, 0},          {0x80159690, 0},
        {0x8015FCE0, 0},  {0x8016099C, 0},          {0x801609A0, 0},          {0x8015FCDC, 0},
        {0x80159698, 0},
    };
    for (Word word : words) {
        EXPECT_EQ(load_u32(rdram, word.address), word.value) << std::hex << word.address;
    }
    EXPECT_EQ(load_u32(rdram, 0x80141E14), 0xEEEEEEEEu);  // nothing else
}

// The front end on the controller-pak page runs save-flow steps (here in the in-level mode with
// no pak port, which needs no pak check): the step shows save page 2 for a frame, whose B goes
// back to page 7; when page 7's enter routine switches to another page, pump steps run the
// front-end frame with that page's routines until a page ends the front end.
TEST_F(TopLevelStates, TheFrontEndRunsTheSaveFlowOnItsPageAndPumpsItsFrameOtherwise) {
    test_support::TestClock clock;  // the save flow's periodic re-check does not come due
    call(func_800172F0, {});        // its period starts now
    osrt::set_is_game_thread(true);
    make_main_client_queue();
    store_u16(rdram, 0x80100000, 1);  // retrace messages: the save page's frame and page 3's
    send(rdram, &ctx, 0x800B9FF0, 0x80100000);
    send(rdram, &ctx, 0x800B9FF0, 0x80100000);
    make_scheduler_queue();
    store_u32(rdram, front_end_start_page, 7);
    store_u8(rdram, 0x8009C05C, 3);   // the save flow's mode
    store_u32(rdram, 0x80146E8C, 0);  // no pak port
    press_b_in_the_last_read();
    place_no_pak_line();
    int page_7_entries = 0;
    page_routines.actions[0] = [&](uint8_t* rdram, recomp_context* ctx) {
        if (load_u32(rdram, front_end_page) == 7 && ++page_7_entries == 2) {
            recomp::call_routine(rdram, ctx, func_800365D4, 3);
        }
    };
    page_routines.actions[3] = [](uint8_t* rdram, recomp_context*) {
        store_u8(rdram, front_end_done, 1);
    };
    store_u32(rdram, 0x80095A4C, 0x3F400000);
    // The scene light's direction (0.25, -0.5, -0.5) from the game's data, normalised to length 1
    // and scaled by 120.
    recomp::store_f32(rdram, 0x80095A50, 0.25f);
    recomp::store_f32(rdram, 0x80095A54, -0.5f);
    recomp::store_f32(rdram, 0x80099078, 1.0f);
    recomp::store_f32(rdram, 0x80098EE0, 120.0f);
    EXPECT_EQ(call(func_80000928, {}), 1u);
    osrt::set_is_game_thread(false);
    EXPECT_EQ(log.lines(),
              join({front_end_music_volume,
                    front_end_start(7),
                    {"enter page 7", "enter page 3", "draw page 3", "first update page 3", "second update page 3"}}));
    EXPECT_EQ(load_u32(rdram, 0x80146E98), 2u);  // the save page shown
    EXPECT_EQ(characters_printed(), 6u);         // and drawn: its first line
    EXPECT_EQ(load_u8(rdram, 0x8009C05B), 0u);   // B backed out of it
    EXPECT_EQ(posted_tasks(), 2u);               // the frames' graphics tasks
    EXPECT_NE(load_u32(rdram, 0x80164038), 0u);  // the front end's image bundle
    expect_full_screen_viewport();
    EXPECT_EQ(load_u8(rdram, 0x8009B9E1), 1u);  // the rumble paks are tested at the next opening
    EXPECT_EQ(load_u32(rdram, 0x800A5DC8), 0x3F400000u);
    EXPECT_EQ(load_u32(rdram, 0x800A5DCC), 0x3F400000u);
    EXPECT_EQ(load_u32(rdram, 0x80163C48), 0u);  // the screen rectangle
    EXPECT_EQ(load_u32(rdram, 0x80163C4C), 320u << 16 | 240);
    // The scene's light: one light, its colour and the ambient one's, its direction scaled in
    // place to (40, -80, -80) and stored toward the light as bytes; the light tables set up.
    EXPECT_EQ(recomp::load_u16(rdram, 0x80164164), 1u);
    EXPECT_EQ(load_u32(rdram, 0x80164140), 0xB4B4B4FFu);
    EXPECT_EQ(load_u32(rdram, 0x80164144), 0xDCDCDCFFu);
    EXPECT_EQ(recomp::load_f32(rdram, 0x800B9820), 40.0f);
    EXPECT_EQ(recomp::load_f32(rdram, 0x800B9824), -80.0f);
    EXPECT_EQ(recomp::load_f32(rdram, 0x800B9828), -80.0f);
    EXPECT_EQ(load_u32(rdram, 0x801640C0 + 16), 0xD8505000u);
    EXPECT_NE(load_u32(rdram, 0x801640B0), 0u);
    EXPECT_NE(load_u32(rdram, 0x80164160), 0u);
    EXPECT_EQ(load_u32(rdram, 0x800AF5E0), 2u);  // blanked for the next two frames
}

TEST_F(TopLevelStates, ThePlaySetUpMapsTheDifficultyAndForcesTheFirstResolutionForSplitScreens) {
    struct Case {
        int8_t setting;
        uint8_t difficulty;
    };
    for (Case c : {Case{0, 3}, Case{1, 5}, Case{2, 10}, Case{3, 3}, Case{4, 0x99}, Case{-1, 0x99}, Case{100, 0x99}}) {
        store_u8(rdram, 0x80163FFC, static_cast<uint8_t>(c.setting));
        store_u8(rdram, 0x80168F11, 0x99);
        call(func_80077C74, {0x80141E48, 0x80200000, 0x80600000, 0});
        call(func_800006A8, {8000, 3000});
        EXPECT_EQ(load_u8(rdram, 0x80168F11), c.difficulty) << int(c.setting);
    }
    EXPECT_EQ(load_u8(rdram, 0x80164170), 0u);
    EXPECT_EQ(load_u32(rdram, 0x800AFA00), 0u);
    EXPECT_EQ(load_u8(rdram, 0x801640A4), 0xFFu);
    EXPECT_EQ(load_u8(rdram, 0x80168F10), 0xFFu);
    EXPECT_EQ(load_u8(rdram, 0x800AB2AC), 1u);  // rumble allowed

    // One player keeps its resolution; two take entry 0 with the split-screen view scale. The view
    // scale gets width / 320.0 and height / 240.0 of the entry (the game data's divisors) in f12,
    // f14.
    struct Players {
        uint32_t count;
        uint32_t width;
        float hud_x, hud_y;
        uint32_t view_scale;
    };
    for (Players p : {Players{1, 640, 2.0f, 2.0f, 0x80095AB0}, Players{2, 320, 1.0f, 1.0f, 0x80095A40}}) {
        store_u8(rdram, 0x800A7264, 1);
        store_u32(rdram, player_count, p.count);
        call(func_80077C74, {0x80141E48, 0x80200000, 0x80600000, 0});
        log.clear();
        call(func_800006A8, {10000, 10000});
        EXPECT_EQ(load_u32(rdram, 0x8015FBF8), p.width) << p.count;
        EXPECT_EQ(recomp::load_f32(rdram, hud_scale_x), p.hud_x) << p.count;
        EXPECT_EQ(recomp::load_f32(rdram, hud_scale_y), p.hud_y) << p.count;
        EXPECT_EQ(load_u32(rdram, 0x800B04C4), p.view_scale) << p.count;
        EXPECT_EQ(load_u32(rdram, 0x800B04C8), p.view_scale) << p.count;
        EXPECT_EQ(recomp::load_u16(rdram, 0x80163C52), 10000u);
    }
}

TEST_F(TopLevelStates, EachViewLayoutSetsItsRoutinesAndTheHudArea) {
    struct Case {
        recomp_func_t* layout;
        std::vector<uint32_t> set_up;
        std::vector<uint32_t> hud;
    };
    const Case cases[] = {
        {func_80001F40, {0x80069658}, {}},
        {func_8000201C, {0x80069864, 0x80069A98}, {0x80034DA0, 0x80034DE4}},
        {func_800020D0, {0x80069CE4, 0x80069E94, 0x8006A074}, {0x80034E7C, 0x80034F18, 0x80034FCC}},
        {func_800021AC,
         {0x8006A258, 0x8006A42C, 0x8006A604, 0x8006A7E4},
         {0x80034E7C, 0x80034F18, 0x80034FCC, 0x80035078}},
    };
    for (const Case& c : cases) {
        recomp::fill_console(rdram, 0x8016A200, 0, 16);
        recomp::fill_console(rdram, 0x800B9A60, 0, 16);
        store_u32(rdram, hud_scale_x, 0);
        store_u32(rdram, hud_scale_y, 0);
        log.clear();
        call(c.layout);
        EXPECT_EQ(log.lines(), Lines{"HUD scale x 3F80"});
        // The HUD's view scale: 320 / 320.0 and 240 / 240.0.
        EXPECT_EQ(recomp::load_f32(rdram, hud_scale_x), 1.0f);
        EXPECT_EQ(recomp::load_f32(rdram, hud_scale_y), 1.0f);
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(load_u32(rdram, 0x8016A200 + 4 * k), k < c.set_up.size() ? c.set_up[k] : 0u);
            EXPECT_EQ(load_u32(rdram, 0x800B9A60 + 4 * k), k < c.hud.size() ? c.hud[k] : 0u);
        }
    }

    // One player's view parameters: the wide pair under the game's display setting.
    store_u8(rdram, 0x800A729C, 1);
    call(func_80001F40);
    EXPECT_EQ(load_u32(rdram, 0x800B04C4), 0x80095AA8u);
    EXPECT_EQ(load_u32(rdram, 0x800B04C8), 0x80095AACu);
    store_u8(rdram, 0x800A729C, 0);
    call(func_80001F40);
    EXPECT_EQ(load_u32(rdram, 0x800B04C4), 0x80095AB0u);
    EXPECT_EQ(load_u32(rdram, 0x800B04C8), 0x80095AB0u);
}

TEST_F(TopLevelStates, PlayChainsTheSplitScreenViewsAndLeavesWithTheNextState) {
    with_level_cartridge([&] {
        call(func_8003CFB4);  // the multiplayer choices' defaults
        store_u32(rdram, player_count, 3);
        // Control objects of an earlier game, which the level load's players' creation replaces,
        // and the words of the units it gets for the three players.
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t object = 0x80110000 + 0x100 * k;
            store_u32(rdram, 0x801643D0 + 4 * k, object);
            store_u32(rdram, object + 0x18, 0x80120000 + 0x100 * k);      // the unit record
            store_u32(rdram, object + 0x20, 0x80130000 + 0x100 * k);      // the view record
            store_u32(rdram, 0x80120000 + 0x100 * k + 0x78, 0xAA00 + k);  // the unit's word
            store_u32(rdram, 0x80143458 + 960 * k + 0xC4, 0xEEEE);
            store_u32(rdram, 0x80143458 + 960 * k + 0xC8, 0xEEEE);
        }
        late_in_level_load = [](uint8_t* rdram, recomp_context*) {
            store_u32(rdram, game_mode, 7);
            store_u8(rdram, 0x800A72A9, 1);  // an exit request
        };
        state_after_play = 1;
        generated::install_game_music_hooks({.volume_setting = choose_state_after_play});
        recomp::store_u8(rdram, 0x800AA6B4 + 2, 0);  // units frozen, as a scene leaves them
        EXPECT_EQ(call(func_80000AB4, {}), 1u);
        EXPECT_EQ(load_u32(rdram, 0x800AA688 + 4), 0x800A8F28u) << "the several-player top page";
        // Several players: the level load sets up their starts and unfreezes the frozen kinds.
        // The multiplayer choices went into the level's unit table: each player's placement, found
        // by its id, holds the start-up's value and first choice of that player, and the table
        // ends after the players; the players' creation made a unit from each.
        const uint32_t unit_table = load_u32(rdram, 0x80101488);
        const uint32_t values[] = {1, 8, 10};
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t placement = unit_table + level_testing::samples::player_starts::placement_offset(k);
            EXPECT_EQ(load_u32(rdram, placement), values[k]) << k;
            EXPECT_EQ(load_u32(rdram, placement + 0x1C), k) << k;
        }
        EXPECT_EQ(load_u32(rdram, unit_table + 64 * 3), 0u);
        EXPECT_EQ(recomp::load_u8(rdram, 0x800AA6B4 + 2), 1u);
        expect_unit_model_loaded();  // the players' types, 1, 8 and 10, are all of class 0
        expect_full_screen_viewport();
        EXPECT_EQ(load_u32(rdram, 0x80163C44) - load_u32(rdram, 0x80163C3C), 10000u * 8);  // 10000 main commands
        EXPECT_EQ(load_u32(rdram, 0x80143458 + 0xC4), 0x80143818u);
        EXPECT_EQ(load_u32(rdram, 0x80143818 + 0xC4), 0x80143BD8u);
        EXPECT_EQ(load_u32(rdram, 0x80143BD8 + 0xC4), 0u);
        EXPECT_EQ(load_u32(rdram, 0x80143F98 + 0xC4), 0u) << "the level's fixed cameras reset the fourth view";
        EXPECT_EQ(load_u32(rdram, 0x8015FC54), 50u);  // the level load's opening length for several players
        // Each player's view record (its control object's, the split-screen view) took the word of
        // the unit made for it; the fourth view and the earlier objects' records are untouched.
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(load_u32(rdram, 0x80143458 + 960 * k + 0xC8), k < 3 ? k : 0xEEEEu) << k;
            EXPECT_EQ(load_u32(rdram, 0x80130000 + 0x100 * k + 0xC8), 0u) << k;
        }
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t object = load_u32(rdram, 0x801643D0 + 4 * k);
            EXPECT_EQ(load_u32(rdram, load_u32(rdram, object + 0x18) + 0x08), 2u) << k << ": a unit object";
            EXPECT_EQ(load_u32(rdram, object + 0x20), 0x80143458 + 960 * k) << k;
        }
        EXPECT_EQ(load_u8(rdram, 0x800A72A9), 0u);
        EXPECT_EQ(load_u32(rdram, front_end_start_page), 4u);
        EXPECT_EQ(log.lines().back(), "stop 66 fade 0");
    });
}

// Play's loop with one player: the in-level save flow while the play mode is 11 (here with no
// pak port: save page 2 for a frame, whose B gives the save up and goes back to page 7), which
// leaves play mode 5, else pump steps with the one-player frame, whose per-frame update in mode 5
// ends play as after a completed level.
TEST_F(TopLevelStates, OnePlayerPlayPumpsItsFramesAndRunsTheSaveFlowInModeEleven) {
    with_level_cartridge([&] {
        test_support::TestClock clock;  // the save flow's periodic re-check does not come due
        call(func_800172F0, {});        // its period starts now
        osrt::set_is_game_thread(true);
        make_main_client_queue();
        store_u16(rdram, 0x80100000, 1);  // retrace messages
        for (int n = 0; n < 3; ++n) {
            send(rdram, &ctx, 0x800B9FF0, 0x80100000);
        }
        make_scheduler_queue();
        // The level load initialises the pool play allocated and creates the player's control
        // object and unit in its first two records; late in it one object of a kind with the
        // test's routines is placed, in the third, and the play mode becomes the failed save's.
        ObjectScene object_scene(rdram, &ctx);
        late_in_level_load = [&](uint8_t* rdram, recomp_context*) {
            store_u32(rdram, game_mode, 11);
            store_u32(rdram, 0x80146E8C, 0);  // no pak port
            press_b_in_the_last_read();
            place_no_pak_line();
            object_scene.use_test_routines(objects::unused_kind);
            object_scene.create(1, objects::unused_kind);
            // A text panel position, which the one-player frame's trigger frame step clears.
            store_u32(rdram, text_panel_y, 60);
            // The HUD's icon file, which the level's cartridge does not hold, for the one-player
            // frame's HUD.
            store_u32(rdram, 0x80163DD0, hud_icons);
        };
        store_u32(rdram, next_game_state, 0x55);
        store_u32(rdram, game_state, 1);               // as the main loop runs play
        store_u16(rdram, 0x80143458 + 0x3B8, 0x5555);  // the level view's normalisation, until it is built
        EXPECT_EQ(call(func_80000AB4, {}), 1u);        // play again, as after a completed level
        osrt::set_is_game_thread(false);
        const Lines lines = log.lines();
        const Lines after_load(std::find(lines.begin(), lines.end(), "unit model read"), lines.end());
        EXPECT_EQ(after_load, (Lines{"unit model read",  // the music volume 5 again, as play's start set it
                                                         // The save page's frame: its music step and B going back to
                                                         // the front end's page 7.
                                     "enter page 7",
                                     // The one-player frame.
                                     "stop 66 fade 0"}));
        EXPECT_NE(recomp::load_u16(rdram, 0x80143458 + 0x3B8), 0x5555u);  // the one-player frame built the view
        expect_unit_model_loaded();
        EXPECT_EQ(load_u32(rdram, 0x80146E98), 2u);  // the save page shown
        EXPECT_EQ(characters_printed(), 6u);         // and drawn: its first line
        EXPECT_EQ(load_u8(rdram, 0x8009C05C), 3u);   // in the in-level mode
        EXPECT_EQ(posted_tasks(), 2u);               // its frame and the one-player frame ended
        // The test's object took the record after the player's control object (0) and unit (1).
        EXPECT_EQ(object_scene.lines(), (Lines{"update 2", "draw 2"}));
        EXPECT_EQ(load_u32(rdram, text_panel_y), 0u);           // cleared by the trigger frame step
        EXPECT_EQ(load_u32(rdram, 0x800B9FF0 + 0x08), 1u);      // the third retrace was not needed
        EXPECT_EQ(load_u32(rdram, current_view), 0x80143458u);  // the level load's view
        EXPECT_EQ(load_u32(rdram, 0x80143458 + 0xC4), 0u);
        EXPECT_EQ(load_u32(rdram, front_end_start_page), 5u);
        EXPECT_EQ(recomp::load_s16(rdram, 0x800A57D0), 2);  // two frames in flight
    });
}

TEST_F(TopLevelStates, TheModelViewerPumpsItsFrameUntilModeSeven) {
    osrt::set_is_game_thread(true);
    make_main_client_queue();
    store_u16(rdram, 0x80100000, 1);
    send(rdram, &ctx, 0x800B9FF0, 0x80100000);
    // The display-list buffers the play state's video set-up left behind.
    for (uint32_t parity : {0u, 1u}) {
        store_u32(rdram, 0x80163C38 + 4 * parity, 0x80300000 + 0x10000 * parity);
        store_u32(rdram, 0x80163C40 + 4 * parity, 0x80308000 + 0x10000 * parity);
    }
    store_u16(rdram, 0x80163C52, 1000);
    make_scheduler_queue();
    plant_end_viewer_callback(rdram);
    plant_pose_set_0();
    store_u32(rdram, 0x8010143C, 0);  // the button sequence not entered
    store_u32(rdram, 0x8009BC28, 0);  // its matcher not armed
    EXPECT_EQ(call(func_80000D38, {}), 0u);
    osrt::set_is_game_thread(false);
    // One frame: its input step armed the sequence matcher (nothing held), the frame stepper
    // counted the reset's countdown of 4 down once.
    EXPECT_EQ(load_u32(rdram, 0x8009BC28), 1u);
    EXPECT_EQ(load_u32(rdram, 0x800B9990 + 0x24), 3u);
    EXPECT_EQ(load_u32(rdram, 0x800B9990 + 0x40), 25u);
    EXPECT_EQ(posted_tasks(), 1u);
    EXPECT_EQ(load_u32(rdram, 0x80101504), 0xFFFFFFFFu);  // no level
    EXPECT_EQ(load_u32(rdram, 0x80141C98), 1u);
    EXPECT_EQ(load_u32(rdram, front_end_start_page), 5u);
    EXPECT_EQ(load_u32(rdram, 0x8015FCC0), 0x600DF00Du) << "pose set 0 chosen";
}

}  // namespace

}  // namespace main_loop_test

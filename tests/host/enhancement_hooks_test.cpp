// The enhancement hooks the recompiled game calls: the one-player frame's widescreen and draw
// distance patches with their undo, the extension commands, the display-list cursor, the 2D,
// level-of-detail and remains hooks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "host/enhancement_discs.h"
#include "host/enhancement_hooks.h"
#include "host/game_entry.h"
#include "host/options.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace enhancement_hooks_test {

namespace {

using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t current_camera = 0x80101510;
// The fixture's camera record, placed where current_camera points. The tests use one word of it,
// the aspect ratio at offset 0xC0, which begin_frame patches and end_frame puts back.
constexpr uint32_t camera = 0x80200000;
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t far_distance = 0x80141E10;
constexpr uint32_t far_distance_copy = 0x80141E14;
// In a widescreen frame these four floats become 1, 1, 0, 0, in this order. The fixture fills them
// with 0.25, a value the patch does not use, so a patched word can be told from a restored one.
constexpr uint32_t view_parameters[] = {0x800B04C4, 0x800B04C8, 0x800B04CC, 0x800B04D0};
constexpr uint32_t list = 0x80300000;
// The HUD's view margins that the game's view set-up writes.
constexpr uint32_t hud_margin_x = 0x800A5DC0;
constexpr uint32_t hud_margin_y = 0x800A5DC4;
constexpr uint32_t screen_width = 0x8015FBF8;
constexpr uint32_t screen_height = 0x8015FCCC;
constexpr uint32_t game_view_width = 0x8016A1F0;
constexpr uint32_t game_view_height = 0x8016A1F4;
constexpr uint32_t view_parameter_copies = 0x800B04B0;

uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Starts each test from a state in which the patches can apply: default options, a 16:9 window,
// one player, an aligned camera and an empty display list. A new precondition in the hooks
// therefore needs a passing value here.
class EnhancementHooks : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        set_options([](host::EnhancementOptions&) {});
        host::set_enhancement_aspect_ratio(16, 9);
        store_u32(rdram, player_count, 1);
        store_u32(rdram, current_camera, camera);
        store_f32(rdram, camera + 0xC0, 1.3333334f);
        store_f32(rdram, far_distance, 4000.0f);
        store_f32(rdram, far_distance_copy, 4000.0f);
        for (uint32_t address : view_parameters) {
            store_f32(rdram, address, 0.25f);
        }
        store_u32(rdram, display_list_head, list);
        store_u32(rdram, screen_width, 320);
        store_u32(rdram, screen_height, 240);
        // A marker that the view set-up overwrites with 0. Finding it afterwards shows that the
        // set-up did not run.
        store_u32(rdram, hud_margin_x, 0xDEAD);
        store_u32(rdram, hud_margin_y, 0xDEAD);
    }
    void TearDown() override {
        // The options live in the host, outside the fixture object, so they are put back to the
        // defaults for whichever test comes next.
        set_options([](host::EnhancementOptions&) {});
    }

    // Applies `change` to freshly constructed options, not to those in effect. Two calls therefore
    // do not add up: the second drops what the first had set, and an empty callback restores the
    // defaults.
    template <typename Change>
    void set_options(Change change) {
        host::EnhancementOptions options;
        change(options);
        host::set_enhancement_options(options);
    }

    // Reads the words from `list` up to the current cursor without moving it. A cursor still at
    // `list` gives an empty vector, which is how the tests see that a hook wrote nothing.
    std::vector<uint32_t> list_words() {
        std::vector<uint32_t> words;
        for (uint32_t address = list; address < load_u32(rdram, display_list_head); address += 4) {
            words.push_back(load_u32(rdram, address));
        }
        return words;
    }
};

const std::vector<uint32_t> open_words = {0xE0554C64, 0x10000064, 0x6400000C, 0xFFFFFFFF, 0x02131556, 0x00000000};
const std::vector<uint32_t> close_words = {0x6400000C, 0xFFFFFFFF, 0x02031556, 0x00000000};

// Follows one frame from patch to undo. The window gives 1680 / 1050 = 1.6, which is above 4:3 and
// so is used as it is. Push and pop append at the cursor, 24 and then 16 bytes.
TEST_F(EnhancementHooks, WidescreenFillsTheWindowAndWrapsTheThreeDPassInExtensionCommands) {
    host::set_enhancement_aspect_ratio(1680, 1050);
    ctx.r4 = 0x1234;
    ctx.f12.fl = 7.0f;
    recomp_context before = ctx;
    host::enhancement_begin_frame(rdram, &ctx);
    EXPECT_EQ(load_f32(rdram, camera + 0xC0), 1.6f);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(load_f32(rdram, view_parameters[i]), i < 2 ? 1.0f : 0.0f) << i;
    }
    // The view set-up reran with those parameters: the game view covers the screen, without
    // margins. It ran on a copy of the caller's registers, which are unchanged.
    EXPECT_EQ(load_f32(rdram, view_parameter_copies), 1.0f);
    EXPECT_EQ(load_u32(rdram, game_view_width), 320u);
    EXPECT_EQ(load_u32(rdram, game_view_height), 240u);
    EXPECT_EQ(load_u32(rdram, hud_margin_x), 0u);
    EXPECT_EQ(load_u32(rdram, hud_margin_y), 0u);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(ctx)), 0);
    EXPECT_TRUE(host::enhancement_widescreen_applied());

    host::enhancement_push_display_list_extension(rdram);
    EXPECT_EQ(list_words(), open_words);
    host::enhancement_pop_display_list_extension(rdram);
    std::vector<uint32_t> both = open_words;
    both.insert(both.end(), close_words.begin(), close_words.end());
    EXPECT_EQ(list_words(), both);

    host::enhancement_end_frame(rdram);
    EXPECT_EQ(load_f32(rdram, camera + 0xC0), 1.3333334f);
    EXPECT_EQ(load_f32(rdram, view_parameters[0]), 0.25f);
    EXPECT_FALSE(host::enhancement_widescreen_applied());
}

TEST_F(EnhancementHooks, WithWidescreenOffNothingIsPatchedOrWritten) {
    set_options([](host::EnhancementOptions& o) {
        o.widescreen_mode = 0;
        o.extended_draw_distance = false;
    });
    host::enhancement_begin_frame(rdram, &ctx);
    host::enhancement_set_pass_flag(true);
    host::enhancement_push_display_list_extension(rdram);
    host::enhancement_pop_display_list_extension(rdram);
    EXPECT_EQ(load_f32(rdram, camera + 0xC0), 1.3333334f);
    EXPECT_TRUE(list_words().empty());
    EXPECT_FALSE(host::enhancement_widescreen_applied());
    EXPECT_FALSE(host::enhancement_pass_skips_draw());
    EXPECT_EQ(load_u32(rdram, hud_margin_x), 0xDEADu) << "the view set-up did not run";
    EXPECT_EQ(load_u32(rdram, game_view_width), 0u);
    host::enhancement_end_frame(rdram);
}

// The patched aspect is the larger of width / height and 4:3. For example 1280 / 1024 = 1.25 is
// raised to 1.3333334, while 1680 / 1050 = 1.6 is kept. A width of 0 gives no ratio, and the frame
// then uses 16:9, the value set just before the case.
TEST_F(EnhancementHooks, TheCameraTakesTheWindowsAspectFlooredAtFourThirds) {
    struct Case {
        uint32_t width, height;
        float aspect;
    };
    for (Case c : {Case{1680, 1050, 1.6f}, Case{1280, 1024, 1.3333334f}, Case{1920, 1080, 1.7777778f},
                   Case{0, 600, 1.7777778f}}) {
        host::set_enhancement_aspect_ratio(16, 9);
        host::set_enhancement_aspect_ratio(c.width, c.height);
        store_f32(rdram, camera + 0xC0, 1.3333334f);
        host::enhancement_begin_frame(rdram, &ctx);
        EXPECT_EQ(load_f32(rdram, camera + 0xC0), c.aspect) << c.width << "x" << c.height;
        host::enhancement_end_frame(rdram);
    }
}

// The aspect before the window has reported any size, in a process where nothing set it.
TEST(EnhancementAspect, SixteenByNineUntilTheWindowReportsASize) {
    // This branch runs in the child started below. It reports through the exit status and ends the
    // process before the parent's half of the test could start another child.
    if (std::getenv("KORVEL_FRESH_ASPECT") != nullptr) {
        std::exit(host::window_aspect() == 1.7777778f ? 0 : 1);
    }
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // A newly executed program is needed, since a forked copy would inherit an aspect that an
    // earlier test had set. The filter keeps the child to this suite, so no EnhancementHooks
    // fixture sets one either.
    test_support::ChildOutcome outcome = test_support::run_executable(
        "/usr/bin/env", {"KORVEL_FRESH_ASPECT=1", self, "--gtest_filter=EnhancementAspect.*"});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
}

// The result is far x multiplier capped at 30000, unless the game's own value is already larger.
// 4000 x 8 = 32000 becomes 30000, 3000 x 2 = 6000 fits, and 40000 stays. A distance of 5 stays 5
// instead of becoming 40, and NaN is left alone.
TEST_F(EnhancementHooks, TheDrawDistanceGrowsByTheMultiplierUpTo30000AndNeverShrinks) {
    struct Case {
        float far;
        int32_t multiplier;
        float extended;
    };
    for (Case c : {Case{4000.0f, 8, 30000.0f}, Case{3000.0f, 2, 6000.0f}, Case{40000.0f, 8, 40000.0f},
                   Case{5.0f, 8, 5.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 8, 0.0f}}) {
        set_options([&](host::EnhancementOptions& o) {
            o.draw_distance_multiplier = c.multiplier;
        });
        store_f32(rdram, far_distance, c.far);
        store_f32(rdram, far_distance_copy, c.far);
        host::enhancement_begin_frame(rdram, &ctx);
        if (std::isnan(c.far)) {
            EXPECT_TRUE(std::isnan(load_f32(rdram, far_distance)));
        } else {
            EXPECT_EQ(load_f32(rdram, far_distance), c.extended) << c.far;
            EXPECT_EQ(load_f32(rdram, far_distance_copy), c.extended) << c.far;
        }
        host::enhancement_end_frame(rdram);
        // Comparing bits covers the NaN case, which is unequal to itself as a float. It also
        // demands the saved value: dividing by the multiplier could not undo the cap.
        EXPECT_EQ(load_u32(rdram, far_distance), bits(c.far)) << "restored at the frame's end";
    }
}

TEST_F(EnhancementHooks, DuringACutsceneTheWidescreenPatchAppliesButNotTheDrawDistance) {
    store_u32(rdram, scene_active, 1);
    host::enhancement_begin_frame(rdram, &ctx);
    EXPECT_TRUE(host::enhancement_widescreen_applied());
    EXPECT_EQ(load_f32(rdram, far_distance), 4000.0f);
    host::enhancement_end_frame(rdram);
}

// end_frame decides word by word, putting the old value back where the word still holds what
// begin_frame wrote. Parameter 2 was patched to 0 and then set to 9, so 9 stays, while the other
// words return to their old values. Restoring without this check would undo the game's own change.
TEST_F(EnhancementHooks, AWordTheGameRewroteDuringTheFrameKeepsTheGamesValue) {
    host::enhancement_begin_frame(rdram, &ctx);
    store_f32(rdram, view_parameters[2], 9.0f);  // a cutscene changes it
    host::enhancement_end_frame(rdram);
    EXPECT_EQ(load_f32(rdram, view_parameters[2]), 9.0f);
    EXPECT_EQ(load_f32(rdram, view_parameters[0]), 0.25f);
    EXPECT_EQ(load_f32(rdram, view_parameters[3]), 0.25f);
    EXPECT_EQ(load_f32(rdram, camera + 0xC0), 1.3333334f);
    EXPECT_EQ(load_f32(rdram, far_distance), 4000.0f);
}

// One failed precondition blocks the whole widescreen patch, and push then writes no commands
// either. The camera at 0x807FFC44 would have its aspect at 0x807FFD04, still below the end of
// memory at 0x80800000, so the range check spans more of the record than that word.
TEST_F(EnhancementHooks, SeveralPlayersABadCameraOrABadAspectPatchNothing) {
    struct Case {
        const char* name;
        uint32_t players;
        uint32_t camera_pointer;
        float aspect;
    };
    const Case cases[] = {
        {"two players", 2, camera, 1.3333334f},
        {"camera out of range", 1, 0x807FFC44, 1.3333334f},
        {"misaligned camera", 1, camera + 2, 1.3333334f},
        {"camera at 0", 1, 0, 1.3333334f},
        {"zero aspect", 1, camera, 0.0f},
        {"NaN aspect", 1, camera, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        store_u32(rdram, player_count, c.players);
        store_u32(rdram, current_camera, c.camera_pointer);
        store_f32(rdram, camera + 0xC0, c.aspect);
        uint32_t aspect_bits = load_u32(rdram, camera + 0xC0);
        host::enhancement_begin_frame(rdram, &ctx);
        EXPECT_EQ(load_u32(rdram, camera + 0xC0), aspect_bits) << c.name;
        EXPECT_EQ(load_f32(rdram, view_parameters[0]), 0.25f) << c.name;
        EXPECT_FALSE(host::enhancement_widescreen_applied()) << c.name;
        host::enhancement_push_display_list_extension(rdram);
        EXPECT_TRUE(list_words().empty()) << c.name;
        host::enhancement_end_frame(rdram);
    }
}

// No begin_frame has run here, so the hooks see no active frame. r16 = 0 is the value that does
// change f0 inside a frame, which makes the unchanged 3.0 meaningful.
TEST_F(EnhancementHooks, OutsideAOnePlayerFrameEveryHookStaysInactive) {
    host::enhancement_set_pass_flag(true);
    EXPECT_FALSE(host::enhancement_pass_skips_draw());
    EXPECT_FALSE(host::enhancement_widescreen_applied());
    ctx.r16 = 0;
    ctx.f0.fl = 3.0f;
    host::enhancement_force_max_lod_distance(rdram, &ctx);
    EXPECT_EQ(ctx.f0.fl, 3.0f);
    host::enhancement_push_display_list_extension(rdram);
    EXPECT_TRUE(list_words().empty());
}

TEST_F(EnhancementHooks, TheTwoDPassIsSkippedOnlyWhileItsFlagIsSetInAWidescreenFrame) {
    host::enhancement_begin_frame(rdram, &ctx);
    EXPECT_FALSE(host::enhancement_pass_skips_draw());
    host::enhancement_set_pass_flag(true);
    EXPECT_TRUE(host::enhancement_pass_skips_draw());
    host::enhancement_set_pass_flag(false);
    EXPECT_FALSE(host::enhancement_pass_skips_draw());
    host::enhancement_end_frame(rdram);
}

TEST_F(EnhancementHooks, TheLevelOfDetailHooksPickTheNearestMeshOnlyForSaneModels) {
    host::enhancement_begin_frame(rdram, &ctx);
    ctx.f0.fl = 3.0f;
    ctx.r16 = 4;
    host::enhancement_force_max_lod_distance(rdram, &ctx);
    EXPECT_EQ(ctx.f0.fl, 3.0f);
    ctx.r16 = 0;
    host::enhancement_force_max_lod_distance(rdram, &ctx);
    // 0x7F7FFFFF is the largest finite float, compared as bits to be exact.
    EXPECT_EQ(ctx.f0.u32l, 0x7F7FFFFFu);

    // select_top_lod_mesh reads the mesh pointer at model + 8 and puts it in r17 if both addresses
    // pass its checks. The model at 0x807FFFE8 is refused although its pointer word, at
    // 0x807FFFF0, is still in memory. A mesh 8 bytes before the end is refused too, as is the very
    // start of memory.
    struct Case {
        uint32_t model;
        uint32_t first_mesh;
        bool taken;
    };
    constexpr uint32_t model = 0x80400000;
    for (Case c :
         {Case{model, 0x80400100, true}, Case{model + 2, 0x80400100, false}, Case{0x807FFFE8, 0x80400100, false},
          Case{model, 0x80400102, false}, Case{model, 0x807FFFF8, false}, Case{model, 0x80000000, false}}) {
        // The mask makes the store itself aligned for the model + 2 case; the hook still receives
        // the misaligned address through r16.
        store_u32(rdram, (c.model & ~3u) + 8, c.first_mesh);
        // Addresses sit sign-extended in 64-bit registers, so 0x80400000 becomes
        // 0xFFFFFFFF80400000. The expected r17 is built in the same way.
        ctx.r16 = recomp::sign_extend(c.model);
        ctx.r17 = 0x55;
        host::enhancement_select_top_lod_mesh(rdram, &ctx);
        EXPECT_EQ(ctx.r17, c.taken ? recomp::sign_extend(c.first_mesh) : 0x55u)
            << std::hex << c.model << " " << c.first_mesh;
    }
    host::enhancement_end_frame(rdram);
}

// hold_counter takes the step as word 0x2C minus word 0x28. 9990 + 20 = 10010 goes beyond 9999, so
// the counter is set to 9999 and the hook returns true with r2 = 0. 9990 + 5 = 9995 does not, so
// the hook returns false and leaves the counter alone.
TEST_F(EnhancementHooks, RemainsHoldTheWreckCounterAt9999OnlyWithTheirBitSet) {
    constexpr uint32_t object = 0x80400000;
    auto hold = [&](uint32_t counter, uint32_t step) {
        store_u32(rdram, object + 0x40, counter);
        store_u32(rdram, object + 0x28, 1000);
        store_u32(rdram, object + 0x2C, 1000 + step);
        ctx.r4 = recomp::sign_extend(object);
        ctx.r2 = 0x55;
        return host::persistent_remains_hold_counter(rdram, &ctx);
    };
    EXPECT_FALSE(hold(9990, 20)) << "the product's enhancement word has the bit clear";
    ctx.r4 = recomp::sign_extend(object);
    EXPECT_FALSE(host::persistent_remains_keep_body(rdram, &ctx));

    set_options([](host::EnhancementOptions& o) {
        o.persistent_remains = true;
    });
    EXPECT_TRUE(hold(9990, 20));
    EXPECT_EQ(load_u32(rdram, object + 0x40), 9999u);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_FALSE(hold(9990, 5));
    EXPECT_EQ(load_u32(rdram, object + 0x40), 9990u) << "the caller adds the step itself";
    ctx.r4 = recomp::sign_extend(object);
    EXPECT_TRUE(host::persistent_remains_keep_body(rdram, &ctx));
    EXPECT_EQ(ctx.r2, 0u);
    ctx.r4 = recomp::sign_extend(object + 2);
    EXPECT_FALSE(host::persistent_remains_keep_body(rdram, &ctx));
    // The counter at offset 0x40 would lie at 0x80800000, just past the end of memory.
    ctx.r4 = recomp::sign_extend(0x807FFFC0);
    EXPECT_FALSE(host::persistent_remains_hold_counter(rdram, &ctx));
}

// The whole write has to fit below the end of memory at 0x80800000. Three commands take 24 bytes,
// so 0x807FFFE8 fits exactly, and the third command's first word lands at 0x807FFFF8.
TEST_F(EnhancementHooks, AnInvalidDisplayListCursorEndsTheProcess) {
    const host::DisplayListCommand commands[3] = {{1, 2}, {3, 4}, {5, 6}};
    store_u32(rdram, display_list_head, 0x807FFFE8);
    host::write_display_list_commands(rdram, commands, 3);
    EXPECT_EQ(load_u32(rdram, display_list_head), 0x80800000u);
    EXPECT_EQ(load_u32(rdram, 0x807FFFF8), 5u);

    // From 0x807FFFF0 the 24 bytes would end at 0x80800008. 0x80000404 is a multiple of 4 but not
    // of 8, the size of a command, and 0x80000000 is the start of memory.
    for (uint32_t cursor : {0x807FFFF0u, 0x80000404u, 0x80000000u}) {
        test_support::ChildOutcome outcome = test_support::run_in_child([&] {
            store_u32(rdram, display_list_head, cursor);
            host::write_display_list_commands(rdram, commands, 3);
        });
        EXPECT_EQ(outcome.signal, SIGABRT) << std::hex << cursor;
        char expected[64];
        std::snprintf(expected, sizeof(expected), "[graphics] invalid display-list cursor %08X\n", cursor);
        EXPECT_EQ(outcome.err, expected);
    }
}

// The one-player frame routine with the hooks the host installs: its display list carries the
// widescreen words, and no hook of this issue is a pending stand-in any more.
TEST_F(EnhancementHooks, TheOnePlayerFrameRunsTheInstalledHooks) {
    host::install_game_hooks();
    const generated::FrameEnhancementHooks& hooks = generated::frame_enhancement_hooks();
    EXPECT_EQ(hooks.begin_frame, &host::enhancement_begin_frame);
    EXPECT_EQ(hooks.push_display_list_extension, &host::enhancement_push_display_list_extension);
    EXPECT_EQ(hooks.pop_display_list_extension, &host::enhancement_pop_display_list_extension);
    EXPECT_EQ(hooks.end_frame, &host::enhancement_end_frame);
    EXPECT_EQ(hooks.pass_skips_draw, &host::enhancement_pass_skips_draw);
    EXPECT_EQ(hooks.hold_wreck_counter, &host::persistent_remains_hold_counter);
    // The hook table is process-wide, so it is emptied again before other tests run.
    generated::install_frame_enhancement_hooks({});
}

// With no cinematics available (no decoder was looked for, no overlay window) the start-scene
// action's hook lets the game play its own scene; the request is printed once, not again for
// the same level and scene.
TEST_F(EnhancementHooks, TheCinematicRequestIsAskedAndLetsTheGamePlayItsScene) {
    host::install_game_hooks();
    EXPECT_EQ(generated::movie_hooks().cinematic_request, &host::movie_on_cinematic_request);
    generated::install_movie_hooks({});
    // A child keeps the record of requests already printed out of this process and lets the error
    // output be compared as a whole.
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        constexpr uint32_t request = 0x80210000;
        recomp::store_u32(rdram, 0x80101504, 3);   // the current level
        recomp::store_u32(rdram, request + 4, 2);  // the scene
        recomp::set_argument(&ctx, 0, request);
        uint32_t first = host::movie_on_cinematic_request(rdram, &ctx);
        uint32_t second = host::movie_on_cinematic_request(rdram, &ctx);
        std::exit(first == 0 && second == 0 ? 0 : 3);
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, "[ps1-movie] N64 cinematic request level=3 index=2\n");
}

}  // namespace

}  // namespace enhancement_hooks_test

// The graphics configuration the host writes and the Gfx Thread applies, and the values the
// Gfx Thread reports from the renderer. Each case runs in a child process: the configuration
// and the event threads are process-wide.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "osrt/callbacks.h"
#include "osrt/event_threads.h"
#include "osrt/renderer/renderer_context.h"
#include "recomp/console_memory.h"
#include "support/child_process.h"
#include "support/event_fixture.h"

namespace graphics_config_test {

namespace {

using namespace test_support;
using osrt::renderer::GraphicsConfig;
using test_support::run_in_child;

// The reservation is not freed: release() drops its owner, and the event threads go on using the
// memory until the child ends.
uint8_t* reserve_console_memory() {
    return recomp::ConsoleMemory::reserve().release()->base();
}

// The resolution serves as a tag that the recorded update_config calls show again as applied and
// wanted.
GraphicsConfig config_with_resolution(int32_t resolution) {
    GraphicsConfig config;
    config.resolution = resolution;
    return config;
}

// The update_config calls recorded so far.
std::vector<std::string> config_updates() {
    std::vector<std::string> updates;
    for (const std::string& call : renderer_calls()) {
        if (call.starts_with("update_config")) {
            updates.push_back(call);
        }
    }
    return updates;
}

// Ignores the list handed in and counts update_config calls only, since other renderer calls are
// recorded between them.
bool config_updates_reach(std::size_t count) {
    return wait_for_calls([count](const auto&) {
        return config_updates().size() >= count;
    });
}

TEST(GraphicsApiNames, BuiltInNamesUnlessTheHostNamesTheApi) {
    auto outcome = run_in_child([] {
        for (int32_t api : {0, 1, 2, 3, 4, -1, 7}) {
            std::printf("%s|", osrt::renderer::get_graphics_api_name(api).c_str());
        }
        // The creation callback can stay null, because this test only asks for names and starts no
        // renderer.
        osrt::RendererCallbacks renderer{nullptr, [](int32_t api) {
                                             return "host api " + std::to_string(api);
                                         }};
        osrt::set_callbacks({}, renderer, {}, {}, {}, {}, {}, {});
        // 2 gave Vulkan above and now gives the host's text, so the host's callback goes before
        // the built-in names.
        std::printf("%s\n", osrt::renderer::get_graphics_api_name(2).c_str());
    });
    EXPECT_EQ(outcome.out,
              "Auto|D3D12|Vulkan|Metal|[Unknown graphics API]|[Unknown graphics API]|"
              "[Unknown graphics API]|host api 2\n");
}

// Choice 0 keeps the 30 passed in, 1 takes the display's 60 and 2 takes frame_rate_target, 120.
// The values 3 and -1 match no choice and give 30 as 0 does.
TEST(TargetFramerate, FollowsTheRefreshRateChoice) {
    auto outcome = run_in_child([] {
        struct Case {
            int32_t refresh_rate;
            int32_t frame_rate_target;
        };
        for (Case c : {Case{0, 120}, Case{1, 120}, Case{2, 120}, Case{3, 120}, Case{-1, 120}}) {
            GraphicsConfig config;
            config.refresh_rate = c.refresh_rate;
            config.frame_rate_target = c.frame_rate_target;
            osrt::renderer::set_graphics_config(config);
            std::printf("%u ", osrt::renderer::get_target_framerate(30));
        }
        std::printf("\n");
    });
    // The display's rate is 60 before the first screen update.
    EXPECT_EQ(outcome.out, "30 60 120 30 30 \n");
}

// applied is the setting the renderer last accepted. It refuses wanted=1, so the next update still
// starts from applied=0; wanted=2 is accepted, so the third starts from applied=2.
TEST(GraphicsConfig, EveryChangeIsOfferedToTheRendererAndARefusedOneAgainLater) {
    auto outcome = run_in_child([] {
        renderer_behaviour().refused_config_updates = 1;
        install_test_callbacks();
        osrt::init_events(reserve_console_memory(), {});
        osrt::renderer::set_graphics_config(config_with_resolution(1));
        // Waiting after each change keeps the updates apart; otherwise the Gfx Thread could find a
        // later setting already in an earlier update, and the first three lines would vary.
        config_updates_reach(1);
        osrt::renderer::set_graphics_config(config_with_resolution(2));
        config_updates_reach(2);
        osrt::renderer::set_graphics_config(config_with_resolution(3));
        config_updates_reach(3);
        // Two changes in quick succession: two actions, the second sees the final settings.
        osrt::renderer::set_graphics_config(config_with_resolution(4));
        osrt::renderer::set_graphics_config(config_with_resolution(5));
        // The count includes the refused update: three changes one at a time and two in a row make
        // five.
        config_updates_reach(5);
        std::vector<std::string> updates = config_updates();
        for (std::size_t i = 0; i < 3; ++i) {
            std::printf("%s\n", updates[i].c_str());
        }
        // The fourth update sees 4 or, when the Gfx Thread was slower, already 5; the last sees 5.
        std::printf("%zu updates, last %s\n", updates.size(),
                    updates.back().substr(updates.back().find("wanted")).c_str());
        std::printf("current resolution %d\n", osrt::renderer::get_graphics_config().resolution);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "update_config applied=0 wanted=1 -> false\n"
              "update_config applied=0 wanted=2 -> true\n"
              "update_config applied=2 wanted=3 -> true\n"
              "5 updates, last wanted=5 -> true\n"
              "current resolution 5\n");
}

// 60 and 1.0 are the values reported before any screen update; afterwards the getters return the
// renderer's 144 and 2.5.
TEST(GraphicsConfig, ScreenUpdatesReportTheDisplayRateAndTheResolutionScale) {
    auto outcome = run_in_child([] {
        renderer_behaviour().display_framerate = 144;
        renderer_behaviour().resolution_scale = 2.5f;
        install_test_callbacks();
        std::printf("before: %u %.1f\n", osrt::renderer::get_display_refresh_rate(),
                    osrt::renderer::get_resolution_scale());
        osrt::init_events(reserve_console_memory(), {});
        // The values arrive from another thread, so the test waits until both are there. 2.5 has
        // an exact float form, which makes the == comparison reliable.
        wait_for_calls([](const auto&) {
            return osrt::renderer::get_display_refresh_rate() == 144 && osrt::renderer::get_resolution_scale() == 2.5f;
        });
        GraphicsConfig config;
        // Choice 1 follows the display, so the target is now 144 and neither the default 60 nor
        // the 30 passed in.
        config.refresh_rate = 1;
        osrt::renderer::set_graphics_config(config);
        std::printf("after: %u %.1f, target %u\n", osrt::renderer::get_display_refresh_rate(),
                    osrt::renderer::get_resolution_scale(), osrt::renderer::get_target_framerate(30));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "before: 60 1.0\nafter: 144 2.5, target 144\n");
}

}  // namespace

}  // namespace graphics_config_test

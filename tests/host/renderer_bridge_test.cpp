// The renderer bridge: the mapping of the runtime's graphics configuration onto the renderer's
// user configuration, the set-up outcome and API numbering, the resolution scale, and the
// context's operations on a fake renderer application.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/counters.h"
#include "host/options.h"
#include "host/renderer_bridge.h"
#include "osrt/os_task.h"

namespace renderer_bridge_test {

namespace {

using osrt::renderer::GraphicsConfig;
using UserConfiguration = Ulvo::UserConfiguration;
using Lines = std::vector<std::string>;

// A configuration that no mapping rule produces, so a field left alone shows.
UserConfiguration untouched_configuration() {
    UserConfiguration config;
    config.graphicsAPI = UserConfiguration::GraphicsAPI::D3D12;
    config.resolution = UserConfiguration::Resolution::Original;
    // Neither 7.5 nor 3 is the result of a mapping rule tested below. In the window-fitting cases
    // the multiplier has to stay 7.5 while the downsample factor goes from 3 to 1, so the test
    // tells a field that was kept from one that was written.
    config.resolutionMultiplier = 7.5;
    config.downsampleMultiplier = 3;
    config.extAspectRatio = UserConfiguration::AspectRatio::Expand;
    config.extAspectTarget = 1.25;
    // The mapping is expected to replace this with Triple in every case, so starting from Double
    // proves that the write happens.
    config.displayBuffering = UserConfiguration::DisplayBuffering::Double;
    return config;
}

// Table test: each case changes a few runtime fields, and its second function applies the expected
// effect to a copy of the same starting configuration. Comparing whole configurations also catches
// a rule that writes a field it should have left alone.
TEST(GraphicsConfigMapping, EachRuntimeValueGivesItsRendererFields) {
    struct Case {
        const char* name;
        std::function<void(GraphicsConfig&)> set;
        std::function<void(UserConfiguration&)> expect;  // applied to untouched_configuration()
    };
    using R = UserConfiguration;
    const std::vector<Case> cases = {
        {"scale 20 is clamped to 12",
         [](GraphicsConfig& c) {
             c.resolution = 0, c.resolution_scale = 20;
         },
         [](R& r) {
             // The clamped scale lands in the multiplier as a double: 20 becomes 12.0, the upper
             // bound, and the next case shows 1.0 as the lower one.
             r.resolution = R::Resolution::Manual, r.resolutionMultiplier = 12.0, r.downsampleMultiplier = 1;
         }},
        {"scale 0 is clamped to 1",
         [](GraphicsConfig& c) {
             c.resolution = 0, c.resolution_scale = 0;
         },
         [](R& r) {
             r.resolution = R::Resolution::Manual, r.resolutionMultiplier = 1.0, r.downsampleMultiplier = 1;
         }},
        {"resolution 1 is Manual 2x",
         [](GraphicsConfig& c) {
             // The scale of 5 is a decoy: resolution 1 means a fixed 2.0, and the scale counts
             // only for resolution 0.
             c.resolution = 1, c.resolution_scale = 5;
         },
         [](R& r) {
             r.resolution = R::Resolution::Manual, r.resolutionMultiplier = 2.0, r.downsampleMultiplier = 1;
         }},
        {"resolution 2 fits the window",
         [](GraphicsConfig& c) {
             c.resolution = 2;
         },
         [](R& r) {
             // The multiplier is deliberately not set here, so the mapping must leave it at 7.5;
             // with this mode the scale comes from the window height instead.
             r.resolution = R::Resolution::WindowIntegerScale, r.downsampleMultiplier = 1;
         }},
        {"resolution 3 fits the window",
         [](GraphicsConfig& c) {
             c.resolution = 3;
         },
         [](R& r) {
             r.resolution = R::Resolution::WindowIntegerScale, r.downsampleMultiplier = 1;
         }},
        {"resolution 7 changes nothing",
         [](GraphicsConfig& c) {
             // An unknown resolution must not let the scale through either: mode, multiplier and
             // downsample factor stay Original, 7.5 and 3.
             c.resolution = 7, c.resolution_scale = 4;
         },
         [](R&) {}},
        {"hud_ratio 1 is a Manual 16:9 extension",
         [](GraphicsConfig& c) {
             c.hud_ratio = 1;
         },
         [](R& r) {
             // This is 16/9 written out as a double. The other hud_ratio cases leave the target at
             // 1.25, since the target belongs to the Manual extension.
             r.extAspectRatio = R::AspectRatio::Manual, r.extAspectTarget = 1.7777777777777777;
         }},
        {"hud_ratio 2 expands",
         [](GraphicsConfig& c) {
             c.hud_ratio = 2;
         },
         [](R& r) {
             r.extAspectRatio = R::AspectRatio::Expand;
         }},
        {"hud_ratio 3 is the original",
         [](GraphicsConfig& c) {
             c.hud_ratio = 3;
         },
         [](R& r) {
             r.extAspectRatio = R::AspectRatio::Original;
         }},
        {"hud_ratio 9 changes nothing",
         [](GraphicsConfig& c) {
             c.hud_ratio = 9;
         },
         [](R&) {}},
        {"graphics_api 4 is Automatic",
         [](GraphicsConfig& c) {
             c.graphics_api = 4;
         },
         [](R& r) {
             // The runtime's API numbers are translated, not cast: 4 means Automatic, 2 Vulkan and
             // 3 Metal. A number without a rule, such as 5 below, keeps the D3D12 of the starting
             // configuration.
             r.graphicsAPI = R::GraphicsAPI::Automatic;
         }},
        {"graphics_api 2 is Vulkan",
         [](GraphicsConfig& c) {
             c.graphics_api = 2;
         },
         [](R& r) {
             r.graphicsAPI = R::GraphicsAPI::Vulkan;
         }},
        {"graphics_api 3 is Metal",
         [](GraphicsConfig& c) {
             c.graphics_api = 3;
         },
         [](R& r) {
             r.graphicsAPI = R::GraphicsAPI::Metal;
         }},
        {"graphics_api 5 changes nothing",
         [](GraphicsConfig& c) {
             c.graphics_api = 5;
         },
         [](R&) {}},
        {"color_format 2 is Standard",
         [](GraphicsConfig& c) {
             c.color_format = 2;
         },
         [](R& r) {
             r.internalColorFormat = R::InternalColorFormat::Standard;
         }},
        {"color_format 1 is High",
         [](GraphicsConfig& c) {
             c.color_format = 1;
         },
         [](R& r) {
             r.internalColorFormat = R::InternalColorFormat::High;
         }},
        {"aspect, antialiasing and rate in range",
         [](GraphicsConfig& c) {
             c.aspect_ratio = 2, c.antialiasing = 3, c.refresh_rate = 2, c.frame_rate_target = 144;
         },
         [](R& r) {
             // Here the runtime's numbers select by position: aspect 2 is Manual, antialiasing 3
             // is MSAA8X and refresh rate 2 is Manual.
             r.aspectRatio = R::AspectRatio::Manual, r.antialiasing = R::Antialiasing::MSAA8X;
             r.refreshRate = R::RefreshRate::Manual, r.refreshRateTarget = 144;
         }},
        {"aspect, antialiasing and rate out of range",
         [](GraphicsConfig& c) {
             c.aspect_ratio = 3, c.antialiasing = 4, c.refresh_rate = -1;
         },
         [](R& r) {
             // Unlike resolution, hud_ratio and graphics_api, these three do not keep the old
             // value when the number is out of range, above or below. They fall back to Original,
             // None and Original.
             r.aspectRatio = R::AspectRatio::Original, r.antialiasing = R::Antialiasing::None;
             r.refreshRate = R::RefreshRate::Original;
         }},
    };
    for (const Case& c : cases) {
        // The runtime's zero configuration as the base: resolution 0 scale 0, hud 0, api 0, color 0.
        GraphicsConfig config;
        // No rule matches -1, so these three groups of fields stay untouched unless the case sets
        // them. Without this, the default values could trigger a rule that the case does not
        // expect.
        config.resolution = -1;
        config.hud_ratio = -1;
        config.graphics_api = -1;
        c.set(config);
        UserConfiguration mapped = untouched_configuration();
        // The last argument is the texture filtering option, passed separately from the graphics
        // configuration; 2 has to come out as Anisotropic16x.
        host::map_graphics_config(mapped, config, 2);

        // The expectation is built in layers: the starting configuration, then the values the
        // mapping writes for a default configuration, then the case's own changes, and last the
        // fields that do not depend on the case's rule. The order matters, because later layers
        // overwrite earlier ones.
        UserConfiguration expected = untouched_configuration();
        expected.aspectRatio = UserConfiguration::AspectRatio::Original;
        expected.antialiasing = UserConfiguration::Antialiasing::None;
        expected.refreshRate = UserConfiguration::RefreshRate::Original;
        expected.refreshRateTarget = 0;
        expected.internalColorFormat = UserConfiguration::InternalColorFormat::Automatic;
        c.expect(expected);
        // The target rate is copied whatever the refresh rate mode is, so it is taken from the
        // configuration after the case has changed it, for example 144 in the in-range case.
        expected.refreshRateTarget = config.frame_rate_target;
        expected.displayBuffering = UserConfiguration::DisplayBuffering::Triple;  // always 1
        expected.textureFiltering = UserConfiguration::TextureFiltering::Anisotropic16x;
        EXPECT_EQ(mapped, expected) << c.name;
    }
}

// Each of the eleven functions changes one field, and that alone must make two otherwise equal
// configurations unequal. A new field that should trigger an update needs an entry here as well as
// in the comparison.
TEST(GraphicsConfigMapping, OnlyDeveloperModeAndTheTenOptionFieldsDecideEquality) {
    const GraphicsConfig base = host::default_graphics_config();
    EXPECT_TRUE(host::graphics_configs_equal(base, base));
    const std::vector<std::function<void(GraphicsConfig&)>> changes = {
        [](GraphicsConfig& c) {
            c.developer_mode = !c.developer_mode;
        },
        [](GraphicsConfig& c) {
            c.resolution++;
        },
        [](GraphicsConfig& c) {
            c.window_mode++;
        },
        [](GraphicsConfig& c) {
            c.hud_ratio++;
        },
        [](GraphicsConfig& c) {
            c.graphics_api++;
        },
        [](GraphicsConfig& c) {
            c.aspect_ratio++;
        },
        [](GraphicsConfig& c) {
            c.antialiasing++;
        },
        [](GraphicsConfig& c) {
            c.refresh_rate++;
        },
        [](GraphicsConfig& c) {
            c.color_format++;
        },
        [](GraphicsConfig& c) {
            c.frame_rate_target++;
        },
        [](GraphicsConfig& c) {
            c.resolution_scale++;
        },
    };
    for (std::size_t i = 0; i < changes.size(); i++) {
        // A fresh copy per round keeps the difference to a single field. The index in the failure
        // message is the position in the list above, so field 0 is developer_mode and field 10 is
        // resolution_scale.
        GraphicsConfig changed = base;
        changes[i](changed);
        EXPECT_FALSE(host::graphics_configs_equal(base, changed)) << "field " << i;
    }
}

TEST(RendererNumbering, OutcomesAndApisMapOntoTheRuntimesNumbers) {
    // Outcomes 0 to 3 pass through unchanged; whatever lies outside, here 7 and -1, is folded into
    // 4, the general failure.
    const std::vector<std::pair<int32_t, int32_t>> outcomes = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 4}, {-1, 4}};
    for (auto [outcome, result] : outcomes) {
        EXPECT_EQ(host::runtime_setup_result(outcome), result) << outcome;
    }
    // The renderer's numbers 0 to 2 shift up by one, so 1 becomes 2, which the runtime calls
    // Vulkan. Unknown numbers become 0.
    const std::vector<std::pair<int32_t, int32_t>> apis = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {-1, 0}};
    for (auto [api, runtime] : apis) {
        EXPECT_EQ(host::runtime_graphics_api(api), runtime) << api;
    }
}

TEST(ResolutionScale, FollowsTheSwapChainOrTheMultiplier) {
    UserConfiguration config;
    config.resolution = UserConfiguration::Resolution::WindowIntegerScale;
    // The expected scales are the height divided by 240, rounded up and at least 1: 1080 gives 4.5
    // and so 5, 720 gives exactly 3, 721 just passes it and gives 4, and a height of 0 still gives
    // 1.
    const std::vector<std::pair<uint32_t, float>> heights = {{1080, 5.0f}, {720, 3.0f}, {721, 4.0f},
                                                             {240, 1.0f},  {100, 1.0f}, {0, 1.0f}};
    for (auto [height, scale] : heights) {
        EXPECT_EQ(host::resolution_scale_for(config, height), scale) << height;
    }
    config.resolution = UserConfiguration::Resolution::Manual;
    config.resolutionMultiplier = 3.0;
    // With Manual the height plays no part: 1080 would give 5 in the window mode, but the
    // multiplier of 3 wins.
    EXPECT_EQ(host::resolution_scale_for(config, 1080), 3.0f);
    config.resolution = UserConfiguration::Resolution::Original;
    // The multiplier is still 3.0 from the step before, so a result of 1 shows that Original
    // ignores it.
    EXPECT_EQ(host::resolution_scale_for(config, 1080), 1.0f);
}

// What the bridge did to the renderer application, in order.
struct FakeApplicationLog {
    Lines calls;
    // Copies taken at the moment of set-up, because the live configurations can change afterwards
    // and vanish with the application.
    UserConfiguration config_at_setup;
    Ulvo::EnhancementConfiguration enhancements_at_setup;
    std::function<void()> ui;
    std::function<void()> input;
    bool destroyed = false;
};

// Stands in for the real renderer application: it records the calls the bridge makes and answers
// with values the test chooses. What must outlive it goes into the log, which belongs to the test.
class FakeApplication final : public host::UlvoApplicationPort {
public:
    FakeApplication(FakeApplicationLog& log, int32_t outcome, int32_t api) : log_(log), outcome_(outcome), api_(api) {}
    // The log is held by reference and written even here, so it has to outlive the renderer. The
    // tests therefore declare the log before the renderer.
    ~FakeApplication() override {
        log_.destroyed = true;
    }

    UserConfiguration& user_config() override {
        // A reference to the member, so the bridge's edits are visible to the test at once, and
        // the test can preset values the bridge will read.
        return config;
    }
    Ulvo::EnhancementConfiguration& enhancement_config() override {
        return enhancements;
    }
    int32_t setup() override {
        log_.calls.push_back("setup");
        // The snapshot is taken before the outcome is returned, so it holds just what the bridge
        // had configured in advance, even when set-up is made to fail.
        log_.config_at_setup = config;
        log_.enhancements_at_setup = enhancements;
        return outcome_;
    }
    int32_t chosen_graphics_api() const override {
        return api_;
    }
    void set_full_screen(bool full_screen) override {
        log_.calls.push_back(full_screen ? "full screen" : "windowed");
    }
    void update_user_config(bool discard) override {
        log_.calls.push_back(discard ? "update config, discard" : "update config");
    }
    void update_multisampling() override {
        log_.calls.push_back("multisampling");
    }
    void publish_enhancement_config() override {
        log_.calls.push_back("enhancements, mode " + std::to_string(static_cast<int>(enhancements.presentationMode)));
    }
    void process_display_list(uint32_t ucode, uint32_t data, uint32_t list) override {
        char text[64];
        // Seven hex digits are enough for an address whose top digit has been removed; a larger
        // value would print an eighth digit and fail the comparison.
        std::snprintf(text, sizeof(text), "list %07X %07X %07X", ucode, data, list);
        log_.calls.push_back(text);
    }
    void update_screen() override {
        log_.calls.push_back("screen");
    }
    void end() override {
        log_.calls.push_back("end");
    }
    std::optional<uint32_t> display_refresh_rate() override {
        return refresh_rate;
    }
    uint32_t swap_chain_height() override {
        return height;
    }
    uint32_t presentation_rate() override {
        return 0;
    }
    void install_user_interface(std::function<void()> ui, std::function<void()> input) override {
        log_.calls.push_back("user interface");
        // The callbacks are kept but not run; the tests check only that both were supplied.
        log_.ui = std::move(ui);
        log_.input = std::move(input);
    }

    UserConfiguration config;
    Ulvo::EnhancementConfiguration enhancements;
    // Empty stands for a display whose rate is not known yet, in which case the renderer reports
    // 60.
    std::optional<uint32_t> refresh_rate;
    uint32_t height = 0;

private:
    FakeApplicationLog& log_;
    int32_t outcome_;
    int32_t api_;
};

struct MadeRenderer {
    std::unique_ptr<host::UlvoRenderer> renderer;
    // Valid only as long as the renderer keeps the application. After a failed set-up the
    // application is already destroyed when make_renderer returns, so this must not be
    // dereferenced then.
    FakeApplication* application = nullptr;  // owned by the renderer
    Lines err;
};

MadeRenderer make_renderer(FakeApplicationLog& log, int32_t outcome, int32_t api = 1) {
    auto application = std::make_unique<FakeApplication>(log, outcome, api);
    MadeRenderer made;
    // The plain pointer has to be taken before ownership moves into the renderer, since the
    // unique_ptr is empty afterwards.
    made.application = application.get();
    // Set-up runs inside the constructor, so capturing around it yields exactly the set-up
    // messages.
    testing::internal::CaptureStderr();
    made.renderer = std::make_unique<host::UlvoRenderer>(std::move(application));
    std::string err = testing::internal::GetCapturedStderr();
    std::size_t start = 0;
    // Splits the captured text at the newlines and drops them: two lines of output give two
    // entries, with no empty one at the end.
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        made.err.push_back(err.substr(start, end - start));
        start = end + 1;
    }
    return made;
}

TEST(UlvoRenderer, ASuccessfulSetupConfiguresTheRendererFirstAndInstallsTheOverlay) {
    FakeApplicationLog log;
    MadeRenderer made = make_renderer(log, 0, 1);
    // The fake reports API 1 in the renderer's numbering; the message and get_chosen_api() give it
    // as 2 in the runtime's.
    EXPECT_EQ(made.err, Lines{"[ulvo] renderer ready; api=2"});
    EXPECT_TRUE(made.renderer->valid());
    EXPECT_EQ(made.renderer->get_setup_result(), 0);
    EXPECT_EQ(made.renderer->get_chosen_api(), osrt::renderer::graphics_api_vulkan);
    // The runtime's configuration is mapped before set-up, with the three fixed settings.
    UserConfiguration expected;
    host::map_graphics_config(expected, osrt::renderer::get_graphics_config(),
                              host::get_enhancement_options().texture_filtering);
    // Developer mode is set on top of the mapped configuration, whatever the runtime's own setting
    // says.
    expected.developerMode = true;
    EXPECT_EQ(log.config_at_setup, expected);
    EXPECT_TRUE(log.enhancements_at_setup.forceBranch);
    EXPECT_TRUE(log.enhancements_at_setup.scaleLOD);
    // The window mode comes from the process-wide configuration, so the expected call is derived
    // from it instead of being fixed.
    const bool full_screen = osrt::renderer::get_graphics_config().window_mode == 1;
    EXPECT_EQ(log.calls, (Lines{"setup", full_screen ? "full screen" : "windowed", "user interface"}));
    EXPECT_TRUE(log.ui != nullptr);
    EXPECT_TRUE(log.input != nullptr);

    made.renderer->shutdown();
    EXPECT_EQ(log.calls.back(), "end");
    made.renderer.reset();
    EXPECT_TRUE(log.destroyed);
}

TEST(UlvoRenderer, AnUnknownSetupOutcomeLeavesAHarmlessContextWithoutApplication) {
    FakeApplicationLog log;
    MadeRenderer made = make_renderer(log, 7, 1);
    EXPECT_EQ(made.err, Lines{"[ulvo] renderer setup failed (4)"});
    // The application is released during construction while the renderer object lives on, so the
    // calls below must work without one.
    EXPECT_TRUE(log.destroyed);
    EXPECT_EQ(log.calls, Lines{"setup"});
    host::UlvoRenderer& renderer = *made.renderer;
    EXPECT_FALSE(renderer.valid());
    EXPECT_EQ(renderer.get_setup_result(), 4);
    EXPECT_EQ(renderer.get_display_framerate(), 60u);
    EXPECT_EQ(renderer.get_resolution_scale(), 1.0f);
    GraphicsConfig changed;
    changed.antialiasing = 2;
    // Antialiasing differs, yet the answer is false: without an application there is nothing to
    // update.
    EXPECT_FALSE(renderer.update_config(GraphicsConfig{}, changed));
    renderer.override_present_mode();
    renderer.send_dummy_workload(0x80200000);
    renderer.shutdown();
    // The list still ends at set-up, so none of the operations above reached the application.
    EXPECT_EQ(log.calls, Lines{"setup"});
}

TEST(UlvoRenderer, UpdateConfigDoesOnlyWhatTheChangedFieldsNeed) {
    FakeApplicationLog log;
    MadeRenderer made = make_renderer(log, 0);
    host::UlvoRenderer& renderer = *made.renderer;
    const GraphicsConfig applied = host::default_graphics_config();

    // Forgets the calls made during set-up, so that what follows belongs to the updates alone.
    log.calls.clear();
    EXPECT_FALSE(renderer.update_config(applied, applied));
    EXPECT_FALSE(renderer.update_config(applied, applied));
    EXPECT_TRUE(log.calls.empty());

    GraphicsConfig rate = applied;
    rate.frame_rate_target = 120;
    EXPECT_TRUE(renderer.update_config(applied, rate));
    // A new target rate needs no window change and no multisampling update, just the one
    // configuration update.
    EXPECT_EQ(log.calls, Lines{"update config, discard"});
    EXPECT_EQ(made.application->config.refreshRateTarget, 120);

    log.calls.clear();
    GraphicsConfig window_and_msaa = applied;
    window_and_msaa.window_mode = 1;
    window_and_msaa.antialiasing = 2;
    EXPECT_TRUE(renderer.update_config(applied, window_and_msaa));
    // The order is part of the check: the window mode first, then the configuration, and the
    // multisampling update last, once the new sample count (2 maps to MSAA4X) is in the
    // configuration.
    EXPECT_EQ(log.calls, (Lines{"full screen", "update config, discard", "multisampling"}));
    EXPECT_EQ(made.application->config.antialiasing, UserConfiguration::Antialiasing::MSAA4X);
}

TEST(UlvoRenderer, ScreenRateScaleAndPresentModeReachTheApplication) {
    FakeApplicationLog log;
    MadeRenderer made = make_renderer(log, 0);
    host::UlvoRenderer& renderer = *made.renderer;
    EXPECT_EQ(renderer.get_display_framerate(), 60u);  // no present queue
    made.application->refresh_rate = 144;
    EXPECT_EQ(renderer.get_display_framerate(), 144u);

    made.application->config.resolution = UserConfiguration::Resolution::WindowIntegerScale;
    // 1080 divided by 240 is 4.5, rounded up to 5, as in the resolution scale test; here the
    // height travels through the application.
    made.application->height = 1080;
    EXPECT_EQ(renderer.get_resolution_scale(), 5.0f);

    log.calls.clear();
    renderer.override_present_mode();
    renderer.update_screen();
    // The mode is logged as it stands when the configuration is published, so seeing 2 proves it
    // was set before the publishing call.
    EXPECT_EQ(log.calls, (Lines{"enhancements, mode 2", "screen"}));
}

TEST(UlvoRenderer, DisplayListsAreAllCountedTheFirstEightLoggedWithPhysicalAddresses) {
    FakeApplicationLog log;
    MadeRenderer made = make_renderer(log, 0);
    // The filtering already matches the options: no filtering line.
    made.application->config.textureFiltering =
        static_cast<UserConfiguration::TextureFiltering>(host::get_enhancement_options().texture_filtering);
    // The counter is shared by the whole process, and other tests send lists too; both the total
    // and the numbering in the log lines depend on starting from 0.
    host::display_list_count.store(0);
    log.calls.clear();

    osrt::OSTask task{};
    task.ucode = 0x80123450;
    // An address beginning with A instead of 8 checks that both forms are reduced: 0xA0234560 has
    // to arrive as 0234560, just as 0x80123450 arrives as 0123450.
    task.ucode_data = 0xA0234560;
    task.data_ptr = 0x8034567C;
    testing::internal::CaptureStderr();
    // Ten lists go two past the logging limit of eight, which separates counting and forwarding
    // from logging.
    for (int i = 0; i < 10; i++) {
        made.renderer->send_dl(&task);
    }
    std::string err = testing::internal::GetCapturedStderr();
    std::string expected;
    for (int i = 1; i <= 8; i++) {
        // The log shows the addresses as the task holds them, with the top digit, while the
        // application receives the reduced ones. Numbering starts at 1.
        expected += "[ulvo] display list #" + std::to_string(i) + " ucode=0x80123450 data=0x8034567C\n";
    }
    EXPECT_EQ(err, expected);
    EXPECT_EQ(host::display_list_count.load(), 10u);
    EXPECT_EQ(log.calls, Lines(10, "list 0123450 0234560 034567C"));
}

TEST(UlvoRenderer, ChangedTextureFilteringTakesEffectWithTheNextDisplayListOnce) {
    // The options are process-wide, so the old ones are kept and put back below.
    const host::EnhancementOptions before = host::get_enhancement_options();
    FakeApplicationLog log;
    MadeRenderer made = make_renderer(log, 0);
    host::EnhancementOptions options = before;
    // Picks a value that is sure to differ from the current one: 2 becomes 0, anything else
    // becomes 2. The renderer was built before the change, so it still holds the old filtering.
    options.texture_filtering = before.texture_filtering == 2 ? 0 : 2;
    host::set_enhancement_options(options);
    log.calls.clear();

    osrt::OSTask task{};
    testing::internal::CaptureStderr();
    made.renderer->send_dl(&task);
    made.renderer->send_dl(&task);
    std::string err = testing::internal::GetCapturedStderr();
    host::EnhancementOptions restore = before;
    // Restored before the checks, so that other tests find the original options whatever the
    // checks say.
    host::set_enhancement_options(restore);

    const std::string line =
        "[ulvo] texture filtering=" + std::to_string(options.texture_filtering) + " (0=off, 1=original, 2=16x AF)\n";
    // Position 0 means the filtering line comes before the first display list's own line; the
    // search from position 1 then shows that the second list did not repeat it.
    EXPECT_EQ(err.find(line), 0u) << err;
    EXPECT_EQ(err.find(line, 1), std::string::npos) << err;
    // The update comes before the first list, so that list is already drawn with the new
    // filtering, and unlike update_config it does not ask to discard.
    EXPECT_EQ(log.calls, (Lines{"update config", "list 0000000 0000000 0000000", "list 0000000 0000000 0000000"}));
    EXPECT_EQ(static_cast<int32_t>(made.application->config.textureFiltering), options.texture_filtering);
}

}  // namespace

}  // namespace renderer_bridge_test

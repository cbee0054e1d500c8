/*
 * Connects the runtime's renderer interface to Ulvo. Runtime settings pass through
 * map_graphics_config into the user configuration, once before setup and again when update_config
 * sees a difference; setup results and API numbers are translated back. Display lists go through
 * send_dl, which also picks up texture filtering changes made in the options. A failed setup
 * releases application_, and valid() then reports false; send_dl and update_screen are for a
 * renderer that is valid.
 */
#include "host/renderer_bridge.h"

#include <algorithm>
#include <cstdio>

#include "host/counters.h"
#include "host/options.h"
#include "host/options_overlay.h"
#include "osrt/os_task.h"

namespace host {
namespace {

using GraphicsConfig = osrt::renderer::GraphicsConfig;
using UserConfiguration = Ulvo::UserConfiguration;

// Display lists logged at the start of a run; all of them are counted.
constexpr uint32_t logged_display_lists = 8;
// The 26 physical address bits of a console address.
constexpr uint32_t physical_address_mask = 0x3FFFFFF;
constexpr uint32_t default_display_framerate = 60;

// Choice 0 takes the multiplier from resolution_scale, held to 1..12 (0 becomes 1, 20 becomes 12);
// 1 is a fixed 2x; 2 and 3 follow the window in whole steps.
void map_resolution(UserConfiguration& config, int32_t resolution, int32_t resolution_scale) {
    switch (resolution) {
        case 0:
            config.resolution = UserConfiguration::Resolution::Manual;
            config.resolutionMultiplier = static_cast<double>(std::clamp(resolution_scale, 1, 12));
            break;
        case 1:
            config.resolution = UserConfiguration::Resolution::Manual;
            config.resolutionMultiplier = 2.0;
            break;
        case 2:
        case 3:
            config.resolution = UserConfiguration::Resolution::WindowIntegerScale;
            break;
        default:
            // An unknown number keeps the previous settings, downsampling included.
            return;
    }
    config.downsampleMultiplier = 1;
}

// Sets the extended ratio separately from the main aspect ratio; 0 and 3 both give the original
// one, and an unknown number leaves the earlier choice.
void map_hud_ratio(UserConfiguration& config, int32_t hud_ratio) {
    switch (hud_ratio) {
        case 0:
        case 3:
            config.extAspectRatio = UserConfiguration::AspectRatio::Original;
            break;
        case 1:
            config.extAspectRatio = UserConfiguration::AspectRatio::Manual;
            config.extAspectTarget = 16.0 / 9.0;
            break;
        case 2:
            config.extAspectRatio = UserConfiguration::AspectRatio::Expand;
            break;
        default:
            break;
    }
}

// These numbers differ from the renderer's own, which runtime_graphics_api translates: D3D12 is 1
// here and 0 there.
void map_graphics_api(UserConfiguration& config, int32_t graphics_api) {
    switch (graphics_api) {
        case 0:
        case 4:
            config.graphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
            break;
        case 1:
            config.graphicsAPI = UserConfiguration::GraphicsAPI::D3D12;
            break;
        case 2:
            config.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
            break;
        case 3:
            config.graphicsAPI = UserConfiguration::GraphicsAPI::Metal;
            break;
        default:
            break;
    }
}

// Unlike the mappings above, an unknown number falls back to Automatic rather than keeping the old
// value.
UserConfiguration::InternalColorFormat color_format_of(int32_t color_format) {
    switch (color_format) {
        case 1:
            return UserConfiguration::InternalColorFormat::High;
        case 2:
            return UserConfiguration::InternalColorFormat::Standard;
        default:
            return UserConfiguration::InternalColorFormat::Automatic;
    }
}

}  // namespace

// Writes into the configuration in place and does not apply it; once the renderer is running,
// update_user_config has to follow.
void map_graphics_config(UserConfiguration& config, const GraphicsConfig& c, int32_t texture_filtering) {
    map_resolution(config, c.resolution, c.resolution_scale);
    map_hud_ratio(config, c.hud_ratio);
    map_graphics_api(config, c.graphics_api);
    // The cast relies on the numbers 1 and 2 matching Ulvo's enumerators; the range test sends
    // other values to Original. Antialiasing and refresh rate below follow the same pattern.
    config.aspectRatio = (c.aspect_ratio == 1 || c.aspect_ratio == 2)
                             ? static_cast<UserConfiguration::AspectRatio>(c.aspect_ratio)
                             : UserConfiguration::AspectRatio::Original;
    config.antialiasing = (c.antialiasing >= 1 && c.antialiasing <= 3)
                              ? static_cast<UserConfiguration::Antialiasing>(c.antialiasing)
                              : UserConfiguration::Antialiasing::None;
    config.refreshRate = (c.refresh_rate == 1 || c.refresh_rate == 2)
                             ? static_cast<UserConfiguration::RefreshRate>(c.refresh_rate)
                             : UserConfiguration::RefreshRate::Original;
    config.refreshRateTarget = c.frame_rate_target;
    config.internalColorFormat = color_format_of(c.color_format);
    config.displayBuffering = UserConfiguration::DisplayBuffering::Triple;
    // Cast as it stands, so the number has to be a valid enumerator already.
    config.textureFiltering = static_cast<UserConfiguration::TextureFiltering>(texture_filtering);
}

// Texture filtering comes from the enhancement options rather than from the runtime's
// configuration, so it is fetched here.
void map_graphics_config(UlvoApplicationPort& application, const GraphicsConfig& c) {
    map_graphics_config(application.user_config(), c, get_enhancement_options().texture_filtering);
}

// update_config does nothing when this returns true, so a setting missing from the comparison
// would not take effect when changed alone.
bool graphics_configs_equal(const GraphicsConfig& a, const GraphicsConfig& b) {
    return a.developer_mode == b.developer_mode && a.resolution == b.resolution && a.window_mode == b.window_mode &&
           a.hud_ratio == b.hud_ratio && a.graphics_api == b.graphics_api && a.aspect_ratio == b.aspect_ratio &&
           a.antialiasing == b.antialiasing && a.refresh_rate == b.refresh_rate && a.color_format == b.color_format &&
           a.frame_rate_target == b.frame_rate_target && a.resolution_scale == b.resolution_scale;
}

// Outcomes 0 to 3 pass unchanged; a value such as 4 or -1 becomes setup_no_compatible_device.
int32_t runtime_setup_result(int32_t outcome) {
    return (outcome >= 0 && outcome <= 3) ? outcome : osrt::renderer::setup_no_compatible_device;
}

int32_t runtime_graphics_api(int32_t renderer_api) {
    switch (renderer_api) {
        case 0:
            return osrt::renderer::graphics_api_d3d12;
        case 1:
            return osrt::renderer::graphics_api_vulkan;
        case 2:
            return osrt::renderer::graphics_api_metal;
        default:
            return osrt::renderer::graphics_api_auto;
    }
}

float resolution_scale_for(const UserConfiguration& config, uint32_t swap_chain_height) {
    switch (config.resolution) {
        case UserConfiguration::Resolution::WindowIntegerScale:
            if (swap_chain_height == 0) {
                return 1.0f;
            }
            // Rounds up to whole multiples of 240 lines: 1080 gives 1319 / 240 = 5, 480 gives 2
            // and 481 gives 3.
            return static_cast<float>(std::max<uint32_t>(1, (swap_chain_height + 239) / 240));
        case UserConfiguration::Resolution::Manual:
            return static_cast<float>(config.resolutionMultiplier);
        default:
            return 1.0f;
    }
}

UlvoRenderer::UlvoRenderer(std::unique_ptr<UlvoApplicationPort> application) : application_(std::move(application)) {
    const GraphicsConfig config = osrt::renderer::get_graphics_config();
    // Settings are written before setup() and get no update call here, unlike later changes.
    map_graphics_config(*application_, config);
    // map_graphics_config does not touch these three flags, so they survive later updates.
    application_->user_config().developerMode = true;
    application_->enhancement_config().forceBranch = true;
    application_->enhancement_config().scaleLOD = true;

    setup_result = runtime_setup_result(application_->setup());
    chosen_api = runtime_graphics_api(application_->chosen_graphics_api());
    if (setup_result != osrt::renderer::setup_success) {
        std::fprintf(stderr, "[ulvo] renderer setup failed (%d)\n", setup_result);
        // Releasing it here makes valid() false, while setup_result and chosen_api keep the
        // outcome.
        application_.reset();
        return;
    }
    application_->set_full_screen(config.window_mode == 1);
    // Both callbacks capture this, so the renderer must stay at its address and outlive their use.
    application_->install_user_interface(
        [this] {
            draw_overlay_ui();
        },
        [this] {
            feed_overlay_input();
        });
    std::fprintf(stderr, "[ulvo] renderer ready; api=%d\n", chosen_api);
}

UlvoRenderer::~UlvoRenderer() = default;

bool UlvoRenderer::valid() {
    return application_ != nullptr;
}

// Returns true when new settings were applied. The applied set serves to find what changed, so
// full screen and multisampling are touched just when their own setting differs.
bool UlvoRenderer::update_config(const GraphicsConfig& applied, const GraphicsConfig& wanted) {
    if (!application_ || graphics_configs_equal(applied, wanted)) {
        return false;
    }
    if (applied.window_mode != wanted.window_mode) {
        application_->set_full_screen(wanted.window_mode == 1);
    }
    map_graphics_config(*application_, wanted);
    application_->update_user_config(true);
    if (applied.antialiasing != wanted.antialiasing) {
        application_->update_multisampling();
    }
    return true;
}

void UlvoRenderer::override_present_mode() {
    if (!application_) {
        return;
    }
    application_->enhancement_config().presentationMode =
        Ulvo::EnhancementConfiguration::PresentationMode::PresentEarly;
    application_->publish_enhancement_config();
}

void UlvoRenderer::send_dl(const osrt::OSTask* task) {
    // Polled per display list because the options can change this value without going through
    // update_config; the configuration is updated only on a difference.
    const int32_t filtering = get_enhancement_options().texture_filtering;
    UserConfiguration& config = application_->user_config();
    if (static_cast<int32_t>(config.textureFiltering) != filtering) {
        config.textureFiltering = static_cast<UserConfiguration::TextureFiltering>(filtering);
        application_->update_user_config(false);
        std::fprintf(stderr, "[ulvo] texture filtering=%d (0=off, 1=original, 2=16x AF)\n", filtering);
    }
    // fetch_add returns the count before the increment, so adding 1 numbers the first list 1.
    const uint32_t count = display_list_count.fetch_add(1) + 1;
    if (count <= logged_display_lists) {
        std::fprintf(stderr, "[ulvo] display list #%u ucode=0x%08X data=0x%08X\n", count, task->ucode, task->data_ptr);
    }
    // Drops the upper bits of console addresses: 0x80123456 becomes 0x00123456.
    application_->process_display_list(task->ucode & physical_address_mask, task->ucode_data & physical_address_mask,
                                       task->data_ptr & physical_address_mask);
}

void UlvoRenderer::send_dummy_workload(uint32_t /*framebuffer*/) {}

void UlvoRenderer::update_screen() {
    application_->update_screen();
}

// Ends the application but keeps the pointer, so valid() stays true and the object is freed with
// the renderer.
void UlvoRenderer::shutdown() {
    if (application_) {
        application_->end();
    }
}

// Reports 60 when there is no application or it gives no rate for the display.
uint32_t UlvoRenderer::get_display_framerate() const {
    if (!application_) {
        return default_display_framerate;
    }
    return application_->display_refresh_rate().value_or(default_display_framerate);
}

float UlvoRenderer::get_resolution_scale() const {
    if (!application_) {
        return 1.0f;
    }
    return resolution_scale_for(application_->user_config(), application_->swap_chain_height());
}

void UlvoRenderer::draw_overlay_ui() {
    if (application_) {
        draw_options_overlay(*application_);
    }
}

void UlvoRenderer::feed_overlay_input() {
    if (application_) {
        feed_options_overlay_navigation();
    }
}

// A failed setup still yields an object, not null, so the result has to be checked with valid().
// The developer mode argument is ignored because the constructor sets that flag itself.
std::unique_ptr<osrt::renderer::RendererContext> create_ulvo_renderer(uint8_t* rdram,
                                                                      osrt::renderer::WindowHandle window,
                                                                      bool /*developer_mode*/) {
    std::fprintf(stderr, "[ulvo] creating renderer\n");
    return std::make_unique<UlvoRenderer>(make_ulvo_application(rdram, window));
}

}  // namespace host

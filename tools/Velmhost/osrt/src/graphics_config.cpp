// The renderer the host supplies, and the one current graphics configuration it applies.
#include <mutex>

#include "gfx_thread.h"
#include "osrt/callbacks.h"
#include "osrt/errors.h"
#include "osrt/renderer/renderer_context.h"

namespace osrt::renderer {
namespace {

constexpr const char* graphics_config_source_path = "tools/Velmhost/osrt/src/graphics_config.cpp";

struct CurrentConfig {
    std::mutex mutex;
    GraphicsConfig config;  // under mutex
};

CurrentConfig& current_config() {
    // Never destroyed: the host's option code may change settings until the process ends.
    static CurrentConfig& instance = *new CurrentConfig;
    return instance;
}

// Values of GraphicsConfig::refresh_rate.
constexpr int32_t refresh_rate_display = 1;
constexpr int32_t refresh_rate_manual = 2;

}  // namespace

std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool developer_mode) {
    auto create = callbacks().renderer.create_render_context;
    if (create == nullptr) {
        show_error_message("[Error] The mandatory render callback `create_render_context` was not registered");
        quick_exit_with_location(graphics_config_source_path, __LINE__, "create_render_context", 1);
    }
    return create(rdram, window, developer_mode);
}

std::string get_graphics_api_name(int32_t api) {
    if (auto host_name = callbacks().renderer.get_graphics_api_name) {
        return host_name(api);
    }
    switch (api) {
        case graphics_api_auto:
            return "Auto";
        case graphics_api_d3d12:
            return "D3D12";
        case graphics_api_vulkan:
            return "Vulkan";
        case graphics_api_metal:
            return "Metal";
        default:
            return "[Unknown graphics API]";
    }
}

GraphicsConfig get_graphics_config() {
    CurrentConfig& current = current_config();
    std::lock_guard lock(current.mutex);
    return current.config;
}

void set_graphics_config(const GraphicsConfig& config) {
    CurrentConfig& current = current_config();
    std::lock_guard lock(current.mutex);
    current.config = config;
    // Queued under the mutex, so the actions come in the order of the changes.
    queue_gfx_action(UpdateConfigAction{});
}

uint32_t get_target_framerate(uint32_t game_rate) {
    GraphicsConfig config = get_graphics_config();
    switch (config.refresh_rate) {
        case refresh_rate_display:
            return get_display_refresh_rate();
        case refresh_rate_manual:
            return static_cast<uint32_t>(config.frame_rate_target);
        default:
            return game_rate;
    }
}

}  // namespace osrt::renderer

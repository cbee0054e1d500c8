#pragma once
// The one interface through which the runtime drives whatever renderer the host supplies,
// and the user's graphics settings it applies. Every RendererContext operation runs on the
// Gfx Thread.
#include <cstdint>
#include <memory>
#include <string>

#include "osrt/vi.h"

namespace osrt {
struct OSTask;
}

namespace osrt::renderer {

// The native window and the id of the thread that owns it. {nullptr, 0xFFFFFFFF} asks the
// runtime to have the host create the window.
struct WindowHandle {
    void* window = nullptr;
    uint32_t thread_id = 0;
};

inline constexpr uint32_t window_thread_id_create = 0xFFFFFFFF;

// Results of a renderer's set-up.
enum SetupResult : int32_t {
    setup_success = 0,
    setup_dynamic_libraries_not_found = 1,
    setup_graphics_api_not_supported = 2,
    setup_graphics_device_not_found_or_failed = 3,
    setup_no_compatible_device = 4,
};

// Graphics API choices.
enum GraphicsApi : int32_t {
    graphics_api_auto = 0,
    graphics_api_d3d12 = 1,
    graphics_api_vulkan = 2,
    graphics_api_metal = 3,
};

// The user's graphics settings. The host's options code writes the one current configuration
// (set_graphics_config); the Gfx Thread applies it to the renderer.
class GraphicsConfig {
public:
    virtual ~GraphicsConfig() = default;

    bool developer_mode = false;
    int32_t resolution = 0;
    int32_t window_mode = 0;
    int32_t hud_ratio = 0;
    int32_t graphics_api = graphics_api_auto;
    int32_t aspect_ratio = 0;
    int32_t antialiasing = 0;
    int32_t refresh_rate = 0;  // 0 the game's rate, 1 the display's, 2 frame_rate_target
    int32_t color_format = 0;
    int32_t frame_rate_target = 0;
    int32_t resolution_scale = 0;
};

// The renderer the host supplies. Created, used and destroyed on the Gfx Thread only.
class RendererContext {
public:
    virtual ~RendererContext() = default;

    // True when the renderer is ready to draw.
    virtual bool valid() = 0;
    virtual int32_t get_setup_result() const {
        return setup_result;
    }
    virtual int32_t get_chosen_api() const {
        return chosen_api;
    }
    // Applies `wanted`; true when anything changed (only then does it become `applied`).
    virtual bool update_config(const GraphicsConfig& applied, const GraphicsConfig& wanted) = 0;
    virtual void override_present_mode() = 0;
    // One graphics task: a pointer to a 64-byte copy of the game's OSTask.
    virtual void send_dl(const OSTask* task) = 0;
    // Keeps the renderer presenting the frame buffer at this console address before the game starts.
    virtual void send_dummy_workload(uint32_t framebuffer) = 0;
    // Presents using the last video-register snapshot.
    virtual void update_screen() = 0;
    virtual void shutdown() = 0;
    virtual uint32_t get_display_framerate() const = 0;
    virtual float get_resolution_scale() const = 0;

protected:
    int32_t setup_result = setup_success;
    int32_t chosen_api = graphics_api_auto;
};

// --- the runtime's side ------------------------------------------------------------------------

// The context made by the host's create callback (Gfx Thread). Without that callback the
// missing callback is shown and the process ends with status 1.
std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool developer_mode);

// The host's name for a graphics API when it supplies one; else "Auto", "D3D12", "Vulkan",
// "Metal", or "[Unknown graphics API]".
std::string get_graphics_api_name(int32_t api);

// A copy of the current configuration (any thread).
GraphicsConfig get_graphics_config();
// Replaces the current configuration and asks the Gfx Thread to apply it (any thread).
void set_graphics_config(const GraphicsConfig& config);

// What the renderer reported at its last screen update: the display's refresh rate (60
// before) and the resolution scale (1.0 before).
uint32_t get_display_refresh_rate();
float get_resolution_scale();
// The frame rate to aim for: the game's own rate, the display's, or the manual target, by
// the configuration's refresh_rate (the game's rate for values out of range).
uint32_t get_target_framerate(uint32_t game_rate);

// The video registers of the current screen update: the Gfx Thread stores them here before
// every update_screen. The address stays the same for the whole run.
const ViRegisterSnapshot* get_vi_register_snapshot();

}  // namespace osrt::renderer

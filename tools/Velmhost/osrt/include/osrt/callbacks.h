#pragma once
// What the runtime needs from its host: small tables of plain function pointers, handed over
// once by the runtime's start before any runtime thread exists and only read afterwards.
// Every member may be null unless its comment says otherwise.
#include <cstdint>
#include <memory>
#include <string>

#include "osrt/renderer/renderer_context.h"

namespace osrt {

struct OSTask;
struct ConsoleThread;  // the game's thread record in console memory

struct RspCallbacks {
    void (*init)();                                        // Gfx Thread, once the renderer is ready
    bool (*run_task)(uint8_t* rdram, const OSTask* task);  // SP Task Thread; must be present
};

struct RendererCallbacks {
    // Gfx Thread, once; mandatory.
    std::unique_ptr<renderer::RendererContext> (*create_render_context)(uint8_t* rdram, renderer::WindowHandle window,
                                                                        bool developer_mode);
    std::string (*get_graphics_api_name)(int32_t api);
};

struct AudioCallbacks {
    void (*queue_samples)(int16_t* samples, uint32_t sample_count);
    uint64_t (*get_frames_remaining)();
    void (*set_frequency)(uint32_t frequency);
};

struct ConnectedDeviceInfo {
    uint32_t device;
    uint32_t accessory;
};

struct InputCallbacks {
    void (*poll_input)();
    // True when the controller has data.
    bool (*get_input)(int controller, uint16_t* buttons, float* x, float* y);
    void (*set_rumble)(int controller, bool on);
    ConnectedDeviceInfo (*get_connected_device_info)(int controller);
};

struct GfxCallbacks {
    void* (*create_gfx)();
    renderer::WindowHandle (*create_window)(void* gfx_data);
    void (*update_gfx)(void* gfx_data);
};

struct EventCallbacks {
    void (*vi_callback)();        // VI Thread, at the end of every tick
    void (*gfx_init_callback)();  // Gfx Thread, once the renderer has become ready
};

struct ErrorHandlingCallbacks {
    void (*show_error_message)(const std::string& text);
};

struct ThreadCallbacks {
    std::string (*get_game_thread_name)(const ConsoleThread* thread);
};

// The stored tables (GfxCallbacks stays with the runtime's start, which alone uses it).
struct RuntimeCallbacks {
    RspCallbacks rsp{};
    RendererCallbacks renderer{};
    AudioCallbacks audio{};
    InputCallbacks input{};
    EventCallbacks events{};
    ErrorHandlingCallbacks errors{};
    ThreadCallbacks threads{};
};

void set_callbacks(const RspCallbacks& rsp, const RendererCallbacks& renderer, const AudioCallbacks& audio,
                   const InputCallbacks& input, const GfxCallbacks& gfx, const EventCallbacks& events,
                   const ErrorHandlingCallbacks& errors, const ThreadCallbacks& threads);

// The tables as stored by set_callbacks (all null before).
const RuntimeCallbacks& callbacks();

}  // namespace osrt

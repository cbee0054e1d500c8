#pragma once
// The bridge to the Ulvo display-list renderer: the renderer context of windowed runs. It makes
// the renderer's application object on the game window, lends it console memory and the video
// registers of the runtime's last screen update, turns the runtime's graphics configuration
// and the texture-filtering option into the renderer's user configuration, maps the renderer's
// set-up outcome and chosen API onto the runtime's numbering, and installs the options overlay
// as the user interface the renderer draws over the presented frames.
//
// Threads: every RendererContext operation runs on the runtime's Gfx Thread, and so does the
// overlay callback (the renderer builds its interface frame at a display list's full sync);
// the renderer's present thread only draws the frame built.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "osrt/renderer/renderer_context.h"
#include "ulvo/user_configuration.h"

namespace Ulvo {
struct ApplicationFactories;
}

namespace host {

// The renderer operations the bridge uses. The product's wraps one Ulvo::Application made on
// the game window (make_ulvo_application); tests supply fakes.
class UlvoApplicationPort {
public:
    virtual ~UlvoApplicationPort() = default;

    // The application's configurations, edited by the bridge before it publishes them.
    virtual Ulvo::UserConfiguration& user_config() = 0;
    virtual Ulvo::EnhancementConfiguration& enhancement_config() = 0;
    // The renderer's set-up; its outcome in the renderer's numbering (0 ready).
    virtual int32_t setup() = 0;
    // The graphics API set-up chose, in the renderer's numbering (0 D3D12, 1 Vulkan, 2 Metal).
    virtual int32_t chosen_graphics_api() const = 0;
    virtual void set_full_screen(bool full_screen) = 0;
    virtual void update_user_config(bool discard_framebuffers) = 0;
    virtual void update_multisampling() = 0;
    // Publishes the enhancement configuration to the renderer's threads.
    virtual void publish_enhancement_config() = 0;
    // One graphics task: resets the signal-processor state, has the interpreter recognise the
    // microcode and interprets the display list to its end (console offsets, already masked).
    virtual void process_display_list(uint32_t ucode, uint32_t ucode_data, uint32_t display_list) = 0;
    virtual void update_screen() = 0;
    virtual void end() = 0;
    // The refresh rate of the display the window is on; none without a present queue.
    virtual std::optional<uint32_t> display_refresh_rate() = 0;
    // The swap chain's height in pixels, 0 before the first swap chain.
    virtual uint32_t swap_chain_height() = 0;
    // The measured presentation rate in thousandths of frames per second, 0 until measured.
    virtual uint32_t presentation_rate() = 0;
    // Makes a new inspector the present queue's inspector (destroying the one that was there,
    // under the present queue's mutex): it calls `ui` inside every interface frame, and `input`
    // at the start of every interface frame, before ImGui's new frame (the overlay's pad
    // navigation).
    virtual void install_user_interface(std::function<void()> ui, std::function<void()> input) = 0;
};

// The product's port: an Ulvo::Application on the game window with the core record and the
// application configuration of this program (id "korvel-dunmere-recompiled", data folder
// "ulvo" in the runtime folder, no ulvo.json), constructed without touching the GPU.
std::unique_ptr<UlvoApplicationPort> make_ulvo_application(uint8_t* rdram, osrt::renderer::WindowHandle window);
// The same with the renderer's outside code given (the test host's: an interpreter that also
// knows its test game's microcode).
std::unique_ptr<UlvoApplicationPort> make_ulvo_application(uint8_t* rdram, osrt::renderer::WindowHandle window,
                                                           Ulvo::ApplicationFactories factories);

class UlvoRenderer final : public osrt::renderer::RendererContext {
public:
    // Configures and sets up the renderer. A failed
    // set-up prints "[ulvo] renderer setup failed (<result>)" and leaves no application;
    // otherwise the overlay is installed and "[ulvo] renderer ready; api=<api>" printed.
    explicit UlvoRenderer(std::unique_ptr<UlvoApplicationPort> application);
    ~UlvoRenderer() override;

    bool valid() override;
    bool update_config(const osrt::renderer::GraphicsConfig& applied,
                       const osrt::renderer::GraphicsConfig& wanted) override;
    void override_present_mode() override;
    void send_dl(const osrt::OSTask* task) override;
    void send_dummy_workload(uint32_t framebuffer) override;
    void update_screen() override;
    void shutdown() override;
    uint32_t get_display_framerate() const override;
    float get_resolution_scale() const override;

private:
    // The overlay's callbacks, inside and at the start of each interface frame: read only the
    // application pointer, which does not change after construction.
    void draw_overlay_ui();
    void feed_overlay_input();

    std::unique_ptr<UlvoApplicationPort> application_;
};

// The RendererCallbacks create callback of windowed runs: prints "[ulvo] creating renderer",
// makes the application and the bridge (the developer flag is ignored).
std::unique_ptr<osrt::renderer::RendererContext> create_ulvo_renderer(uint8_t* rdram,
                                                                      osrt::renderer::WindowHandle window,
                                                                      bool developer_mode);

// --- the mapping rules, as functions --------------------------------------------------------

// Writes the renderer fields that follow the runtime's configuration `c` and the texture
// filtering option (0 off, 1 original, 2 anisotropic 16x); values outside a field's list leave
// that field unchanged where the rules say so.
void map_graphics_config(Ulvo::UserConfiguration& config, const osrt::renderer::GraphicsConfig& c,
                         int32_t texture_filtering);
// The same on the application, with the current enhancement options' texture filtering.
void map_graphics_config(UlvoApplicationPort& application, const osrt::renderer::GraphicsConfig& c);

// Whether developer_mode and the ten option fields of the two configurations are equal.
bool graphics_configs_equal(const osrt::renderer::GraphicsConfig& a, const osrt::renderer::GraphicsConfig& b);

// The runtime's set-up result of a renderer outcome: 0..3 as they are, anything else 4.
int32_t runtime_setup_result(int32_t outcome);
// The runtime's API number of the renderer's chosen API: 0 gives 1, 1 gives 2, 2 gives 3,
// anything else 0.
int32_t runtime_graphics_api(int32_t renderer_api);

// The resolution scale the runtime reports: with WindowIntegerScale the number of 240-line
// steps covering the swap chain (at least 1; 1 before there is one), with Manual the
// multiplier, otherwise 1.
float resolution_scale_for(const Ulvo::UserConfiguration& config, uint32_t swap_chain_height);

}  // namespace host

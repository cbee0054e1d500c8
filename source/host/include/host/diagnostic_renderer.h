#pragma once
// The renderer of headless runs: draws nothing, accepts every setting, and counts and logs
// the graphics tasks it receives, so the game can run its whole frame loop without a GPU or a
// window.
#include <cstdint>
#include <memory>

#include "osrt/renderer/renderer_context.h"

namespace host {

class DiagnosticRenderer final : public osrt::renderer::RendererContext {
public:
    // Ready at once; reports the Direct3D 12 API although nothing is drawn.
    DiagnosticRenderer();

    bool valid() override {
        return true;
    }
    // Every setting counts as applied.
    bool update_config(const osrt::renderer::GraphicsConfig& applied,
                       const osrt::renderer::GraphicsConfig& wanted) override;
    void override_present_mode() override {}
    // Counts the task in display_list_count; logs the first eight.
    void send_dl(const osrt::OSTask* task) override;
    void send_dummy_workload(uint32_t framebuffer) override;
    void update_screen() override {}
    void shutdown() override;
    uint32_t get_display_framerate() const override {
        return 60;
    }
    float get_resolution_scale() const override {
        return 1.0f;
    }
};

// The renderer-context factory of headless runs (the three arguments are not used).
std::unique_ptr<osrt::renderer::RendererContext> create_diagnostic_renderer(uint8_t* rdram,
                                                                            osrt::renderer::WindowHandle window,
                                                                            bool developer_mode);

}  // namespace host

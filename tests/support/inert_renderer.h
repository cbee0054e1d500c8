#pragma once
// A renderer context for tests that draws nothing: every operation does nothing, except what
// a test overrides. The set-up result and chosen API are the test's; `valid` says whether the
// renderer counts as ready.
#include <cstdint>

#include "osrt/renderer/renderer_context.h"

namespace test_support {

class InertRenderer : public osrt::renderer::RendererContext {
public:
    explicit InertRenderer(bool valid = true, int32_t result = osrt::renderer::setup_success,
                           int32_t api = osrt::renderer::graphics_api_auto)
        : valid_(valid) {
        setup_result = result;
        chosen_api = api;
    }

    bool valid() override {
        return valid_;
    }
    bool update_config(const osrt::renderer::GraphicsConfig&, const osrt::renderer::GraphicsConfig&) override {
        return valid_;
    }
    void override_present_mode() override {}
    void send_dl(const osrt::OSTask*) override {}
    void send_dummy_workload(uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    uint32_t get_display_framerate() const override {
        return 60;
    }
    float get_resolution_scale() const override {
        return 1.0f;
    }

private:
    bool valid_;
};

}  // namespace test_support

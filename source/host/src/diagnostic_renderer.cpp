/*
 * Satisfies the renderer interface without drawing anything: setup counts as successful, every
 * configuration change is accepted, and display lists, dummy workloads and shutdown become lines
 * on stderr. Each display list also raises the shared display_list_count, which decides whether
 * that list is logged.
 */
#include "host/diagnostic_renderer.h"

#include <cstdio>

#include "host/counters.h"
#include "osrt/os_task.h"

namespace host {
namespace {

// Only the first display lists of a run are logged; all are counted.
constexpr uint32_t logged_display_lists = 8;

}  // namespace

// No graphics device is created here; both fields only hold what this renderer reports.
DiagnosticRenderer::DiagnosticRenderer() {
    setup_result = osrt::renderer::setup_success;
    chosen_api = osrt::renderer::graphics_api_d3d12;
}

bool DiagnosticRenderer::update_config(const osrt::renderer::GraphicsConfig& /*applied*/,
                                       const osrt::renderer::GraphicsConfig& /*wanted*/) {
    return true;
}

void DiagnosticRenderer::send_dl(const osrt::OSTask* task) {
    // fetch_add returns the value before the addition, so the first list is #1 and the ninth is
    // counted silently. The number comes from the process-wide count, not from this renderer.
    uint32_t count = display_list_count.fetch_add(1) + 1;
    if (count <= logged_display_lists) {
        std::fprintf(stderr, "[renderer] display list #%u type=%u data=0x%08X\n", count, task->type, task->data_ptr);
    }
}

void DiagnosticRenderer::send_dummy_workload(uint32_t framebuffer) {
    std::fprintf(stderr, "[renderer] dummy framebuffer workload at 0x%08X\n", framebuffer);
}

void DiagnosticRenderer::shutdown() {
    std::fprintf(stderr, "[renderer] shutdown\n");
}

std::unique_ptr<osrt::renderer::RendererContext> create_diagnostic_renderer(uint8_t* /*rdram*/,
                                                                            osrt::renderer::WindowHandle /*window*/,
                                                                            bool /*developer_mode*/) {
    auto renderer = std::make_unique<DiagnosticRenderer>();
    std::fprintf(stderr, "[renderer] diagnostic headless renderer ready\n");
    return renderer;
}

}  // namespace host

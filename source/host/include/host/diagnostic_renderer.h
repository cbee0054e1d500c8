#pragma once
// The diagnostic renderer of headless runs, and the microcode lookup of every run.
#include <cstdint>
#include <memory>

#include "osrt/renderer/renderer_context.h"

namespace host {

// Same type as recomp::RspUcodeFunc (recomp/game.h): runs a microcode, returns its exit reason.
using RspUcodeFunc = int32_t(uint8_t* rdram, uint32_t ucode_address);

std::unique_ptr<osrt::renderer::RendererContext> create_diagnostic_renderer(uint8_t* rdram,
                                                                            osrt::renderer::WindowHandle window,
                                                                            bool developer_mode);

// The microcode that runs a non-graphics signal-processor task.
RspUcodeFunc* select_rsp_microcode(const osrt::OSTask* task);

}  // namespace host

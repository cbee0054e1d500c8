#pragma once
// The bridge to the Ulvo display-list renderer: the renderer factory of windowed runs.
#include <cstdint>
#include <memory>

#include "osrt/renderer/renderer_context.h"

namespace host {

std::unique_ptr<osrt::renderer::RendererContext> create_ulvo_renderer(uint8_t* rdram,
                                                                      osrt::renderer::WindowHandle window,
                                                                      bool developer_mode);

}  // namespace host

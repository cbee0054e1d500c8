#pragma once
// The native half of GpuWork: what the tests need of the Vulkan backend's own objects.
#include "vantle/render_interface.h"

namespace test_support {

// The description a texture of the Vulkan backend was created with.
const vantle::RenderTextureDesc& vulkanTextureDesc(const vantle::RenderTexture& texture);

// Records vkCmdCopyImageToBuffer of level 0, layer 0 (its colour or depth aspect) of a texture
// in the transfer-source layout into `destination` from offset 0, tightly packed.
void recordVulkanTextureToBufferCopy(vantle::RenderCommandList& list, const vantle::RenderTexture& texture,
                                     vantle::RenderBuffer& destination);

}  // namespace test_support

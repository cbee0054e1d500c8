#pragma once
// The native half of GpuWork: what the tests need of the Vulkan backend's own objects.
#include "vantle/render_interface.h"

namespace test_support {

// The description a texture of the Vulkan backend was created with.
const vantle::RenderTextureDesc& vulkanTextureDesc(const vantle::RenderTexture& texture);

// Records vkCmdCopyImageToBuffer of level `mipLevel`, layer 0 (its colour or depth aspect) of a
// texture in the transfer-source layout into `destination` from offset 0, tightly packed (in
// whole blocks for block-compressed formats).
void recordVulkanTextureToBufferCopy(vantle::RenderCommandList& list, const vantle::RenderTexture& texture,
                                     vantle::RenderBuffer& destination, uint32_t mipLevel = 0);

}  // namespace test_support

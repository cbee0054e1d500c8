#pragma once
// What the two replacement uploads (decoded image files and the low-mip cache) share: their 2-D
// textures, their upload-heap staging buffers, and the barrier and footprint copies they record.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "vantle/render_interface.h"

namespace Ulvo {

inline constexpr uint64_t mipAlignment = 512;       // staging offset of every mip level
inline constexpr uint64_t rowPitchAlignment = 256;  // staging row pitch

constexpr uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}
constexpr uint64_t divideRoundingUp(uint64_t value, uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

// A 2-D texture of one sample and one array layer.
vantle::RenderTextureDesc replacementTextureDesc(vantle::RenderFormat format, uint32_t width, uint32_t height,
                                                 uint32_t mipLevels);

// An upload-heap buffer of `size` bytes: from `pool` while holding `poolMutex` when a pool is
// given, else on the device.
std::unique_ptr<vantle::RenderBuffer> createStagingBuffer(vantle::RenderDevice& device, uint64_t size,
                                                          vantle::RenderPool* pool, std::mutex* poolMutex);

// One barrier call on the copy stage taking every texture to the copy-destination layout.
void recordCopyDestinationBarriers(vantle::RenderCommandList& list, std::span<vantle::RenderTexture* const> textures);

// The copy of mip level `mipLevel` (array index 0) of `texture` from `footprint` in `buffer`, to
// position (0, 0, 0), without a source box.
void recordMipCopy(vantle::RenderCommandList& list, const vantle::RenderTexture& texture, uint32_t mipLevel,
                   const vantle::RenderBuffer& buffer, const vantle::RenderTextureCopyFootprint& footprint);

}  // namespace Ulvo

// Fuzz target for replacement image files (DDS and PNG): any bytes go through the texture
// cache's decoder on the recording backend, from a heap copy of exactly the input, so that
// AddressSanitizer sees any read past the file. A decoded texture must come with its staging
// buffer, whose size is the texture's memory. Built with libFuzzer it runs as a fuzzer; the
// texture tests replay damaged files through it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_entry.h"
#include "support/recording_render_backend.h"
#include "support/recording_render_objects.h"
#include "ulvo/texture_cache.h"

KORVEL_FUZZ_TARGET(fuzz_replacement_image) {
    auto log = std::make_shared<test_support::RenderCallLog>();
    auto renderInterface = test_support::CreateRecordingInterface(log);
    auto device = renderInterface->createDevice("");
    auto queue = device->createCommandQueue(vantle::RenderCommandListType::COPY);
    auto list = queue->createCommandList();
    const std::vector<uint8_t> file(data, data + size);
    std::unique_ptr<vantle::RenderBuffer> uploadBuffer;
    auto texture = Ulvo::TextureCache::loadTextureFromBytes(*device, *list, file, uploadBuffer);
    if (texture == nullptr) {
        if (uploadBuffer != nullptr) {
            std::abort();  // a refused file leaves the slot as it was
        }
        return -1;
    }
    const auto* staging = dynamic_cast<const test_support::RecordingBuffer*>(uploadBuffer.get());
    if (texture->decodedTexture == nullptr || staging == nullptr || staging->desc.size != texture->memory ||
        texture->mipmaps == 0) {
        std::abort();
    }
    return 0;
}

// Fuzz target for low-mip cache files: any bytes go through the reader on the recording backend,
// from a heap copy of exactly the input, so that AddressSanitizer sees any read past the file.
// A file that loads must have every block inside it and give one texture per new path, its
// memory the sum of its blocks; a refused file leaves the map, the total and the upload slot as
// they were. Built with libFuzzer it runs as a fuzzer; the texture tests replay damaged files
// through it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <vector>

#include "fuzz_entry.h"
#include "support/recording_render_backend.h"
#include "ulvo/low_mip_cache.h"

namespace {

bool holdsEveryBlock(const std::vector<Ulvo::LowMipEntry>& entries, uint64_t size) {
    for (const Ulvo::LowMipEntry& entry : entries) {
        for (const Ulvo::LowMipBlock& block : entry.blocks) {
            if (block.offset % 512 != 0 || block.offset + block.size > size) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_low_mip_cache) {
    auto log = std::make_shared<test_support::RenderCallLog>();
    auto renderInterface = test_support::CreateRecordingInterface(log);
    auto device = renderInterface->createDevice("");
    auto queue = device->createCommandQueue(vantle::RenderCommandListType::COPY);
    auto list = queue->createCommandList();
    const std::vector<uint8_t> file(data, data + size);
    std::unique_ptr<vantle::RenderBuffer> uploadBuffer;
    Ulvo::LowMipTextureMap textures;
    uint64_t totalMemory = 0;
    if (!Ulvo::LowMipCache::load(*device, *list, file, uploadBuffer, textures, totalMemory)) {
        if (!textures.empty() || totalMemory != 0 || uploadBuffer != nullptr) {
            std::abort();
        }
        return -1;
    }
    std::vector<Ulvo::LowMipEntry> entries;
    if (!Ulvo::readLowMipEntries(file, entries) || !holdsEveryBlock(entries, size)) {
        std::abort();
    }
    std::unordered_set<std::string> paths;
    uint64_t memory = 0;
    for (const Ulvo::LowMipEntry& entry : entries) {
        if (paths.insert(entry.path).second) {
            for (const Ulvo::LowMipBlock& block : entry.blocks) {
                memory += block.size;
            }
        }
    }
    if (textures.size() != paths.size() || memory != totalMemory) {
        std::abort();
    }
    return 0;
}

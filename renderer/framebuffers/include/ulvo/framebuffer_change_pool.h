#pragma once
// Change textures: console-memory images decoded on the GPU (colour or depth values, and a flag
// per pixel telling whether it changed) before they are drawn into a render target. The pool
// hands them out by type and size rounded up to 32 pixels, so framebuffers of nearly the same
// size share them; entries are never freed, only marked unused again.
//
// A pool has no lock: it belongs to one State, Workload or queue and is used on that owner's
// thread.
#include <cstdint>
#include <map>
#include <memory>

#include "ulvo/framebuffer_pass_library.h"
#include "vantle/render_interface.h"

namespace Ulvo {

struct FramebufferChanges {
    uint64_t id = 0;
    uint32_t type = 0;   // 0 colour, 1 depth
    uint32_t width = 0;  // multiples of 32
    uint32_t height = 0;
    std::unique_ptr<vantle::RenderTexture> changeTexture;    // colour format, or R32_FLOAT for depth
    std::unique_ptr<vantle::RenderTexture> booleanTexture;   // R8_UINT: 1 where the pixel changed
    std::unique_ptr<vantle::RenderDescriptorSet> drawSet;    // both textures for the change draw
    std::unique_ptr<vantle::RenderDescriptorSet> outputSet;  // both textures as the change passes' output
    bool inUse = false;
};

class FramebufferChangePool {
public:
    // The first unused entry of that type and rounded size, marked in use; otherwise a new one
    // with the next id, its textures and sets made on the device. highPrecision picks the 16-bit
    // colour format for colour entries. Null, creating nothing, when width or height is 0.
    FramebufferChanges* use(vantle::RenderDevice& device, uint32_t type, uint32_t width, uint32_t height,
                            bool highPrecision, const FramebufferPassLibrary& library);
    // The entry of that id, or null.
    FramebufferChanges* get(uint64_t id);
    // Marks the entry unused; an unknown id changes nothing.
    void release(uint64_t id);
    // Marks every entry unused.
    void reset();

    // Entries made so far, used or not.
    size_t size() const {
        return entries_.size();
    }

private:
    static void createResources(vantle::RenderDevice& device, FramebufferChanges& entry, bool highPrecision,
                                const FramebufferPassLibrary& library);

    uint64_t nextId_ = 1;
    std::map<uint64_t, FramebufferChanges> entries_;  // by id, ascending
};

}  // namespace Ulvo

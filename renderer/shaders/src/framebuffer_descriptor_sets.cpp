/*
 * Declares the resources bound by the passes that clear, compare and draw framebuffer changes,
 * reinterpret colours and write targets out to buffers. Each constructor adds its bindings between
 * begin and end, keeps what the add calls return in members, and calls create last, once the list
 * is complete. The numbers must match the shaders' own bindings, so neither side can change alone.
 */
#include "ulvo/framebuffer_descriptor_sets.h"

namespace Ulvo {

FbChangesClearDescriptorSet::FbChangesClearDescriptorSet(vantle::RenderDevice* device) {
    begin();
    gOutputCount = addReadWriteStructuredBuffer(0);
    end();
    create(device);
}

FbChangesInputDescriptorSet::FbChangesInputDescriptorSet(vantle::RenderDevice* device) {
    begin();
    gNewInput = addFormattedBuffer(1);
    gCurInput = addFormattedBuffer(2);
    gOutputCount = addReadWriteStructuredBuffer(3);
    end();
    create(device);
}

// Bindings 1 and 2 are also used by FbChangesInputDescriptorSet in the same pipeline layouts, so
// the two must stay separate sets.
FbChangesOutputDescriptorSet::FbChangesOutputDescriptorSet(vantle::RenderDevice* device) {
    begin();
    gOutputChangeColor = addReadWriteTexture(0);
    gOutputChangeDepth = addReadWriteTexture(1);
    gOutputChangeBoolean = addReadWriteTexture(2);
    end();
    create(device);
}

FbChangesDrawDescriptorSet::FbChangesDrawDescriptorSet(vantle::RenderDevice* device) {
    begin();
    gColor = addTexture(1);
    gDepth = addTexture(2);
    gBoolean = addTexture(3);
    end();
    create(device);
}

FbReinterpretDescriptorSet::FbReinterpretDescriptorSet(vantle::RenderDevice* device) {
    begin();
    gInputColor = addTexture(1);
    gInputTLUT = addTexture(2);
    gOutput = addReadWriteTexture(3);
    end();
    create(device);
}

FbWriteBufferDescriptorSet::FbWriteBufferDescriptorSet(vantle::RenderDevice* device) {
    begin();
    gOutput = addReadWriteFormattedBuffer(1);
    end();
    create(device);
}

FbWriteTextureDescriptorSet::FbWriteTextureDescriptorSet(vantle::RenderDevice* device) {
    begin();
    gInput = addTexture(0);
    end();
    create(device);
}

}  // namespace Ulvo

/*
 * Describes the buffers that the RSP compute passes bind, one constructor per pass. Each
 * constructor opens the description, adds one range per binding, closes it and only then hands the
 * device to create; the value returned by each add call is kept in the field for that buffer.
 * Binding numbers start at 1 because the pipeline layouts put the push constants at binding 0 of
 * set 0. The pipeline setup constructs these sets without a device argument and reads just their
 * descriptions.
 */
#include "ulvo/rsp_descriptor_sets.h"

namespace Ulvo {

RSPModifyDescriptorSet::RSPModifyDescriptorSet(vantle::RenderDevice* device) {
    begin();
    srcModifyPos = addFormattedBuffer(1);
    screenPos = addReadWriteStructuredBuffer(2);
    end();
    create(device);
}

RSPProcessDescriptorSet::RSPProcessDescriptorSet(vantle::RenderDevice* device) {
    begin();
    srcPos = addFormattedBuffer(1);
    srcVel = addFormattedBuffer(2);
    srcTc = addFormattedBuffer(3);
    srcTcVel = addFormattedBuffer(4);
    srcCol = addFormattedBuffer(5);
    srcNorm = addFormattedBuffer(6);
    srcViewProjIndices = addFormattedBuffer(7);
    srcWorldIndices = addFormattedBuffer(8);
    srcFogIndices = addFormattedBuffer(9);
    srcLightIndices = addFormattedBuffer(10);
    srcLightCounts = addFormattedBuffer(11);
    srcLookAtIndices = addFormattedBuffer(12);
    rspViewportVector = addStructuredBuffer(13);
    rspFogVector = addStructuredBuffer(14);
    rspLightVector = addStructuredBuffer(15);
    rspLookAtVector = addStructuredBuffer(16);
    viewProjTransforms = addStructuredBuffer(17);
    worldTransforms = addStructuredBuffer(18);
    dstPos = addReadWriteStructuredBuffer(19);
    dstTc = addReadWriteStructuredBuffer(20);
    dstCol = addReadWriteStructuredBuffer(21);
    end();
    create(device);
}

RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(vantle::RenderDevice* device) {
    begin();
    srcWorldPos = addStructuredBuffer(1);
    srcCol = addStructuredBuffer(2);
    srcFaceIndices = addStructuredBuffer(3);
    dstWorldNorm = addReadWriteStructuredBuffer(4);
    end();
    create(device);
}

// The pipeline layouts place this set as set 0 and the framebuffer set as set 1, for both
// rspVertexTestZ and rspVertexTestZMS, so a changed binding here affects both shaders.
RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(vantle::RenderDevice* device) {
    begin();
    screenPos = addStructuredBuffer(1);
    srcFaceIndices = addStructuredBuffer(2);
    dstFaceIndices = addReadWriteStructuredBuffer(3);
    end();
    create(device);
}

RSPWorldDescriptorSet::RSPWorldDescriptorSet(vantle::RenderDevice* device) {
    begin();
    srcPos = addFormattedBuffer(1);
    srcVel = addFormattedBuffer(2);
    srcNorm = addFormattedBuffer(3);
    srcIndices = addFormattedBuffer(4);
    worldMats = addStructuredBuffer(5);
    invTWorldMats = addStructuredBuffer(6);
    prevWorldMats = addStructuredBuffer(7);
    dstPos = addReadWriteStructuredBuffer(8);
    dstNorm = addReadWriteStructuredBuffer(9);
    dstVel = addReadWriteStructuredBuffer(10);
    end();
    create(device);
}

}  // namespace Ulvo

#pragma once
// Every fixed GPU pipeline of the renderer: the pipelines whose shaders do not depend on a
// draw call's display-processor state (framebuffer traffic between RAM and GPU targets,
// conversions and copies between render targets, resolves, TMEM decoding, the signal
// processor's vertex passes, filters, the luminance histogram, post-processing, the
// video-interface output and the idle pass), with the two sets of fixed samplers their
// descriptor sets carry.
//
// Each record is built from an embedded shader and the descriptor-set classes of its layout
// (image_pass_descriptor_sets.h and its neighbours); consumers bind `pipeline` and
// `pipelineLayout`, make their own sets from the same classes and push the blocks of
// fixed_pass_groups.h, framebuffer_passes.h, render_target_passes.h, rsp_passes.h and
// texture_decode_pass.h. Graphics records draw FullScreenVS's triangle (three vertices, no
// vertex buffers) into one colour target, of targetColorFormat(usesHDR) (target_formats.h)
// unless noted, and push their constants to the pixel stage; compute records push to the
// compute stage.
//
// The fixed shaders exist here only as SPIR-V: on an interface whose shader format is another
// (Direct3D 12's DXIL) each setup prints one line and builds no record, so every record stays
// null; the samplers are made all the same.
//
// Threads: both setups and the destructor run on the thread that owns the renderer while no
// worker records with the library's objects; between setups the library is read-only and
// shared without locks.
#include <memory>

#include "ulvo/sampler_set.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// One fixed pipeline and the layout made for it alone. The pipeline is destroyed before the
// layout it was made with.
struct ShaderRecord {
    std::unique_ptr<vantle::RenderPipeline> pipeline;
    std::unique_ptr<vantle::RenderPipelineLayout> pipelineLayout;

    ShaderRecord() = default;
    ShaderRecord(const ShaderRecord&) = delete;
    ShaderRecord& operator=(const ShaderRecord&) = delete;
    ~ShaderRecord() {
        pipeline.reset();
    }
};

class ShaderLibrary {
public:
    // Stores the flags; creates nothing.
    ShaderLibrary(bool usesHDR, bool usesHardwareResolve);
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

    // Creates nearestSamplers (no anisotropy), then linearSamplers (anisotropic) and
    // videoInterfaceSampler, then every record that does not depend on multisampling. Called
    // once.
    void setupCommonShaders(vantle::RenderInterface& renderInterface, vantle::RenderDevice& device);

    // (Re)creates the records that depend on multisampling, replacing (and destroying) what
    // they held. The records marked MS below are built only for 2, 4 or 8 samples and keep
    // what they held for any other count. Called after setupCommonShaders and again for every
    // new antialiasing setting, while no worker uses the library.
    void setupMultisamplingShaders(vantle::RenderInterface& renderInterface, vantle::RenderDevice& device,
                                   const vantle::RenderMultisampling& multisampling);

    // Destroyed in the reverse of this order: the records (last to first) before the samplers
    // their layouts hold, then videoInterfaceSampler, nearestSamplers and linearSamplers.
    SamplerSet linearSamplers;
    SamplerSet nearestSamplers;
    // The linear sampler of the video-interface output (createVideoInterfaceSampler).
    std::unique_ptr<vantle::RenderSampler> videoInterfaceSampler;
    bool usesHDR = false;              // colour targets hold 16 bits per channel
    bool usesHardwareResolve = false;  // false: render targets resolve by drawing with textureCopyMS

    // Common records (compute unless noted; thread groups as in fixed_pass_groups.h):
    ShaderRecord bicubicScaling;  // BicubicDescriptorSet; 16 bytes
    ShaderRecord boxFilter;       // BoxFilterDescriptorSet; BoxFilterCB
    ShaderRecord compose;         // graphics, ComposeDescriptorSet; alpha blend into R32G32B32A32_FLOAT
    // Multisampling records: graphics, RasterCommonDescriptorSet, two TextureCacheDescriptorSet
    // (layout only, no texture), RasterFramebufferDescriptorSet; alpha blend; the request.
    ShaderRecord raytracingDebug;
    ShaderRecord fbChangesClear;      // FbChangesClearDescriptorSet; one 1 x 1 x 1 group
    ShaderRecord fbChangesDrawColor;  // multisampling: graphics, FbChangesDrawDescriptorSet; the request
    ShaderRecord fbChangesDrawDepth;  // multisampling: the same, writing a D32_FLOAT depth target (always)
    ShaderRecord fbChangesCompare;    // FbChangesInput/OutputDescriptorSet; FbCommonCB
    ShaderRecord fbChangesFull;       // as fbChangesCompare
    ShaderRecord fbReinterpret;       // FbReinterpretDescriptorSet; FbReinterpretCB
    ShaderRecord fbWriteColor;        // FbWriteBuffer/TextureDescriptorSet; FbCommonCB
    ShaderRecord fbWriteDepth;        // as fbWriteColor
    ShaderRecord fbWriteDepthMS;      // as fbWriteColor, reading sample 0 of a multisampled target
    ShaderRecord textureFilter;       // TextureFilterDescriptorSet; 16 bytes
    ShaderRecord histogramAverage;    // HistogramAverageDescriptorSet; 20 bytes
    ShaderRecord histogramClear;      // HistogramClearDescriptorSet
    ShaderRecord histogramSet;        // HistogramSetDescriptorSet; 4 bytes; one 1 x 1 x 1 group
    ShaderRecord idle;                // no set, no constants; one 1 x 1 x 1 group that does nothing
    ShaderRecord luminanceHistogram;  // LuminanceHistogramDescriptorSet; 16 bytes
    // Multisampling: graphics, PostProcessDescriptorSet; alpha blend; the request.
    ShaderRecord postProcess;
    ShaderRecord rspModify;        // RSPModifyDescriptorSet; RSPModifyCB
    ShaderRecord rspProcess;       // RSPProcessDescriptorSet; RSPProcessCB
    ShaderRecord rspSmoothNormal;  // RSPSmoothNormalDescriptorSet; RSPSmoothNormalCB
    // Multisampling, built for every count: RSPVertexTestZDescriptorSet,
    // RasterFramebufferDescriptorSet; RSPVertexTestZCB; one 1 x 1 x 1 group; the MS record reads
    // a multisampled background depth.
    ShaderRecord rspVertexTestZ;
    ShaderRecord rspVertexTestZMS;
    ShaderRecord rspWorld;  // RSPWorldDescriptorSet; RSPWorldCB
    // Multisampling: graphics, RenderTargetCopyDescriptorSet; RenderTargetCopyCB; one sample,
    // the MS records (MS) the request. ColorToDepth reads colour and writes a D32_FLOAT depth
    // target (always); DepthToColor reads depth and writes colour.
    ShaderRecord rtCopyColorToDepth;
    ShaderRecord rtCopyDepthToColor;
    ShaderRecord rtCopyColorToDepthMS;
    ShaderRecord rtCopyDepthToColorMS;
    ShaderRecord textureDecode;  // TextureDecodeDescriptorSet; TextureDecodeCB
    ShaderRecord textureCopy;    // graphics, TextureCopyDescriptorSet; TextureCopyCB; one sample
    // Multisampling (MS): as textureCopy, averaging the samples of a texture of the request's
    // count into one sample.
    ShaderRecord textureCopyMS;
    // Graphics, VideoInterfaceDescriptorSet; 20 bytes; into B8G8R8A8_UNORM, blending off. The
    // nearest record's layout holds nearestSamplers.borderBorder, the other two
    // videoInterfaceSampler: a set must be made with the same sampler.
    ShaderRecord videoInterfaceLinear;
    ShaderRecord videoInterfaceNearest;
    ShaderRecord videoInterfacePixel;
};

}  // namespace Ulvo

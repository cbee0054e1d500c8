#pragma once
// Raster pipelines: the fixed-function state that every raster pipeline (specialised or uber)
// derives from the display processor's modes, and the multisampling record that the raster
// pipelines, the shader library's multisampling pipelines and the render targets share.
#include <cstdint>
#include <memory>

#include "ulvo/shader_layouts.h"
#include "vantle/render_interface.h"

namespace Ulvo {

class RasterShader {
public:
    // What one raster pipeline is made from. The device, layout and shaders are borrowed for
    // the call.
    struct PipelineCreation {
        vantle::RenderDevice* device = nullptr;
        const vantle::RenderPipelineLayout* pipelineLayout = nullptr;
        const vantle::RenderShader* vertexShader = nullptr;
        const vantle::RenderShader* pixelShader = nullptr;
        bool alphaBlend = false;  // blend the colour by the pixel shader's second output's alpha
        bool culling = false;     // cull front faces
        bool NoN = false;         // no near-plane clipping: depth clipping off
        bool zCmp = false;        // depth test (less)
        bool zUpd = false;        // depth write
        bool cvgAdd = false;      // add the source alpha to the target's alpha (coverage)
        bool usesHDR = false;     // the colour target holds 16 bits per channel
        vantle::RenderMultisampling multisampling;
    };

    // Creates the pipeline on the record's device. Vertices come from three per-vertex slots
    // (strides 16, 8 and 16 bytes) holding "POSITION" (float4, location 0), "TEXCOORD"
    // (float2, location 1) and "COLOR" (float4, location 2); triangle lists; one colour target
    // of RenderTarget::colorBufferFormat(usesHDR) and a D32_FLOAT depth target.
    //   depth: test on when zCmp or zUpd, comparison less with zCmp and always without it,
    //          written when zUpd; clipped against the near and far planes unless NoN;
    //   faces: front faces (the default clockwise winding) culled when culling;
    //   blend: colour = source x src1.a + destination x (1 - src1.a) when alphaBlend, else the
    //          source replaces it; alpha = source + destination when cvgAdd, else the source.
    static std::unique_ptr<vantle::RenderPipeline> createPipeline(const PipelineCreation& creation);
    // Sets the record's flags for a draw description (ccL, ccH, omL, omH, flags), as a
    // specialised shader's pipeline takes them: alphaBlend when the blender reads the target's
    // colour as the pipeline must mix it in (one cycle: cycle 0 reads memory with force blend
    // (omL bit 14), else P of cycle 0 is memory; two cycles: cycle 0 reads memory, or cycle 1
    // does with force blend, or its P is memory without it; never in copy or fill); culling
    // (flags bit 2), depth test (omL bit 4 and depth mode bits 10-11 not 3) and depth write
    // (omL bit 5) except in copy mode; NoN (flags bit 1); cvgAdd for coverage destination
    // (omL bits 8-9) wrap or save; usesHDR (flags bit 29). A cycle reads memory when P is
    // memory and A is not zero, or M is memory and B is not zero.
    static void setModeFlags(const RenderParams& description, PipelineCreation& creation);

    // Sets a description's vertex input to the three slots above and its topology to
    // triangle lists: what every pipeline drawn with the raster vertex programs takes.
    static void describeRasterInput(vantle::RenderGraphicsPipelineDesc& desc);

    // The multisampling record for an antialiasing sample count. Without programmable sample
    // locations: one sample and no locations, whatever count is asked for. With them: the
    // count asked for, locations enabled above one sample, and for 2, 4 and 8 samples fixed
    // positions between the pixel centre and 7/16 of a pixel right of and below it (all others
    // at the centre).
    static vantle::RenderMultisampling generateMultisamplingLocations(uint32_t sampleCount,
                                                                      bool sampleLocationsSupported);
};

}  // namespace Ulvo

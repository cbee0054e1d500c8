#pragma once
// Raster pipelines: the fixed-function state that every raster pipeline (specialised or uber)
// derives from the display processor's modes, the multisampling record that the raster
// pipelines, the shader library's multisampling pipelines and the render targets share, and the
// specialised raster shader: one draw description's pipeline, in which the description is a
// compile-time constant of the programs.
//
// A specialised shader is made on a shader compiler thread in one of two ways, by the device's
// shader format:
//   SPIR-V: the carried specialisation source for the description's shading and sample count is
//     specialised by the renderer's own SPIR-V specializer with the five description words
//     (SpecIds 0 omL, 1 omH, 2 ccL, 3 ccH, 4 flags) and optimised;
//   DXIL: short HLSL texts that fix the description and call the raster library's RasterVS and
//     RasterPS are compiled and linked with the carried raster libraries. Neither the DirectX
//     shader compiler nor DXIL raster libraries exist on this platform, so this road fails
//     with one line saying which is missing.
// Several threads build shaders at once; what they share (sources, layout, device, compiler) is
// only read.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ulvo/shader_description.h"
#include "ulvo/shader_layouts.h"
#include "vantle/render_interface.h"

namespace Ulvo {

class ShaderCompiler;
class SpirvShader;

// The carried SPIR-V modules that specialised shaders are made from, in the order of the
// raster shader cache's list of parsed sources. A: smooth shading (flags bit 3 set), no flat
// colour passed on; B: the flat colour is passed on. Pixel 1: fewer than two samples; 2: two
// samples or more.
enum class RasterSpecializationSource : uint32_t {
    SmoothVertex,
    FlatVertex,
    SmoothPixel,
    SmoothMultisamplePixel,
    FlatPixel,
    FlatMultisamplePixel,
    Count
};

// The HLSL statements that declare and fill a RenderParams named rp with the description:
// "RenderParams rp;rp.omL = <omL>U;rp.omH = <omH>U;rp.ccL = <ccL>U;rp.ccH = <ccH>U;rp.flags = <flags>;"
// with every value in unsigned decimal.
std::string writeRenderParamsText(const ShaderDescription& description);

class RasterShader {
public:
    struct ShaderText {
        std::string vertex;
        std::string pixel;
    };

    // Builds the shaders and the pipeline for `description`: the pipeline takes `pipelineLayout`
    // (the uber pipelines' layout, so both kinds bind the same sets and push constants), the
    // description's fixed-function state (setModeFlags) and `multisampling`. `spirvSources`
    // holds the parsed specialisation sources in RasterSpecializationSource order (SPIR-V
    // devices only); `compiler` serves the DXIL road. A build that cannot be made raises
    // std::runtime_error saying why (a failed specialisation or compile among them); a device
    // that cannot create a shader or the pipeline reports it itself, and `pipeline` is then
    // whatever the device returned, possibly null.
    RasterShader(vantle::RenderDevice* device, const ShaderDescription& description,
                 const vantle::RenderPipelineLayout* pipelineLayout, vantle::RenderShaderFormat shaderFormat,
                 const vantle::RenderMultisampling& multisampling, ShaderCompiler* compiler,
                 const std::vector<SpirvShader>& spirvSources);
    RasterShader(const RasterShader&) = delete;
    RasterShader& operator=(const RasterShader&) = delete;
    ~RasterShader();

    // The HLSL texts of the DXIL road: the raster header, a getRenderParams() returning the
    // description, and the VSMain / PSMain entries that call RasterVS / RasterPS. With smooth
    // shading (flags bit 3) the vertex entry keeps the flat colour local and the pixel entry
    // takes the smooth colour for it; otherwise it travels as COLOR1 (nointerpolation).
    static ShaderText generateShaderText(const ShaderDescription& description);

    ShaderDescription description;
    vantle::RenderDevice* device = nullptr;
    std::unique_ptr<vantle::RenderPipeline> pipeline;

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
    // of targetColorFormat(usesHDR) and a targetDepthFormat() (D32_FLOAT) depth target.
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

private:
    struct Shaders {
        std::unique_ptr<vantle::RenderShader> vertex;
        std::unique_ptr<vantle::RenderShader> pixel;
    };

    Shaders buildSpirvShaders(const vantle::RenderMultisampling& multisampling,
                              const std::vector<SpirvShader>& spirvSources) const;
    Shaders buildDxilShaders(const vantle::RenderMultisampling& multisampling, ShaderCompiler* compiler) const;
};

}  // namespace Ulvo

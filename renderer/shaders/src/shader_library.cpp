/*
 * Creates the fixed compute and full-screen graphics pipelines from embedded SPIR-V and stores
 * each with its layout in a record. For each group of shaders, a layout description is written
 * into one reused builder, and a helper then turns it into pipelines until the next description
 * replaces it. The common setup must run before the multisampling setup, because the latter
 * describes layouts with samplers the former creates. The multisampling setup can be repeated for
 * another sample count, replacing the pipelines it rebuilds. When the interface wants another
 * shader format, no pipelines are made, though the common setup still creates its samplers.
 */
#include "ulvo/shader_library.h"

#include <cstdio>
#include <optional>
#include <span>

#include "fixed_shader_modules.h"
#include "ulvo/fixed_pass_groups.h"
#include "ulvo/framebuffer_descriptor_sets.h"
#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/rsp_descriptor_sets.h"
#include "ulvo/target_formats.h"
#include "vantle/common/render_pipeline_layout_builder.h"

namespace Ulvo {

namespace {

namespace shaders = fixed_shaders;
using vantle::RenderBlend;
using vantle::RenderBlendOperation;
using vantle::RenderFormat;
using vantle::RenderShaderStageFlag;
using ShaderWords = std::span<const uint32_t>;

// The bytes and shader stages of a layout's push-constant range. The stages must include the one
// that reads the constants, which is why compute and pixel layouts use separate helpers below.
struct PushConstants {
    uint32_t size = 0;  // bytes; 0 for none
    uint32_t stages = 0;
};

constexpr PushConstants noConstants{};
constexpr PushConstants computeConstants(uint32_t size) {
    return {size, RenderShaderStageFlag::COMPUTE};
}
constexpr PushConstants pixelConstants(uint32_t size) {
    return {size, RenderShaderStageFlag::PIXEL};
}

// The thread counts entered in a compute pipeline's description next to its shader.
struct ThreadGroup {
    uint32_t x;
    uint32_t y;
    uint32_t z;
};

// Image passes use square groups, vertex passes use one-dimensional ones, and singleGroup serves
// shaders described with one thread per group.
constexpr ThreadGroup imageGroup{imagePassGroupSize, imagePassGroupSize, 1};
constexpr ThreadGroup vertexGroup{vertexPassGroupSize, 1, 1};
constexpr ThreadGroup singleGroup{1, 1, 1};

enum class Blend {
    Replace,  // the source replaces the target (blending off)
    Alpha,    // the source over the target by the source's alpha
};

// The fixed state of a graphics record beyond the full-screen triangle and its one target.
struct GraphicsState {
    RenderFormat colorFormat = RenderFormat::UNKNOWN;
    Blend blend = Blend::Replace;
    bool writesDepth = false;  // a D32_FLOAT target, tested and written with the function always
    const vantle::RenderMultisampling* request = nullptr;  // null: one sample
};

// With Alpha, colour becomes source * a + target * (1 - a), and alpha becomes a + target alpha *
// (1 - a). For a = 0.25, a source colour of 1.0 over 0.2 gives 0.25 + 0.15 = 0.4, and a target
// alpha of 0.5 becomes 0.25 + 0.375 = 0.625. The mask 0xF writes all four channels in both modes.
vantle::RenderBlendDesc blendDesc(Blend blend) {
    if (blend == Blend::Alpha) {
        return {true,
                RenderBlend::SRC_ALPHA,
                RenderBlend::INV_SRC_ALPHA,
                RenderBlendOperation::ADD,
                RenderBlend::ONE,
                RenderBlend::INV_SRC_ALPHA,
                RenderBlendOperation::ADD,
                0xF};
    }
    // Blending is off, and the factors of one and zero spell out the same replacement.
    return {false,
            RenderBlend::ONE,
            RenderBlend::ZERO,
            RenderBlendOperation::ADD,
            RenderBlend::ONE,
            RenderBlend::ZERO,
            RenderBlendOperation::ADD,
            0xF};
}

// Starts a layout description over: the push-constant range (binding 0, set 0, offset 0) when
// there is one, then the sets' descriptions as sets 0, 1, ... in the order given. The builder
// copies what it needs, so the sets may be temporaries.
template <typename... Sets>
void describeLayout(vantle::RenderPipelineLayoutBuilder& layout, PushConstants constants, const Sets&... sets) {
    // The comma fold below runs from left to right, so the argument order decides the set numbers:
    // passing the input set and then the output set makes them set 0 and set 1. Swapping arguments
    // would renumber the sets under the shaders.
    layout.begin(false, false);
    if (constants.size > 0) {
        layout.addPushConstant(0, 0, constants.size, constants.stages, 0);
    }
    (layout.addDescriptorSet(sets.descriptorSetDesc), ...);
    layout.end();
}

// The per-count variants of the multisampled pixel shaders.
struct MultisampledShaders {
    // One sample count's shaders, which multisampledShaders selects together so that the three
    // always belong to the same count.
    ShaderWords textureCopy;
    ShaderWords rtCopyColorToDepth;
    ShaderWords rtCopyDepthToColor;
};

// Only 2, 4 and 8 samples have variants. Any other count, such as 1 or 16, gives nullopt, and the
// caller has to do without these pipelines.
std::optional<MultisampledShaders> multisampledShaders(uint32_t sampleCount) {
    switch (sampleCount) {
        case 2:
            return MultisampledShaders{shaders::TextureCopyMS2PS, shaders::RtCopyColorToDepthMS2PS,
                                       shaders::RtCopyDepthToColorMS2PS};
        case 4:
            return MultisampledShaders{shaders::TextureCopyMS4PS, shaders::RtCopyColorToDepthMS4PS,
                                       shaders::RtCopyDepthToColorMS4PS};
        case 8:
            return MultisampledShaders{shaders::TextureCopyMS8PS, shaders::RtCopyColorToDepthMS8PS,
                                       shaders::RtCopyDepthToColorMS8PS};
        default:
            return std::nullopt;
    }
}

// True when the interface takes the shaders carried here (SPIR-V); otherwise says so once for
// the setup.
bool carriesShadersFor(vantle::RenderInterface& renderInterface) {
    vantle::RenderShaderFormat format = renderInterface.getCapabilities().shaderFormat;
    if (format == vantle::RenderShaderFormat::SPIRV) {
        return true;
    }
    if (format == vantle::RenderShaderFormat::DXIL) {
        std::fputs("The fixed shaders have no DXIL form on this platform; the fixed pipelines are not created.\n",
                   stderr);
    } else {
        std::fprintf(stderr,
                     "The fixed shaders have no form for shader format %u; the fixed pipelines are not created.\n",
                     static_cast<unsigned>(format));
    }
    return false;
}

// Builds records on a device from the carried SPIR-V. Holds FullScreenVS, the vertex shader of
// every graphics record, until the setup that made it ends; every other shader is destroyed as
// soon as the pipelines made from it exist.
class RecordBuilder {
public:
    explicit RecordBuilder(vantle::RenderDevice& device)
        : device_(device), fullScreenVS_(shader(shaders::FullScreenVS, "VSMain")) {}

    // The words are 32-bit but the device takes a size in bytes, hence size_bytes: 100 words are
    // passed as 400.
    std::unique_ptr<vantle::RenderShader> shader(ShaderWords words, const char* entryPoint) {
        return device_.createShader(words.data(), words.size_bytes(), entryPoint, vantle::RenderShaderFormat::SPIRV);
    }

    // Each call creates its own layout object from the description, so records that share a
    // description still own separate layouts and can be replaced independently. The shader lives
    // until the end of the call, after the pipeline has been made from it.
    void compute(ShaderRecord& record, const vantle::RenderPipelineLayoutBuilder& layout, ShaderWords words,
                 ThreadGroup group) {
        std::unique_ptr<vantle::RenderPipelineLayout> pipelineLayout = layout.create(device_);
        std::unique_ptr<vantle::RenderShader> computeShader = shader(words, "CSMain");
        vantle::RenderComputePipelineDesc desc;
        desc.pipelineLayout = pipelineLayout.get();
        desc.computeShader = computeShader.get();
        desc.threadGroupSizeX = group.x;
        desc.threadGroupSizeY = group.y;
        desc.threadGroupSizeZ = group.z;
        std::unique_ptr<vantle::RenderPipeline> pipeline = device_.createComputePipeline(desc);
        store(record, std::move(pipeline), std::move(pipelineLayout));
    }

    // Takes the pixel shader as SPIR-V and keeps it only for this call. The pipeline writes one
    // colour target even when it also writes depth, so the state needs a colour format in either
    // case.
    void graphics(ShaderRecord& record, const vantle::RenderPipelineLayoutBuilder& layout, ShaderWords words,
                  const GraphicsState& state) {
        std::unique_ptr<vantle::RenderPipelineLayout> pipelineLayout = layout.create(device_);
        std::unique_ptr<vantle::RenderShader> pixelShader = shader(words, "PSMain");
        std::unique_ptr<vantle::RenderPipeline> pipeline = graphicsPipeline(*pipelineLayout, *pixelShader, state);
        store(record, std::move(pipeline), std::move(pipelineLayout));
    }

    // For a pixel shader that several records share.
    void graphics(ShaderRecord& record, const vantle::RenderPipelineLayoutBuilder& layout,
                  const vantle::RenderShader& pixelShader, const GraphicsState& state) {
        std::unique_ptr<vantle::RenderPipelineLayout> pipelineLayout = layout.create(device_);
        std::unique_ptr<vantle::RenderPipeline> pipeline = graphicsPipeline(*pipelineLayout, pixelShader, state);
        store(record, std::move(pipeline), std::move(pipelineLayout));
    }

    // A record whose shader has no variant for this call: it keeps its pipeline and that
    // pipeline's layout; one that has no pipeline still gets its layout.
    void layoutOnly(ShaderRecord& record, const vantle::RenderPipelineLayoutBuilder& layout) {
        // Replacing the layout under an existing pipeline would separate it from the one it was
        // created with. For example, after a setup with 4 samples, a setup with 1 leaves the
        // 4-sample pipeline and its layout together; on a first setup with 1, the record gets a
        // layout and no pipeline.
        if (record.pipeline == nullptr) {
            record.pipelineLayout = layout.create(device_);
        }
    }

private:
    std::unique_ptr<vantle::RenderPipeline> graphicsPipeline(const vantle::RenderPipelineLayout& pipelineLayout,
                                                             const vantle::RenderShader& pixelShader,
                                                             const GraphicsState& state) {
        vantle::RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = &pipelineLayout;
        desc.vertexShader = fullScreenVS_.get();
        desc.pixelShader = &pixelShader;
        desc.primitiveTopology = vantle::RenderPrimitiveTopology::TRIANGLE_LIST;
        desc.renderTargetCount = 1;
        desc.renderTargetFormat[0] = state.colorFormat;
        desc.renderTargetBlend[0] = blendDesc(state.blend);
        // The depth test must be enabled for depth to be written at all, so it is switched on with
        // a function that passes every fragment. The stored depth is thereby replaced whatever it
        // was.
        if (state.writesDepth) {
            desc.depthEnabled = true;
            desc.depthWriteEnabled = true;
            desc.depthFunction = vantle::RenderComparisonFunction::ALWAYS;
            desc.depthTargetFormat = targetDepthFormat();
        }
        // The request is copied into the description here, so the pointer in the state has to be
        // valid only during this call.
        if (state.request != nullptr) {
            desc.multisampling = *state.request;
        }
        return device_.createGraphicsPipeline(desc);
    }

    // The replaced pipeline goes before the replaced layout.
    static void store(ShaderRecord& record, std::unique_ptr<vantle::RenderPipeline> pipeline,
                      std::unique_ptr<vantle::RenderPipelineLayout> pipelineLayout) {
        record.pipeline = std::move(pipeline);
        record.pipelineLayout = std::move(pipelineLayout);
    }

    // Must stay declared before fullScreenVS_. Members are initialised in declaration order, and
    // the constructor creates that shader through this reference.
    vantle::RenderDevice& device_;
    std::unique_ptr<vantle::RenderShader> fullScreenVS_;
};

}  // namespace

// The HDR flag picks the colour target format in both setup methods, so pipelines made by one
// library agree on it.
ShaderLibrary::ShaderLibrary(bool usesHDR, bool usesHardwareResolve)
    : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve) {}

void ShaderLibrary::setupCommonShaders(vantle::RenderInterface& renderInterface, vantle::RenderDevice& device) {
    // The answer is kept rather than acted on at once, so that the samplers are created even when
    // no pipelines can be.
    const bool carried = carriesShadersFor(renderInterface);
    // The sampler-carrying sets below take their samplers from these while they are described.
    nearestSamplers.setup(device, vantle::RenderFilter::NEAREST, false);
    // Anisotropy is enabled only for the linear set; the nearest set and the video interface
    // sampler do without it.
    linearSamplers.setup(device, vantle::RenderFilter::LINEAR, true);
    videoInterfaceSampler = createVideoInterfaceSampler(device);
    if (!carried) {
        return;
    }

    const RenderFormat colorFormat = targetColorFormat(usesHDR);
    // The builder holds the shared vertex shader for the rest of this method, so it is created
    // once for all the graphics records below. The single layout object is likewise reused, with
    // each describeLayout call discarding the description before it.
    RecordBuilder build(device);
    vantle::RenderPipelineLayoutBuilder layout;

    describeLayout(layout, computeConstants(16), BicubicDescriptorSet(nearestSamplers));
    build.compute(bicubicScaling, layout, shaders::BicubicScalingCS, imageGroup);
    describeLayout(layout, computeConstants(24), BoxFilterDescriptorSet());
    build.compute(boxFilter, layout, shaders::BoxFilterCS, imageGroup);
    // This target is always 32-bit float, whatever the HDR flag says, and it is the only blended
    // pipeline in this setup.
    describeLayout(layout, noConstants, ComposeDescriptorSet(linearSamplers));
    build.graphics(compose, layout, shaders::ComposePS, {RenderFormat::R32G32B32A32_FLOAT, Blend::Alpha});
    describeLayout(layout, noConstants);
    build.compute(idle, layout, shaders::IdleCS, singleGroup);
    describeLayout(layout, noConstants, FbChangesClearDescriptorSet());
    build.compute(fbChangesClear, layout, shaders::FbChangesClearCS, singleGroup);

    // Both records are built from this one description, with the input set as set 0 and the output
    // set as set 1. Another describeLayout between the two calls would give the second shader the
    // wrong layout.
    describeLayout(layout, computeConstants(36), FbChangesInputDescriptorSet(), FbChangesOutputDescriptorSet());
    build.compute(fbChangesCompare, layout, shaders::FbChangesCompareCS, imageGroup);
    build.compute(fbChangesFull, layout, shaders::FbChangesFullCS, imageGroup);
    describeLayout(layout, computeConstants(52), FbReinterpretDescriptorSet());
    build.compute(fbReinterpret, layout, shaders::FbReinterpretCS, imageGroup);
    // All three write shaders share these sets. The MS variant can be made here because a compute
    // pipeline's description has no sample count, so it does not depend on the multisampling
    // setup.
    describeLayout(layout, computeConstants(36), FbWriteBufferDescriptorSet(), FbWriteTextureDescriptorSet());
    build.compute(fbWriteColor, layout, shaders::FbWriteColorCS, imageGroup);
    build.compute(fbWriteDepth, layout, shaders::FbWriteDepthCS, imageGroup);
    build.compute(fbWriteDepthMS, layout, shaders::FbWriteDepthMSCS, imageGroup);

    // The nearest samplers are passed into the set description, so they must already exist at this
    // point.
    describeLayout(layout, computeConstants(16), TextureFilterDescriptorSet(nearestSamplers));
    build.compute(textureFilter, layout, shaders::TextureFilterCS, imageGroup);
    describeLayout(layout, computeConstants(20), HistogramAverageDescriptorSet());
    build.compute(histogramAverage, layout, shaders::HistogramAverageCS, imageGroup);
    describeLayout(layout, noConstants, HistogramClearDescriptorSet());
    build.compute(histogramClear, layout, shaders::HistogramClearCS, imageGroup);
    describeLayout(layout, computeConstants(4), HistogramSetDescriptorSet());
    build.compute(histogramSet, layout, shaders::HistogramSetCS, singleGroup);
    describeLayout(layout, computeConstants(16), LuminanceHistogramDescriptorSet());
    build.compute(luminanceHistogram, layout, shaders::LuminanceHistogramCS, imageGroup);

    // The RSP passes each bind a single set, so their buffers are in set 0 beside the push
    // constants at binding 0. The sets are temporaries that exist just to supply the description.
    describeLayout(layout, computeConstants(4), RSPModifyDescriptorSet());
    build.compute(rspModify, layout, shaders::RSPModifyCS, vertexGroup);
    describeLayout(layout, computeConstants(16), RSPProcessDescriptorSet());
    build.compute(rspProcess, layout, shaders::RSPProcessCS, vertexGroup);
    describeLayout(layout, computeConstants(8), RSPSmoothNormalDescriptorSet());
    build.compute(rspSmoothNormal, layout, shaders::RSPSmoothNormalCS, vertexGroup);
    describeLayout(layout, computeConstants(16), RSPWorldDescriptorSet());
    build.compute(rspWorld, layout, shaders::RSPWorldCS, vertexGroup);

    // The constants go to the pixel stage here, unlike in the compute layouts around it. The
    // target uses the library's colour format, so this pipeline follows the HDR flag.
    describeLayout(layout, pixelConstants(16), TextureCopyDescriptorSet());
    build.graphics(textureCopy, layout, shaders::TextureCopyPS, {colorFormat, Blend::Replace});
    describeLayout(layout, computeConstants(32), TextureDecodeDescriptorSet());
    build.compute(textureDecode, layout, shaders::TextureDecodeCS, imageGroup);

    // The output pass: one pixel shader for the nearest and the linear sampler, whose layouts
    // differ by the sampler fixed in them.
    const GraphicsState presentState{RenderFormat::B8G8R8A8_UNORM, Blend::Replace};
    {
        // Created once and kept through the block, because both pipelines below are made from it;
        // it is released when the block ends.
        std::unique_ptr<vantle::RenderShader> videoInterface = build.shader(shaders::VideoInterfacePS, "PSMain");
        describeLayout(layout, pixelConstants(20), VideoInterfaceDescriptorSet(nearestSamplers.borderBorder.get()));
        build.graphics(videoInterfaceNearest, layout, *videoInterface, presentState);
        // Uses the dedicated sampler rather than linearSamplers.borderBorder, which has the same
        // filter and address modes but anisotropy enabled.
        describeLayout(layout, pixelConstants(20), VideoInterfaceDescriptorSet(videoInterfaceSampler.get()));
        build.graphics(videoInterfaceLinear, layout, *videoInterface, presentState);
    }
    // Relies on the description left in the builder by the linear variant, so it gets the same 20
    // bytes of constants and the same sampler. Describing another layout before this line would
    // change this pipeline.
    build.graphics(videoInterfacePixel, layout, shaders::VideoInterfacePixelPS, presentState);
}

// Rebuilds what depends on the sample count, along with some single-sample companions that share
// its layouts. The samplers from setupCommonShaders must exist, since several sets below are
// described with them.
void ShaderLibrary::setupMultisamplingShaders(vantle::RenderInterface& renderInterface, vantle::RenderDevice& device,
                                              const vantle::RenderMultisampling& multisampling) {
    if (!carriesShadersFor(renderInterface)) {
        return;
    }
    const vantle::RenderDeviceCapabilities& capabilities = device.getCapabilities();
    const std::optional<MultisampledShaders> variants = multisampledShaders(multisampling.sampleCount);
    const RenderFormat colorFormat = targetColorFormat(usesHDR);
    // Points at the caller's multisampling argument, so this state must not outlive the call. It
    // is the common case of a colour target with blending and depth off.
    const GraphicsState requested{colorFormat, Blend::Replace, false, &multisampling};
    RecordBuilder build(device);
    vantle::RenderPipelineLayoutBuilder layout;

    describeLayout(layout, pixelConstants(8), FbChangesDrawDescriptorSet());
    build.graphics(fbChangesDrawColor, layout, shaders::FbChangesDrawColorPS, requested);
    // Draws with the same sets and constants as the colour variant, but also writes depth, so its
    // target needs a depth attachment with the same sample count.
    build.graphics(fbChangesDrawDepth, layout, shaders::FbChangesDrawDepthPS,
                   {colorFormat, Blend::Replace, true, &multisampling});

    describeLayout(layout, pixelConstants(4), RenderTargetCopyDescriptorSet());
    // The variant without MS has no multisampling request and so renders with one sample; it is
    // rebuilt here with the same result for any count.
    build.graphics(rtCopyDepthToColor, layout, shaders::RtCopyDepthToColorPS, {colorFormat, Blend::Replace});
    // The variant has to match the requested count: with 4 samples the MS4 shader is paired with a
    // 4-sample target. Without a variant, only the layout rule of layoutOnly applies.
    if (variants) {
        build.graphics(rtCopyDepthToColorMS, layout, variants->rtCopyDepthToColor, requested);
    } else {
        build.layoutOnly(rtCopyDepthToColorMS, layout);
    }
    // Still uses the layout described for the depth-to-color copies, since both directions take
    // the same set and 4 bytes of pixel constants.
    build.graphics(rtCopyColorToDepth, layout, shaders::RtCopyColorToDepthPS, {colorFormat, Blend::Replace, true});
    if (variants) {
        build.graphics(rtCopyColorToDepthMS, layout, variants->rtCopyColorToDepth,
                       {colorFormat, Blend::Replace, true, &multisampling});
    } else {
        build.layoutOnly(rtCopyColorToDepthMS, layout);
    }

    // Blends over the existing target at the requested sample count, with no push constants, so
    // all its inputs come from set 0.
    describeLayout(layout, noConstants, PostProcessDescriptorSet(linearSamplers));
    build.graphics(postProcess, layout, shaders::PostProcessPS, {colorFormat, Blend::Alpha, false, &multisampling});
    // One description serves as both set 1 and set 2, which have the same shape. The common raster
    // set comes before them as set 0, and the framebuffer set follows as set 3. The device's
    // capabilities for descriptor indexing and ray tracing shape the descriptions, so the layout
    // can differ between devices.
    const TextureCacheDescriptorSet textureCache(0, capabilities.descriptorIndexing);
    describeLayout(layout, noConstants,
                   RasterCommonDescriptorSet(linearSamplers, nearestSamplers, capabilities.raytracing), textureCache,
                   textureCache, RasterFramebufferDescriptorSet());
    build.graphics(raytracingDebug, layout, shaders::RaytracingDebugPS,
                   {colorFormat, Blend::Alpha, false, &multisampling});

    // Set 0 holds the vertex and index buffers and set 1 the framebuffer. Both pipelines are made
    // whatever the sample count is, so the MS one needs no variant from the table.
    describeLayout(layout, computeConstants(24), RSPVertexTestZDescriptorSet(), RasterFramebufferDescriptorSet());
    build.compute(rspVertexTestZ, layout, shaders::RSPVertexTestZCS, singleGroup);
    build.compute(rspVertexTestZMS, layout, shaders::RSPVertexTestZMSCS, singleGroup);

    // Without a variant this record is left alone: it keeps the pipeline and layout of an earlier
    // setup, or stays without either, where the copies above would at least receive a layout. No
    // multisampling request is passed because only the source has several samples.
    if (variants) {
        // Averages the samples of a multisampled texture into a single-sample target.
        describeLayout(layout, pixelConstants(16), TextureCopyDescriptorSet());
        build.graphics(textureCopyMS, layout, variants->textureCopy, {colorFormat, Blend::Replace});
    }
}

}  // namespace Ulvo

/*
 * Builds the table that ties each fixed shader's name to the factories of its descriptor sets, in
 * set order, and to the size of its push constants in bytes. The factories keep no state:
 * samplers, device and capability flags arrive as arguments when a set is made, so the table
 * itself needs no device. Callers read it through fixedPipelines(), which builds it once.
 */
#include "fixed_pipelines.h"

#include "ulvo/framebuffer_descriptor_sets.h"
#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/rsp_descriptor_sets.h"

namespace renderer_shaders_tests {

namespace {

// For set classes whose constructor takes only the device. The class is fixed by the template
// argument, so the lambda captures nothing.
template <typename Set>
SetFactory plain() {
    return [](const FixedSamplers&, const SetTarget& target) {
        return std::make_unique<Set>(target.device);
    };
}

// This set needs both sampler groups, linear before nearest, and is told whether the target
// supports raytracing.
SetFactory rasterCommon() {
    return [](const FixedSamplers& samplers, const SetTarget& target) {
        return std::make_unique<Ulvo::RasterCommonDescriptorSet>(samplers.linear, samplers.nearest, target.raytracing,
                                                                 target.device);
    };
}

// Asks for 0 textures. The flag decides whether the texture array is boundless or held to a fixed
// bound.
SetFactory textureCache() {
    return [](const FixedSamplers&, const SetTarget& target) {
        return std::make_unique<Ulvo::TextureCacheDescriptorSet>(0, target.descriptorIndexing, target.device);
    };
}

SetFactory videoInterface() {
    return [](const FixedSamplers& samplers, const SetTarget& target) {
        return std::make_unique<Ulvo::VideoInterfaceDescriptorSet>(samplers.video, target.device);
    };
}

// The set's constructor must take the sampler group first and the device second;
// withLinearSamplers differs only in the group it passes.
template <typename Set>
SetFactory withNearestSamplers() {
    return [](const FixedSamplers& samplers, const SetTarget& target) {
        return std::make_unique<Set>(samplers.nearest, target.device);
    };
}

template <typename Set>
SetFactory withLinearSamplers() {
    return [](const FixedSamplers& samplers, const SetTarget& target) {
        return std::make_unique<Set>(samplers.linear, target.device);
    };
}

std::vector<FixedPipeline> buildTable() {
    using namespace Ulvo;
    // The last number must match what a draw pushes: 16 for the scroll and scale of TextureCopyPS,
    // 20 for the five floats of VideoInterfacePS. IdleCS has neither sets nor constants, and
    // RaytracingDebugPS uses the texture cache class for two separate sets.
    std::vector<FixedPipeline> table = {
        {"BicubicScalingCS", {withNearestSamplers<BicubicDescriptorSet>()}, 16},
        {"BoxFilterCS", {plain<BoxFilterDescriptorSet>()}, 24},
        {"ComposePS", {withLinearSamplers<ComposeDescriptorSet>()}, 0},
        {"IdleCS", {}, 0},
        {"FbChangesClearCS", {plain<FbChangesClearDescriptorSet>()}, 0},
        {"TextureFilterCS", {withNearestSamplers<TextureFilterDescriptorSet>()}, 16},
        {"HistogramAverageCS", {plain<HistogramAverageDescriptorSet>()}, 20},
        {"HistogramClearCS", {plain<HistogramClearDescriptorSet>()}, 0},
        {"HistogramSetCS", {plain<HistogramSetDescriptorSet>()}, 4},
        {"LuminanceHistogramCS", {plain<LuminanceHistogramDescriptorSet>()}, 16},
        {"VideoInterfacePS", {videoInterface()}, 20},
        {"VideoInterfacePixelPS", {videoInterface()}, 20},
        {"FbChangesDrawColorPS", {plain<FbChangesDrawDescriptorSet>()}, 8},
        {"FbChangesDrawDepthPS", {plain<FbChangesDrawDescriptorSet>()}, 8},
        {"PostProcessPS", {withLinearSamplers<PostProcessDescriptorSet>()}, 0},
        {"RaytracingDebugPS",
         {rasterCommon(), textureCache(), textureCache(), plain<RasterFramebufferDescriptorSet>()},
         0},
        {"TextureDecodeCS", {plain<TextureDecodeDescriptorSet>()}, 32},
        {"FbChangesCompareCS", {plain<FbChangesInputDescriptorSet>(), plain<FbChangesOutputDescriptorSet>()}, 36},
        {"FbChangesFullCS", {plain<FbChangesInputDescriptorSet>(), plain<FbChangesOutputDescriptorSet>()}, 36},
        {"FbReinterpretCS", {plain<FbReinterpretDescriptorSet>()}, 52},
        {"RSPModifyCS", {plain<RSPModifyDescriptorSet>()}, 4},
        {"RSPProcessCS", {plain<RSPProcessDescriptorSet>()}, 16},
        {"RSPSmoothNormalCS", {plain<RSPSmoothNormalDescriptorSet>()}, 8},
        {"RSPWorldCS", {plain<RSPWorldDescriptorSet>()}, 16},
    };
    // The empty variant gives FbWriteDepthCS and "MS" gives FbWriteDepthMSCS, both with the same
    // sets and size.
    for (const char* variant : {"", "MS"}) {
        table.push_back({std::string("FbWriteDepth") + variant + "CS",
                         {plain<FbWriteBufferDescriptorSet>(), plain<FbWriteTextureDescriptorSet>()},
                         36});
        table.push_back({std::string("RSPVertexTestZ") + variant + "CS",
                         {plain<RSPVertexTestZDescriptorSet>(), plain<RasterFramebufferDescriptorSet>()},
                         24});
    }
    table.push_back(
        {"FbWriteColorCS", {plain<FbWriteBufferDescriptorSet>(), plain<FbWriteTextureDescriptorSet>()}, 36});
    // Adds 4 * 3 = 12 entries, such as TextureCopyMS4PS; the sample count changes only the name.
    for (const char* variant : {"", "MS2", "MS4", "MS8"}) {
        table.push_back({std::string("TextureCopy") + variant + "PS", {plain<TextureCopyDescriptorSet>()}, 16});
        table.push_back(
            {std::string("RtCopyColorToDepth") + variant + "PS", {plain<RenderTargetCopyDescriptorSet>()}, 4});
        table.push_back(
            {std::string("RtCopyDepthToColor") + variant + "PS", {plain<RenderTargetCopyDescriptorSet>()}, 4});
    }
    return table;
}

}  // namespace

// The table is built on the first call and never changes, so references and indexes into it stay
// valid between calls.
const std::vector<FixedPipeline>& fixedPipelines() {
    static const std::vector<FixedPipeline> table = buildTable();
    return table;
}

}  // namespace renderer_shaders_tests

/*
 * Translates the mode words of a RenderParams into pipeline state and creates the graphics
 * pipeline from it. setModeFlags reads the bits of omL, omH and flags into a PipelineCreation, and
 * createPipeline turns that into a full description with vertex layout, culling, depth and
 * blending. RasterShaderUber also goes through createPipeline, but with flags it sets itself.
 * Blending is switched on when the blender inputs of the mode select memory.
 */
#include <array>

#include "ulvo/raster_shader.h"
#include "ulvo/target_formats.h"

namespace Ulvo {

namespace {

using vantle::RenderBlend;
using vantle::RenderBlendOperation;
using vantle::RenderFormat;

// The vertex streams of every raster pipeline: positions, texture coordinates and colours,
// each in a slot of its own.
constexpr std::array<vantle::RenderInputSlot, 3> rasterInputSlots = {{
    {0, 16, vantle::RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, vantle::RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, vantle::RenderInputSlotClassification::PER_VERTEX_DATA},
}};

constexpr std::array<vantle::RenderInputElement, 3> rasterInputElements = {{
    {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, RenderFormat::R32G32B32A32_FLOAT, 2, 0},
}};

// Starts from a plain overwrite and changes only the factors that a flag needs, so the two flags
// combine freely. With cvgAdd alone the colour is still overwritten, while alpha adds up.
vantle::RenderBlendDesc rasterBlend(bool alphaBlend, bool cvgAdd) {
    vantle::RenderBlendDesc blend{false,
                                  RenderBlend::ONE,
                                  RenderBlend::ZERO,
                                  RenderBlendOperation::ADD,
                                  RenderBlend::ONE,
                                  RenderBlend::ZERO,
                                  RenderBlendOperation::ADD,
                                  0xF};
    if (alphaBlend) {
        blend.blendEnabled = true;
        // Dual-source blending: the factor is the alpha of the pixel shader's second output, not
        // of the colour itself. An alpha of 0.25 there gives 0.25 of the new colour plus 0.75 of
        // the old.
        blend.srcBlend = RenderBlend::SRC1_ALPHA;
        blend.dstBlend = RenderBlend::INV_SRC1_ALPHA;
        blend.blendOp = RenderBlendOperation::ADD;
    }
    if (cvgAdd) {
        blend.blendEnabled = true;
        blend.dstBlendAlpha = RenderBlend::ONE;
    }
    return blend;
}

// The sample positions of the supported counts, (x, y) in sixteenths of a pixel.
constexpr vantle::RenderMultisamplingLocation twoSampleLocations[] = {{2, 2}, {6, 6}};
constexpr vantle::RenderMultisamplingLocation fourSampleLocations[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
constexpr vantle::RenderMultisamplingLocation eightSampleLocations[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1},
                                                                        {1, 6}, {0, 3}, {5, 7}, {7, 0}};

template <size_t Count>
void placeSamples(vantle::RenderMultisampling& multisampling,
                  const vantle::RenderMultisamplingLocation (&locations)[Count]) {
    for (size_t i = 0; i < Count; i++) {
        multisampling.sampleLocations[i] = locations[i];
    }
}

constexpr uint32_t cycleTwo = 1;
constexpr uint32_t cycleCopy = 2;
constexpr uint32_t cycleFill = 3;
constexpr uint32_t memory = 1;

// P, A, M and B of blender cycle 0 or 1.
struct BlenderCycle {
    uint32_t p, a, m, b;
};

// Cycle 0 keeps each selector two bits above that of cycle 1: p is in bits 30 and 31 for cycle 0,
// and in 28 and 29 for cycle 1. An omL of 0x00400000 gives m = 1 for cycle 0 and zeros for cycle
// 1.
BlenderCycle blenderCycle(uint32_t omL, uint32_t cycle) {
    const uint32_t shift = cycle == 0 ? 2 : 0;
    return {(omL >> (28 + shift)) & 3, (omL >> (24 + shift)) & 3, (omL >> (20 + shift)) & 3, (omL >> (16 + shift)) & 3};
}

// A memory input counts only when the factor paired with it is not 3: p goes with a, and m with b.
bool readsMemory(const BlenderCycle& c) {
    return (c.p == memory && c.a != 3) || (c.m == memory && c.b != 3);
}

// Only the last active cycle depends on the force bit 0x4000: with it p and m are both checked,
// without it p alone decides. For cycleType 0 an omL of 0x00404000 gives true through m, while
// 0x00400000 gives false because p is 0.
bool blendsWithMemory(uint32_t omL, uint32_t cycleType) {
    const bool forceBlend = (omL & 0x4000) != 0;
    const BlenderCycle first = blenderCycle(omL, 0);
    if (cycleType == cycleTwo) {
        const BlenderCycle second = blenderCycle(omL, 1);
        return readsMemory(first) || (forceBlend ? readsMemory(second) : second.p == memory);
    }
    if (cycleType == cycleCopy || cycleType == cycleFill) {
        return false;
    }
    return forceBlend ? readsMemory(first) : first.p == memory;
}

}  // namespace

std::unique_ptr<vantle::RenderPipeline> RasterShader::createPipeline(const PipelineCreation& creation) {
    vantle::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = creation.pipelineLayout;
    desc.vertexShader = creation.vertexShader;
    desc.pixelShader = creation.pixelShader;
    describeRasterInput(desc);
    desc.cullMode = creation.culling ? vantle::RenderCullMode::FRONT : vantle::RenderCullMode::NONE;
    desc.depthClipEnabled = !creation.NoN;
    // Depth writes need the depth test switched on, so zUpd alone enables it with ALWAYS, which
    // lets every fragment pass.
    desc.depthEnabled = creation.zCmp || creation.zUpd;
    desc.depthFunction =
        creation.zCmp ? vantle::RenderComparisonFunction::LESS : vantle::RenderComparisonFunction::ALWAYS;
    desc.depthWriteEnabled = creation.zUpd;
    desc.depthTargetFormat = targetDepthFormat();
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = targetColorFormat(creation.usesHDR);
    desc.renderTargetBlend[0] = rasterBlend(creation.alphaBlend, creation.cvgAdd);
    desc.multisampling = creation.multisampling;
    return creation.device->createGraphicsPipeline(desc);
}

// The description receives pointers to the namespace-level arrays, which live as long as the
// program, so desc may outlive this call.
void RasterShader::describeRasterInput(vantle::RenderGraphicsPipelineDesc& desc) {
    desc.primitiveTopology = vantle::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.inputSlots = rasterInputSlots.data();
    desc.inputSlotsCount = static_cast<uint32_t>(rasterInputSlots.size());
    desc.inputElements = rasterInputElements.data();
    desc.inputElementsCount = static_cast<uint32_t>(rasterInputElements.size());
}

vantle::RenderMultisampling RasterShader::generateMultisamplingLocations(uint32_t sampleCount,
                                                                         bool sampleLocationsSupported) {
    vantle::RenderMultisampling multisampling;
    if (!sampleLocationsSupported) {
        return multisampling;
    }
    multisampling.sampleCount = sampleCount;
    multisampling.sampleLocationsEnabled = sampleCount > 1;
    switch (sampleCount) {
        case 2:
            placeSamples(multisampling, twoSampleLocations);
            break;
        case 4:
            placeSamples(multisampling, fourSampleLocations);
            break;
        case 8:
            placeSamples(multisampling, eightSampleLocations);
            break;
        default:
            break;
    }
    return multisampling;
}

// Fills only the mode flags; device, layout, shaders and multisampling must come from the caller.
// Copy mode switches off culling and both depth flags whatever the other bits say.
void RasterShader::setModeFlags(const RenderParams& description, PipelineCreation& creation) {
    const uint32_t cycleType = (description.omH >> 20) & 3;
    const bool copy = cycleType == cycleCopy;
    const uint32_t omL = description.omL;
    creation.alphaBlend = blendsWithMemory(omL, cycleType);
    creation.culling = !copy && (description.flags & 0x4) != 0;
    creation.NoN = (description.flags & 0x2) != 0;
    // Bit 0x10 alone is not enough: a value of 3 in bits 10 and 11 turns the comparison off, so an
    // omL of 0x0C10 gives false and 0x0010 gives true.
    creation.zCmp = !copy && (omL & 0x10) != 0 && ((omL >> 10) & 3) != 3;
    creation.zUpd = !copy && (omL & 0x20) != 0;
    const uint32_t coverageDestination = (omL >> 8) & 3;
    creation.cvgAdd = coverageDestination == 1 || coverageDestination == 3;
    creation.usesHDR = (description.flags & 0x20000000) != 0;
}

}  // namespace Ulvo

// Every embedded module read back from its SPIR-V words: version, entry point, group size,
// each resource's (set, binding), name and kind, and the push-constant and uniform blocks,
// against the interface of the fixed shaders; and each resource against the range of the
// descriptor-set class its pipeline binds there.
#include <gtest/gtest.h>

#include <spirv/unified1/spirv.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixed_pipelines.h"
#include "fixed_shader_fixture.h"
#include "fixed_shader_modules.h"
#include "spirv_module_facts.h"
#include "ulvo/framebuffer_passes.h"
#include "ulvo/rsp_passes.h"
#include "ulvo/texture_decode_pass.h"

namespace renderer_shaders_tests {
namespace shader_modules_test {
namespace {

using Kind = ResourceKind;

// Holds the expected interface of the embedded shaders as a table keyed by module name and
// compares it with what readModuleFacts() finds in the words. expectedModules() writes the table,
// with addComputePassModules() and two small list builders helping. Two tests set the table
// against the modules, a third sets the modules' resources against the descriptor ranges of their
// pipelines, and the last compares C++ structs with the push-constant blocks. Resource lists are
// compared in order, so the table keeps them ascending by set and then by binding.
struct ExpectedBlock {
    // The block's type name, not the name of the variable declared with it; it may stay empty in a
    // shape that is copied and named later.
    std::string name;
    // In bytes, up to the end of the last member.
    uint32_t size;
    // One byte offset per member in declaration order, so the length of the list also fixes the
    // number of members.
    std::vector<uint32_t> offsets;
};

// What one module has to show. An empty pushConstants is a claim too: the module must then have no
// such block.
struct ExpectedModule {
    spv::ExecutionModel stage;
    // Graphics modules carry zeros here, which the test never compares.
    std::array<uint32_t, 3> groupSize;  // compute only
    std::optional<ExpectedBlock> pushConstants;
    // Includes uniform buffers by binding and name; their member layout is checked separately
    // against raytracingParams.
    std::vector<ModuleResource> resources;
};

// Builds the offsets from runs of equally sized members: six 64-byte matrices end at 384, nine
// 16-byte vectors end at 528, and one 8-byte pair ends at 536.
std::vector<uint32_t> raytracingParamsOffsets() {
    std::vector<uint32_t> offsets;
    for (uint32_t matrix = 0; matrix < 6; matrix++) {
        offsets.push_back(matrix * 64);  // view ... prevViewProj
    }
    for (uint32_t vector = 0; vector < 9; vector++) {
        offsets.push_back(384 + vector * 16);  // cameraU ... eyeLightSpecularColor
    }
    offsets.push_back(528);  // pixelJitter
    // The bound is inclusive. From 536 to 608 in steps of 4 there are 19 scalars, which brings the
    // list to 35 offsets.
    for (uint32_t offset = 536; offset <= 608; offset += 4) {
        offsets.push_back(offset);  // fovRadians ... visualizationMode
    }
    return offsets;
}

// The last scalar starts at 608 and takes 4 bytes, hence 612. Any uniform block found in a module
// is held to this one layout.
const ExpectedBlock raytracingParams{"RaytracingParams", 612, raytracingParamsOffsets()};

// Gives the names consecutive bindings from firstBinding upwards, all in one set and of one kind.
// For set 1, first binding 0 and three names the result is 1.0, 1.1 and 1.2. A gap in the bindings
// or a change of kind needs another call.
std::vector<ModuleResource> namedResources(uint32_t set, uint32_t firstBinding, Kind kind,
                                           std::initializer_list<const char*> names) {
    std::vector<ModuleResource> resources;
    for (const char* name : names) {
        resources.push_back({set, firstBinding++, name, kind});
    }
    return resources;
}

// Appends the parts as given and does not sort them, so the caller has to pass them in ascending
// set and binding order.
std::vector<ModuleResource> joined(std::initializer_list<std::vector<ModuleResource>> parts) {
    std::vector<ModuleResource> all;
    for (const std::vector<ModuleResource>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The TMEM decoder, the framebuffer conversions and the vertex passes.
void addComputePassModules(std::map<std::string, ExpectedModule>& modules) {
    constexpr auto compute = spv::ExecutionModelGLCompute;
    // The three group shapes in use here: a single invocation, 8 x 8 tiles for work on images, and
    // rows of 64 for work on vertex or index lists.
    const std::array<uint32_t, 3> one{1, 1, 1};
    const std::array<uint32_t, 3> tile{8, 8, 1};
    const std::array<uint32_t, 3> row{64, 1, 1};
    // Two 8-byte members followed by five of 4 bytes: 16 + 20 = 36. The framebuffer change and
    // write modules share this block.
    const ExpectedBlock fbCommon{"FbCommonCB", 36, {0, 8, 16, 20, 24, 28, 32}};
    // A shape without a name. Two vertex passes use the same four 4-byte members under different
    // block names, so each takes a copy and fills in its own name before storing it.
    const ExpectedBlock vertexRange{"", 16, {0, 4, 8, 12}};
    // These sit in set 1 and start again at binding 0, so they follow whatever a module has in set
    // 0.
    const std::vector<ModuleResource> changeOutputs = namedResources(
        1, 0, Kind::ReadWriteTexture, {"gOutputChangeColor", "gOutputChangeDepth", "gOutputChangeBoolean"});

    modules["TextureDecodeCS"] = {compute,
                                  tile,
                                  ExpectedBlock{"TextureDecodeCB", 32, {0, 8, 12, 16, 20, 24, 28}},
                                  {{0, 1, "TMEM", Kind::Texture}, {0, 2, "RGBA32", Kind::ReadWriteTexture}}};
    // The compare module reads two inputs and counts into a buffer, which the full variant below
    // does without; both write the same three change textures.
    modules["FbChangesCompareCS"] = {compute, tile, fbCommon,
                                     joined({namedResources(0, 1, Kind::FormattedBuffer, {"gNewInput", "gCurInput"}),
                                             {{0, 3, "gOutputCount", Kind::StorageBuffer}},
                                             changeOutputs})};
    modules["FbChangesFullCS"] = {compute, tile, fbCommon,
                                  joined({{{0, 1, "gNewInput", Kind::FormattedBuffer}}, changeOutputs})};
    // The step from 40 to 48 belongs to an 8-byte member; the one after it ends the block at 52.
    modules["FbReinterpretCS"] = {compute,
                                  tile,
                                  ExpectedBlock{"FbReinterpretCB", 52, {0, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48}},
                                  {{0, 1, "gInputColor", Kind::Texture},
                                   {0, 2, "gInputTLUT", Kind::Texture},
                                   {0, 3, "gOutput", Kind::ReadWriteTexture}}};
    // Shared by the three write modules: the destination is a formatted buffer in set 0, while the
    // source texture has a set of its own.
    const ModuleResource writeOutput{0, 1, "gOutput", Kind::ReadWriteFormattedBuffer};
    modules["FbWriteColorCS"] = {compute, tile, fbCommon, {writeOutput, {1, 0, "gInput", Kind::Texture}}};
    modules["FbWriteDepthCS"] = {compute, tile, fbCommon, {writeOutput, {1, 0, "gInput", Kind::Texture}}};
    // Differs from the plain depth module in the kind of its input alone, so a mix-up of the two
    // shaders would show there.
    modules["FbWriteDepthMSCS"] = {compute, tile, fbCommon, {writeOutput, {1, 0, "gInput", Kind::MultisampledTexture}}};

    // A single 4-byte constant; positions are read through a formatted buffer and written to a
    // storage buffer.
    modules["RSPModifyCS"] = {
        compute,
        row,
        ExpectedBlock{"RSPModifyCB", 4, {0}},
        {{0, 1, "srcModifyPos", Kind::FormattedBuffer}, {0, 2, "screenPos", Kind::StorageBuffer}}};
    ExpectedBlock process = vertexRange;
    process.name = "RSPProcessCB";
    // The three runs join without a gap: 12 names from binding 1 end at 12, 6 from 13 end at 18,
    // and 3 from 19 end at 21. A name added to an early run must also move the first binding of
    // the runs after it, or two resources would claim one binding.
    modules["RSPProcessCS"] = {compute, row, process,
                               joined({namedResources(0, 1, Kind::FormattedBuffer,
                                                      {"srcPos", "srcVel", "srcTc", "srcTcVel", "srcCol", "srcNorm",
                                                       "srcViewProjIndices", "srcWorldIndices", "srcFogIndices",
                                                       "srcLightIndices", "srcLightCounts", "srcLookAtIndices"}),
                                       namedResources(0, 13, Kind::ReadOnlyStorageBuffer,
                                                      {"rspViewportVector", "rspFogVector", "rspLightVector",
                                                       "rspLookAtVector", "viewProjTransforms", "worldTransforms"}),
                                       namedResources(0, 19, Kind::StorageBuffer, {"dstPos", "dstTc", "dstCol"})})};
    // The three inputs are plain read-only storage buffers at 1 to 3, so the output follows at 4.
    modules["RSPSmoothNormalCS"] = {
        compute, row, ExpectedBlock{"RSPSmoothNormalCB", 8, {0, 4}},
        joined({namedResources(0, 1, Kind::ReadOnlyStorageBuffer, {"srcWorldPos", "srcCol", "srcFaceIndices"}),
                {{0, 4, "dstWorldNorm", Kind::StorageBuffer}}})};
    ExpectedBlock world = vertexRange;
    world.name = "RSPWorldCB";
    // Again three runs on end: four inputs at 1 to 4, three matrix buffers at 5 to 7, three
    // outputs at 8 to 10.
    modules["RSPWorldCS"] = {
        compute, row, world,
        joined({namedResources(0, 1, Kind::FormattedBuffer, {"srcPos", "srcVel", "srcNorm", "srcIndices"}),
                namedResources(0, 5, Kind::ReadOnlyStorageBuffer, {"worldMats", "invTWorldMats", "prevWorldMats"}),
                namedResources(0, 8, Kind::StorageBuffer, {"dstPos", "dstNorm", "dstVel"})})};
    // The suffix goes into the module name, giving RSPVertexTestZCS and RSPVertexTestZMSCS.
    for (const char* variant : {"", "MS"}) {
        // A suffix with a first character means the multisampled variant; the depth input's kind
        // is all that differs.
        Kind background = *variant != '\0' ? Kind::MultisampledTexture : Kind::Texture;
        // The depth texture keeps binding 2 although it is alone in set 1: binding numbers need
        // not start at 0 in a set.
        modules[std::string("RSPVertexTestZ") + variant + "CS"] = {
            compute, one, ExpectedBlock{"RSPVertexTestZCB", 24, {0, 8, 12, 16, 20}},
            joined({namedResources(0, 1, Kind::ReadOnlyStorageBuffer, {"screenPos", "srcFaceIndices"}),
                    {{0, 3, "dstFaceIndices", Kind::StorageBuffer}, {1, 2, "gBackgroundDepth", background}}})};
    }
}

// Returns a fresh table by value, so a test may look things up in it without affecting another.
// The keys must equal the embedded module names, suffix included, because the tests find entries
// by that name.
std::map<std::string, ExpectedModule> expectedModules() {
    constexpr auto vertex = spv::ExecutionModelVertex;
    constexpr auto pixel = spv::ExecutionModelFragment;
    constexpr auto compute = spv::ExecutionModelGLCompute;
    // Stands in for the group size of vertex and pixel modules, which have none.
    const std::array<uint32_t, 3> none{0, 0, 0};
    const std::array<uint32_t, 3> one{1, 1, 1};
    const std::array<uint32_t, 3> tile{8, 8, 1};
    // The blocks named here are shared by several modules, so that a layout is written down once
    // for all its users.
    const ExpectedBlock textureCopy{"TextureCopyCB", 16, {0, 8}};
    const ExpectedBlock videoInterface{"VideoInterfaceCB", 20, {0, 8, 16}};
    const ExpectedBlock changesDraw{"FbChangesDrawCommonCB", 8, {0}};
    const ExpectedBlock renderTargetCopy{"RenderTargetCopyCB", 4, {0}};

    // The fields of an entry follow ExpectedModule: stage, group size, push constants, resources.
    // A nullopt or an empty list states that the module has none, as for IdleCS, which has
    // neither.
    std::map<std::string, ExpectedModule> modules = {
        {"FullScreenVS", {vertex, none, std::nullopt, {}}},
        {"BicubicScalingCS",
         {compute,
          tile,
          ExpectedBlock{"BicubicCB", 16, {0, 8}},
          {{0, 1, "gInput", Kind::Texture},
           {0, 2, "gOutput", Kind::ReadWriteTexture},
           {0, 3, "gSampler", Kind::Sampler}}}},
        {"BoxFilterCS",
         {compute,
          tile,
          ExpectedBlock{"BoxFilterCB", 24, {0, 8, 16}},
          {{0, 1, "gInput", Kind::Texture}, {0, 2, "gOutput", Kind::ReadWriteTexture}}}},
        {"ComposePS",
         {pixel,
          none,
          std::nullopt,
          {{0, 0, "gSampler", Kind::Sampler},
           {0, 2, "gDiffuse", Kind::Texture},
           {0, 3, "gDirectLight", Kind::Texture},
           {0, 4, "gIndirectLight", Kind::Texture},
           {0, 5, "gReflection", Kind::Texture},
           {0, 6, "gRefraction", Kind::Texture},
           {0, 7, "gTransparent", Kind::Texture}}}},
        {"IdleCS", {compute, one, std::nullopt, {}}},
        {"FbChangesClearCS", {compute, one, std::nullopt, {{0, 0, "gOutputCount", Kind::StorageBuffer}}}},
        {"TextureFilterCS",
         {compute,
          tile,
          ExpectedBlock{"TextureCB", 16, {0, 8}},
          {{0, 1, "gInput", Kind::Texture},
           {0, 2, "gOutput", Kind::ReadWriteTexture},
           {0, 3, "gSampler", Kind::Sampler}}}},
        {"HistogramAverageCS",
         {compute,
          tile,
          ExpectedBlock{"HistogramAverageCB", 20, {0, 4, 8, 12, 16}},
          {{0, 1, "LuminanceHistogram", Kind::ReadOnlyStorageBuffer},
           {0, 2, "LuminanceOutput", Kind::ReadWriteTexture}}}},
        {"HistogramClearCS", {compute, tile, std::nullopt, {{0, 0, "LuminanceHistogram", Kind::StorageBuffer}}}},
        {"HistogramSetCS",
         {compute, one, ExpectedBlock{"HistogramSetCB", 4, {0}}, {{0, 1, "LuminanceOutput", Kind::ReadWriteTexture}}}},
        {"LuminanceHistogramCS",
         {compute,
          tile,
          ExpectedBlock{"LuminanceHistogramCB", 16, {0, 4, 8, 12}},
          {{0, 1, "HDRTexture", Kind::Texture}, {0, 2, "LuminanceHistogram", Kind::StorageBuffer}}}},
        {"VideoInterfacePS",
         {pixel, none, videoInterface, {{0, 1, "gInput", Kind::Texture}, {0, 2, "gSampler", Kind::Sampler}}}},
        {"VideoInterfacePixelPS",
         {pixel, none, videoInterface, {{0, 1, "gInput", Kind::Texture}, {0, 2, "gSampler", Kind::Sampler}}}},
        {"FbChangesDrawColorPS",
         {pixel, none, changesDraw, {{0, 1, "gColor", Kind::Texture}, {0, 3, "gBoolean", Kind::Texture}}}},
        {"FbChangesDrawDepthPS",
         {pixel, none, changesDraw, {{0, 2, "gDepth", Kind::Texture}, {0, 3, "gBoolean", Kind::Texture}}}},
        {"PostProcessPS",
         {pixel,
          none,
          std::nullopt,
          {{0, 0, "RtParams", Kind::UniformBuffer},
           {0, 1, "gInput", Kind::Texture},
           {0, 2, "gFlow", Kind::Texture},
           {0, 3, "gLumaAvg", Kind::Texture},
           {0, 4, "gSampler", Kind::Sampler}}}},
    };

    // Built in steps because its bindings leave gaps: the uniform buffer at 25, textures at 46 to
    // 58, and then 60, 65 and 66.
    std::vector<ModuleResource> debugBuffers = {{0, 25, "RtParams", Kind::UniformBuffer}};
    // The position in this array decides the binding: gFlow has index 10 and so must be found at
    // 46 + 10 = 56.
    const char* debugNames[] = {"gShadingPosition",
                                "gShadingNormal",
                                "gShadingSpecular",
                                "gDiffuse",
                                "gInstanceId",
                                "gDirectLightAccum",
                                "gIndirectLightAccum",
                                "gReflection",
                                "gRefraction",
                                "gTransparent",
                                "gFlow",
                                "gReactiveMask",
                                "gLockMask"};
    // The bound has to equal the length of debugNames: a larger one would read past the array, a
    // smaller one would leave textures out of the expectation.
    for (uint32_t i = 0; i < 13; i++) {
        debugBuffers.push_back({0, 46 + i, debugNames[i], Kind::ReadWriteTexture});
    }
    debugBuffers.push_back({0, 60, "gDepth", Kind::ReadWriteTexture});
    debugBuffers.push_back({0, 65, "gFilteredDirectLight", Kind::ReadWriteTexture});
    debugBuffers.push_back({0, 66, "gFilteredIndirectLight", Kind::ReadWriteTexture});
    modules["RaytracingDebugPS"] = {pixel, none, std::nullopt, debugBuffers};

    // Adds its entries to the same map through the reference; assigning to a key that already
    // exists would replace that entry.
    addComputePassModules(modules);

    // Four suffixes for three shaders give twelve entries, such as TextureCopyPS and
    // TextureCopyMS4PS.
    for (const char* variant : {"", "MS2", "MS4", "MS8"}) {
        // The kind says multisampled but not how many samples, so the 2, 4 and 8 variants have
        // equal expectations apart from their names.
        Kind input = *variant != '\0' ? Kind::MultisampledTexture : Kind::Texture;
        modules[std::string("TextureCopy") + variant + "PS"] = {pixel, none, textureCopy, {{0, 1, "gInput", input}}};
        modules[std::string("RtCopyColorToDepth") + variant + "PS"] = {
            pixel, none, renderTargetCopy, {{0, 1, "gInput", input}}};
        // Unlike the opposite direction above, this copy takes no push constants, and a block
        // appearing in it would fail the test.
        modules[std::string("RtCopyDepthToColor") + variant + "PS"] = {
            pixel, none, std::nullopt, {{0, 1, "gInput", input}}};
    }
    return modules;
}

// Entry points are named by stage. Compute is the one other stage in the table, so it takes the
// default.
const char* entryPointOf(spv::ExecutionModel stage) {
    switch (stage) {
        case spv::ExecutionModelVertex:
            return "VSMain";
        case spv::ExecutionModelFragment:
            return "PSMain";
        default:
            return "CSMain";
    }
}

// The range types a shader resource of a kind may be bound through.
std::set<vantle::RenderDescriptorRangeType> rangeTypesFor(Kind kind) {
    using Type = vantle::RenderDescriptorRangeType;
    // SPIR-V uses storage buffers for structured and byte-address buffers alike, so the module
    // cannot tell which was meant and either range type is accepted. Whether the buffer is
    // writable does separate the two pairs.
    switch (kind) {
        case Kind::UniformBuffer:
            return {Type::CONSTANT_BUFFER};
        case Kind::StorageBuffer:
            return {Type::READ_WRITE_STRUCTURED_BUFFER, Type::READ_WRITE_BYTE_ADDRESS_BUFFER};
        case Kind::ReadOnlyStorageBuffer:
            return {Type::STRUCTURED_BUFFER, Type::BYTE_ADDRESS_BUFFER};
        // The range type does not record multisampling, so both kinds map to the same one; the
        // comparison with the expected table tells them apart.
        case Kind::Texture:
        case Kind::MultisampledTexture:
            return {Type::TEXTURE};
        case Kind::ReadWriteTexture:
            return {Type::READ_WRITE_TEXTURE};
        case Kind::FormattedBuffer:
            return {Type::FORMATTED_BUFFER};
        case Kind::ReadWriteFormattedBuffer:
            return {Type::READ_WRITE_FORMATTED_BUFFER};
        case Kind::Sampler:
            return {Type::SAMPLER};
        case Kind::AccelerationStructure:
            return {Type::ACCELERATION_STRUCTURE};
        // An empty set contains no type, so a resource of a kind not listed here fails the range
        // check instead of slipping through.
        default:
            return {};
    }
}

// Puts set, binding, name and kind into one line, for instance "0.1 gInput" followed by the kind
// in brackets.
std::string describe(const ModuleResource& resource) {
    return std::to_string(resource.set) + "." + std::to_string(resource.binding) + " " + resource.name + " (" +
           kindName(resource.kind) + ")";
}

// Comparing these texts instead of the structs makes gtest print readable lists when they differ.
// The order is kept, so it counts in the comparison.
std::vector<std::string> describeAll(const std::vector<ModuleResource>& resources) {
    std::vector<std::string> text;
    for (const ModuleResource& resource : resources) {
        text.push_back(describe(resource));
    }
    return text;
}

// Compares the names in both directions, so that a module added without an expectation and an
// expectation left behind without a module are both reported.
TEST(EmbeddedModules, EveryModuleIsEmbeddedOnceAndExpected) {
    std::map<std::string, ExpectedModule> expected = expectedModules();
    std::set<std::string> embedded;
    for (const Ulvo::fixed_shaders::EmbeddedModule& module : Ulvo::fixed_shaders::modules) {
        // insert() returns false in second when the name is already in the set, which reveals a
        // module embedded twice.
        EXPECT_TRUE(embedded.insert(module.name).second) << module.name << " is embedded twice";
        EXPECT_TRUE(expected.contains(module.name)) << module.name << " has no expected interface";
    }
    for (const auto& [name, module] : expected) {
        EXPECT_TRUE(embedded.contains(name)) << name << " is not embedded";
    }
}

// Walks the embedded modules and compares the facts of each with its entry. The ASSERT lines guard
// what later lines dereference and end the whole test when they fail; the EXPECT lines report and
// carry on to the next module.
TEST(EmbeddedModules, EachModuleIsSpirv10WithTheEntryPointGroupSizeResourcesAndBlocksOfItsShader) {
    std::map<std::string, ExpectedModule> expected = expectedModules();
    for (const Ulvo::fixed_shaders::EmbeddedModule& module : Ulvo::fixed_shaders::modules) {
        // Adds the module's name to any failure in this round of the loop, as the messages
        // themselves mostly lack it.
        SCOPED_TRACE(module.name);
        auto found = expected.find(module.name);
        ASSERT_NE(found, expected.end());
        const ExpectedModule& want = found->second;
        // Reading can fail, so the result is optional and has to be checked before use.
        std::optional<SpirvModuleFacts> facts = readModuleFacts(module.words);
        ASSERT_TRUE(facts.has_value());
        // The SPIR-V magic number. Finding it with this value also shows that the words are in the
        // machine's byte order.
        EXPECT_EQ(facts->magic, 0x07230203u);
        // The version word holds the major number in bits 16 to 23 and the minor in bits 8 to 15,
        // so 1.0 reads 0x00010000.
        EXPECT_EQ(facts->version, 0x00010000u) << "SPIR-V 1.0";
        // Exactly one entry point is required, which lets the next lines use index 0.
        ASSERT_EQ(facts->entryPoints.size(), 1u);
        EXPECT_EQ(facts->entryPoints[0].executionModel, static_cast<uint32_t>(want.stage));
        EXPECT_EQ(facts->entryPoints[0].name, entryPointOf(want.stage));
        // A local size belongs to compute shaders alone, so the zeros of the other stages are not
        // looked at.
        if (want.stage == spv::ExecutionModelGLCompute) {
            ASSERT_TRUE(facts->localSize.has_value());
            EXPECT_EQ(*facts->localSize, want.groupSize);
        }
        EXPECT_EQ(describeAll(facts->resources), describeAll(want.resources));

        // Both sides must have a block or both must lack one. After this, a wanted block means
        // that the module's block can be dereferenced.
        ASSERT_EQ(facts->pushConstants.has_value(), want.pushConstants.has_value());
        if (want.pushConstants) {
            EXPECT_EQ(facts->pushConstants->name, want.pushConstants->name);
            EXPECT_EQ(facts->pushConstants->size, want.pushConstants->size);
            EXPECT_EQ(facts->pushConstants->offsets, want.pushConstants->offsets);
        }
        // Runs zero times for a module without uniform blocks. The name compared is that of the
        // block type, RaytracingParams, while the resource list holds the variable's name,
        // RtParams.
        for (const auto& [key, block] : facts->uniformBlocks) {
            EXPECT_EQ(block.name, raytracingParams.name);
            EXPECT_EQ(block.size, raytracingParams.size);
            EXPECT_EQ(block.offsets, raytracingParams.offsets);
        }
    }
}

// Goes from the module to the pipeline that uses it, makes that pipeline's descriptor sets and
// looks for a range at the binding of every resource. This catches a set class and a shader that
// have drifted apart, which would otherwise show up only when a pass runs.
TEST(EmbeddedModules, EveryResourceMeetsARangeOfItsBindingAndTypeInThePipelinesSetClass) {
    Ulvo::SamplerSet unusedSamplers;  // only the descriptions are read
    FixedSamplers samplers{unusedSamplers, unusedSamplers, nullptr};
    std::map<std::string, const FixedPipeline*> pipelines;
    for (const FixedPipeline& pipeline : fixedPipelines()) {
        // Keyed by shader name; if two pipelines name the same shader, the later one is the one
        // checked.
        pipelines[pipeline.shader] = &pipeline;
    }
    for (const Ulvo::fixed_shaders::EmbeddedModule& module : Ulvo::fixed_shaders::modules) {
        // The shared vertex shader is expected to have no resources and no push constants, so
        // there is nothing to match.
        if (std::string(module.name) == "FullScreenVS") {
            continue;
        }
        SCOPED_TRACE(module.name);
        ASSERT_TRUE(pipelines.contains(module.name));
        // operator[] would insert a null pointer for an unknown name; the ASSERT before it rules
        // that out.
        const FixedPipeline& pipeline = *pipelines[module.name];
        std::vector<std::unique_ptr<vantle::RenderDescriptorSetBase>> sets;
        for (const SetFactory& make : pipeline.sets) {
            // The factories are called in order, so the index in this vector is the set number
            // that the shader uses.
            sets.push_back(make(samplers, SetTarget{}));
        }
        std::optional<SpirvModuleFacts> facts = readModuleFacts(module.words);
        ASSERT_TRUE(facts.has_value());
        for (const ModuleResource& resource : facts->resources) {
            // Checked before the index is used: a resource in set 1 needs a pipeline with at least
            // two sets.
            ASSERT_LT(resource.set, sets.size()) << describe(resource);
            const vantle::RenderDescriptorSetDesc& desc = sets[resource.set]->descriptorSetDesc;
            // Stays null when no range starts at the resource's binding, which is reported below
            // before the type is read.
            const vantle::RenderDescriptorRange* range = nullptr;
            for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
                if (desc.descriptorRanges[i].binding == resource.binding) {
                    range = &desc.descriptorRanges[i];
                }
            }
            ASSERT_NE(range, nullptr) << describe(resource) << " has no range";
            EXPECT_TRUE(rangeTypesFor(resource.kind).contains(range->type))
                << describe(resource) << " is bound as range type " << static_cast<uint32_t>(range->type);
        }
        // The pipeline's declared size must equal the size of the shader's block. Modules without
        // a block pass over this check.
        if (facts->pushConstants) {
            EXPECT_EQ(facts->pushConstants->size, pipeline.pushConstantSize);
        }
    }
}

// A renderer push-constant struct as the module of its shader must see it.
struct HostBlock {
    // The embedded module's name, by which its words are looked up.
    std::string shader;
    size_t size;
    // Held as size_t because offsetof yields that type.
    std::vector<size_t> offsets;
};

// The renderer copies these structs into push constants as raw bytes, so a member that is moved,
// added or resized on one side alone would make the shader read wrong values. Size and offsets are
// taken from the compiler here and compared with the module itself, not with the table above.
TEST(EmbeddedModules, TheRendererPushConstantStructsHaveTheSizeAndOffsetsOfTheirShadersBlocks) {
    using namespace Ulvo;
    // Members are listed in the order in which the shader's block declares them, since the offsets
    // are compared position by position. FbCommonCB is checked against one of its shaders; the
    // expected table holds the others to the same layout.
    const HostBlock blocks[] = {
        {"TextureDecodeCS",
         sizeof(TextureDecodeCB),
         {offsetof(TextureDecodeCB, Resolution), offsetof(TextureDecodeCB, fmt), offsetof(TextureDecodeCB, siz),
          offsetof(TextureDecodeCB, address), offsetof(TextureDecodeCB, stride), offsetof(TextureDecodeCB, tlut),
          offsetof(TextureDecodeCB, palette)}},
        {"FbChangesCompareCS",
         sizeof(FbCommonCB),
         {offsetof(FbCommonCB, offset), offsetof(FbCommonCB, resolution), offsetof(FbCommonCB, fmt),
          offsetof(FbCommonCB, siz), offsetof(FbCommonCB, ditherPattern), offsetof(FbCommonCB, ditherRandomSeed),
          offsetof(FbCommonCB, usesHDR)}},
        {"FbReinterpretCS",
         sizeof(FbReinterpretCB),
         {offsetof(FbReinterpretCB, resolution), offsetof(FbReinterpretCB, sampleScale),
          offsetof(FbReinterpretCB, srcSiz), offsetof(FbReinterpretCB, srcFmt), offsetof(FbReinterpretCB, dstSiz),
          offsetof(FbReinterpretCB, dstFmt), offsetof(FbReinterpretCB, tlutFormat),
          offsetof(FbReinterpretCB, ditherPattern), offsetof(FbReinterpretCB, ditherRandomSeed),
          offsetof(FbReinterpretCB, ditherOffset), offsetof(FbReinterpretCB, usesHDR)}},
        {"RSPProcessCS",
         sizeof(RSPProcessCB),
         {offsetof(RSPProcessCB, vertexStart), offsetof(RSPProcessCB, vertexCount),
          offsetof(RSPProcessCB, prevFrameWeight), offsetof(RSPProcessCB, curFrameWeight)}},
        {"RSPWorldCS",
         sizeof(RSPWorldCB),
         {offsetof(RSPWorldCB, vertexStart), offsetof(RSPWorldCB, vertexCount), offsetof(RSPWorldCB, prevFrameWeight),
          offsetof(RSPWorldCB, curFrameWeight)}},
        {"RSPModifyCS", sizeof(RSPModifyCB), {offsetof(RSPModifyCB, modifyCount)}},
        {"RSPSmoothNormalCS",
         sizeof(RSPSmoothNormalCB),
         {offsetof(RSPSmoothNormalCB, indexStart), offsetof(RSPSmoothNormalCB, indexCount)}},
        {"RSPVertexTestZCS",
         sizeof(RSPVertexTestZCB),
         {offsetof(RSPVertexTestZCB, resolutionScale), offsetof(RSPVertexTestZCB, vertexIndex),
          offsetof(RSPVertexTestZCB, srcIndexStart), offsetof(RSPVertexTestZCB, dstIndexStart),
          offsetof(RSPVertexTestZCB, indexCount)}},
    };
    for (const HostBlock& block : blocks) {
        SCOPED_TRACE(block.shader);
        std::optional<SpirvModuleFacts> facts = readModuleFacts(embeddedModule(block.shader));
        ASSERT_TRUE(facts.has_value());
        // A module that has lost its block must stop the test here, as the lines below dereference
        // it.
        ASSERT_TRUE(facts->pushConstants.has_value());
        EXPECT_EQ(block.size, facts->pushConstants->size);
        // The module's offsets are 32-bit and vectors compare only with the same element type, so
        // they are widened into a size_t vector first. For TextureDecodeCS both sides should read
        // 0, 8, 12, 16, 20, 24, 28.
        EXPECT_EQ(block.offsets,
                  std::vector<size_t>(facts->pushConstants->offsets.begin(), facts->pushConstants->offsets.end()));
    }
}

}  // namespace
}  // namespace shader_modules_test
}  // namespace renderer_shaders_tests

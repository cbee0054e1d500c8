// The shader library on the recording backend: every field of every record's pipeline and
// layout description, the samplers, what a new multisampling setting rebuilds and keeps, when
// shaders and records are destroyed, and an interface without SPIR-V.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixed_pipelines.h"
#include "fixed_shader_fixture.h"
#include "shader_library_records.h"
#include "support/recording_render_backend.h"
#include "support/recording_render_objects.h"
#include "support/render_records_text.h"
#include "ulvo/framebuffer_descriptor_sets.h"
#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/raster_shader.h"
#include "ulvo/shader_library.h"
#include "ulvo/shader_library_passes.h"

namespace renderer_shaders_tests {
namespace shader_library_test {
namespace {

using test_support::RecordedShaderSource;
using test_support::RecordingPipeline;
using test_support::RecordingPipelineLayout;
using test_support::RecordingSampler;
using vantle::RenderBlend;
using vantle::RenderFormat;

// Tests fill this by position, as in {false, false, false, DXIL}, so the order of the fields
// matters to them.
struct LibrarySettings {
    bool usesHDR = false;
    bool raytracing = false;
    bool descriptorIndexing = false;
    vantle::RenderShaderFormat shaderFormat = vantle::RenderShaderFormat::SPIRV;
};

class ShaderLibraryOnRecorder : public ::testing::Test {
protected:
    // Has to run before anything else in the fixture is used, since it creates the interface, the
    // device and the library. Sample locations are reported as supported in each run, which fits
    // the locations that samplesOf asks for.
    void start(const LibrarySettings& settings) {
        test_support::RecordingBackendSettings backend;
        backend.interfaceCapabilities.shaderFormat = settings.shaderFormat;
        backend.deviceCapabilities.raytracing = settings.raytracing;
        backend.deviceCapabilities.descriptorIndexing = settings.descriptorIndexing;
        backend.deviceCapabilities.sampleLocations = true;
        renderInterface_ = test_support::CreateRecordingInterface(log_, backend);
        device_ = renderInterface_->createDevice("");
        settings_ = settings;
        library = std::make_unique<Ulvo::ShaderLibrary>(settings.usesHDR, true);
        // Drops the calls made while creating the device and the library, so that a test's counts
        // start at its own first setup.
        log_->clear();
    }

    // Runs the common setup first, because it creates the samplers; the multisampling setup
    // creates none of its own.
    void setupWith(uint32_t sampleCount) {
        library->setupCommonShaders(*renderInterface_, *device_);
        library->setupMultisamplingShaders(*renderInterface_, *device_, samplesOf(sampleCount));
    }

    // Tests call this again to get the expected value, so the request given to the setup and the
    // one compared with it come from the same generator.
    static vantle::RenderMultisampling samplesOf(uint32_t sampleCount) {
        return Ulvo::RasterShader::generateMultisamplingLocations(sampleCount, true);
    }

    // Applies the row's pointer to member to the current library, which lets one table drive
    // checks on whichever library the test has started.
    Ulvo::ShaderRecord& recordOf(const ExpectedRecord& expected) {
        return (*library).*expected.member;
    }

    // The pipeline and layout names of every record ("null" where absent).
    std::map<std::string, std::pair<std::string, std::string>> recordNames() {
        // Keeps names and not pointers, so a snapshot taken before a rebuild can still be compared
        // after the rebuild has destroyed the old objects.
        std::map<std::string, std::pair<std::string, std::string>> names;
        for (const ExpectedRecord* expected : recordsInDeclarationOrder()) {
            Ulvo::ShaderRecord& record = recordOf(*expected);
            names[expected->name] = {test_support::objectName(record.pipeline.get()),
                                     test_support::objectName(record.pipelineLayout.get())};
        }
        return names;
    }

    test_support::RenderCallLog& log() {
        return *log_;
    }
    vantle::RenderInterface& renderInterface() {
        return *renderInterface_;
    }
    vantle::RenderDevice& device() {
        return *device_;
    }
    const LibrarySettings& settings() const {
        return settings_;
    }

    std::unique_ptr<Ulvo::ShaderLibrary> library;

private:
    // Shared with the recording interface that start creates. Tests clear it between steps, so
    // each assertion sees the calls of one step.
    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    LibrarySettings settings_;
};

// Casts the pipeline from its interface type to the recorder's, which keeps the description and
// shader sources the checks read. The record must hold a pipeline made by the recording device.
const RecordingPipeline& recordedPipeline(const Ulvo::ShaderRecord& record) {
    const auto* pipeline = dynamic_cast<const RecordingPipeline*>(record.pipeline.get());
    EXPECT_NE(pipeline, nullptr);
    return *pipeline;
}

const RecordingPipelineLayout& recordedLayout(const Ulvo::ShaderRecord& record) {
    const auto* layout = dynamic_cast<const RecordingPipelineLayout*>(record.pipelineLayout.get());
    EXPECT_NE(layout, nullptr);
    return *layout;
}

// Compares the address of the bytecode, not its contents: the library has to hand over the
// embedded array itself. The size is in bytes, four for each 32-bit word.
void expectSource(const RecordedShaderSource& source, const std::string& module, const char* entryPoint) {
    std::span<const uint32_t> words = embeddedModule(module);
    EXPECT_EQ(source.bytecode, words.data()) << "not the module " << module;
    EXPECT_EQ(source.byteCount, words.size_bytes());
    EXPECT_EQ(source.entryPointName, entryPoint);
    EXPECT_EQ(source.format, vantle::RenderShaderFormat::SPIRV);
}

// Checks one recorded set against its expected description. A failed ASSERT here leaves only this
// function, so the caller goes on to its next set.
void expectRanges(const RecordingPipelineLayout::Set& set, const vantle::RenderDescriptorSetDesc& expected) {
    // Must stop on a mismatch, as the loop indexes both range lists with the same r.
    ASSERT_EQ(set.ranges.size(), expected.descriptorRangesCount);
    for (size_t r = 0; r < set.ranges.size(); r++) {
        SCOPED_TRACE("range " + std::to_string(r));
        const vantle::RenderDescriptorRange& range = set.ranges[r];
        const vantle::RenderDescriptorRange& wanted = expected.descriptorRanges[r];
        EXPECT_EQ(range.type, wanted.type);
        EXPECT_EQ(range.count, wanted.count);
        EXPECT_EQ(range.binding, wanted.binding);
        // Either both ranges carry immutable samplers or neither does; the loop below reads both
        // arrays, so a mismatch has to end the check first.
        ASSERT_EQ(range.immutableSampler == nullptr, wanted.immutableSampler == nullptr);
        for (uint32_t i = 0; range.immutableSampler != nullptr && i < range.count; i++) {
            // Samplers are compared by address, so an equal sampler that is not the library's own
            // object would fail.
            EXPECT_EQ(range.immutableSampler[i], wanted.immutableSampler[i]);
        }
    }
    EXPECT_EQ(set.lastRangeIsBoundless, expected.lastRangeIsBoundless);
    EXPECT_EQ(set.boundlessRangeSize, expected.boundlessRangeSize);
}

// The layout: the push-constant range and the sets the embedded module's table entry names,
// each described with the library's own samplers.
void expectLayout(const Ulvo::ShaderLibrary& library, const Ulvo::ShaderRecord& record, const ExpectedRecord& expected,
                  const std::string& module, const LibrarySettings& settings) {
    // From here the recorded layout is checked in two parts: the push constants against the
    // expected row, then the sets against the table entry for the module.
    const RecordingPipelineLayout& layout = recordedLayout(record);
    EXPECT_FALSE(layout.isLocal);
    EXPECT_FALSE(layout.allowInputLayout);
    EXPECT_EQ(layout.rootDescriptorCount, 0u);
    // A size of zero means that no range is declared at all, not a range of zero bytes.
    if (expected.pushConstantSize == 0) {
        EXPECT_TRUE(layout.pushConstantRanges.empty());
    } else {
        ASSERT_EQ(layout.pushConstantRanges.size(), 1u);
        const vantle::RenderPushConstantRange& range = layout.pushConstantRanges[0];
        EXPECT_EQ(range.binding, 0u);
        EXPECT_EQ(range.set, 0u);
        EXPECT_EQ(range.offset, 0u);
        EXPECT_EQ(range.size, expected.pushConstantSize);
        // The range is visible to exactly one stage. In a graphics record that is the pixel stage,
        // so the full-screen vertex shader receives no push constants.
        EXPECT_EQ(range.stageFlags, expected.target == ColorTarget::None ? vantle::RenderShaderStageFlag::COMPUTE
                                                                         : vantle::RenderShaderStageFlag::PIXEL);
    }
    // Looks the entry up by the finished module name, with the sample count already filled in:
    // TextureCopyMS4PS, not TextureCopyMS%PS.
    const FixedPipeline* entry = nullptr;
    for (const FixedPipeline& pipeline : fixedPipelines()) {
        entry = pipeline.shader == module ? &pipeline : entry;
    }
    // Stops here when the table has no such module, because the entry is dereferenced below.
    ASSERT_NE(entry, nullptr) << module;
    // The table describes the video-interface sets with the sampler of the record's layout.
    FixedSamplers samplers{library.nearestSamplers, library.linearSamplers,
                           expected.nearestVideoSampler ? library.nearestSamplers.borderBorder.get()
                                                        : library.videoInterfaceSampler.get()};
    // The set counts must agree before the loop indexes the layout's sets by the entry's.
    ASSERT_EQ(layout.sets.size(), entry->sets.size());
    for (size_t s = 0; s < entry->sets.size(); s++) {
        SCOPED_TRACE("set " + std::to_string(s));
        // Each element of the entry's list is a function that builds a set description from the
        // samplers and device features. The result stays in a local so that its ranges are alive
        // during the comparison.
        auto description = entry->sets[s](samplers, {settings.raytracing, settings.descriptorIndexing, nullptr});
        expectRanges(layout.sets[s], description->descriptorSetDesc);
    }
}

vantle::RenderBlendDesc blendOf(bool alphaBlend) {
    if (alphaBlend) {
        return {true,
                RenderBlend::SRC_ALPHA,
                RenderBlend::INV_SRC_ALPHA,
                vantle::RenderBlendOperation::ADD,
                RenderBlend::ONE,
                RenderBlend::INV_SRC_ALPHA,
                vantle::RenderBlendOperation::ADD,
                0xF};
    }
    // Even with blending off, the first target is expected to state its factors: ONE and ZERO,
    // which pass the source through. Targets that are not used are checked against blank factors
    // instead.
    return {false,
            RenderBlend::ONE,
            RenderBlend::ZERO,
            vantle::RenderBlendOperation::ADD,
            RenderBlend::ONE,
            RenderBlend::ZERO,
            vantle::RenderBlendOperation::ADD,
            0xF};
}

// Compares field by field, so a failure names the field that differs.
void expectBlend(const vantle::RenderBlendDesc& blend, const vantle::RenderBlendDesc& wanted) {
    EXPECT_EQ(blend.blendEnabled, wanted.blendEnabled);
    EXPECT_EQ(blend.srcBlend, wanted.srcBlend);
    EXPECT_EQ(blend.dstBlend, wanted.dstBlend);
    EXPECT_EQ(blend.blendOp, wanted.blendOp);
    EXPECT_EQ(blend.srcBlendAlpha, wanted.srcBlendAlpha);
    EXPECT_EQ(blend.dstBlendAlpha, wanted.dstBlendAlpha);
    EXPECT_EQ(blend.blendOpAlpha, wanted.blendOpAlpha);
    EXPECT_EQ(blend.renderTargetWriteMask, wanted.renderTargetWriteMask);
}

void expectMultisampling(const vantle::RenderMultisampling& multisampling, const vantle::RenderMultisampling& wanted) {
    EXPECT_EQ(multisampling.sampleCount, wanted.sampleCount);
    EXPECT_EQ(multisampling.sampleLocationsEnabled, wanted.sampleLocationsEnabled);
    // Goes through the whole fixed array whatever the sample count, so entries beyond the count
    // must match as well.
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(multisampling.sampleLocations[i].x, wanted.sampleLocations[i].x) << "location " << i;
        EXPECT_EQ(multisampling.sampleLocations[i].y, wanted.sampleLocations[i].y) << "location " << i;
    }
}

// Only the colour buffer depends on the HDR setting; the other two targets have a fixed format.
// None has no colour format and yields UNKNOWN.
RenderFormat formatOf(ColorTarget target, bool usesHDR) {
    switch (target) {
        case ColorTarget::ColorBuffer:
            return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
        case ColorTarget::RGBA32Float:
            return RenderFormat::R32G32B32A32_FLOAT;
        case ColorTarget::BGRA8:
            return RenderFormat::B8G8R8A8_UNORM;
        case ColorTarget::None:
            break;
    }
    return RenderFormat::UNKNOWN;
}

// Every field of a graphics record's description: the library's settings over the
// description's defaults.
void expectGraphicsDesc(const Ulvo::ShaderRecord& record, const ExpectedRecord& expected, const std::string& module,
                        bool usesHDR, const vantle::RenderMultisampling& request) {
    const RecordingPipeline& pipeline = recordedPipeline(record);
    // A compute pipeline would have no graphics description, so this has to hold before the
    // optional is dereferenced.
    ASSERT_TRUE(pipeline.graphicsDesc.has_value());
    const vantle::RenderGraphicsPipelineDesc& desc = *pipeline.graphicsDesc;
    // The pipeline must have been created with the layout stored beside it in the same record, not
    // merely with an equal one.
    EXPECT_EQ(desc.pipelineLayout, record.pipelineLayout.get());
    // Graphics records share one vertex module and differ in their pixel module.
    expectSource(pipeline.vertexShader, "FullScreenVS", "VSMain");
    EXPECT_EQ(desc.geometryShader, nullptr);
    expectSource(pipeline.pixelShader, module, "PSMain");
    // The depth-writing flag decides four fields together: this function, the depth test, the
    // depth write and the depth target's format. ALWAYS lets each fragment's depth through, which
    // a pass that copies depth needs; the other records pair NEVER with a disabled test.
    EXPECT_EQ(desc.depthFunction, expected.writesDepth ? vantle::RenderComparisonFunction::ALWAYS
                                                       : vantle::RenderComparisonFunction::NEVER);
    EXPECT_FALSE(desc.depthClipEnabled);
    EXPECT_EQ(desc.depthBias, 0);
    EXPECT_EQ(desc.depthBiasClamp, 0.0f);
    EXPECT_EQ(desc.slopeScaledDepthBias, 0.0f);
    EXPECT_FALSE(desc.dynamicDepthBiasEnabled);
    EXPECT_EQ(desc.depthEnabled, expected.writesDepth);
    EXPECT_EQ(desc.depthWriteEnabled, expected.writesDepth);
    EXPECT_FALSE(desc.stencilEnabled);
    EXPECT_EQ(desc.stencilReadMask, 0xFFu);
    EXPECT_EQ(desc.stencilWriteMask, 0xFFu);
    // Stencil is off, yet both faces must still hold these neutral operations.
    for (const vantle::RenderStencilOpDesc& face : {desc.stencilFrontFace, desc.stencilBackFace}) {
        EXPECT_EQ(face.passOp, vantle::RenderStencilOp::KEEP);
        EXPECT_EQ(face.failOp, vantle::RenderStencilOp::KEEP);
        EXPECT_EQ(face.depthFailOp, vantle::RenderStencilOp::KEEP);
        EXPECT_EQ(face.compareFunction, vantle::RenderComparisonFunction::ALWAYS);
    }
    // Records that do not ask for the request are held to a default-constructed value, so a
    // request leaking into a single-sample pipeline such as textureCopy fails here.
    expectMultisampling(desc.multisampling,
                        expected.sampling == Sampling::Request ? request : vantle::RenderMultisampling{});
    EXPECT_FALSE(desc.alphaToCoverageEnabled);
    EXPECT_EQ(desc.primitiveTopology, vantle::RenderPrimitiveTopology::TRIANGLE_LIST);
    EXPECT_EQ(desc.cullMode, vantle::RenderCullMode::NONE);
    EXPECT_EQ(desc.frontFace, vantle::RenderFrontFace::CLOCKWISE);
    // Holds for depth-writing records too: they declare a colour target of the expected format
    // next to their depth target.
    EXPECT_EQ(desc.renderTargetCount, 1u);
    EXPECT_EQ(desc.renderTargetFormat[0], formatOf(expected.target, usesHDR));
    expectBlend(desc.renderTargetBlend[0], blendOf(expected.alphaBlend));
    // The remaining slots must be untouched: no format and value-initialised blend factors, with a
    // full write mask.
    for (uint32_t i = 1; i < vantle::RenderMaxRenderTargets; i++) {
        EXPECT_EQ(desc.renderTargetFormat[i], RenderFormat::UNKNOWN);
        expectBlend(desc.renderTargetBlend[i], {false, {}, {}, {}, {}, {}, {}, 0xF});
    }
    EXPECT_FALSE(desc.logicOpEnabled);
    EXPECT_EQ(desc.logicOp, vantle::RenderLogicOperation::NOOP);
    EXPECT_EQ(desc.depthTargetFormat, expected.writesDepth ? RenderFormat::D32_FLOAT : RenderFormat::UNKNOWN);
    // No vertex buffers are described, in line with the layout check that input layouts are not
    // allowed.
    EXPECT_EQ(desc.inputSlots, nullptr);
    EXPECT_EQ(desc.inputSlotsCount, 0u);
    EXPECT_EQ(desc.inputElements, nullptr);
    EXPECT_EQ(desc.inputElementsCount, 0u);
    EXPECT_EQ(desc.specConstants, nullptr);
    EXPECT_EQ(desc.specConstantsCount, 0u);
}

// The counterpart for compute records. The layout must again be the record's own, and the
// thread-group size in the description must equal the row's three numbers.
void expectComputeDesc(const Ulvo::ShaderRecord& record, const ExpectedRecord& expected, const std::string& module) {
    const RecordingPipeline& pipeline = recordedPipeline(record);
    ASSERT_TRUE(pipeline.computeDesc.has_value());
    const vantle::RenderComputePipelineDesc& desc = *pipeline.computeDesc;
    EXPECT_EQ(desc.pipelineLayout, record.pipelineLayout.get());
    expectSource(pipeline.computeShader, module, "CSMain");
    EXPECT_EQ(desc.specConstants, nullptr);
    EXPECT_EQ(desc.specConstantsCount, 0u);
    EXPECT_EQ(desc.threadGroupSizeX, expected.group[0]);
    EXPECT_EQ(desc.threadGroupSizeY, expected.group[1]);
    EXPECT_EQ(desc.threadGroupSizeZ, expected.group[2]);
}

// GoogleTest finds this through argument-dependent lookup and uses it to print the parameter, so
// it has to stay in the namespace of LibrarySettings.
void PrintTo(const LibrarySettings& settings, std::ostream* out) {
    *out << (settings.usesHDR ? "16-bit colour" : "8-bit colour") << (settings.raytracing ? ", ray tracing" : "")
         << (settings.descriptorIndexing ? ", descriptor indexing" : "");
}

// TEST_P needs a fixture that also has the parameter interface; deriving here leaves the base
// usable for the plain TEST_F cases.
class ShaderLibraryDescriptions : public ShaderLibraryOnRecorder,
                                  public ::testing::WithParamInterface<LibrarySettings> {};

// Uses four samples because the per-count variants exist for that count, so each row has a
// pipeline and a layout to check.
TEST_P(ShaderLibraryDescriptions, EveryRecordHasItsModuleLayoutAndState) {
    start(GetParam());
    setupWith(4);
    const vantle::RenderMultisampling request = samplesOf(4);
    std::set<std::string> layouts;
    for (const ExpectedRecord* expected : recordsInDeclarationOrder()) {
        SCOPED_TRACE(expected->name);
        const Ulvo::ShaderRecord& record = recordOf(*expected);
        // These two stop the test early, since the helpers below dereference both objects.
        ASSERT_NE(record.pipeline, nullptr);
        ASSERT_NE(record.pipelineLayout, nullptr);
        // Collects the distinct layout names. Two records sharing one layout would leave the set
        // smaller than the table, which the final expectation catches; the nearest and linear
        // video-interface records could otherwise share unnoticed.
        layouts.insert(test_support::objectName(record.pipelineLayout.get()));
        const std::string module = moduleName(*expected, 4);
        expectLayout(*library, record, *expected, module, settings());
        // The row's target picks the check, so a record built as the wrong kind of pipeline fails
        // on the missing description.
        if (expected->target == ColorTarget::None) {
            expectComputeDesc(record, *expected, module);
        } else {
            expectGraphicsDesc(record, *expected, module, settings().usesHDR, request);
        }
    }
    EXPECT_EQ(layouts.size(), recordsInDeclarationOrder().size()) << "every record owns its layout";
}

INSTANTIATE_TEST_SUITE_P(Settings, ShaderLibraryDescriptions,
                         ::testing::Values(LibrarySettings{false, false, false}, LibrarySettings{true, true, true}),
                         [](const ::testing::TestParamInfo<LibrarySettings>& info) {
                             // Names the case by the HDR flag alone, which is enough for two
                             // settings. A third would need a further distinction, as GoogleTest
                             // requires unique names.
                             return info.param.usesHDR ? std::string("HDRWithRaytracingAndIndexing")
                                                       : std::string("Plain");
                         });

// Reads the build order from the call log and compares it with the common table, then counts what
// the second setup adds.
TEST_F(ShaderLibraryOnRecorder, TheSetupsBuildTheirRecordsInTheirOrderFromTheirShaders) {
    start({});
    library->setupCommonShaders(renderInterface(), device());
    std::vector<std::string> pipelineCalls = log().callsStartingWith("device#1.create");
    std::vector<std::string> built;
    for (const std::string& call : pipelineCalls) {
        // The prefix above also matches the creation of shaders, samplers and layouts; this keeps
        // the graphics and compute pipelines.
        if (call.find("Pipeline(") != std::string::npos && call.find("PipelineLayout(") == std::string::npos) {
            // A logged creation ends with the new object's name and a closing parenthesis. Taking
            // what follows the last space leaves the parenthesis on, which is why the comparison
            // below appends one.
            built.push_back(call.substr(call.rfind(' ') + 1));
        }
    }
    // Has to stop on a mismatch, because the loop uses the same index for the table.
    ASSERT_EQ(built.size(), commonRecords().size());
    for (size_t i = 0; i < built.size(); i++) {
        EXPECT_EQ(built[i], test_support::objectName(recordOf(commonRecords()[i]).pipeline.get()) + ")")
            << commonRecords()[i].name << " is built out of order";
    }
    // Ten nearest, ten linear and the video-interface output's.
    EXPECT_EQ(log().callsStartingWith("device#1.createSampler").size(), 21u);
    EXPECT_EQ(log().callsStartingWith("interface#1.getCapabilities").size(), 1u);
    // Checked before the second setup runs, while a pipeline in one of these records could only
    // have come from the common setup.
    for (const ExpectedRecord& expected : multisamplingRecords()) {
        EXPECT_EQ(recordOf(expected).pipeline, nullptr) << expected.name << " is not a common record";
    }

    // Without this, the counts below would include the calls of the common setup.
    log().clear();
    library->setupMultisamplingShaders(renderInterface(), device(), samplesOf(2));
    EXPECT_EQ(log().callsStartingWith("interface#1.getCapabilities").size(), 1u);
    EXPECT_EQ(log().callsStartingWith("device#1.getCapabilities").size(), 1u);
    EXPECT_EQ(log().callsStartingWith("device#1.createSampler").size(), 0u);
    // Neither call alone covers the table, which mixes graphics and compute rows. At two samples
    // the variants are built as well, so the sum is the full table.
    EXPECT_EQ(log().callsStartingWith("device#1.createGraphicsPipeline").size() +
                  log().callsStartingWith("device#1.createComputePipeline").size(),
              multisamplingRecords().size());
    // The count reaches the module name: a request for two samples must select the MS2 modules.
    expectSource(recordedPipeline(library->rtCopyDepthToColorMS).pixelShader, "RtCopyDepthToColorMS2PS", "PSMain");
    expectSource(recordedPipeline(library->textureCopyMS).pixelShader, "TextureCopyMS2PS", "PSMain");
}

// The ten samplers of each set by their addressing of U and V.
struct SamplerAddressing {
    // A pointer to the set's owning member, so one table row can be applied to both the nearest
    // and the linear set.
    std::unique_ptr<vantle::RenderSampler> Ulvo::SamplerSet::*member;
    vantle::RenderTextureAddressMode u;
    vantle::RenderTextureAddressMode v;
};

TEST_F(ShaderLibraryOnRecorder, SamplersAddressEachPairOfModesWithTheirSetsFilter) {
    using Mode = vantle::RenderTextureAddressMode;
    using S = Ulvo::SamplerSet;
    // The nine pairs of wrap, mirror and clamp, then border with border. The creation check below
    // walks this array, so its order has to remain the order of creation.
    const SamplerAddressing addressing[] = {
        {&S::wrapWrap, Mode::WRAP, Mode::WRAP},         {&S::wrapMirror, Mode::WRAP, Mode::MIRROR},
        {&S::wrapClamp, Mode::WRAP, Mode::CLAMP},       {&S::mirrorWrap, Mode::MIRROR, Mode::WRAP},
        {&S::mirrorMirror, Mode::MIRROR, Mode::MIRROR}, {&S::mirrorClamp, Mode::MIRROR, Mode::CLAMP},
        {&S::clampWrap, Mode::CLAMP, Mode::WRAP},       {&S::clampMirror, Mode::CLAMP, Mode::MIRROR},
        {&S::clampClamp, Mode::CLAMP, Mode::CLAMP},     {&S::borderBorder, Mode::BORDER, Mode::BORDER},
    };
    start({});
    library->setupCommonShaders(renderInterface(), device());

    // Nearest first, in member order, then linear, then the video-interface output's.
    std::vector<std::string> created;
    for (const std::string& call : log().callsStartingWith("device#1.createSampler")) {
        created.push_back(call.substr(call.rfind(' ') + 1));
    }
    std::vector<std::string> expectedOrder;
    for (const Ulvo::SamplerSet* set : {&library->nearestSamplers, &library->linearSamplers}) {
        for (const SamplerAddressing& sampler : addressing) {
            expectedOrder.push_back(test_support::objectName((set->*sampler.member).get()) + ")");
        }
    }
    expectedOrder.push_back(test_support::objectName(library->videoInterfaceSampler.get()) + ")");
    // Comparing the whole lists also catches a sampler that is missing, extra or created twice.
    EXPECT_EQ(created, expectedOrder);

    // Refers to the library's set instead of holding a copy, because a set owns its samplers
    // through unique pointers and cannot be copied.
    struct SetFilter {
        const Ulvo::SamplerSet& set;
        vantle::RenderFilter filter;
        bool anisotropy;
    };
    // Every sampler: the set's filter and anisotropy, its addressing, and the fields all share.
    auto expectSampler = [](const vantle::RenderSampler* sampler, vantle::RenderFilter filter, bool anisotropy,
                            const SamplerAddressing& addressing) {
        const auto* recorded = dynamic_cast<const RecordingSampler*>(sampler);
        // Inside a lambda this returns from the lambda only, so the remaining samplers are still
        // checked.
        ASSERT_NE(recorded, nullptr);
        const vantle::RenderSamplerDesc& desc = recorded->desc;
        EXPECT_EQ(desc.minFilter, filter);
        EXPECT_EQ(desc.magFilter, filter);
        // Mip levels are blended linearly even in the nearest set; the set's filter governs only
        // minification and magnification.
        EXPECT_EQ(desc.mipmapMode, vantle::RenderMipmapMode::LINEAR);
        EXPECT_EQ(desc.addressU, addressing.u);
        EXPECT_EQ(desc.addressV, addressing.v);
        EXPECT_EQ(desc.addressW, Mode::CLAMP);
        EXPECT_EQ(desc.mipLODBias, -0.25f);
        // Expected for samplers with anisotropy off as well; the flag on the next line is what
        // differs between the sets.
        EXPECT_EQ(desc.maxAnisotropy, 16u);
        EXPECT_EQ(desc.anisotropyEnabled, anisotropy);
        EXPECT_EQ(desc.comparisonFunc, vantle::RenderComparisonFunction::NEVER);
        EXPECT_FALSE(desc.comparisonEnabled);
        EXPECT_EQ(desc.borderColor, vantle::RenderBorderColor::OPAQUE_BLACK);
        EXPECT_EQ(desc.minLOD, 0.0f);
        // The largest finite float, so no mip level is cut off at the upper end.
        EXPECT_EQ(desc.maxLOD, 3.4028235e38f);
        EXPECT_EQ(desc.shaderVisibility, vantle::RenderShaderVisibility::ALL);
    };
    for (const SetFilter& set : {SetFilter{library->nearestSamplers, vantle::RenderFilter::NEAREST, false},
                                 SetFilter{library->linearSamplers, vantle::RenderFilter::LINEAR, true}}) {
        for (const SamplerAddressing& sampler : addressing) {
            expectSampler((set.set.*sampler.member).get(), set.filter, set.anisotropy, sampler);
        }
    }
    // The video-interface output's: linear, border addressing, without anisotropy.
    expectSampler(library->videoInterfaceSampler.get(), vantle::RenderFilter::LINEAR, false,
                  {&S::borderBorder, Mode::BORDER, Mode::BORDER});
}

// Which multisampling records a setting rebuilds: every one whose shader the new count has,
// and only those.
struct Change {
    const char* name;
    uint32_t from;
    uint32_t to;
    // True when the target count has per-count modules. Moving to 1 or 16 samples has none, so the
    // variants are expected to stay as they were.
    bool variantsRebuilt;
};

// Prints the short name in failure messages instead of the raw bytes of the struct.
void PrintTo(const Change& change, std::ostream* out) {
    *out << change.name;
}

class MultisamplingChanges : public ShaderLibraryOnRecorder, public ::testing::WithParamInterface<Change> {};

// Takes the names of all objects before and after a second multisampling setup, then checks that
// each record was either replaced completely or left alone, and that its description fits the
// count it was last built for.
TEST_P(MultisamplingChanges, RebuildEveryRecordWhoseShaderTheNewCountHas) {
    const Change change = GetParam();
    start({});
    setupWith(change.from);
    const auto before = recordNames();
    library->setupMultisamplingShaders(renderInterface(), device(), samplesOf(change.to));
    const auto after = recordNames();

    for (const ExpectedRecord& expected : commonRecords()) {
        EXPECT_EQ(after.at(expected.name), before.at(expected.name)) << expected.name << " is not rebuilt";
    }
    for (const ExpectedRecord& expected : multisamplingRecords()) {
        SCOPED_TRACE(expected.name);
        // A record with a fixed module is rebuilt on each call; a per-count variant only if the
        // new count has a module for it.
        const bool rebuilt = !expected.multisampledVariant || change.variantsRebuilt;
        // For a change from 4 to 1, rtCopyDepthToColorMS keeps its MS4 module and four-sample
        // state, while fbChangesDrawColor moves to one sample.
        const uint32_t builtFor = rebuilt ? change.to : change.from;
        if (rebuilt) {
            // Pipeline and layout must both be new; a new pipeline on the old layout would fail
            // the next line.
            EXPECT_NE(after.at(expected.name).first, before.at(expected.name).first);
            EXPECT_NE(after.at(expected.name).second, before.at(expected.name).second);
        } else {
            EXPECT_EQ(after.at(expected.name), before.at(expected.name)) << "kept with its layout";
        }
        const Ulvo::ShaderRecord& record = recordOf(expected);
        const std::string module = moduleName(expected, builtFor);
        if (expected.target == ColorTarget::None) {
            expectComputeDesc(record, expected, module);
        } else {
            // HDR is passed as false because start was given default settings.
            expectGraphicsDesc(record, expected, module, false, samplesOf(builtFor));
        }
    }
}

// Each starting count has variants, so the cases that expect them to be kept have something to
// keep. Both directions of change and both outcomes are covered.
INSTANTIATE_TEST_SUITE_P(Counts, MultisamplingChanges,
                         ::testing::Values(Change{"FourToOne", 4, 1, false}, Change{"FourToEight", 4, 8, true},
                                           Change{"TwoToFour", 2, 4, true}, Change{"EightToSixteen", 8, 16, false}),
                         [](const ::testing::TestParamInfo<Change>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ShaderLibraryOnRecorder, OneSampleLeavesTheMultisampledVariantsUnbuiltButTheCopyLayoutsMade) {
    start({});
    setupWith(1);
    for (const ExpectedRecord* expected : recordsInDeclarationOrder()) {
        const Ulvo::ShaderRecord& record = recordOf(*expected);
        // An equality of two conditions, so it fails both ways: when a variant has a pipeline and
        // when another record lacks one.
        EXPECT_EQ(record.pipeline == nullptr, expected->multisampledVariant) << expected->name;
    }
    // The four render-target copies all have their layout; the resolve copy has none.
    for (const Ulvo::ShaderRecord* copy : {&library->rtCopyDepthToColor, &library->rtCopyDepthToColorMS,
                                           &library->rtCopyColorToDepth, &library->rtCopyColorToDepthMS}) {
        EXPECT_NE(copy->pipelineLayout, nullptr);
    }
    EXPECT_EQ(library->textureCopyMS.pipelineLayout, nullptr);
    EXPECT_NE(library->rspVertexTestZ.pipeline, nullptr);
    // Despite its name this is no per-count variant, so it must exist at one sample too.
    EXPECT_NE(library->rspVertexTestZMS.pipeline, nullptr);

    // A later call without variants makes new layouts for them while they have no pipeline.
    const auto before = recordNames();
    // Repeats the same count, so a changed layout name can only come from the call itself and not
    // from a new setting.
    library->setupMultisamplingShaders(renderInterface(), device(), samplesOf(1));
    EXPECT_NE(recordNames().at("rtCopyColorToDepthMS").second, before.at("rtCopyColorToDepthMS").second);
    EXPECT_EQ(library->rtCopyColorToDepthMS.pipeline, nullptr);
}

// True when `line` names `object` (not an object whose number merely starts the same).
bool names(const std::string& line, const std::string& object) {
    // Searching for "shader#1" in "shader#12, shader#1)" first hits "shader#12", where a digit
    // follows, so the search goes on and accepts the second hit. Stopping at the first hit would
    // miss it.
    for (size_t at = line.find(object); at != std::string::npos; at = line.find(object, at + 1)) {
        size_t end = at + object.size();
        // The cast is needed because std::isdigit is undefined for negative char values.
        if (end == line.size() || !std::isdigit(static_cast<unsigned char>(line[end]))) {
            return true;
        }
    }
    return false;
}

// Matches each kind of creation on the device, so a shader kept alive across the making of a mere
// layout or sampler is noticed too.
bool createsSomething(const std::string& line) {
    return line.starts_with("device#1.create");
}

// Every shader made by a setup is used by at least one pipeline and destroyed before anything
// else is created after its last pipeline; FullScreenVS lives until the setup's end.
void expectShadersDestroyedAsSoonAsUsed(const std::vector<std::string>& calls) {
    // The full-screen shader is recognised by its entry point, since its number depends on the
    // order of creation.
    std::string fullScreen;
    for (const std::string& call : calls) {
        if (call.starts_with("device#1.createShader") && call.find("\"VSMain\"") != std::string::npos) {
            // Cuts out the name between the last space and the closing parenthesis: from
            // "shader#3)", nine characters, it keeps the first eight.
            fullScreen = call.substr(call.rfind(' ') + 1, call.size() - call.rfind(' ') - 2);
        }
    }
    // A name found here also means that the log is not empty, so taking its last call below is
    // valid.
    ASSERT_FALSE(fullScreen.empty());
    EXPECT_EQ(calls.back(), fullScreen + ".destroy()") << "the vertex shader goes at the setup's end";
    for (size_t i = 0; i < calls.size(); i++) {
        // Works from each destruction backwards; other lines are skipped here and read again by
        // the inner loops.
        if (!calls[i].starts_with("shader#") || !calls[i].ends_with(".destroy()")) {
            continue;
        }
        const std::string shader = calls[i].substr(0, calls[i].find('.'));
        // Zero can stand for "no use found", because the shader's own creation comes before its
        // first pipeline and so a use cannot be at index 0.
        size_t lastUse = 0;
        for (size_t j = 0; j < i; j++) {
            // Keeps overwriting, so the last pipeline that used the shader wins. A shader shared
            // by two pipelines may therefore live until the second exists.
            if (calls[j].find("Pipeline(") != std::string::npos && names(calls[j], shader)) {
                lastUse = j;
            }
        }
        ASSERT_NE(lastUse, 0u) << shader << " made no pipeline";
        // Only creations are forbidden between the last use and the destruction; destroying
        // another shader in between is fine.
        for (size_t j = lastUse + 1; j < i; j++) {
            EXPECT_FALSE(createsSomething(calls[j])) << shader << " outlived its pipelines: " << calls[j];
        }
    }
}

TEST_F(ShaderLibraryOnRecorder, EachShaderIsDestroyedAsSoonAsItsPipelinesExist) {
    start({});
    library->setupCommonShaders(renderInterface(), device());
    SCOPED_TRACE("common");
    expectShadersDestroyedAsSoonAsUsed(log().calls());
    // Each setup is judged on its own log, because the last line of each must be the destruction
    // of its own vertex shader.
    log().clear();
    library->setupMultisamplingShaders(renderInterface(), device(), samplesOf(4));
    SCOPED_TRACE("multisampling");
    expectShadersDestroyedAsSoonAsUsed(log().calls());
}

// Eight samples give the variants their pipelines, so each record contributes two destructions to
// the expected list.
TEST_F(ShaderLibraryOnRecorder, DestructionGoesFromTheLastRecordToTheFirstThenTheNearestThenTheLinearSamplers) {
    start({});
    setupWith(8);
    // The expected lines are collected up front, as the names can no longer be read once the
    // library is gone.
    std::vector<std::string> expected;
    const std::vector<const ExpectedRecord*> records = recordsInDeclarationOrder();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const Ulvo::ShaderRecord& record = recordOf(**it);
        // The pipeline goes before the layout it was created with.
        expected.push_back(test_support::objectName(record.pipeline.get()) + ".destroy()");
        expected.push_back(test_support::objectName(record.pipelineLayout.get()) + ".destroy()");
    }
    expected.push_back(test_support::objectName(library->videoInterfaceSampler.get()) + ".destroy()");
    // Within a set the samplers go in the reverse of their creation order, but the nearest set
    // still goes first, just as it was created first.
    for (const Ulvo::SamplerSet* set : {&library->nearestSamplers, &library->linearSamplers}) {
        for (const auto* sampler :
             {&set->borderBorder, &set->clampClamp, &set->clampMirror, &set->clampWrap, &set->mirrorClamp,
              &set->mirrorMirror, &set->mirrorWrap, &set->wrapClamp, &set->wrapMirror, &set->wrapWrap}) {
            expected.push_back(test_support::objectName(sampler->get()) + ".destroy()");
        }
    }
    // Leaves only what the destructor does in the log, so the exact comparison also rules out
    // other calls.
    log().clear();
    library.reset();
    EXPECT_EQ(log().calls(), expected);
}

TEST_F(ShaderLibraryOnRecorder, WithoutSpirvTheSetupsSaySoOnceEachAndBuildNoRecord) {
    start({false, false, false, vantle::RenderShaderFormat::DXIL});
    // Both flags come from the constructor's arguments and have to be readable even though no
    // record will be built.
    EXPECT_FALSE(library->usesHDR);
    EXPECT_TRUE(library->usesHardwareResolve);
    // Stderr is captured separately for each setup, and the exact comparison fails if the message
    // is missing or printed twice.
    testing::internal::CaptureStderr();
    library->setupCommonShaders(renderInterface(), device());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The fixed shaders have no DXIL form on this platform; the fixed pipelines are not created.\n");
    testing::internal::CaptureStderr();
    library->setupMultisamplingShaders(renderInterface(), device(), samplesOf(4));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The fixed shaders have no DXIL form on this platform; the fixed pipelines are not created.\n");

    for (const ExpectedRecord* expected : recordsInDeclarationOrder()) {
        EXPECT_EQ(recordOf(*expected).pipeline, nullptr) << expected->name;
        EXPECT_EQ(recordOf(*expected).pipelineLayout, nullptr) << expected->name;
    }
    // Empty records alone would not show whether objects were made and dropped again; the log
    // shows that neither shaders nor layouts were attempted.
    EXPECT_TRUE(log().callsStartingWith("device#1.createShader").empty());
    EXPECT_TRUE(log().callsStartingWith("device#1.createPipelineLayout").empty());
    // The samplers need no shader: the sets that carry them can still be described.
    EXPECT_EQ(log().callsStartingWith("device#1.createSampler").size(), 21u);
}

// Checks the view that framebuffer code gets of the library: its passes by kind, its descriptor
// sets by kind and the indices inside those sets.
TEST_F(ShaderLibraryOnRecorder, TheFramebufferPassesAreTheLibrarysRecordsAndSets) {
    using Kind = Ulvo::FramebufferPassKind;
    using L = Ulvo::ShaderLibrary;
    const std::pair<Kind, Ulvo::ShaderRecord L::*> passes[] = {
        {Kind::ChangesClear, &L::fbChangesClear},
        {Kind::ChangesCompare, &L::fbChangesCompare},
        {Kind::ChangesFull, &L::fbChangesFull},
        {Kind::WriteColor, &L::fbWriteColor},
        {Kind::WriteDepth, &L::fbWriteDepth},
        {Kind::WriteDepthMS, &L::fbWriteDepthMS},
        {Kind::ChangesDrawColor, &L::fbChangesDrawColor},
        {Kind::ChangesDrawDepth, &L::fbChangesDrawDepth},
        {Kind::CopyDepthToColor, &L::rtCopyDepthToColor},
        {Kind::CopyDepthToColorMS, &L::rtCopyDepthToColorMS},
        {Kind::CopyColorToDepth, &L::rtCopyColorToDepth},
        {Kind::CopyColorToDepthMS, &L::rtCopyColorToDepthMS},
        {Kind::TextureCopy, &L::textureCopy},
        {Kind::TextureCopyMS, &L::textureCopyMS},
        {Kind::BoxFilter, &L::boxFilter},
        {Kind::Reinterpret, &L::fbReinterpret},
    };
    // HDR is switched on, away from its default, so the flag read through the passes object must
    // really come from the library.
    start({true});
    setupWith(4);
    const Ulvo::ShaderLibraryPasses framebufferPasses(*library);
    EXPECT_TRUE(framebufferPasses.usesHDR());
    EXPECT_TRUE(framebufferPasses.usesHardwareResolve());
    for (const auto& [kind, member] : passes) {
        // Pointers are compared, so a pass has to expose the record's own objects. The four-sample
        // setup above gives the MS kinds a pipeline to compare.
        const Ulvo::FramebufferPass pass = framebufferPasses.pass(kind);
        EXPECT_EQ(pass.pipeline, ((*library).*member).pipeline.get()) << static_cast<int>(kind);
        EXPECT_EQ(pass.layout, ((*library).*member).pipelineLayout.get()) << static_cast<int>(kind);
    }
    // A rebuild shows through.
    library->setupMultisamplingShaders(renderInterface(), device(), samplesOf(8));
    // The passes object was made before this rebuild, so it has to look the record up on each
    // call; a pointer stored at construction would be out of date.
    EXPECT_EQ(framebufferPasses.pass(Kind::TextureCopyMS).pipeline, library->textureCopyMS.pipeline.get());

    // Each set kind is made from the class the record's layout was described with.
    using Set = Ulvo::FramebufferSetKind;
    const std::pair<Set, std::unique_ptr<vantle::RenderDescriptorSetBase>> sets[] = {
        {Set::ChangesClear, std::make_unique<Ulvo::FbChangesClearDescriptorSet>()},
        {Set::ChangesInput, std::make_unique<Ulvo::FbChangesInputDescriptorSet>()},
        {Set::ChangesOutput, std::make_unique<Ulvo::FbChangesOutputDescriptorSet>()},
        {Set::ChangesDraw, std::make_unique<Ulvo::FbChangesDrawDescriptorSet>()},
        {Set::WriteBuffer, std::make_unique<Ulvo::FbWriteBufferDescriptorSet>()},
        {Set::WriteTexture, std::make_unique<Ulvo::FbWriteTextureDescriptorSet>()},
        {Set::RenderTargetCopy, std::make_unique<Ulvo::RenderTargetCopyDescriptorSet>()},
        {Set::TextureCopy, std::make_unique<Ulvo::TextureCopyDescriptorSet>()},
        {Set::BoxFilter, std::make_unique<Ulvo::BoxFilterDescriptorSet>()},
        {Set::Reinterpret, std::make_unique<Ulvo::FbReinterpretDescriptorSet>()},
    };
    for (const auto& [kind, described] : sets) {
        // Empties the log for each kind, so that its first entry is the set creation just
        // requested.
        log().clear();
        std::unique_ptr<vantle::RenderDescriptorSet> set = framebufferPasses.createSet(device(), kind);
        ASSERT_NE(set, nullptr);
        // Builds the expected log line from a separately constructed description, so the ranges
        // are compared as text and the new set's name closes the line.
        EXPECT_EQ(log().calls().front(), "device#1.createDescriptorSet({" +
                                             test_support::describe(described->descriptorSetDesc) + "}, " +
                                             test_support::objectName(set.get()) + ")");
    }
    // The indices must equal those that freshly constructed set classes assign, since callers use
    // them to address descriptors in the sets created above.
    const Ulvo::FramebufferSetIndices& indices = framebufferPasses.setIndices();
    EXPECT_EQ(indices.changesInput.gOutputCount, Ulvo::FbChangesInputDescriptorSet().gOutputCount);
    EXPECT_EQ(indices.changesDraw.gBoolean, Ulvo::FbChangesDrawDescriptorSet().gBoolean);
    EXPECT_EQ(indices.boxFilter.gOutput, Ulvo::BoxFilterDescriptorSet().gOutput);
    EXPECT_EQ(indices.changesOutput.gOutputChangeBoolean, Ulvo::FbChangesOutputDescriptorSet().gOutputChangeBoolean);
    const Ulvo::FbReinterpretDescriptorSet reinterpret;
    EXPECT_EQ(indices.reinterpret.gInputColor, reinterpret.gInputColor);
    EXPECT_EQ(indices.reinterpret.gInputTLUT, reinterpret.gInputTLUT);
    EXPECT_EQ(indices.reinterpret.gOutput, reinterpret.gOutput);
}

}  // namespace
}  // namespace shader_library_test
}  // namespace renderer_shaders_tests

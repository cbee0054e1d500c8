// The raster pipeline state on the recording backend: what each flag of a pipeline creation
// turns into, the fields every raster pipeline shares, and the sample positions of each count.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/recording_render_backend.h"
#include "support/recording_render_objects.h"
#include "ulvo/raster_shader.h"

namespace raster_pipeline_state_test {

namespace {

using test_support::RecordingPipeline;
using vantle::RenderBlend;
using vantle::RenderComparisonFunction;
using vantle::RenderFormat;
using Creation = Ulvo::RasterShader::PipelineCreation;

// One row of the flag table: a setter that turns flags on in an otherwise complete creation, and
// the recorded state that must come out. Fields that no flag changes, such as the source alpha
// factor, are left out of the row and checked as constants in the test body.
struct FlagCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table may not capture. It runs after
    // creation() has filled in the device, layout and shaders, so a row needs to touch only its
    // flags.
    void (*set)(Creation&);
    // Expected state.
    bool depthTest;
    RenderComparisonFunction depthFunction;
    bool depthWrite;
    bool depthClip;
    vantle::RenderCullMode cullMode;
    bool blend;
    RenderBlend srcBlend;
    RenderBlend dstBlend;
    // Alpha has its own destination factor because coverage add changes it without changing the
    // colour factors.
    RenderBlend dstBlendAlpha;
    RenderFormat colorFormat;
};

constexpr auto less = RenderComparisonFunction::LESS;
constexpr auto always = RenderComparisonFunction::ALWAYS;
constexpr auto none = vantle::RenderCullMode::NONE;
constexpr auto rgba8 = RenderFormat::R8G8B8A8_UNORM;

// NoFlag is the baseline, and each other row differs from it only in what its flags control. The
// combined rows show that two flags work together without one overwriting the other's state.
const FlagCase flagCases[] = {
    {"NoFlag", [](Creation&) {}, false, always, false, true, none, false, RenderBlend::ONE, RenderBlend::ZERO,
     RenderBlend::ZERO, rgba8},
    {"DepthWriteAlone",
     [](Creation& c) {
         // The depth test has to be on here, with a function that passes everything: graphics APIs
         // such as Vulkan write no depth while the test is off.
         c.zUpd = true;
     },
     true, always, true, true, none, false, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ZERO, rgba8},
    {"DepthCompare",
     [](Creation& c) {
         c.zCmp = true;
     },
     true, less, false, true, none, false, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ZERO, rgba8},
    {"DepthCompareAndWrite",
     [](Creation& c) {
         c.zCmp = c.zUpd = true;
     },
     true, less, true, true, none, false, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ZERO, rgba8},
    {"AlphaBlend",
     [](Creation& c) {
         // Dual-source blending: the second output's alpha a1 weighs the colour, source x a1 +
         // destination x (1 - a1). With a1 = 0.75, source 0.8 and destination 0.2 that is 0.6 +
         // 0.05 = 0.65. The alpha factors ONE and ZERO store the first output's alpha unchanged.
         c.alphaBlend = true;
     },
     false, always, false, true, none, true, RenderBlend::SRC1_ALPHA, RenderBlend::INV_SRC1_ALPHA, RenderBlend::ZERO,
     rgba8},
    {"CoverageAdd",
     [](Creation& c) {
         // Blending is on although ONE and ZERO just replace the colour, because the alpha sum
         // needs it: source alpha 0.25 over a stored 0.5 gives 0.75.
         c.cvgAdd = true;
     },
     false, always, false, true, none, true, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ONE, rgba8},
    {"AlphaBlendAndCoverageAdd",
     [](Creation& c) {
         // Colour factors come from alphaBlend and the destination alpha factor from cvgAdd, so
         // each flag keeps its own half of the equation.
         c.alphaBlend = c.cvgAdd = true;
     },
     false, always, false, true, none, true, RenderBlend::SRC1_ALPHA, RenderBlend::INV_SRC1_ALPHA, RenderBlend::ONE,
     rgba8},
    {"NoNearClipping",
     [](Creation& c) {
         // The sense is inverted: setting the flag turns depthClip off. That one switch governs
         // the near and the far plane together.
         c.NoN = true;
     },
     false, always, false, false, none, false, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ZERO, rgba8},
    {"Culling",
     [](Creation& c) {
         // FRONT is the face removed. As the description's front face is clockwise, clockwise
         // triangles are the ones dropped.
         c.culling = true;
     },
     false, always, false, true, vantle::RenderCullMode::FRONT, false, RenderBlend::ONE, RenderBlend::ZERO,
     RenderBlend::ZERO, rgba8},
    {"HighPrecisionColour",
     [](Creation& c) {
         c.usesHDR = true;
     },
     false, always, false, true, none, false, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ZERO,
     RenderFormat::R16G16B16A16_UNORM},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FlagCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const FlagCase& flags, std::ostream* out) {
    *out << flags.name;
}

class RasterPipelineFlags : public ::testing::TestWithParam<FlagCase> {
protected:
    void SetUp() override {
        renderInterface_ = test_support::CreateRecordingInterface(log_);
        device_ = renderInterface_->createDevice("");
        layout_ = device_->createPipelineLayout({});
        // No bytecode is needed: the test only compares the shader pointers found in the recorded
        // description with these objects.
        vertex_ = device_->createShader(nullptr, 0, "VSMain", vantle::RenderShaderFormat::SPIRV);
        pixel_ = device_->createShader(nullptr, 0, "PSMain", vantle::RenderShaderFormat::SPIRV);
    }

    // Gives a creation with no flag set by the fixture, so the NoFlag row also checks the defaults
    // of the type. The pointers are borrowed from the fixture, which must outlive the use of the
    // result.
    Creation creation() {
        Creation made;
        made.device = device_.get();
        made.pipelineLayout = layout_.get();
        made.vertexShader = vertex_.get();
        made.pixelShader = pixel_.get();
        made.multisampling = Ulvo::RasterShader::generateMultisamplingLocations(4, true);
        return made;
    }

    // The accessors are needed because each TEST_P body is a class derived from the fixture and
    // can't reach its private members.
    const vantle::RenderPipelineLayout* layout() const {
        return layout_.get();
    }
    const vantle::RenderShader* vertex() const {
        return vertex_.get();
    }
    const vantle::RenderShader* pixel() const {
        return pixel_.get();
    }

private:
    // Members are destroyed in reverse order, so shaders and layout go before the device, the
    // device before the interface, and the log last. Keep the declarations in this order.
    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    std::unique_ptr<vantle::RenderPipelineLayout> layout_;
    std::unique_ptr<vantle::RenderShader> vertex_;
    std::unique_ptr<vantle::RenderShader> pixel_;
};

TEST_P(RasterPipelineFlags, GiveTheirDepthCullingClippingBlendAndTargetState) {
    const FlagCase& flags = GetParam();
    Creation made = creation();
    flags.set(made);
    std::unique_ptr<vantle::RenderPipeline> pipeline = Ulvo::RasterShader::createPipeline(made);
    // The cast gives null both for a failed creation and for a pipeline of another type, so the
    // assertion below covers the two cases before anything is dereferenced.
    const auto* recorded = dynamic_cast<const RecordingPipeline*>(pipeline.get());
    ASSERT_NE(recorded, nullptr);
    ASSERT_TRUE(recorded->graphicsDesc.has_value());
    // Refers into the pipeline object, which therefore has to stay alive until the last check.
    const vantle::RenderGraphicsPipelineDesc& desc = *recorded->graphicsDesc;

    EXPECT_EQ(desc.depthEnabled, flags.depthTest);
    EXPECT_EQ(desc.depthFunction, flags.depthFunction);
    EXPECT_EQ(desc.depthWriteEnabled, flags.depthWrite);
    EXPECT_EQ(desc.depthClipEnabled, flags.depthClip);
    EXPECT_EQ(desc.cullMode, flags.cullMode);
    EXPECT_EQ(desc.renderTargetFormat[0], flags.colorFormat);
    const vantle::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    EXPECT_EQ(blend.blendEnabled, flags.blend);
    EXPECT_EQ(blend.srcBlend, flags.srcBlend);
    EXPECT_EQ(blend.dstBlend, flags.dstBlend);
    EXPECT_EQ(blend.blendOp, vantle::RenderBlendOperation::ADD);
    EXPECT_EQ(blend.srcBlendAlpha, RenderBlend::ONE);
    EXPECT_EQ(blend.dstBlendAlpha, flags.dstBlendAlpha);
    EXPECT_EQ(blend.blendOpAlpha, vantle::RenderBlendOperation::ADD);
    EXPECT_EQ(blend.renderTargetWriteMask, 0xF);

    // What every raster pipeline shares, whatever its flags.
    EXPECT_EQ(desc.pipelineLayout, layout());
    EXPECT_EQ(desc.vertexShader, vertex());
    EXPECT_EQ(desc.geometryShader, nullptr);
    EXPECT_EQ(desc.pixelShader, pixel());
    EXPECT_EQ(desc.primitiveTopology, vantle::RenderPrimitiveTopology::TRIANGLE_LIST);
    EXPECT_EQ(desc.frontFace, vantle::RenderFrontFace::CLOCKWISE);
    EXPECT_EQ(desc.depthTargetFormat, RenderFormat::D32_FLOAT);
    // With a single target, entry 0 of the format and blend arrays checked above is all there is
    // to check.
    EXPECT_EQ(desc.renderTargetCount, 1u);
    EXPECT_FALSE(desc.stencilEnabled);
    EXPECT_FALSE(desc.logicOpEnabled);
    EXPECT_FALSE(desc.alphaToCoverageEnabled);
    EXPECT_EQ(desc.depthBias, 0);
    EXPECT_EQ(desc.specConstantsCount, 0u);
    EXPECT_EQ(desc.multisampling.sampleCount, 4u);
    EXPECT_TRUE(desc.multisampling.sampleLocationsEnabled);
    // The last position of the four-sample table, (5, 7), shows that the locations themselves
    // reach the description and not just the count.
    EXPECT_EQ(desc.multisampling.sampleLocations[3].x, 5);
    EXPECT_EQ(desc.multisampling.sampleLocations[3].y, 7);

    // Asserted rather than expected, since the loop below reads three entries.
    ASSERT_EQ(desc.inputSlotsCount, 3u);
    // Bytes per vertex: four floats make 16, two floats make 8.
    const uint32_t strides[] = {16, 8, 16};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(desc.inputSlots[i].index, i);
        EXPECT_EQ(desc.inputSlots[i].stride, strides[i]);
        EXPECT_EQ(desc.inputSlots[i].classification, vantle::RenderInputSlotClassification::PER_VERTEX_DATA);
    }
    ASSERT_EQ(desc.inputElementsCount, 3u);
    const char* semantics[] = {"POSITION", "TEXCOORD", "COLOR"};
    const RenderFormat formats[] = {RenderFormat::R32G32B32A32_FLOAT, RenderFormat::R32G32_FLOAT,
                                    RenderFormat::R32G32B32A32_FLOAT};
    // Element i sits alone at offset 0 of slot i, so the three attributes are separate streams and
    // not interleaved. A change of format here must go with the stride of the same slot.
    for (uint32_t i = 0; i < 3; i++) {
        const vantle::RenderInputElement& element = desc.inputElements[i];
        // Compares the text, as equal literals need not share an address.
        EXPECT_STREQ(element.semanticName, semantics[i]);
        EXPECT_EQ(element.semanticIndex, 0u);
        EXPECT_EQ(element.location, i);
        EXPECT_EQ(element.format, formats[i]);
        EXPECT_EQ(element.slotIndex, i);
        EXPECT_EQ(element.alignedByteOffset, 0u);
    }
}

// The row names become test names, so they have to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Flags, RasterPipelineFlags, ::testing::ValuesIn(flagCases),
                         [](const ::testing::TestParamInfo<FlagCase>& info) {
                             return std::string(info.param.name);
                         });

// One call of generateMultisamplingLocations: the count asked for, whether the device can place
// samples, and the result. When it can't, the count falls back to 1 and placement is off.
struct LocationCase {
    uint32_t asked;
    bool supported;
    uint32_t sampleCount;
    bool enabled;
    // An empty list with enabled true, as for 16 and 3, expects the count to be kept while every
    // position stays at (0, 0).
    std::vector<vantle::RenderMultisamplingLocation> first;  // the rest are (0, 0)
};

void PrintTo(const LocationCase& asked, std::ostream* out) {
    *out << asked.asked << (asked.supported ? " samples, placed" : " samples, unplaced");
}

class SampleLocations : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SampleLocations, FollowTheFixedTableWhenTheDeviceCanPlaceSamples) {
    const LocationCase& expected = GetParam();
    vantle::RenderMultisampling made =
        Ulvo::RasterShader::generateMultisamplingLocations(expected.asked, expected.supported);
    EXPECT_EQ(made.sampleCount, expected.sampleCount);
    EXPECT_EQ(made.sampleLocationsEnabled, expected.enabled);
    // Goes through all 16 entries, not just sampleCount of them, so that a value left beyond the
    // count is caught too.
    for (size_t i = 0; i < 16; i++) {
        vantle::RenderMultisamplingLocation wanted =
            i < expected.first.size() ? expected.first[i] : vantle::RenderMultisamplingLocation{};
        EXPECT_EQ(made.sampleLocations[i].x, wanted.x) << "location " << i;
        EXPECT_EQ(made.sampleLocations[i].y, wanted.y) << "location " << i;
        EXPECT_GE(made.sampleLocations[i].x, 0);
        EXPECT_LE(made.sampleLocations[i].x, 7);
        EXPECT_GE(made.sampleLocations[i].y, 0);
        EXPECT_LE(made.sampleLocations[i].y, 7);
    }
}

// Asking for one sample leaves placement off even on a device that supports it; the other counts
// turn it on when supported.
INSTANTIATE_TEST_SUITE_P(
    Counts, SampleLocations,
    ::testing::Values(LocationCase{4, false, 1, false, {}}, LocationCase{8, false, 1, false, {}},
                      LocationCase{1, false, 1, false, {}}, LocationCase{1, true, 1, false, {}},
                      LocationCase{2, true, 2, true, {{2, 2}, {6, 6}}},
                      LocationCase{4, true, 4, true, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
                      LocationCase{8, true, 8, true, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
                      LocationCase{16, true, 16, true, {}}, LocationCase{3, true, 3, true, {}}),
    [](const ::testing::TestParamInfo<LocationCase>& info) {
        // Count and support together make the name, for example 4Placed and 4Unplaced, so a pair
        // may appear only once.
        return std::to_string(info.param.asked) + (info.param.supported ? "Placed" : "Unplaced");
    });

// The flags a draw description derives: the alphaBlend rule per cycle type and force blend,
// depth and culling off in copy mode, coverage add from the coverage destination in every mode.
struct ModeCase {
    const char* name;
    uint32_t omL;
    uint32_t omH;
    uint32_t flags;
    // Rows may stop early and the remaining expectations are false: a single trailing true means
    // alphaBlend alone. The order matters, since the rows fill these fields by position.
    bool alphaBlend = false, culling = false, NoN = false, zCmp = false, zUpd = false, cvgAdd = false, usesHDR = false;
};

void PrintTo(const ModeCase& modeCase, std::ostream* out) {
    *out << modeCase.name;
}

class RasterDescriptionFlags : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RasterDescriptionFlags, FollowTheDescription) {
    const ModeCase& c = GetParam();
    Creation creation;
    // Only the last three values vary between rows; the first two are zero throughout.
    Ulvo::RasterShader::setModeFlags({0, 0, c.omL, c.omH, c.flags}, creation);
    EXPECT_EQ(creation.alphaBlend, c.alphaBlend);
    EXPECT_EQ(creation.culling, c.culling);
    EXPECT_EQ(creation.NoN, c.NoN);
    EXPECT_EQ(creation.zCmp, c.zCmp);
    EXPECT_EQ(creation.zUpd, c.zUpd);
    EXPECT_EQ(creation.cvgAdd, c.cvgAdd);
    EXPECT_EQ(creation.usesHDR, c.usesHDR);
}

constexpr uint32_t forceBlend = 0x4000;
// The cycle type is a two-bit field at bit 20, and one cycle is the value 0, so rows with omH 0
// run in one-cycle mode.
constexpr uint32_t twoCycles = 0x100000, copy = 0x200000, fill = 0x300000;
// Blender P, A, M, B of cycle 0 (bits 30, 26, 22, 18) and cycle 1 (28, 24, 20, 16).
constexpr uint32_t p0Memory = 1u << 30, a0Zero = 3u << 26, m0Memory = 1u << 22, b0Zero = 3u << 18;
// In these two-bit selectors 1 picks memory for P or M, while 3 picks zero for A or B. An A or B
// left at 0 is therefore not the zero input.
constexpr uint32_t p1Memory = 1u << 28, m1Memory = 1u << 20;

// With force blend, a memory read counts through P unless A is zero, or through M unless B is
// zero. Without it, the final cycle counts P alone, whatever A is: p0Memory | a0Zero blends,
// m0Memory doesn't. In two-cycle mode a read in cycle 0 is enough, so m0Memory does blend there.
// Depth bits 0x30 set compare and update, and adding 0xC00 removes only the compare. Coverage
// 0x100 and 0x300 add, 0x200 doesn't.
INSTANTIATE_TEST_SUITE_P(
    Cases, RasterDescriptionFlags,
    ::testing::Values(ModeCase{"AllZero", 0, 0, 0, false, false, false, false, false, false, false},
                      ModeCase{"OneCycleWithoutForceBlendPOfCycle0IsMemoryEvenWithAZero", p0Memory | a0Zero, 0, 0,
                               true},
                      ModeCase{"OneCycleWithoutForceBlendMOfCycle0DoesNotCount", m0Memory, 0, 0, false},
                      ModeCase{"OneCycleForceBlendMReadsMemory", forceBlend | m0Memory, 0, 0, true},
                      ModeCase{"OneCycleForceBlendMWithBZeroDoesNot", forceBlend | m0Memory | b0Zero, 0, 0, false},
                      ModeCase{"OneCycleForceBlendPWithAZeroDoesNot", forceBlend | p0Memory | a0Zero, 0, 0, false},
                      ModeCase{"TwoCyclesCycle0ReadsMemory", m0Memory, twoCycles, 0, true},
                      ModeCase{"TwoCyclesWithoutForceBlendPOfCycle1", p1Memory, twoCycles, 0, true},
                      ModeCase{"TwoCyclesWithoutForceBlendMOfCycle1DoesNotCount", m1Memory, twoCycles, 0, false},
                      ModeCase{"TwoCyclesForceBlendMOfCycle1", forceBlend | m1Memory, twoCycles, 0, true},
                      ModeCase{"DepthCompareAndUpdate", 0x30, 0, 0, false, false, false, true, true},
                      ModeCase{"DepthModeDecalDoesNotTest", 0x30 | 0xC00, 0, 0, false, false, false, false, true},
                      ModeCase{"CoverageWrapAndCulling", 0x100, 0, 0x4 | 0x2 | 0x20000000, false, true, true, false,
                               false, true, true},
                      ModeCase{"CoverageSave", 0x300, 0, 0, false, false, false, false, false, true},
                      ModeCase{"CoverageFullAddsNothing", 0x200, 0, 0, false},
                      ModeCase{"CopyKeepsOnlyCoverageAndClipping", 0xFFFFFFFF, copy, 0xFFFFFFFF, false, false, true,
                               false, false, true, true},
                      ModeCase{"FillNeverBlends", forceBlend | p0Memory | m0Memory, fill, 0, false}),
    [](const ::testing::TestParamInfo<ModeCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace

}  // namespace raster_pipeline_state_test

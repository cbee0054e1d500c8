// Specialised raster shaders: the description's digest and HLSL texts, and a build on the
// recording backend: which specialisation sources a description takes, the pipeline state it
// gets, a specialisation that fails, and the DXIL road with a stand-in compiler and without one.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_shader_compiler.h"
#include "raster_shader_modules.h"
#include "spirv_test_modules.h"
#include "support/recording_render_backend.h"
#include "support/recording_render_objects.h"
#include "ulvo/raster_shader.h"
#include "ulvo/shader_compiler.h"
#include "ulvo/shader_description.h"
#include "ulvo/spirv_shader.h"

namespace renderer_shaders_tests {
namespace raster_shader_test {
namespace {

using Source = Ulvo::RasterSpecializationSource;
using Ulvo::ShaderDescription;

// Bit 3 of the description's flags. It alone decides between the smooth and flat variants in these
// tests: the source table below also sets 0x20000000, and that row still takes the flat sources.
constexpr uint32_t smoothShade = 0x8;

// The digest covers the five words in memory order, little-endian, and every bit of them.
TEST(ShaderDescriptionHash, IsXxh3OfTheTwentyBytesInMemoryOrder) {
    const ShaderDescription description{0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10, 0x11121314};
    // Written out by hand, so the expected digest does not depend on how the struct is read: the
    // first word 0x01020304 gives 4, 3, 2, 1 and the last, 0x11121314, gives 20, 19, 18, 17.
    const uint8_t bytes[20] = {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13, 20, 19, 18, 17};
    EXPECT_EQ(description.hash(), XXH3_64bits(bytes, sizeof(bytes)));
    for (uint32_t word = 0; word < 5; word++) {
        ShaderDescription changed = description;
        // Treats the description as five adjacent words, which holds only while it has no padding
        // and no other leading member. The top bit lies in a word's last byte, so the fifth pass
        // changes byte 19, the end of the input; a digest that stopped short would stay the same
        // there.
        reinterpret_cast<uint32_t*>(&changed)[word] ^= 0x80000000;
        EXPECT_NE(changed.hash(), description.hash()) << "word " << word;
    }
}

// One description and the exact text expected for it, compared character for character.
struct ParamsTextCase {
    ShaderDescription description;
    const char* text;
};

TEST(RenderParamsText, WritesEveryWordInUnsignedDecimal) {
    // The initialisers run ccL, ccH, omL, omH, flags, while the text puts the om words first: in
    // the last case 300 and 4000 are written before 1 and 20. Flags carry no U suffix, and
    // 0x80000008 must come out as 2147483656, not as a negative number. The all-ones case does the
    // same check for the other four words.
    const ParamsTextCase cases[] = {
        {{0, 0, 0, 0, 0}, "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;"},
        {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0},
         "RenderParams rp;rp.omL = 4294967295U;rp.omH = 4294967295U;rp.ccL = 4294967295U;rp.ccH = 4294967295U;"
         "rp.flags = 0;"},
        {{1, 20, 300, 4000, 0x80000008},
         "RenderParams rp;rp.omL = 300U;rp.omH = 4000U;rp.ccL = 1U;rp.ccH = 20U;rp.flags = 2147483656;"},
    };
    for (const ParamsTextCase& c : cases) {
        EXPECT_EQ(Ulvo::writeRenderParamsText(c.description), c.text);
    }
}

// Both texts start with the raster header and a getRenderParams() returning the description.
// The flat colour is an output of the vertex entry and a nointerpolation input of the pixel
// entry only without smooth shading; everything else is the same.
TEST(RasterShaderText, SmoothShadingKeepsTheFlatColourInsideEachStage) {
    // The two descriptions differ only in the shading bit, so a difference between their texts
    // beyond the flags value comes from the choice of shading.
    const ShaderDescription flat{1, 2, 3, 4, 0};
    const ShaderDescription smooth{1, 2, 3, 4, smoothShade};
    const Ulvo::RasterShader::ShaderText flatText = Ulvo::RasterShader::generateShaderText(flat);
    const Ulvo::RasterShader::ShaderText smoothText = Ulvo::RasterShader::generateShaderText(smooth);

    // The parameter text already ends in a semicolon, so the function body reads "rp.flags = 0;;
    // return rp; }", with an empty statement that HLSL accepts. This string holds the flat
    // description's flags; the smooth one would read 8, which is why the loop below looks at the
    // flat pair.
    const std::string common =
        "RenderParams getRenderParams() {" + Ulvo::writeRenderParamsText(flat) + "; return rp; }";
    for (const std::string* text : {&flatText.vertex, &flatText.pixel}) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text->rfind("#pragma once\n#pragma once\n", 0), 0u);
        EXPECT_NE(text->find("typedef uint RenderFlags;"), std::string::npos);
        EXPECT_NE(text->find(common), std::string::npos);
    }
    // The head stops just before the place where the flat colour may appear, and the tail starts
    // after the opening brace, so both variants are put together from the same pieces. Spacing
    // counts, because the whole ending is compared.
    const std::string vertexHead =
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
        "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in "
        "float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
        "oSmoothColor : COLOR0";
    const std::string vertexTail =
        "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
    EXPECT_TRUE(flatText.vertex.ends_with(vertexHead + ", out float4 oFlatColor : COLOR1) {" + vertexTail));
    // RasterVS writes a flat colour in either variant. With smooth shading the entry point has no
    // such output, so a local variable takes the value and it goes no further.
    EXPECT_TRUE(smoothText.vertex.ends_with(vertexHead + ") { float4 oFlatColor;" + vertexTail));

    const std::string pixelHead =
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
        "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : "
        "TEXCOORD, in float4 vertexSmoothColor : COLOR0";
    // Kept apart from the head because the flat colour input, when there is one, comes between the
    // smooth colour and these two outputs.
    const std::string outputs = ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    // RasterPS returns false for a pixel to be dropped, so its results go through locals and reach
    // the outputs only after the discard test.
    const std::string pixelTail =
        "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
        "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;   "
        "pixelAlpha = resultAlpha;}";
    EXPECT_TRUE(flatText.pixel.ends_with(pixelHead + ", nointerpolation in float4 vertexFlatColor : COLOR1" + outputs +
                                         pixelTail));
    // RasterPS takes both colours in either variant; with no flat input, the smooth colour is
    // passed as both.
    EXPECT_TRUE(
        smoothText.pixel.ends_with(pixelHead + outputs + "float4 vertexFlatColor = vertexSmoothColor;" + pixelTail));
}

// Builds shaders on a device that records its calls, so a test can read back the pipeline
// description a build asked for, or show that a failed build created nothing.
class RasterShaderBuild : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface_ = test_support::CreateRecordingInterface(log_);
        device = renderInterface_->createDevice("");
        vantle::RenderPipelineLayoutDesc layoutDesc;
        // A default layout is enough here: the tests only check that the pipeline is given this
        // very object.
        layout = device->createPipelineLayout(layoutDesc);
    }

    // The constructor does all the work, so a failed build reaches the test as an exception from
    // this call. The defaults are the SPIR-V road without a compiler; the DXIL tests pass a format
    // and a compiler as well.
    std::unique_ptr<Ulvo::RasterShader> build(const ShaderDescription& description,
                                              const std::vector<Ulvo::SpirvShader>& sources,
                                              const vantle::RenderMultisampling& multisampling = {},
                                              vantle::RenderShaderFormat format = vantle::RenderShaderFormat::SPIRV,
                                              Ulvo::ShaderCompiler* compiler = nullptr) {
        return std::make_unique<Ulvo::RasterShader>(device.get(), description, layout.get(), format, multisampling,
                                                    compiler, sources);
    }

    // Declared in the order they are created, so they are destroyed in reverse: the layout before
    // its device, and the device before the interface it came from.
    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device;
    std::unique_ptr<vantle::RenderPipelineLayout> layout;
};

// The source's value is the index into the table, so the table must keep the order of the
// enumeration. The table is local, but the returned span views the module's words and stays valid
// after the return.
std::span<const uint32_t> carriedSource(Source source) {
    namespace modules = Ulvo::raster_shaders;
    const std::span<const uint32_t> sources[] = {
        modules::RasterSpecializedSmoothVS, modules::RasterSpecializedFlatVS,
        modules::RasterSpecializedSmoothPS, modules::RasterSpecializedSmoothMultisamplePS,
        modules::RasterSpecializedFlatPS,   modules::RasterSpecializedFlatMultisamplePS};
    return sources[static_cast<size_t>(source)];
}

// One row: the flags and sample count given to the build, and the two sources it must then pick.
struct SourceChoice {
    uint32_t flags;
    uint32_t sampleCount;
    Source vertex;
    Source pixel;
};

// Only the two sources a description must take are parsed (the optimizer refuses the others),
// so the build succeeds only when it picks those two.
TEST_F(RasterShaderBuild, TakesTheSourcesOfItsShadingAndSampleCount) {
    // More than one sample takes the multisample pixel source, while 1 and 0 both take the plain
    // one. The vertex source follows the shading bit alone: {0, 4} gives FlatVertex with
    // FlatMultisamplePixel.
    const SourceChoice choices[] = {
        {smoothShade, 1, Source::SmoothVertex, Source::SmoothPixel},
        {smoothShade, 2, Source::SmoothVertex, Source::SmoothMultisamplePixel},
        {smoothShade, 8, Source::SmoothVertex, Source::SmoothMultisamplePixel},
        {0, 1, Source::FlatVertex, Source::FlatPixel},
        {0, 4, Source::FlatVertex, Source::FlatMultisamplePixel},
        {0x20000000, 0, Source::FlatVertex, Source::FlatPixel},
    };
    for (const SourceChoice& choice : choices) {
        SCOPED_TRACE(testing::Message() << "flags " << choice.flags << ", " << choice.sampleCount << " samples");
        // One slot for each source, indexed by its value; the slots not parsed below stay empty.
        std::vector<Ulvo::SpirvShader> sources(static_cast<size_t>(Source::Count));
        for (Source source : {choice.vertex, choice.pixel}) {
            const std::span<const uint32_t> words = carriedSource(source);
            ASSERT_TRUE(sources[static_cast<size_t>(source)].parse(words.data(), words.size_bytes()));
        }
        vantle::RenderMultisampling multisampling;
        multisampling.sampleCount = choice.sampleCount;
        // A refused specialisation prints a line, so the captured text must be empty. The capture
        // ends before the ASSERTs that follow, because returning early with it still open would
        // disturb the next capture.
        testing::internal::CaptureStderr();
        std::unique_ptr<Ulvo::RasterShader> shader;
        EXPECT_NO_THROW(shader = build({0, 0, 0, 0, choice.flags}, sources, multisampling));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(shader->pipeline, nullptr);
        const auto& pipeline = dynamic_cast<const test_support::RecordingPipeline&>(*shader->pipeline);
        EXPECT_EQ(pipeline.vertexShader.entryPointName, "VSMain");
        EXPECT_EQ(pipeline.pixelShader.entryPointName, "PSMain");
        EXPECT_EQ(pipeline.vertexShader.format, vantle::RenderShaderFormat::SPIRV);
        // The count is handed on as given, including the 0 of the last row.
        EXPECT_EQ(pipeline.graphicsDesc->multisampling.sampleCount, choice.sampleCount);
    }
}

std::vector<Ulvo::SpirvShader> allCarriedSources() {
    std::vector<Ulvo::SpirvShader> sources(static_cast<size_t>(Source::Count));
    for (size_t i = 0; i < sources.size(); i++) {
        const std::span<const uint32_t> words = carriedSource(static_cast<Source>(i));
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(sources[i].parse(words.data(), words.size_bytes()));
    }
    return sources;
}

// The description's modes give the pipeline's fixed-function state: in copy mode no depth,
// no culling and no colour blend, while the coverage destination still adds alpha; the
// description is kept and the layout given is the one used.
TEST_F(RasterShaderBuild, ThePipelineFollowsTheDescriptionsModes) {
    const std::vector<Ulvo::SpirvShader> sources = allCarriedSources();
    constexpr uint32_t depthModes = 0x10 | 0x20, coverageWrap = 0x100, pOfCycle0Memory = 1u << 30, copy = 0x200000;
    // The depth, coverage and blend bits go in omL (together 0x40000130) and the copy bit in omH.
    // The depth bits, the blend bit and flag 0x4 are also in the one-cycle description below,
    // where they take effect, so the copy bit is what switches them off here.
    const ShaderDescription copyMode{0, 0, depthModes | coverageWrap | pOfCycle0Memory, copy, 0x4 | 0x2};
    std::unique_ptr<Ulvo::RasterShader> shader = build(copyMode, sources);
    EXPECT_EQ(shader->description, copyMode);
    EXPECT_EQ(shader->device, device.get());
    const vantle::RenderGraphicsPipelineDesc& desc =
        *dynamic_cast<const test_support::RecordingPipeline&>(*shader->pipeline).graphicsDesc;
    EXPECT_EQ(desc.pipelineLayout, layout.get());
    EXPECT_FALSE(desc.depthEnabled);
    EXPECT_FALSE(desc.depthWriteEnabled);
    EXPECT_EQ(desc.cullMode, vantle::RenderCullMode::NONE);
    EXPECT_FALSE(desc.depthClipEnabled);  // flags bit 1 holds in every mode
    EXPECT_EQ(desc.renderTargetBlend[0].srcBlend, vantle::RenderBlend::ONE);
    EXPECT_EQ(desc.renderTargetBlend[0].dstBlendAlpha, vantle::RenderBlend::ONE);

    const ShaderDescription oneCycle{0, 0, depthModes | pOfCycle0Memory, 0, 0x4};
    // The assignment destroys the first shader, and desc was reached through its pipeline, so
    // every copy mode check has to come before this line.
    shader = build(oneCycle, sources);
    const vantle::RenderGraphicsPipelineDesc& oneCycleDesc =
        *dynamic_cast<const test_support::RecordingPipeline&>(*shader->pipeline).graphicsDesc;
    EXPECT_TRUE(oneCycleDesc.depthEnabled);
    EXPECT_TRUE(oneCycleDesc.depthWriteEnabled);
    EXPECT_EQ(oneCycleDesc.cullMode, vantle::RenderCullMode::FRONT);
    // The same blend bit that gave ONE in copy mode now selects the second colour output's alpha
    // as source factor. The coverage bit is absent, so the alpha destination factor falls to ZERO.
    EXPECT_EQ(oneCycleDesc.renderTargetBlend[0].srcBlend, vantle::RenderBlend::SRC1_ALPHA);
    EXPECT_EQ(oneCycleDesc.renderTargetBlend[0].dstBlendAlpha, vantle::RenderBlend::ZERO);
}

// A source whose SpecId 2 is 64 bits wide refuses the one-word value: the build raises, the
// specializer's line is printed, and no shader or pipeline is created.
TEST_F(RasterShaderBuild, AFailedSpecialisationRaisesAndCreatesNothing) {
    const spirv_test::Words module = spirv_test::loadModule("branches");
    std::vector<Ulvo::SpirvShader> sources(static_cast<size_t>(Source::Count));
    // Every slot gets the same module, so the build meets the 64-bit constant whichever sources
    // the description picks. The size passed to parse is in bytes, four for each SPIR-V word.
    for (Ulvo::SpirvShader& source : sources) {
        ASSERT_TRUE(source.parse(module.data(), module.size() * 4));
    }
    // SetUp has already created a layout on this device; clearing the log leaves only the calls of
    // the build for the check below.
    log_->clear();
    testing::internal::CaptureStderr();
    EXPECT_THROW(build({}, sources), std::runtime_error);
    // The whole output is compared, so the line appears once: the build stops at the first stage
    // that fails and does not go on to the other.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Optimization error. Value count for specialization constant 2 differs from the expected size.\n");
    EXPECT_TRUE(log_->callsStartingWith("device#1.create").empty());
    EXPECT_THROW(build({}, {}), std::runtime_error) << "no sources parsed";
}

// The DXIL road compiles the generated texts as libraries with DXIL arguments; on this
// platform it then finds no raster libraries to link with. A compile that fails raises with
// the compiler's text; without a compiler nothing is compiled.
TEST_F(RasterShaderBuild, TheDxilRoadCompilesTheTextsAndStopsWithoutRasterLibraries) {
    const ShaderDescription description{5, 6, 7, 8, 0};
    // Shared with the fake backend, so the calls can be read after the build has raised.
    auto compilerLog = std::make_shared<FakeCompilerLog>();
    Ulvo::ShaderCompiler compiler(createFakeCompilerBackend(compilerLog));
    // A try block rather than EXPECT_THROW, because the message tells which step stopped the
    // build. The exception for missing libraries comes after both compiles, so the two calls are
    // in the log by then.
    try {
        build(description, {}, {}, vantle::RenderShaderFormat::DXIL, &compiler);
        ADD_FAILURE() << "the build did not raise";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the raster shaders carry no DXIL libraries on this platform");
    }
    const std::vector<FakeCompilerCall> compiles = compilerLog->callsOf("compile");
    ASSERT_EQ(compiles.size(), 2u);
    const Ulvo::RasterShader::ShaderText text = Ulvo::RasterShader::generateShaderText(description);
    // The vertex text is compiled first and the pixel text second, each exactly as
    // generateShaderText returns it.
    EXPECT_EQ(compiles[0].sourceText, text.vertex);
    EXPECT_EQ(compiles[1].sourceText, text.pixel);
    EXPECT_EQ(compiles[0].entryPoint, L"VSMain");
    EXPECT_EQ(compiles[1].entryPoint, L"PSMain");
    EXPECT_EQ(compiles[0].profile, L"lib_6_3");
    EXPECT_EQ(compiles[0].arguments, (std::vector<std::wstring>{L"-Qstrip_debug", L"-Qstrip_reflect"}));

    FakeCompilerSettings failing;
    // A negative status makes the fake compile fail, and the error text set next must appear in
    // the exception after the "Shader compilation error: " prefix.
    failing.operationStatus = -1;
    failing.errors = "error: unknown type";
    Ulvo::ShaderCompiler failingCompiler(createFakeCompilerBackend(std::make_shared<FakeCompilerLog>(), failing));
    try {
        build(description, {}, {}, vantle::RenderShaderFormat::DXIL, &failingCompiler);
        ADD_FAILURE() << "the build did not raise";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Shader compilation error: error: unknown type");
    }

    // A compiler object with no backend. The pointer passed to the build is not null, so the build
    // has to find out from the object itself that it cannot compile.
    Ulvo::ShaderCompiler absent;
    try {
        build(description, {}, {}, vantle::RenderShaderFormat::DXIL, &absent);
        ADD_FAILURE() << "the build did not raise";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the DirectX shader compiler is not available on this platform");
    }
    // Covers all three builds above, since the log is not cleared between them: none got as far as
    // creating a shader.
    EXPECT_TRUE(log_->callsStartingWith("device#1.createShader").empty());
}

}  // namespace
}  // namespace raster_shader_test
}  // namespace renderer_shaders_tests

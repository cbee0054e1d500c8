// Shaders and pipelines of the Direct3D 12 backend: the enumeration conversions and the
// pipeline-state descriptions by cases (no shader bytecode needed), and on vkd3d over the
// machine's Vulkan driver the pipeline objects: DXIL refused with its line, a failed creation
// reported, a cull mode without conversion leaving the pipeline empty.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "d3d12_device.h"
#include "d3d12_pipeline.h"
#include "d3d12_pipeline_layout.h"
#include "d3d12_shader.h"
#include "pipeline_state_desc.h"
#include "vantle/d3d12/d3d12_factory.h"

namespace vantle {
namespace d3d12_pipeline_test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Casts a raw number to an enumeration without a range check, so a test can pass a value that no
// enumerator has, such as 18 for RenderBlend. From appears only as the return type and can't be
// deduced, so callers have to name it.
template <typename From>
From outside(uint32_t value) {
    return static_cast<From>(value);
}

// Table test over seven conversions. A row feeds a raw number through one conversion and compares
// the raw result, so a single loop serves enumerations of different types. The cull mode
// conversion has another signature and is checked separately after the loop.
TEST(D3D12PipelineConversions, EveryEnumerationMapsItsRangeAndFallsBackOutsideIt) {
    struct Case {
        const char* name;
        uint32_t from;
        uint32_t expected;
        // A plain function pointer works here because the lambdas below capture nothing. Adding a
        // capture to one of them would stop the table from compiling.
        uint32_t (*convert)(uint32_t);
    };
    // This wrapper and the six after it hide both enumeration types behind uint32_t: the number is
    // cast to the Render enumeration, converted, and the native result is cast back for the
    // comparison.
    auto topology = [](uint32_t v) {
        return static_cast<uint32_t>(primitiveTopology(outside<RenderPrimitiveTopology>(v)));
    };
    auto topologyType = [](uint32_t v) {
        return static_cast<uint32_t>(primitiveTopologyType(outside<RenderPrimitiveTopology>(v)));
    };
    auto blend = [](uint32_t v) {
        return static_cast<uint32_t>(blendFactor(outside<RenderBlend>(v)));
    };
    auto blendOp = [](uint32_t v) {
        return static_cast<uint32_t>(blendOperation(outside<RenderBlendOperation>(v)));
    };
    auto logicOp = [](uint32_t v) {
        return static_cast<uint32_t>(logicOperation(outside<RenderLogicOperation>(v)));
    };
    auto stencilOp = [](uint32_t v) {
        return static_cast<uint32_t>(stencilOperation(outside<RenderStencilOp>(v)));
    };
    auto comparison = [](uint32_t v) {
        return static_cast<uint32_t>(comparisonFunction(outside<RenderComparisonFunction>(v)));
    };
    // The rows favour the ends of a range and the values just outside it. Some conversions are
    // more than a cast: blend 11 stays 11, but 12 becomes the native 14 and 17 becomes 19, and
    // logic operations shift down by one, so 16 becomes 15. The fallback differs by enumeration:
    // ZERO for blend factors, ADD for blend operations, CLEAR for logic, KEEP for stencil and
    // NEVER for comparison. A triangle fan has no native topology, yet its topology type is still
    // TRIANGLE.
    const Case cases[] = {
        {"point list", 1, D3D_PRIMITIVE_TOPOLOGY_POINTLIST, topology},
        {"triangle strip", 5, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, topology},
        {"triangle fan", 6, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED, topology},
        {"topology 0", 0, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED, topology},
        {"point list type", 1, D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT, topologyType},
        {"line list type", 2, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE, topologyType},
        {"line strip type", 3, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE, topologyType},
        {"triangle strip type", 5, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE, topologyType},
        {"triangle fan type", 6, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE, topologyType},
        {"topology 7 type", 7, D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED, topologyType},
        {"blend ZERO", 1, D3D12_BLEND_ZERO, blend},
        {"blend SRC_ALPHA_SAT", 11, D3D12_BLEND_SRC_ALPHA_SAT, blend},
        {"blend BLEND_FACTOR", 12, D3D12_BLEND_BLEND_FACTOR, blend},
        {"blend INV_SRC1_ALPHA", 17, D3D12_BLEND_INV_SRC1_ALPHA, blend},
        {"blend 0", 0, D3D12_BLEND_ZERO, blend},
        {"blend 18", 18, D3D12_BLEND_ZERO, blend},
        {"blend op MAX", 5, D3D12_BLEND_OP_MAX, blendOp},
        {"blend op 6", 6, D3D12_BLEND_OP_ADD, blendOp},
        {"logic CLEAR", 1, D3D12_LOGIC_OP_CLEAR, logicOp},
        {"logic NOOP", 5, D3D12_LOGIC_OP_NOOP, logicOp},
        {"logic OR_INVERTED", 16, 15, logicOp},  // vkd3d names only the first five
        {"logic 17", 17, D3D12_LOGIC_OP_CLEAR, logicOp},
        {"stencil DECREMENT_AND_WRAP", 8, D3D12_STENCIL_OP_DECR, stencilOp},
        {"stencil 0", 0, D3D12_STENCIL_OP_KEEP, stencilOp},
        {"comparison ALWAYS", 8, D3D12_COMPARISON_FUNC_ALWAYS, comparison},
        {"comparison 9", 9, D3D12_COMPARISON_FUNC_NEVER, comparison},
    };
    // The loop uses EXPECT, so one bad row doesn't hide the rest, and the streamed name tells
    // which row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(c.convert(c.from), c.expected) << c.name;
    }
    // cullMode returns whether a conversion exists and writes the result through its second
    // argument. Starting from NONE means the BACK check passes only if the variable was written,
    // and the NONE check after it must in turn overwrite BACK.
    D3D12_CULL_MODE cull = D3D12_CULL_MODE_NONE;
    EXPECT_TRUE(cullMode(RenderCullMode::BACK, cull));
    EXPECT_EQ(cull, D3D12_CULL_MODE_BACK);
    EXPECT_TRUE(cullMode(RenderCullMode::NONE, cull));
    EXPECT_EQ(cull, D3D12_CULL_MODE_NONE);
    // Unlike the conversions in the table, there is no fallback here: 0 and 4, just below and
    // above the range, return false. Pipeline creation relies on that result to leave the pipeline
    // empty, as the last test of the fixture checks.
    EXPECT_FALSE(cullMode(outside<RenderCullMode>(0), cull));
    EXPECT_FALSE(cullMode(outside<RenderCullMode>(4), cull));
}

// Fills a description with mostly distinct values, so that two swapped fields show up as a
// mismatch, then checks the native structure built from it. Nothing is sent to a device, so the
// test needs no driver.
TEST(D3D12GraphicsPipelineDesc, EveryFieldFollowsTheDescription) {
    const RenderInputSlot slots[] = {{0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
                                     {1, 8, RenderInputSlotClassification::PER_INSTANCE_DATA}};
    // The fifth value of an element is the slot it reads from. POSITION uses slot 0 and TEXCOORD
    // uses slot 1, which is per instance. COLOR names slot 5, which the slot array doesn't
    // describe, to exercise the lookup that finds nothing.
    const RenderInputElement elements[] = {{"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
                                           {"TEXCOORD", 1, 1, RenderFormat::R32G32_FLOAT, 1, 4},
                                           {"COLOR", 0, 2, RenderFormat::R8G8B8A8_UNORM, 5, 12}};
    RenderGraphicsPipelineDesc desc;
    desc.inputSlots = slots;
    desc.inputSlotsCount = 2;
    desc.inputElements = elements;
    desc.inputElementsCount = 3;
    desc.primitiveTopology = RenderPrimitiveTopology::LINE_STRIP;
    desc.cullMode = RenderCullMode::FRONT;
    desc.frontFace = RenderFrontFace::COUNTER_CLOCKWISE;
    desc.depthBias = -7;
    desc.depthBiasClamp = 0.5f;
    desc.slopeScaledDepthBias = 2.0f;
    desc.depthClipEnabled = true;
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = RenderComparisonFunction::GREATER_EQUAL;
    desc.stencilEnabled = true;
    // Both masks are wider than the eight bits Direct3D 12 keeps. Only the low byte survives:
    // 0x1F0 becomes 0xF0 and 0x30F becomes 0x0F.
    desc.stencilReadMask = 0x1F0;
    desc.stencilWriteMask = 0x30F;
    // The order in the braces is pass, fail, depth fail, comparison. Three different operations
    // are used so that a mix-up between them is caught. The back face is left at its defaults to
    // show that it doesn't inherit from the front face.
    desc.stencilFrontFace = {RenderStencilOp::REPLACE, RenderStencilOp::ZERO, RenderStencilOp::INVERT,
                             RenderComparisonFunction::EQUAL};
    desc.alphaToCoverageEnabled = true;
    desc.renderTargetCount = 2;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetFormat[1] = RenderFormat::R16G16B16A16_FLOAT;
    // Colour and alpha use different operations, ADD and MAX, so they can't be confused. The write
    // mask 0x7 is red, green and blue (1 + 2 + 4) without alpha.
    desc.renderTargetBlend[0] = {true,
                                 RenderBlend::SRC_ALPHA,
                                 RenderBlend::INV_SRC_ALPHA,
                                 RenderBlendOperation::ADD,
                                 RenderBlend::ONE,
                                 RenderBlend::ZERO,
                                 RenderBlendOperation::MAX,
                                 0x7};
    // Blending is off for this target, but its factors and operation are set anyway, because the
    // conversion is expected to copy them whatever the enable flag says.
    desc.renderTargetBlend[1] = {false,
                                 RenderBlend::ONE,
                                 RenderBlend::BLEND_FACTOR,
                                 RenderBlendOperation::SUBTRACT,
                                 RenderBlend::ONE,
                                 RenderBlend::ONE,
                                 RenderBlendOperation::ADD,
                                 0xF};
    desc.logicOpEnabled = true;
    desc.logicOp = RenderLogicOperation::XOR;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT_S8_UINT;
    desc.multisampling.sampleCount = 4;

    // The native description doesn't own its input elements: it points into this vector. The
    // vector therefore has to outlive the description and must not be resized while the
    // description is in use.
    std::vector<D3D12_INPUT_ELEMENT_DESC> inputElements;
    // With no shaders set, the stages are expected to come out as null bytecode of length 0 rather
    // than the conversion reading through a null shader pointer.
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC native = graphicsPipelineStateDesc(desc, nullptr, inputElements);
    EXPECT_EQ(native.VS.pShaderBytecode, nullptr);
    EXPECT_EQ(native.VS.BytecodeLength, 0u);
    EXPECT_EQ(native.HS.BytecodeLength, 0u);
    EXPECT_EQ(native.DS.BytecodeLength, 0u);
    EXPECT_TRUE(native.BlendState.AlphaToCoverageEnable);
    // The second target's own blend is kept but Direct3D 12 applies target 0's to both.
    EXPECT_FALSE(native.BlendState.IndependentBlendEnable);
    const D3D12_RENDER_TARGET_BLEND_DESC& first = native.BlendState.RenderTarget[0];
    EXPECT_TRUE(first.BlendEnable);
    EXPECT_TRUE(first.LogicOpEnable);
    EXPECT_EQ(first.SrcBlend, D3D12_BLEND_SRC_ALPHA);
    EXPECT_EQ(first.DestBlend, D3D12_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(first.BlendOpAlpha, D3D12_BLEND_OP_MAX);
    // Compared as a number because the vkd3d headers give this operation no name. Native logic
    // operations count from CLEAR at 0, which puts XOR at 10.
    EXPECT_EQ(static_cast<uint32_t>(first.LogicOp), 10u);  // XOR
    EXPECT_EQ(first.RenderTargetWriteMask, 0x7);
    EXPECT_FALSE(native.BlendState.RenderTarget[1].BlendEnable);
    EXPECT_EQ(native.BlendState.RenderTarget[1].DestBlend, D3D12_BLEND_BLEND_FACTOR);
    EXPECT_EQ(native.BlendState.RenderTarget[1].BlendOp, D3D12_BLEND_OP_SUBTRACT);
    // Target 2 lies past the render target count of 2, so it must stay zeroed. Its format is
    // checked the same way further down and has to be UNKNOWN.
    EXPECT_EQ(native.BlendState.RenderTarget[2].RenderTargetWriteMask, 0);
    // All bits are set so that no sample is masked out. A mask of 0 would discard the output of
    // every sample.
    EXPECT_EQ(native.SampleMask, 0xFFFFFFFFu);

    EXPECT_EQ(native.RasterizerState.FillMode, D3D12_FILL_MODE_SOLID);
    EXPECT_EQ(native.RasterizerState.CullMode, D3D12_CULL_MODE_FRONT);
    EXPECT_TRUE(native.RasterizerState.FrontCounterClockwise);
    EXPECT_EQ(native.RasterizerState.DepthBias, -7);
    EXPECT_EQ(native.RasterizerState.DepthBiasClamp, 0.5f);
    EXPECT_EQ(native.RasterizerState.SlopeScaledDepthBias, 2.0f);
    EXPECT_TRUE(native.RasterizerState.DepthClipEnable);
    // Stays false even though the description asks for four samples. The sample count travels in
    // SampleDesc.Count, while this flag only selects the line antialiasing algorithm.
    EXPECT_FALSE(native.RasterizerState.MultisampleEnable);

    EXPECT_TRUE(native.DepthStencilState.DepthEnable);
    EXPECT_EQ(native.DepthStencilState.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ALL);
    EXPECT_EQ(native.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_GREATER_EQUAL);
    EXPECT_TRUE(native.DepthStencilState.StencilEnable);
    EXPECT_EQ(native.DepthStencilState.StencilReadMask, 0xF0);
    EXPECT_EQ(native.DepthStencilState.StencilWriteMask, 0x0F);
    EXPECT_EQ(native.DepthStencilState.FrontFace.StencilPassOp, D3D12_STENCIL_OP_REPLACE);
    EXPECT_EQ(native.DepthStencilState.FrontFace.StencilFailOp, D3D12_STENCIL_OP_ZERO);
    EXPECT_EQ(native.DepthStencilState.FrontFace.StencilDepthFailOp, D3D12_STENCIL_OP_INVERT);
    EXPECT_EQ(native.DepthStencilState.FrontFace.StencilFunc, D3D12_COMPARISON_FUNC_EQUAL);
    // The back face was never assigned above, so this is the default comparison, not the front
    // face's EQUAL.
    EXPECT_EQ(native.DepthStencilState.BackFace.StencilFunc, D3D12_COMPARISON_FUNC_ALWAYS);

    // These two checks are fatal because the loop below reads three elements through the pointer.
    // With a smaller count or a wrong pointer it would read invalid memory.
    ASSERT_EQ(native.InputLayout.NumElements, 3u);
    ASSERT_EQ(native.InputLayout.pInputElementDescs, inputElements.data());
    struct Element {
        const char* semantic;
        uint32_t slot;
        D3D12_INPUT_CLASSIFICATION classification;
        uint32_t stepRate;
        DXGI_FORMAT format;
        uint32_t offset;
    };
    // The step rate follows from the classification: 0 for per-vertex data, 1 for per-instance
    // data. COLOR, whose slot isn't described, falls back to per-vertex with rate 0 but keeps slot
    // number 5.
    const Element expected[] = {
        {"POSITION", 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0},
        {"TEXCOORD", 1, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA, 1, DXGI_FORMAT_R32G32_FLOAT, 4},
        {"COLOR", 5, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0, DXGI_FORMAT_R8G8B8A8_UNORM, 12},  // no slot 5
    };
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(expected[i].semantic);
        const D3D12_INPUT_ELEMENT_DESC& element = native.InputLayout.pInputElementDescs[i];
        EXPECT_STREQ(element.SemanticName, expected[i].semantic);
        EXPECT_EQ(element.InputSlot, expected[i].slot);
        EXPECT_EQ(element.InputSlotClass, expected[i].classification);
        EXPECT_EQ(element.InstanceDataStepRate, expected[i].stepRate);
        EXPECT_EQ(element.Format, expected[i].format);
        EXPECT_EQ(element.AlignedByteOffset, expected[i].offset);
    }
    // Only TEXCOORD has a semantic index other than 0, so it is the one element that can show the
    // index being copied.
    EXPECT_EQ(native.InputLayout.pInputElementDescs[1].SemanticIndex, 1u);

    // Follows from the LINE_STRIP topology, since strips enable the cut value and lists don't. The
    // next test covers the other topologies.
    EXPECT_EQ(native.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF);
    EXPECT_EQ(native.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE);
    EXPECT_EQ(native.NumRenderTargets, 2u);
    EXPECT_EQ(native.RTVFormats[0], DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(native.RTVFormats[1], DXGI_FORMAT_R16G16B16A16_FLOAT);
    EXPECT_EQ(native.RTVFormats[2], DXGI_FORMAT_UNKNOWN);
    // The depth format with stencil maps to the native format that carries 24 unused bits beside
    // the 8 stencil bits.
    EXPECT_EQ(native.DSVFormat, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(native.SampleDesc.Count, 4u);
    EXPECT_EQ(native.SampleDesc.Quality, 0u);
    EXPECT_EQ(native.NodeMask, 0u);
    EXPECT_EQ(native.Flags, D3D12_PIPELINE_STATE_FLAG_NONE);
}

// Varies topology and depth format together, as neither affects the other's result. The strip row
// gets the 0xFFFF cut value and the list rows get DISABLED. The fan also gets DISABLED, although
// it shares the TRIANGLE type with the strip.
TEST(D3D12GraphicsPipelineDesc, TopologiesStripCutsAndDepthFormats) {
    struct Case {
        RenderPrimitiveTopology topology;
        RenderFormat depth;
        D3D12_INDEX_BUFFER_STRIP_CUT_VALUE cut;
        D3D12_PRIMITIVE_TOPOLOGY_TYPE type;
        DXGI_FORMAT dsv;
    };
    const Case cases[] = {
        {RenderPrimitiveTopology::TRIANGLE_FAN, RenderFormat::D32_FLOAT, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED,
         D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE, DXGI_FORMAT_D32_FLOAT},
        {RenderPrimitiveTopology::TRIANGLE_STRIP, RenderFormat::D16_UNORM, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF,
         D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE, DXGI_FORMAT_D16_UNORM},
        {RenderPrimitiveTopology::LINE_LIST, RenderFormat::UNKNOWN, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED,
         D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE, DXGI_FORMAT_UNKNOWN},
        {RenderPrimitiveTopology::POINT_LIST, RenderFormat::D32_FLOAT_S8_UINT,
         D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED, D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT,
         DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
    };
    // Starts with four elements on purpose. An empty vector would pass even if the conversion
    // forgot to clear what an earlier call had left in it.
    std::vector<D3D12_INPUT_ELEMENT_DESC> inputElements(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.topology));
        // Declared inside the loop so that a row sets only its topology and depth format and the
        // rest stays at the defaults. The expected write mask of ZERO below comes from those
        // defaults.
        RenderGraphicsPipelineDesc desc;
        desc.primitiveTopology = c.topology;
        desc.depthTargetFormat = c.depth;
        const D3D12_GRAPHICS_PIPELINE_STATE_DESC native = graphicsPipelineStateDesc(desc, nullptr, inputElements);
        EXPECT_EQ(native.IBStripCutValue, c.cut);
        EXPECT_EQ(native.PrimitiveTopologyType, c.type);
        EXPECT_EQ(native.DSVFormat, c.dsv);
        // No elements: the scratch array is emptied and not pointed at.
        EXPECT_EQ(native.InputLayout.NumElements, 0u);
        EXPECT_EQ(native.InputLayout.pInputElementDescs, nullptr);
        EXPECT_EQ(native.DepthStencilState.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ZERO);
    }
}

// ---- On vkd3d over the machine's Vulkan driver ----

class D3D12Pipelines : public ::testing::Test {
protected:
    // Builds the chain the tests depend on: interface, then device, then layout. The assertions
    // are fatal, and GoogleTest doesn't run a test body after a fatal failure in SetUp, so the
    // tests can use the members without checking them again.
    void SetUp() override {
        renderInterface_ = CreateD3D12Interface();
        ASSERT_NE(renderInterface_, nullptr);
        renderDevice_ = renderInterface_->createDevice("");
        ASSERT_NE(renderDevice_, nullptr);
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.allowInputLayout = true;
        layout_ = renderDevice_->createPipelineLayout(layoutDesc);
        // Confirms that the layout has a native root signature. Otherwise an empty pipeline in the
        // tests below could be due to the layout instead of the shader or cull mode being tested.
        ASSERT_NE(static_cast<D3D12PipelineLayout&>(*layout_).rootSignature.get(), nullptr);
    }

    // Wraps the same bytes whatever the format, so the format alone decides how far creation gets:
    // DXIL is refused before the native call, while UNKNOWN goes on to vkd3d and fails there.
    std::unique_ptr<RenderShader> shader(RenderShaderFormat format) {
        return renderDevice_->createShader(bytes_, sizeof(bytes_), "main", format);
    }

    // A DXBC container begins with the characters DXBC. Here they come only after "not ", so the
    // data can't be parsed as a shader.
    static constexpr uint8_t bytes_[16] = {'n', 'o', 't', ' ', 'D', 'X', 'B', 'C', 1, 2, 3, 4, 5, 6, 7, 8};
    // Members are destroyed in reverse order, so the layout goes first, then the device, then the
    // interface that created it. Reordering these declarations would destroy a parent before its
    // child.
    std::unique_ptr<RenderInterface> renderInterface_;
    std::unique_ptr<RenderDevice> renderDevice_;
    std::unique_ptr<RenderPipelineLayout> layout_;
};

TEST_F(D3D12Pipelines, AShaderKeepsACopyOfItsBytesItsEntryPointAndItsFormat) {
    std::unique_ptr<RenderShader> named = shader(RenderShaderFormat::DXIL);
    const auto& d3d12 = static_cast<const D3D12Shader&>(*named);
    EXPECT_EQ(d3d12.bytecode, std::vector<uint8_t>(bytes_, bytes_ + sizeof(bytes_)));
    // Equal contents at a different address prove that the shader holds its own copy, so a caller
    // may free its buffer after creation.
    EXPECT_NE(d3d12.bytecode.data(), bytes_);
    EXPECT_EQ(d3d12.entryPointName, "main");
    EXPECT_EQ(d3d12.format, RenderShaderFormat::DXIL);
    named->setName("ignored");
    // Null bytes and a null name have to give an empty vector and an empty string. The name needs
    // its own handling because constructing a std::string from a null pointer is undefined.
    std::unique_ptr<RenderShader> unnamed =
        renderDevice_->createShader(nullptr, 0, nullptr, RenderShaderFormat::UNKNOWN);
    EXPECT_EQ(static_cast<const D3D12Shader&>(*unnamed).entryPointName, "");
    EXPECT_TRUE(static_cast<const D3D12Shader&>(*unnamed).bytecode.empty());
}

// Checks both sides of a refused pipeline: there is no native state, but the type, topology,
// stencil reference and input slots taken from the description are still filled in.
TEST_F(D3D12Pipelines, DXILShadersAreNotHandedToVkd3dAndThePipelineSaysSoAndHasNoState) {
    std::unique_ptr<RenderShader> dxil = shader(RenderShaderFormat::DXIL);
    RenderComputePipelineDesc compute;
    compute.pipelineLayout = layout_.get();
    compute.computeShader = dxil.get();
    RenderGraphicsPipelineDesc graphics;
    graphics.pipelineLayout = layout_.get();
    graphics.pixelShader = dxil.get();
    // A fan has no native topology, so the stored value checked below is UNDEFINED, although the
    // same fan converts to the TRIANGLE type in a pipeline description.
    graphics.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_FAN;
    graphics.stencilReference = 3;
    const RenderInputSlot slot{0, 12, RenderInputSlotClassification::PER_VERTEX_DATA};
    graphics.inputSlots = &slot;
    graphics.inputSlotsCount = 1;

    // Capturing starts before both creations and the text is compared exactly, so the order of the
    // two lines matters and further output from either call fails the test.
    CaptureStderr();
    std::unique_ptr<RenderPipeline> computePipeline = renderDevice_->createComputePipeline(compute);
    std::unique_ptr<RenderPipeline> graphicsPipeline = renderDevice_->createGraphicsPipeline(graphics);
    EXPECT_EQ(GetCapturedStderr(),
              "CreateComputePipelineState was not called: vkd3d takes no DXIL shaders on this platform.\n"
              "CreateGraphicsPipelineState was not called: vkd3d takes no DXIL shaders on this platform.\n");
    EXPECT_TRUE(computePipeline->isEmpty());
    EXPECT_TRUE(graphicsPipeline->isEmpty());
    EXPECT_EQ(static_cast<D3D12Pipeline&>(*computePipeline).type, RenderPipelineType::COMPUTE);
    const auto& d3d12Graphics = static_cast<const D3D12GraphicsPipeline&>(*graphicsPipeline);
    EXPECT_EQ(d3d12Graphics.type, RenderPipelineType::GRAPHICS);
    EXPECT_EQ(d3d12Graphics.topology, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED);
    EXPECT_EQ(d3d12Graphics.stencilReference, 3u);
    ASSERT_EQ(d3d12Graphics.inputSlots.size(), 1u);
    EXPECT_EQ(d3d12Graphics.inputSlots[0].stride, 12u);
    // The lookup doesn't depend on the name or on there being a native state: these names all give
    // program index 0 for both pipelines.
    for (const char* name : {"", "main", "any name"}) {
        EXPECT_EQ(computePipeline->getProgram(name).programIndex, 0u);
        EXPECT_EQ(graphicsPipeline->getProgram(name).programIndex, 0u);
    }
    // There is no native object to pass the name to, so the call has to return without touching
    // the missing state.
    graphicsPipeline->setName("not named without a state");
}

// Bytes that are no shader vkd3d reads: its refusal is the creation failure line.
TEST_F(D3D12Pipelines, AFailedPipelineStateCreationPrintsTheCallsLine) {
    // The UNKNOWN format gets past the DXIL refusal, so these bytes do reach the native creation
    // calls.
    std::unique_ptr<RenderShader> notDXBC = shader(RenderShaderFormat::UNKNOWN);
    RenderComputePipelineDesc compute;
    compute.pipelineLayout = layout_.get();
    compute.computeShader = notDXBC.get();
    RenderGraphicsPipelineDesc graphics;
    graphics.pipelineLayout = layout_.get();
    graphics.vertexShader = notDXBC.get();
    graphics.renderTargetCount = 1;
    graphics.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;

    CaptureStderr();
    std::unique_ptr<RenderPipeline> computePipeline = renderDevice_->createComputePipeline(compute);
    std::unique_ptr<RenderPipeline> graphicsPipeline = renderDevice_->createGraphicsPipeline(graphics);
    // Searched for the expected lines rather than compared whole, because vkd3d can write messages
    // of its own to the same stream. The code 0x80070057 is E_INVALIDARG. The captured text is
    // streamed on failure to show what was printed instead.
    const std::string lines = GetCapturedStderr();
    EXPECT_NE(lines.find("CreateComputePipelineState failed with error code 0x80070057.\n"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("CreateGraphicsPipelineState failed with error code 0x80070057.\n"), std::string::npos)
        << lines;
    EXPECT_TRUE(computePipeline->isEmpty());
    EXPECT_TRUE(graphicsPipeline->isEmpty());
}

// The shader is DXIL, yet nothing may be printed: the cull mode is converted before the DXIL
// check, and a failed conversion ends creation there.
TEST_F(D3D12Pipelines, ACullModeWithoutConversionLeavesThePipelineWithoutStateOrSlotsAndSilent) {
    std::unique_ptr<RenderShader> dxil = shader(RenderShaderFormat::DXIL);
    const RenderInputSlot slot{0, 12, RenderInputSlotClassification::PER_VERTEX_DATA};
    RenderGraphicsPipelineDesc graphics;
    graphics.pipelineLayout = layout_.get();
    graphics.vertexShader = dxil.get();
    graphics.inputSlots = &slot;
    graphics.inputSlotsCount = 1;
    // The value 0 is one for which cullMode returns false.
    graphics.cullMode = static_cast<RenderCullMode>(0);
    graphics.primitiveTopology = RenderPrimitiveTopology::LINE_LIST;
    CaptureStderr();
    std::unique_ptr<RenderPipeline> pipeline = renderDevice_->createGraphicsPipeline(graphics);
    EXPECT_EQ(GetCapturedStderr(), "");
    const auto& d3d12 = static_cast<const D3D12GraphicsPipeline&>(*pipeline);
    EXPECT_TRUE(d3d12.isEmpty());
    // Together with the topology check below, this pins down the order inside creation. The
    // topology is stored before the cull mode is converted, so it is LINELIST here, while the
    // slots are stored only afterwards and stay empty. In the DXIL test, where the cull mode
    // converts, the single slot is kept.
    EXPECT_TRUE(d3d12.inputSlots.empty());
    EXPECT_EQ(d3d12.topology, D3D_PRIMITIVE_TOPOLOGY_LINELIST);
}

}  // namespace
}  // namespace d3d12_pipeline_test
}  // namespace vantle

// Pipeline layouts of the Direct3D 12 backend: the root-signature description (the order of
// root parameters, tables, static samplers and flags) by cases, and root signatures serialised
// and created on vkd3d over the machine's Vulkan driver.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "d3d12_descriptor_set.h"
#include "d3d12_device.h"
#include "d3d12_pipeline_layout.h"
#include "d3d12_sampler.h"
#include "root_signature.h"
#include "vantle/d3d12/d3d12_factory.h"

namespace vantle {
namespace d3d12_pipeline_layout_test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using Type = RenderDescriptorRangeType;

// Gives each test a fresh interface and device. The helpers below go through renderDevice_, so
// they work only once SetUp has passed.
class D3D12PipelineLayouts : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface_ = CreateD3D12Interface();
        // A fatal assertion leaves SetUp at once, and GoogleTest then skips the test body, so no
        // test dereferences a null interface or device.
        ASSERT_NE(renderInterface_, nullptr);
        renderDevice_ = renderInterface_->createDevice("");
        ASSERT_NE(renderDevice_, nullptr);
    }

    // Hands ownership from the interface pointer to one of the concrete type, so that tests can
    // read rootSignature, rootCount and the table indices. The cast is unchecked. It holds because
    // the device comes from CreateD3D12Interface.
    std::unique_ptr<D3D12PipelineLayout> createLayout(const RenderPipelineLayoutDesc& desc) {
        std::unique_ptr<RenderPipelineLayout> layout = renderDevice_->createPipelineLayout(desc);
        return std::unique_ptr<D3D12PipelineLayout>(static_cast<D3D12PipelineLayout*>(layout.release()));
    }

    // Builds samplers that differ only in border colour and shader visibility. The linear minimum
    // filter, the clamped U address and the maximum LOD of 4 are shared, and the immutable-sampler
    // test relies on this when it compares three static samplers with one native description.
    std::unique_ptr<RenderSampler> sampler(RenderBorderColor border, RenderShaderVisibility visibility) {
        RenderSamplerDesc desc;
        desc.minFilter = RenderFilter::LINEAR;
        desc.addressU = RenderTextureAddressMode::CLAMP;
        desc.borderColor = border;
        desc.shaderVisibility = visibility;
        desc.maxLOD = 4.0f;
        return renderDevice_->createSampler(desc);
    }

    // Declared before the device because members are destroyed in reverse order: the device goes
    // first, while the interface that made it still exists.
    std::unique_ptr<RenderInterface> renderInterface_;
    std::unique_ptr<RenderDevice> renderDevice_;
};

// Compares all five fields with non-fatal checks, so one wrong range shows every mismatch in a
// single run. A failure is reported at a line in here, not at the call.
void expectRange(const D3D12_DESCRIPTOR_RANGE& range, D3D12_DESCRIPTOR_RANGE_TYPE type, uint32_t count, uint32_t reg,
                 uint32_t space, uint32_t offset) {
    EXPECT_EQ(range.RangeType, type);
    EXPECT_EQ(range.NumDescriptors, count);
    EXPECT_EQ(range.BaseShaderRegister, reg);
    EXPECT_EQ(range.RegisterSpace, space);
    EXPECT_EQ(range.OffsetInDescriptorsFromTableStart, offset);
}

// Push constants, a set of a constant buffer and 8 textures, a set of an immutable sampler and
// 2 samplers, and one shader-resource root descriptor.
TEST_F(D3D12PipelineLayouts, TheRootParametersComeInTheFixedOrderAndTheLayoutIsCreated) {
    std::unique_ptr<RenderSampler> fixed = sampler(RenderBorderColor::OPAQUE_BLACK, RenderShaderVisibility::ALL);
    const RenderSampler* fixedSamplers[] = {fixed.get()};
    // Sixteen bytes, which must come out as four 32-bit root constants. The PIXEL stage does not
    // narrow the root parameter's visibility; it is only kept in the finished layout's copy of the
    // range.
    const RenderPushConstantRange push{0, 0, 0, 16, RenderShaderStageFlag::PIXEL};
    const RenderDescriptorRange setZero[] = {{Type::CONSTANT_BUFFER, 1, 0, nullptr}, {Type::TEXTURE, 8, 1, nullptr}};
    // The first range carries a sampler array, so it becomes a static sampler and takes no place
    // in a table. The second has none and goes into the set's sampler table.
    const RenderDescriptorRange setOne[] = {{Type::SAMPLER, 1, 0, fixedSamplers}, {Type::SAMPLER, 2, 1, nullptr}};
    const RenderDescriptorSetDesc sets[] = {{setZero, 2, false, 0}, {setOne, 2, false, 0}};
    const RenderRootDescriptorDesc root{5, 0, RenderRootDescriptorType::SHADER_RESOURCE};
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = &push;
    desc.pushConstantRangesCount = 1;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 2;
    desc.rootDescriptorDescs = &root;
    desc.rootDescriptorDescsCount = 1;

    RootSignatureScratch scratch;
    // Four parameters are due: the push constants at 0, the view table of set 0 at 1, the sampler
    // table of set 1 at 2 and the root descriptor at 3.
    const RootParameterIndices indices = buildRootSignature(desc, scratch);
    // Fatal, as are the count and type checks below, because the reads after them index arrays or
    // pick a member of the parameter's union.
    ASSERT_EQ(indices.count, 4u);
    ASSERT_EQ(scratch.desc.NumParameters, 4u);
    const D3D12_ROOT_PARAMETER* parameters = scratch.desc.pParameters;
    EXPECT_EQ(parameters[0].ParameterType, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
    EXPECT_EQ(parameters[0].Constants.Num32BitValues, 4u);
    EXPECT_EQ(parameters[0].Constants.ShaderRegister, 0u);
    EXPECT_EQ(parameters[0].Constants.RegisterSpace, 0u);

    ASSERT_EQ(parameters[1].ParameterType, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE);
    ASSERT_EQ(parameters[1].DescriptorTable.NumDescriptorRanges, 2u);
    expectRange(parameters[1].DescriptorTable.pDescriptorRanges[0], D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 0, 0, 0);
    // The textures start at offset 1 because the single constant buffer before them fills offset 0
    // of the same table.
    expectRange(parameters[1].DescriptorTable.pDescriptorRanges[1], D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 8, 1, 0, 1);

    ASSERT_EQ(parameters[2].ParameterType, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE);
    ASSERT_EQ(parameters[2].DescriptorTable.NumDescriptorRanges, 1u);
    // The set's index, 1, becomes the register space. The offset is 0 although the register is 1:
    // the immutable sampler at register 0 uses no table slot.
    expectRange(parameters[2].DescriptorTable.pDescriptorRanges[0], D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 2, 1, 1, 0);

    EXPECT_EQ(parameters[3].ParameterType, D3D12_ROOT_PARAMETER_TYPE_SRV);
    EXPECT_EQ(parameters[3].Descriptor.ShaderRegister, 5u);
    EXPECT_EQ(parameters[3].Descriptor.RegisterSpace, 0u);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(parameters[i].ShaderVisibility, D3D12_SHADER_VISIBILITY_ALL) << i;
    }

    // A set without a table of some kind still gets an entry, holding the parameter count at that
    // moment. Set 1 has no views, so its view entry is 2, which is really its sampler table. Set 0
    // has no samplers, so its sampler entry is 2, the parameter that follows its view table.
    EXPECT_EQ(indices.viewTables, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(indices.samplerTables, (std::vector<uint32_t>{2, 2}));
    ASSERT_EQ(indices.rootDescriptors.size(), 1u);
    EXPECT_EQ(indices.rootDescriptors[0].rootParameterIndex, 3u);
    EXPECT_EQ(indices.rootDescriptors[0].type, RenderRootDescriptorType::SHADER_RESOURCE);
    ASSERT_EQ(scratch.desc.NumStaticSamplers, 1u);
    EXPECT_EQ(scratch.desc.pStaticSamplers[0].ShaderRegister, 0u);
    EXPECT_EQ(scratch.desc.pStaticSamplers[0].RegisterSpace, 1u);
    EXPECT_EQ(scratch.desc.pStaticSamplers[0].BorderColor, D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK);
    EXPECT_EQ(static_cast<uint32_t>(scratch.desc.Flags), 0u);

    // The created layout must carry the same counts and indices as the direct build above, which
    // ties the description checked by hand to the one the device uses.
    std::unique_ptr<D3D12PipelineLayout> layout = createLayout(desc);
    EXPECT_NE(layout->rootSignature.get(), nullptr);
    EXPECT_EQ(layout->rootCount, 4u);
    EXPECT_EQ(layout->setCount, 2u);
    EXPECT_EQ(layout->setViewTableIndices, indices.viewTables);
    EXPECT_EQ(layout->setSamplerTableIndices, indices.samplerTables);
    ASSERT_EQ(layout->pushConstantRanges.size(), 1u);
    EXPECT_EQ(layout->pushConstantRanges[0].size, 16u);
    EXPECT_EQ(layout->pushConstantRanges[0].stageFlags, RenderShaderStageFlag::PIXEL);
}

TEST_F(D3D12PipelineLayouts, EmptyLayoutsConstantSizesFlagsAndUnboundedRanges) {
    // Register 2, space 3 and six bytes. Six is not a multiple of four, so the size has to round
    // up to two 32-bit values; rounding down would cut off the last two bytes.
    const RenderPushConstantRange sixBytes{2, 3, 0, 6, 0};
    const RenderPushConstantRange noBytes{0, 0, 0, 0, 0};
    const RenderDescriptorRange boundlessTextures[] = {{Type::CONSTANT_BUFFER, 2, 0, nullptr},
                                                       {Type::TEXTURE, 4096, 2, nullptr}};
    const RenderDescriptorRange boundlessSamplers[] = {{Type::TEXTURE, 1, 0, nullptr}, {Type::SAMPLER, 16, 0, nullptr}};
    // Marks the last range as boundless. Neither its own count of 4096 nor the 1000 given here
    // reaches the root signature, where the range is written as 0xFFFFFFFF.
    const RenderDescriptorSetDesc textureSet{boundlessTextures, 2, true, 1000};
    const RenderDescriptorSetDesc samplerSet{boundlessSamplers, 2, true, 8};

    // One scratch serves all the builds in this test, so each build must replace what the previous
    // one left. The checks on a build have to come before the next build.
    RootSignatureScratch scratch;
    RenderPipelineLayoutDesc empty;
    const RootParameterIndices none = buildRootSignature(empty, scratch);
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(scratch.desc.NumParameters, 0u);
    // With nothing to describe, the pointers must be null as well as the counts zero, even though
    // an empty description still yields a real root signature below.
    EXPECT_EQ(scratch.desc.pParameters, nullptr);
    EXPECT_EQ(scratch.desc.NumStaticSamplers, 0u);
    EXPECT_EQ(scratch.desc.pStaticSamplers, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(scratch.desc.Flags), 0u);
    EXPECT_NE(createLayout(empty)->rootSignature.get(), nullptr);

    RenderPipelineLayoutDesc constants;
    const RenderPushConstantRange ranges[] = {sixBytes, noBytes};
    constants.pushConstantRanges = ranges;
    constants.pushConstantRangesCount = 2;
    buildRootSignature(constants, scratch);
    ASSERT_EQ(scratch.desc.NumParameters, 2u);
    EXPECT_EQ(scratch.desc.pParameters[0].Constants.Num32BitValues, 2u);
    EXPECT_EQ(scratch.desc.pParameters[0].Constants.ShaderRegister, 2u);
    EXPECT_EQ(scratch.desc.pParameters[0].Constants.RegisterSpace, 3u);
    // A range of zero bytes still takes up a root parameter, so the parameters after it keep the
    // positions that the number of ranges implies.
    EXPECT_EQ(scratch.desc.pParameters[1].Constants.Num32BitValues, 0u);

    RenderPipelineLayoutDesc flagged;
    flagged.isLocal = true;
    flagged.allowInputLayout = true;
    buildRootSignature(flagged, scratch);
    // The sum of two Direct3D 12 flags: 0x1 allows an input-assembler layout and 0x80 marks a
    // local root signature. Clearing isLocal must then leave just 0x1, which also shows that flags
    // do not linger in the reused scratch.
    EXPECT_EQ(static_cast<uint32_t>(scratch.desc.Flags), 0x81u);
    flagged.isLocal = false;
    buildRootSignature(flagged, scratch);
    EXPECT_EQ(static_cast<uint32_t>(scratch.desc.Flags), 0x1u);

    // The texture set's boundless range closes its only table; the sampler set's closes its
    // sampler table while its texture range stays bounded.
    RenderPipelineLayoutDesc boundless;
    boundless.descriptorSetDescs = &textureSet;
    boundless.descriptorSetDescsCount = 1;
    buildRootSignature(boundless, scratch);
    ASSERT_EQ(scratch.desc.NumParameters, 1u);
    // A reference into the array behind scratch.desc, so it is read only before the next build
    // into the same scratch.
    const D3D12_ROOT_DESCRIPTOR_TABLE& textureTable = scratch.desc.pParameters[0].DescriptorTable;
    ASSERT_EQ(textureTable.NumDescriptorRanges, 2u);
    EXPECT_EQ(textureTable.pDescriptorRanges[0].NumDescriptors, 2u);
    EXPECT_EQ(textureTable.pDescriptorRanges[1].NumDescriptors, 0xFFFFFFFFu);
    // The two constant buffers fill offsets 0 and 1. The unbounded range has to be the last in its
    // table, since nothing could be placed after a range without an end.
    EXPECT_EQ(textureTable.pDescriptorRanges[1].OffsetInDescriptorsFromTableStart, 2u);
    // vkd3d 1.2 has no unbounded ranges: its refusal is reported and the layout stays without
    // a root signature.
    CaptureStderr();
    EXPECT_EQ(createLayout(boundless)->rootSignature.get(), nullptr);
    const std::string refusal = GetCapturedStderr();
    // The code is E_NOTIMPL. Searching for the line, not comparing the whole text, leaves room for
    // anything else printed to stderr meanwhile.
    EXPECT_NE(refusal.find("CreateRootSignature failed with error code 0x80004001.\n"), std::string::npos) << refusal;

    boundless.descriptorSetDescs = &samplerSet;
    buildRootSignature(boundless, scratch);
    // Views and samplers cannot share a descriptor table in Direct3D 12, so this one set yields
    // two parameters, the view table first.
    ASSERT_EQ(scratch.desc.NumParameters, 2u);
    EXPECT_EQ(scratch.desc.pParameters[0].DescriptorTable.pDescriptorRanges[0].NumDescriptors, 1u);
    EXPECT_EQ(scratch.desc.pParameters[1].DescriptorTable.pDescriptorRanges[0].NumDescriptors, 0xFFFFFFFFu);
}

TEST_F(D3D12PipelineLayouts, ASetOfOnlyImmutableSamplersAddsNoTableAndItsIndicesNameTheNextParameter) {
    std::unique_ptr<RenderSampler> white = sampler(RenderBorderColor::OPAQUE_WHITE, RenderShaderVisibility::PIXEL);
    std::unique_ptr<RenderSampler> hidden =
        sampler(RenderBorderColor::TRANSPARENT_BLACK, static_cast<RenderShaderVisibility>(0));
    // The value 0 as a border colour must come out as transparent black, just as the value 0 as a
    // visibility on the sampler above must come out as visible to all stages.
    std::unique_ptr<RenderSampler> vertex = sampler(static_cast<RenderBorderColor>(0), RenderShaderVisibility::VERTEX);
    const RenderSampler* first[] = {white.get()};
    const RenderSampler* second[] = {hidden.get(), vertex.get()};
    const RenderDescriptorRange immutableOnly[] = {{Type::SAMPLER, 1, 3, first}, {Type::SAMPLER, 2, 4, second}};
    const RenderDescriptorRange textures[] = {{Type::READ_WRITE_TEXTURE, 2, 0, nullptr}};
    const RenderDescriptorSetDesc sets[] = {{immutableOnly, 2, false, 0}, {textures, 1, false, 0}};
    const RenderRootDescriptorDesc root{1, 2, RenderRootDescriptorType::UNORDERED_ACCESS};
    RenderPipelineLayoutDesc desc;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 2;
    desc.rootDescriptorDescs = &root;
    desc.rootDescriptorDescsCount = 1;

    RootSignatureScratch scratch;
    const RootParameterIndices indices = buildRootSignature(desc, scratch);
    // Set 0 adds no parameter, so its entries are both 0, the same number as the view table of set
    // 1. An index therefore does not prove that a set has a table; the set's contents decide that.
    // Set 1 has no sampler table, and its entry 1 is the root descriptor's index.
    EXPECT_EQ(indices.viewTables, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(indices.samplerTables, (std::vector<uint32_t>{0, 1}));
    ASSERT_EQ(indices.count, 2u);
    // The register space is 1 because it follows the set's position in the layout, not the number
    // of tables made so far.
    expectRange(scratch.desc.pParameters[0].DescriptorTable.pDescriptorRanges[0], D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 2, 0,
                1, 0);
    EXPECT_EQ(scratch.desc.pParameters[1].ParameterType, D3D12_ROOT_PARAMETER_TYPE_UAV);
    EXPECT_EQ(indices.rootDescriptors[0].rootParameterIndex, 1u);

    struct Expected {
        uint32_t reg;
        D3D12_STATIC_BORDER_COLOR border;
        D3D12_SHADER_VISIBILITY visibility;
    };
    // Rows stand in the order the static samplers are written: range by range, and within a range
    // in the order of its sampler array.
    const Expected expected[] = {{3, D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE, D3D12_SHADER_VISIBILITY_PIXEL},
                                 {4, D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK, D3D12_SHADER_VISIBILITY_ALL},
                                 {4, D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK, D3D12_SHADER_VISIBILITY_VERTEX}};
    ASSERT_EQ(scratch.desc.NumStaticSamplers, 3u);
    // The sampler white stands for all three here, since the helper gives them the same filter,
    // anisotropy and comparison settings.
    const D3D12_SAMPLER_DESC& native = static_cast<const D3D12Sampler&>(*white).nativeDesc;
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const D3D12_STATIC_SAMPLER_DESC& s = scratch.desc.pStaticSamplers[i];
        EXPECT_EQ(s.ShaderRegister, expected[i].reg);
        EXPECT_EQ(s.RegisterSpace, 0u);
        EXPECT_EQ(s.BorderColor, expected[i].border);
        EXPECT_EQ(s.ShaderVisibility, expected[i].visibility);
        EXPECT_EQ(s.Filter, native.Filter);
        EXPECT_EQ(s.AddressU, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
        EXPECT_EQ(s.MaxAnisotropy, native.MaxAnisotropy);
        EXPECT_EQ(s.ComparisonFunc, native.ComparisonFunc);
        EXPECT_EQ(s.MaxLOD, 4.0f);
    }
    EXPECT_NE(createLayout(desc)->rootSignature.get(), nullptr);
}

TEST_F(D3D12PipelineLayouts, ARootDescriptorOfNoKnownTypeIsRefusedByTheSerialiserWithItsMessage) {
    // A type outside the known kinds. It reaches the serialiser as parameter type 0xffffffff, the
    // value its message quotes below.
    const RenderRootDescriptorDesc root{4, 0, static_cast<RenderRootDescriptorType>(0)};
    RenderPipelineLayoutDesc desc;
    desc.rootDescriptorDescs = &root;
    desc.rootDescriptorDescsCount = 1;
    CaptureStderr();
    std::unique_ptr<D3D12PipelineLayout> layout = createLayout(desc);
    const std::string printed = GetCapturedStderr();
    EXPECT_EQ(layout->rootSignature.get(), nullptr);
    // The count comes from the description that was built, so it is 1 even though no root
    // signature exists. Only the rootSignature pointer tells whether creation worked.
    EXPECT_EQ(layout->rootCount, 1u);
    // vkd3d's own message, then the line end the layout adds.
    EXPECT_NE(printed.find("root parameter type 0xffffffff.\n\n"), std::string::npos) << printed;
    // Serialising fails first, so creation is not attempted and its error line must not appear.
    // The unbounded ranges above take the other path: they serialise and are refused at creation.
    EXPECT_EQ(printed.find("CreateRootSignature"), std::string::npos) << printed;
}

// Each thread builds its root signatures in scratch arrays of its own: layouts of different
// shapes made at once keep their own parameters, and the sets made beside them their blocks.
TEST_F(D3D12PipelineLayouts, FourThreadsCreateLayoutsAndSetsOfTheirOwnShapesAtOnce) {
    constexpr uint32_t threads = 4;
    constexpr uint32_t rounds = 16;
    // Sized before any thread starts, so each thread writes only its own element and no lock is
    // needed. The vector must not grow while the workers run.
    std::vector<std::string> failures(threads);
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; t++) {
        // The index t is captured by value because the loop goes on changing it while the threads
        // run. The fixture and failures are used by reference, so they must outlive the joins
        // below.
        workers.emplace_back([this, t, &failures] {
            // Thread t: t + 1 push-constant ranges, then one set of t + 1 textures and 2 samplers.
            std::vector<RenderPushConstantRange> push(t + 1, RenderPushConstantRange{0, 0, 0, 4 * (t + 1), 0});
            const RenderDescriptorRange ranges[] = {{Type::TEXTURE, t + 1, 0, nullptr}, {Type::SAMPLER, 2, 0, nullptr}};
            const RenderDescriptorSetDesc set{ranges, 2, false, 0};
            RenderPipelineLayoutDesc desc;
            desc.pushConstantRanges = push.data();
            desc.pushConstantRangesCount = t + 1;
            desc.descriptorSetDescs = &set;
            desc.descriptorSetDescsCount = 1;
            // Stops at the thread's first failure, so the message names the earliest bad round.
            for (uint32_t round = 0; round < rounds && failures[t].empty(); round++) {
                std::unique_ptr<D3D12PipelineLayout> layout = createLayout(desc);
                std::unique_ptr<RenderDescriptorSet> descriptors = renderDevice_->createDescriptorSet(set);
                const auto& d3d12Set = static_cast<const D3D12DescriptorSet&>(*descriptors);
                // For t = 1, two push-constant ranges take parameters 0 and 1, the view table is 2
                // and the sampler table 3, so rootCount is 4 and the set holds two views and two
                // samplers. Other threads expect other numbers, so parameters leaking from one
                // thread to another would show.
                const bool right = layout->rootSignature.get() != nullptr && layout->rootCount == t + 3 &&
                                   layout->setViewTableIndices == std::vector<uint32_t>{t + 1} &&
                                   layout->setSamplerTableIndices == std::vector<uint32_t>{t + 2} &&
                                   d3d12Set.viewCount == t + 1 && d3d12Set.samplerCount == 2;
                if (!right) {
                    failures[t] = "thread " + std::to_string(t) + " round " + std::to_string(round);
                }
            }
        });
    }
    // Joining comes before failures is read, which makes the workers' writes visible here.
    // Destroying a thread that is still joinable would end the process.
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const std::string& failure : failures) {
        EXPECT_EQ(failure, "");
    }
}

// Needs no fixture, because the mapping takes just a descriptor type and uses no device.
TEST(D3D12RootSignature, RangeTypesByDescriptorKind) {
    struct Case {
        Type type;
        D3D12_DESCRIPTOR_RANGE_TYPE expected;
    };
    // Constant buffers map to CBV, the read-write kinds to UAV and samplers to SAMPLER; the other
    // kinds are SRV, acceleration structures included. The last case, 99, is no known kind and
    // pins the fallback to SRV.
    for (const Case& c : {Case{Type::CONSTANT_BUFFER, D3D12_DESCRIPTOR_RANGE_TYPE_CBV},
                          Case{Type::FORMATTED_BUFFER, D3D12_DESCRIPTOR_RANGE_TYPE_SRV},
                          Case{Type::READ_WRITE_FORMATTED_BUFFER, D3D12_DESCRIPTOR_RANGE_TYPE_UAV},
                          Case{Type::TEXTURE, D3D12_DESCRIPTOR_RANGE_TYPE_SRV},
                          Case{Type::READ_WRITE_TEXTURE, D3D12_DESCRIPTOR_RANGE_TYPE_UAV},
                          Case{Type::SAMPLER, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER},
                          Case{Type::STRUCTURED_BUFFER, D3D12_DESCRIPTOR_RANGE_TYPE_SRV},
                          Case{Type::READ_WRITE_STRUCTURED_BUFFER, D3D12_DESCRIPTOR_RANGE_TYPE_UAV},
                          Case{Type::BYTE_ADDRESS_BUFFER, D3D12_DESCRIPTOR_RANGE_TYPE_SRV},
                          Case{Type::READ_WRITE_BYTE_ADDRESS_BUFFER, D3D12_DESCRIPTOR_RANGE_TYPE_UAV},
                          Case{Type::ACCELERATION_STRUCTURE, D3D12_DESCRIPTOR_RANGE_TYPE_SRV},
                          Case{static_cast<Type>(99), D3D12_DESCRIPTOR_RANGE_TYPE_SRV}}) {
        EXPECT_EQ(descriptorRangeType(c.type), c.expected) << static_cast<uint32_t>(c.type);
    }
}

}  // namespace
}  // namespace d3d12_pipeline_layout_test
}  // namespace vantle

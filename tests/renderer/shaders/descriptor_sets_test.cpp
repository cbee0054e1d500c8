// The descriptor-set classes of the fixed pipelines: every class's ranges against the table of
// bindings the embedded shaders share, their descriptor indices, the conditional and boundless
// ranges, and what they ask of a device (the recording backend).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixed_pipelines.h"
#include "support/recording_render_backend.h"
#include "ulvo/framebuffer_descriptor_sets.h"
#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/rsp_descriptor_sets.h"
#include "vantle/common/render_pipeline_layout_builder.h"

namespace descriptor_sets_test {

namespace {

using renderer_shaders_tests::FixedSamplers;
using vantle::RenderDescriptorRangeType;
using vantle::RenderDescriptorSetBase;
using Type = RenderDescriptorRangeType;

// The fixture owns a recording device and two sampler sets. The recording backend numbers objects
// by creation, and the tests rely on it: nearest takes sampler#1 to #10 and linear #11 to #20, so
// the first sampler a test creates is sampler#21.
class FixedDescriptorSets : public ::testing::Test {
protected:
    void SetUp() override {
        renderInterface_ = test_support::CreateRecordingInterface(log_);
        device_ = renderInterface_->createDevice("");
        // Keep this order, nearest first and then linear. Swapping the two would change which set
        // holds sampler#20, which the layout test looks for by number.
        nearestSamplers.setup(*device_, vantle::RenderFilter::NEAREST, false);
        linearSamplers.setup(*device_, vantle::RenderFilter::LINEAR, true);
        // Clearing drops the calls of the setup, so a test's log starts empty, but the object
        // numbers go on counting.
        log_->clear();
    }

    vantle::RenderDevice& device() {
        return *device_;
    }
    test_support::RenderCallLog& log() {
        return *log_;
    }
    // The samplers in the form the fixed pipelines take them; the third value is the border
    // sampler of the linear set.
    FixedSamplers samplers() const {
        return {nearestSamplers, linearSamplers, linearSamplers.borderBorder.get()};
    }

    Ulvo::SamplerSet nearestSamplers;
    Ulvo::SamplerSet linearSamplers;

private:
    // Initialized where it is declared because SetUp already passes it to the interface, which
    // records into the same log that the tests read.
    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
};

// "binding:kind" for each range, kinds T texture, RWT, CB, FB formatted buffer, RWFB, SB
// structured buffer, RWSB, BAB byte-address buffer, RWBAB, S immutable sampler, AS.
std::string kindOf(Type type) {
    static const std::map<Type, std::string> kinds = {
        {Type::TEXTURE, "T"},
        {Type::READ_WRITE_TEXTURE, "RWT"},
        {Type::CONSTANT_BUFFER, "CB"},
        {Type::FORMATTED_BUFFER, "FB"},
        {Type::READ_WRITE_FORMATTED_BUFFER, "RWFB"},
        {Type::STRUCTURED_BUFFER, "SB"},
        {Type::READ_WRITE_STRUCTURED_BUFFER, "RWSB"},
        {Type::BYTE_ADDRESS_BUFFER, "BAB"},
        {Type::READ_WRITE_BYTE_ADDRESS_BUFFER, "RWBAB"},
        {Type::SAMPLER, "S"},
        {Type::ACCELERATION_STRUCTURE, "AS"},
    };
    // at() throws for a type missing from the table, so a new range type stops the test instead of
    // printing as an empty name.
    return kinds.at(type);
}

// Reads the finished description that a pipeline layout receives, through its pointer and count. A
// count other than 1 is appended, so a range of 8192 textures at binding 0 reads "0:Tx8192".
std::string rangesOf(const RenderDescriptorSetBase& set) {
    std::string text;
    const vantle::RenderDescriptorSetDesc& desc = set.descriptorSetDesc;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const vantle::RenderDescriptorRange& range = desc.descriptorRanges[i];
        // A sampler range without an immutable sampler gets the suffix "(mutable)". No expected
        // string contains it, so a class that forgets to pass its sampler on fails the comparison.
        bool samplerIsImmutable = range.type != Type::SAMPLER || range.immutableSampler != nullptr;
        text += (i > 0 ? " " : "") + std::to_string(range.binding) + ":" + kindOf(range.type) +
                (range.count != 1 ? "x" + std::to_string(range.count) : "") + (samplerIsImmutable ? "" : "(mutable)");
    }
    return text;
}

// One class: how to build it, the ranges it must declare, and its members' descriptor indices
// in declaration order (every range of these classes holds one descriptor, so they must read
// 0, 1, 2, ...).
struct SetCase {
    // One row serves two tests: make is called with a null device to get just the description, and
    // with a real one to create the set.
    const char* name;
    std::function<std::unique_ptr<RenderDescriptorSetBase>(const FixedSamplers&, vantle::RenderDevice*)> make;
    const char* ranges;
    std::function<std::vector<uint32_t>(const RenderDescriptorSetBase&)> members;
};

// Wraps a reader for one concrete class so that rows for different classes fit into one vector.
template <typename Set>
std::function<std::vector<uint32_t>(const RenderDescriptorSetBase&)> membersOf(
    std::function<std::vector<uint32_t>(const Set&)> read) {
    return [read](const RenderDescriptorSetBase& set) {
        // The cast is not checked at run time, so make and members in a row must name the same
        // class. A row copied for a new class has to change both.
        return read(static_cast<const Set&>(set));
    };
}

// For the classes whose constructor takes nothing but the device; the samplers are accepted to fit
// the signature and ignored.
template <typename Set>
std::function<std::unique_ptr<RenderDescriptorSetBase>(const FixedSamplers&, vantle::RenderDevice*)> plain() {
    return [](const FixedSamplers&, vantle::RenderDevice* device) {
        return std::make_unique<Set>(device);
    };
}

// To cover a new class, add a row here; both the binding test and the creation test loop over this
// table. List the members in the order of their ranges, since position i in the vector is compared
// with index i.
std::vector<SetCase> setCases() {
    using namespace Ulvo;
    return {
        {"Bicubic",
         [](const FixedSamplers& f, vantle::RenderDevice* d) {
             // This class picks its sampler out of a whole set. Which one it takes is checked
             // separately below, because the range text shows only that a sampler is there.
             return std::make_unique<BicubicDescriptorSet>(f.nearest, d);
         },
         "1:T 2:RWT 3:S", membersOf<BicubicDescriptorSet>([](const auto& s) {
             return std::vector{s.gInput, s.gOutput, s.gSampler};
         })},
        {"BoxFilter", plain<BoxFilterDescriptorSet>(), "1:T 2:RWT",
         membersOf<BoxFilterDescriptorSet>([](const auto& s) {
             return std::vector{s.gInput, s.gOutput};
         })},
        {"Compose",
         [](const FixedSamplers& f, vantle::RenderDevice* d) {
             return std::make_unique<ComposeDescriptorSet>(f.linear, d);
         },
         "0:S 1:T 2:T 3:T 4:T 5:T 6:T 7:T", membersOf<ComposeDescriptorSet>([](const auto& s) {
             // Binding and index agree here because the bindings start at 0. gUnusedTexture has to
             // stay in the list: without it gDiffuse, index 2, would be compared with 1.
             return std::vector{s.gSampler,       s.gUnusedTexture, s.gDiffuse,    s.gDirectLight,
                                s.gIndirectLight, s.gReflection,    s.gRefraction, s.gTransparent};
         })},
        {"FbChangesClear", plain<FbChangesClearDescriptorSet>(), "0:RWSB",
         membersOf<FbChangesClearDescriptorSet>([](const auto& s) {
             return std::vector{s.gOutputCount};
         })},
        {"FbChangesInput", plain<FbChangesInputDescriptorSet>(), "1:FB 2:FB 3:RWSB",
         membersOf<FbChangesInputDescriptorSet>([](const auto& s) {
             // With bindings from 1, an index is one less than its binding: gOutputCount has
             // binding 3 and index 2. Code that writes descriptors needs the index, not the
             // binding.
             return std::vector{s.gNewInput, s.gCurInput, s.gOutputCount};
         })},
        {"FbChangesOutput", plain<FbChangesOutputDescriptorSet>(), "0:RWT 1:RWT 2:RWT",
         membersOf<FbChangesOutputDescriptorSet>([](const auto& s) {
             return std::vector{s.gOutputChangeColor, s.gOutputChangeDepth, s.gOutputChangeBoolean};
         })},
        {"FbChangesDraw", plain<FbChangesDrawDescriptorSet>(), "1:T 2:T 3:T",
         membersOf<FbChangesDrawDescriptorSet>([](const auto& s) {
             return std::vector{s.gColor, s.gDepth, s.gBoolean};
         })},
        {"FbReinterpret", plain<FbReinterpretDescriptorSet>(), "1:T 2:T 3:RWT",
         membersOf<FbReinterpretDescriptorSet>([](const auto& s) {
             return std::vector{s.gInputColor, s.gInputTLUT, s.gOutput};
         })},
        {"FbWriteBuffer", plain<FbWriteBufferDescriptorSet>(), "1:RWFB",
         membersOf<FbWriteBufferDescriptorSet>([](const auto& s) {
             return std::vector{s.gOutput};
         })},
        {"FbWriteTexture", plain<FbWriteTextureDescriptorSet>(), "0:T",
         membersOf<FbWriteTextureDescriptorSet>([](const auto& s) {
             return std::vector{s.gInput};
         })},
        {"TextureFilter",
         [](const FixedSamplers& f, vantle::RenderDevice* d) {
             return std::make_unique<TextureFilterDescriptorSet>(f.nearest, d);
         },
         "1:T 2:RWT 3:S", membersOf<TextureFilterDescriptorSet>([](const auto& s) {
             return std::vector{s.gInput, s.gOutput, s.gSampler};
         })},
        {"HistogramAverage", plain<HistogramAverageDescriptorSet>(), "1:BAB 2:RWT",
         membersOf<HistogramAverageDescriptorSet>([](const auto& s) {
             // The histogram is a read-only buffer here, but writable in the HistogramClear and
             // LuminanceHistogram rows, so the same member name appears with BAB and with RWBAB.
             return std::vector{s.LuminanceHistogram, s.LuminanceOutput};
         })},
        {"HistogramClear", plain<HistogramClearDescriptorSet>(), "0:RWBAB",
         membersOf<HistogramClearDescriptorSet>([](const auto& s) {
             return std::vector{s.LuminanceHistogram};
         })},
        {"HistogramSet", plain<HistogramSetDescriptorSet>(), "1:RWT",
         membersOf<HistogramSetDescriptorSet>([](const auto& s) {
             return std::vector{s.LuminanceOutput};
         })},
        {"LuminanceHistogram", plain<LuminanceHistogramDescriptorSet>(), "1:T 2:RWBAB",
         membersOf<LuminanceHistogramDescriptorSet>([](const auto& s) {
             return std::vector{s.HDRTexture, s.LuminanceHistogram};
         })},
        {"PostProcess",
         [](const FixedSamplers& f, vantle::RenderDevice* d) {
             return std::make_unique<PostProcessDescriptorSet>(f.linear, d);
         },
         "0:CB 1:T 2:T 3:T 4:S", membersOf<PostProcessDescriptorSet>([](const auto& s) {
             return std::vector{s.RtParams, s.gInput, s.gFlow, s.gLumaAvg, s.gSampler};
         })},
        {"RSPModify", plain<RSPModifyDescriptorSet>(), "1:FB 2:RWSB",
         membersOf<RSPModifyDescriptorSet>([](const auto& s) {
             return std::vector{s.srcModifyPos, s.screenPos};
         })},
        {"RSPProcess", plain<RSPProcessDescriptorSet>(),
         "1:FB 2:FB 3:FB 4:FB 5:FB 6:FB 7:FB 8:FB 9:FB 10:FB 11:FB 12:FB 13:SB 14:SB 15:SB 16:SB 17:SB 18:SB "
         "19:RWSB 20:RWSB 21:RWSB",
         membersOf<RSPProcessDescriptorSet>([](const auto& s) {
             // Twelve formatted buffers at bindings 1 to 12, six structured buffers at 13 to 18
             // and three writable ones at 19 to 21. The index is again the binding less one, so
             // dstPos at binding 19 must read 18.
             return std::vector{s.srcPos,
                                s.srcVel,
                                s.srcTc,
                                s.srcTcVel,
                                s.srcCol,
                                s.srcNorm,
                                s.srcViewProjIndices,
                                s.srcWorldIndices,
                                s.srcFogIndices,
                                s.srcLightIndices,
                                s.srcLightCounts,
                                s.srcLookAtIndices,
                                s.rspViewportVector,
                                s.rspFogVector,
                                s.rspLightVector,
                                s.rspLookAtVector,
                                s.viewProjTransforms,
                                s.worldTransforms,
                                s.dstPos,
                                s.dstTc,
                                s.dstCol};
         })},
        {"RSPSmoothNormal", plain<RSPSmoothNormalDescriptorSet>(), "1:SB 2:SB 3:SB 4:RWSB",
         membersOf<RSPSmoothNormalDescriptorSet>([](const auto& s) {
             return std::vector{s.srcWorldPos, s.srcCol, s.srcFaceIndices, s.dstWorldNorm};
         })},
        {"RSPVertexTestZ", plain<RSPVertexTestZDescriptorSet>(), "1:SB 2:SB 3:RWSB",
         membersOf<RSPVertexTestZDescriptorSet>([](const auto& s) {
             return std::vector{s.screenPos, s.srcFaceIndices, s.dstFaceIndices};
         })},
        {"RSPWorld", plain<RSPWorldDescriptorSet>(), "1:FB 2:FB 3:FB 4:FB 5:SB 6:SB 7:SB 8:RWSB 9:RWSB 10:RWSB",
         membersOf<RSPWorldDescriptorSet>([](const auto& s) {
             // Four formatted inputs, three matrix buffers and three writable results, at bindings
             // 1 to 10 and so indices 0 to 9.
             return std::vector{s.srcPos,        s.srcVel,        s.srcNorm, s.srcIndices, s.worldMats,
                                s.invTWorldMats, s.prevWorldMats, s.dstPos,  s.dstNorm,    s.dstVel};
         })},
        {"RenderTargetCopy", plain<RenderTargetCopyDescriptorSet>(), "1:T",
         membersOf<RenderTargetCopyDescriptorSet>([](const auto& s) {
             return std::vector{s.gInput};
         })},
        {"TextureCopy", plain<TextureCopyDescriptorSet>(), "1:T",
         membersOf<TextureCopyDescriptorSet>([](const auto& s) {
             return std::vector{s.gInput};
         })},
        {"TextureDecode", plain<TextureDecodeDescriptorSet>(), "1:T 2:RWT",
         membersOf<TextureDecodeDescriptorSet>([](const auto& s) {
             return std::vector{s.TMEM, s.RGBA32};
         })},
        {"VideoInterface",
         [](const FixedSamplers& f, vantle::RenderDevice* d) {
             // Unlike the other classes with a sampler, this one takes a single sampler pointer
             // and not a set, so the caller chooses the filter. The border sampler is used here.
             return std::make_unique<VideoInterfaceDescriptorSet>(f.nearest.borderBorder.get(), d);
         },
         "1:T 2:S", membersOf<VideoInterfaceDescriptorSet>([](const auto& s) {
             return std::vector{s.gInput, s.gSampler};
         })},
        {"RasterFramebuffer", plain<RasterFramebufferDescriptorSet>(), "0:CB 1:T 2:T",
         membersOf<RasterFramebufferDescriptorSet>([](const auto& s) {
             // gUnusedTexture takes index 1 here too, which puts gBackgroundDepth at 2.
             return std::vector{s.FbParams, s.gUnusedTexture, s.gBackgroundDepth};
         })},
    };
}

TEST_F(FixedDescriptorSets, EveryClassDeclaresTheBindingsOfItsShadersInOrderWithConsecutiveIndices) {
    for (const SetCase& setCase : setCases()) {
        SCOPED_TRACE(setCase.name);
        // A null device is enough, because the ranges and indices are settled by the constructor
        // without creating anything.
        std::unique_ptr<RenderDescriptorSetBase> set = setCase.make(samplers(), nullptr);
        EXPECT_EQ(rangesOf(*set), setCase.ranges);
        std::vector<uint32_t> members = setCase.members(*set);
        for (uint32_t i = 0; i < members.size(); i++) {
            EXPECT_EQ(members[i], i) << "member " << i;
        }
        // Guards the table itself: a member left off the end of a row would pass the loop above,
        // but makes the counts differ here.
        EXPECT_EQ(members.size(), set->descriptorSetDesc.descriptorRangesCount);
        EXPECT_FALSE(set->descriptorSetDesc.lastRangeIsBoundless);
        EXPECT_FALSE(set->open);
    }
}

TEST_F(FixedDescriptorSets, AClassCreatesItsSetOnlyWhenGivenADevice) {
    for (const SetCase& setCase : setCases()) {
        SCOPED_TRACE(setCase.name);
        // Cleared for each class so that the counts below belong to this class alone.
        log().clear();
        std::unique_ptr<RenderDescriptorSetBase> described = setCase.make(samplers(), nullptr);
        EXPECT_EQ(described->descriptorSet, nullptr);
        EXPECT_TRUE(log().calls().empty());

        std::unique_ptr<RenderDescriptorSetBase> created = setCase.make(samplers(), &device());
        ASSERT_NE(created->descriptorSet, nullptr);
        std::vector<std::string> calls = log().callsStartingWith("device#1.createDescriptorSet(");
        ASSERT_EQ(calls.size(), 1u);
        // The total is checked as well as the matching calls, so creating a set may not cause any
        // other device call, such as making a sampler of its own.
        EXPECT_EQ(log().calls().size(), 1u);
    }
}

TEST_F(FixedDescriptorSets, SamplerCarryingSetsTakeTheirSamplersFromTheRightSet) {
    // Searches by binding and not by index. A binding that is not found gives null, which then
    // differs from the expected sampler and fails the check.
    auto samplerOf = [](const RenderDescriptorSetBase& set, uint32_t binding) {
        for (const vantle::RenderDescriptorRange& range : set.descriptorRanges) {
            if (range.binding == binding) {
                return range.immutableSampler[0];
            }
        }
        return static_cast<const vantle::RenderSampler*>(nullptr);
    };
    // The set is a temporary that lives until the end of the statement. That is long enough,
    // because the sampler pointer it yields refers to a sampler owned by the fixture.
    EXPECT_EQ(samplerOf(Ulvo::BicubicDescriptorSet(nearestSamplers), 3), nearestSamplers.clampClamp.get());
    EXPECT_EQ(samplerOf(Ulvo::TextureFilterDescriptorSet(nearestSamplers), 3), nearestSamplers.clampClamp.get());
    EXPECT_EQ(samplerOf(Ulvo::ComposeDescriptorSet(linearSamplers), 0), linearSamplers.clampClamp.get());
    EXPECT_EQ(samplerOf(Ulvo::PostProcessDescriptorSet(linearSamplers), 4), linearSamplers.clampClamp.get());
    // The border sampler of the linear set is passed here, while the table passes the nearest one,
    // so the class must hand on whatever it is given.
    EXPECT_EQ(samplerOf(Ulvo::VideoInterfaceDescriptorSet(linearSamplers.borderBorder.get()), 2),
              linearSamplers.borderBorder.get());
}

TEST_F(FixedDescriptorSets, RasterCommonShiftsEveryIndexAfterTheAccelerationStructureOnlyWithRayTracing) {
    Ulvo::RasterCommonDescriptorSet without(linearSamplers, nearestSamplers, false);
    Ulvo::RasterCommonDescriptorSet with(linearSamplers, nearestSamplers, true);
    // The bindings run from 1 to 67. Without ray tracing binding 26 has no range, which leaves 66.
    EXPECT_EQ(without.descriptorSetDesc.descriptorRangesCount, 66u);
    EXPECT_EQ(with.descriptorSetDesc.descriptorRangesCount, 67u);
    // Without ray tracing the member reads 0, which is also the index of FrParams. The value
    // therefore cannot tell a caller that the range is absent; that has to come from the ray
    // tracing flag.
    EXPECT_EQ(without.accelerationStructure, 0u);
    EXPECT_EQ(with.accelerationStructure, 25u);
    // Shader bindings stay fixed and only the indices move: binding 27 is index 25 without the
    // acceleration structure and 26 with it. An index must therefore be read from the set in use
    // and not worked out from the binding.
    EXPECT_EQ(without.byteAddressBuffers[0], 25u) << "binding 27";
    EXPECT_EQ(with.byteAddressBuffers[0], 26u) << "binding 27";
    EXPECT_EQ(without.texture, 65u) << "binding 67";
    EXPECT_EQ(with.texture, 66u) << "binding 67";

    for (const Ulvo::RasterCommonDescriptorSet* set : {&without, &with}) {
        SCOPED_TRACE(set == &with ? "with ray tracing" : "without");
        // These members come before binding 26, so they are the same in both variants, with the
        // index one less than the binding.
        EXPECT_EQ(set->FrParams, 0u);
        EXPECT_EQ(set->DynamicRenderParams, 5u);
        EXPECT_EQ(set->RtParams, 24u) << "binding 25";
        const vantle::RenderDescriptorRange* ranges = set->descriptorSetDesc.descriptorRanges;
        // The nine linear samplers come first, then the nine nearest ones, with the U mode
        // changing slowest and the V mode fastest. The border sampler of either set is not among
        // them.
        const vantle::RenderSampler* expected[18] = {
            linearSamplers.wrapWrap.get(),    linearSamplers.wrapMirror.get(),    linearSamplers.wrapClamp.get(),
            linearSamplers.mirrorWrap.get(),  linearSamplers.mirrorMirror.get(),  linearSamplers.mirrorClamp.get(),
            linearSamplers.clampWrap.get(),   linearSamplers.clampMirror.get(),   linearSamplers.clampClamp.get(),
            nearestSamplers.wrapWrap.get(),   nearestSamplers.wrapMirror.get(),   nearestSamplers.wrapClamp.get(),
            nearestSamplers.mirrorWrap.get(), nearestSamplers.mirrorMirror.get(), nearestSamplers.mirrorClamp.get(),
            nearestSamplers.clampWrap.get(),  nearestSamplers.clampMirror.get(),  nearestSamplers.clampClamp.get(),
        };
        for (uint32_t i = 0; i < 18; i++) {
            // For i = 0 this reads the first linear index, which must be 6 at binding 7. For i = 9
            // it reads the first nearest index, which must be 15 at binding 16.
            uint32_t index = i < 9 ? set->linearSamplerIndices[i] : set->nearestSamplerIndices[i - 9];
            EXPECT_EQ(index, 6 + i) << "binding " << 7 + i;
            EXPECT_EQ(ranges[6 + i].binding, 7 + i);
            EXPECT_EQ(ranges[6 + i].type, Type::SAMPLER);
            EXPECT_EQ(ranges[6 + i].immutableSampler[0], expected[i]) << "binding " << 7 + i;
        }
    }
    // The part after binding 26 is the same in both variants. It begins with a space so that it
    // can follow either the head or the inserted " 26:AS".
    std::string tail =
        " 27:BAB 28:BAB 29:BAB 30:BAB 31:BAB 32:BAB 33:BAB 34:BAB 35:BAB 36:SB 37:SB 38:SB 39:SB 40:SB "
        "41:RWFB 42:RWFB 43:RWFB 44:RWFB";
    // Adds the 22 writable textures at bindings 45 to 66. With the 18 buffers before them and the
    // texture after them that makes 41 ranges, and the head's 25 bring it to 66.
    for (uint32_t binding = 45; binding <= 66; binding++) {
        tail += " " + std::to_string(binding) + ":RWT";
    }
    tail += " 67:T";
    std::string head =
        "1:CB 2:SB 3:SB 4:SB 5:SB 6:SB 7:S 8:S 9:S 10:S 11:S 12:S 13:S 14:S 15:S 16:S 17:S 18:S 19:S "
        "20:S 21:S 22:S 23:S 24:S 25:CB";
    EXPECT_EQ(rangesOf(without), head + tail);
    EXPECT_EQ(rangesOf(with), head + " 26:AS" + tail);
}

TEST_F(FixedDescriptorSets, TheTextureArrayIsBoundlessOnlyWithDescriptorIndexing) {
    using Ulvo::TextureCacheDescriptorSet;
    struct Case {
        uint32_t textureCount;
        bool descriptorIndexing;
        uint32_t declared;
        bool boundless;
        uint32_t boundlessSize;
    };
    // With descriptor indexing the range declares 8192 descriptors whatever the request, and the
    // requested count goes into boundlessRangeSize. Without it the array has the fixed bounded
    // size and boundlessRangeSize stays 0.
    const Case cases[] = {
        {0, true, 8192, true, 0},
        {300, true, 8192, true, 300},
        {0, false, TextureCacheDescriptorSet::boundedTextureCount, false, 0},
        {300, false, TextureCacheDescriptorSet::boundedTextureCount, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.textureCount << (c.descriptorIndexing ? " with" : " without"));
        TextureCacheDescriptorSet set(c.textureCount, c.descriptorIndexing);
        EXPECT_EQ(rangesOf(set), "0:Tx" + std::to_string(c.declared));
        EXPECT_EQ(set.descriptorSetDesc.lastRangeIsBoundless, c.boundless);
        EXPECT_EQ(set.descriptorSetDesc.boundlessRangeSize, c.boundlessSize);
        // The requested count is kept even when the array is bounded, so 300 can exceed the size
        // declared. Code that fills the array without descriptor indexing must not take
        // textureCount as its limit.
        EXPECT_EQ(set.textureCount, c.textureCount);
        EXPECT_EQ(set.gTextures, 0u);
    }
}

// Descriptors that count against Vulkan's per-stage resource limit (samplers and acceleration
// structures do not).
uint32_t perStageResources(const RenderDescriptorSetBase& set) {
    // Adds up the descriptors and not the ranges, so a texture array counts with its full size.
    uint32_t count = 0;
    for (const vantle::RenderDescriptorRange& range : set.descriptorRanges) {
        if (range.type != Type::SAMPLER && range.type != Type::ACCELERATION_STRUCTURE) {
            count += range.count;
        }
    }
    return count;
}

TEST_F(FixedDescriptorSets, WithoutDescriptorIndexingTheRasterLayoutsStayWithinTheGuaranteedPerStageLimit) {
    constexpr uint32_t guaranteedPerStageResources = 128;  // Vulkan's minimum, and lavapipe's value
    constexpr uint32_t colourTargets = 1;
    Ulvo::RasterFramebufferDescriptorSet framebuffer;
    // The count of 0 has no effect on the sum, since without descriptor indexing the declared size
    // is fixed.
    Ulvo::TextureCacheDescriptorSet textures(0, false);
    for (bool raytracing : {false, true}) {
        Ulvo::RasterCommonDescriptorSet common(linearSamplers, nearestSamplers, raytracing);
        // The common set counts 48, its 66 ranges less 18 samplers, with or without ray tracing.
        // The framebuffer set adds 3 and the colour target 1, so the total is 52 plus twice the
        // size of the texture array, which is counted twice.
        uint32_t total = perStageResources(common) + 2 * perStageResources(textures) + perStageResources(framebuffer) +
                         colourTargets;
        EXPECT_LE(total, guaranteedPerStageResources) << "ray tracing " << raytracing;
        // The two checks pin the array size from both sides: 52 + 2 * 38 is exactly 128, so
        // boundedTextureCount has to be 38. Adding one resource to the common or framebuffer set
        // breaks the limit unless this constant is lowered.
        EXPECT_GT(total + 2, guaranteedPerStageResources) << "one more texture per array would not fit";
    }
}

TEST_F(FixedDescriptorSets, ALayoutKeepsItsSamplersWhenTheSetItCameFromIsGone) {
    vantle::RenderPipelineLayoutBuilder builder;
    builder.begin();
    {
        // The inner block destroys the three sets before the builder finishes, so end() and
        // create() have to work from the builder's own copies. The returned numbers are the set
        // positions, in the order of adding.
        Ulvo::FbChangesInputDescriptorSet input;
        Ulvo::FbChangesOutputDescriptorSet output;
        EXPECT_EQ(builder.addDescriptorSet(input.descriptorSetDesc), 0u);
        EXPECT_EQ(builder.addDescriptorSet(output.descriptorSetDesc), 1u);
        Ulvo::VideoInterfaceDescriptorSet video(linearSamplers.borderBorder.get());
        EXPECT_EQ(builder.addDescriptorSet(video.descriptorSetDesc), 2u);
    }
    builder.end();
    const vantle::RenderPipelineLayoutDesc& desc = builder.pipelineLayoutDesc;
    ASSERT_EQ(desc.descriptorSetDescsCount, 3u);
    EXPECT_EQ(desc.descriptorSetDescs[0].descriptorRanges[2].type, Type::READ_WRITE_STRUCTURED_BUFFER);
    EXPECT_EQ(desc.descriptorSetDescs[1].descriptorRanges[0].type, Type::READ_WRITE_TEXTURE);
    // The builder keeps the ranges of its sets in one array, one set after the other. The input
    // set has three ranges, so the output set starts three further on.
    EXPECT_EQ(desc.descriptorSetDescs[1].descriptorRanges, desc.descriptorSetDescs[0].descriptorRanges + 3);
    // Read through the copies after the sets were destroyed (AddressSanitizer builds catch a
    // pointer into a destroyed set).
    EXPECT_EQ(desc.descriptorSetDescs[2].descriptorRanges[1].immutableSampler[0], linearSamplers.borderBorder.get());

    auto layout = builder.create(device());
    std::vector<std::string> calls = log().callsStartingWith("device#1.createPipelineLayout(");
    ASSERT_EQ(calls.size(), 1u);
    // sampler#20 is the last sampler the fixture made, the linear border one. Finding it in the
    // recorded call shows that the sampler reached the device and not just the description.
    EXPECT_NE(calls[0].find("{type=6, count=1, binding=2, immutableSampler=[sampler#20]}"), std::string::npos)
        << calls[0];
}

TEST_F(FixedDescriptorSets, ASamplerSetHoldsTenSamplersOfItsFilterWithTheFixedSettings) {
    // A set of its own, separate from the fixture's two, so that the second setup below replaces
    // samplers which no other set uses.
    Ulvo::SamplerSet set;
    set.setup(device(), vantle::RenderFilter::LINEAR, true);
    std::vector<std::string> calls = log().callsStartingWith("device#1.createSampler(");
    // Wrap, mirror and clamp for U and V give nine pairs. The tenth is border on both axes, which
    // is not combined with the other modes.
    ASSERT_EQ(calls.size(), 10u);
    // U then V: wrap 1, mirror 2, clamp 3, border 4.
    const char* addressing[10] = {"1, addressV=1", "1, addressV=2", "1, addressV=3", "2, addressV=1", "2, addressV=2",
                                  "2, addressV=3", "3, addressV=1", "3, addressV=2", "3, addressV=3", "4, addressV=4"};
    for (size_t i = 0; i < 10; i++) {
        // Comparing the whole call text fixes the settings and the creation order together. Since
        // 20 samplers exist already, i = 0 must be sampler#21 and i = 9 sampler#30.
        EXPECT_EQ(
            calls[i],
            "device#1.createSampler({minFilter=2, magFilter=2, mipmapMode=2, addressU=" + std::string(addressing[i]) +
                ", addressW=3, mipLODBias=-0.25, maxAnisotropy=16, anisotropyEnabled=true, comparisonFunc=1, "
                "comparisonEnabled=false, borderColor=2, minLOD=0, maxLOD=3.40282e+38}, sampler#" +
                std::to_string(21 + i) + ")");
    }

    log().clear();
    set.setup(device(), vantle::RenderFilter::NEAREST, false);
    // Calling setup on a filled set is allowed and releases what it held; the first old sampler
    // stands in for the rest.
    EXPECT_EQ(log().callsStartingWith("sampler#21.destroy()").size(), 1u) << "the old samplers are replaced";
    EXPECT_EQ(log().callsStartingWith("device#1.createSampler({minFilter=1, magFilter=1,").size(), 10u);
    // Ten calls in total and ten with the nearest filter mean that none was made with another
    // filter.
    EXPECT_EQ(log().callsStartingWith("device#1.createSampler(").size(), 10u);
    for (const std::string& call : log().callsStartingWith("device#1.createSampler(")) {
        // The flag passed to setup decides this, independently of the filter, so it is checked on
        // all ten calls.
        EXPECT_NE(call.find("anisotropyEnabled=false"), std::string::npos) << call;
    }
}

}  // namespace

}  // namespace descriptor_sets_test

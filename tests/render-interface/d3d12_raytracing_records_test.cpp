// The Direct3D 12 ray-tracing records: geometry and instance descriptions, shader records with
// their root arguments, and the programs a ray-tracing pipeline description names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "present_buffer.h"
#include "raytracing_records.h"

namespace render_interface_tests {
namespace d3d12_raytracing_records_test {
namespace {

using vantle::RenderPipelineProgram;

TEST(D3D12RaytracingRecords, GeometryDescriptionsOfOpaqueAndIndexlessMeshes) {
    PresentBuffer buffer;
    struct Row {
        bool indexed;
        bool opaque;
        uint32_t flags;
        uint64_t indexBuffer;
    };
    // The same index address 0x2000 is passed for all four rows, so a 0 in the last two can only
    // come from the null index buffer. Opacity changes bit 0 of the flags alone, giving 0x3 or
    // 0x2.
    const Row rows[] = {
        {true, true, 0x3, 0x2000}, {true, false, 0x2, 0x2000}, {false, true, 0x3, 0}, {false, false, 0x2, 0}};
    for (const Row& row : rows) {
        vantle::RenderBottomLevelASMesh mesh;
        mesh.indexBuffer = {row.indexed ? &buffer : nullptr, 0};
        mesh.vertexBuffer = {&buffer, 0};
        mesh.indexFormat = vantle::RenderFormat::R16_UINT;
        mesh.vertexFormat = vantle::RenderFormat::R32G32B32_FLOAT;
        mesh.indexCount = 300;
        mesh.vertexCount = 100;
        mesh.vertexStride = 24;
        mesh.isOpaque = row.opaque;
        vantle::RaytracingGeometryDesc desc = vantle::raytracingGeometryDesc(mesh, 0x2000, 0x1000);
        SCOPED_TRACE(testing::Message() << "indexed " << row.indexed << " opaque " << row.opaque);
        EXPECT_EQ(desc.type, 0u);
        EXPECT_EQ(desc.flags, row.flags);
        EXPECT_EQ(desc.indexBuffer, row.indexBuffer);
        EXPECT_EQ(desc.vertexBufferStart, 0x1000u);
        EXPECT_EQ(desc.vertexBufferStride, 24u);
        EXPECT_EQ(desc.indexFormat, 57u);  // DXGI_FORMAT_R16_UINT
        EXPECT_EQ(desc.vertexFormat, 6u);  // DXGI_FORMAT_R32G32B32_FLOAT
        EXPECT_EQ(desc.indexCount, 300u);
        EXPECT_EQ(desc.vertexCount, 100u);
        EXPECT_EQ(desc.transform3x4, 0u);
    }
}

TEST(D3D12RaytracingRecords, InstancesPackTheirLowBitsAndFlags) {
    vantle::RenderTopLevelASInstance instance;
    // The three inputs are wider than their fields. The ID keeps its low 24 bits (0x123456) and
    // the mask its low 8 (0xF2), which pack into 0xF2123456. The contribution keeps 0x000007, so
    // its 0xFF must not leak into the flag byte above it.
    instance.instanceID = 0xAB123456;
    instance.instanceMask = 0x1F2;
    instance.instanceContributionToHitGroupIndex = 0xFF000007;
    instance.transform[2][3] = 9.5f;
    for (bool cullDisable : {false, true}) {
        instance.cullDisable = cullDisable;
        vantle::RaytracingInstanceDesc desc = vantle::raytracingInstanceDesc(instance, 0xABC00);
        EXPECT_EQ(desc.instanceIDAndMask, 0xF2123456u);
        EXPECT_EQ(desc.contributionAndFlags, cullDisable ? 0x01000007u : 0x7u);
        EXPECT_EQ(desc.accelerationStructure, 0xABC00u);
        EXPECT_EQ(desc.transform[2][3], 9.5f);
    }
}

TEST(D3D12RaytracingRecords, InstanceBytesAndRecordStridesRoundUp) {
    // An instance takes 64 bytes and the total rounds up to 256: 3 give 192 and so 256, 4 fit
    // exactly, 5 give 320 and so 512. Zero instances stay at zero bytes.
    const std::pair<uint32_t, uint64_t> instances[] = {{3, 256}, {0, 0}, {4, 256}, {5, 512}, {1, 256}};
    for (auto [count, bytes] : instances) {
        EXPECT_EQ(vantle::raytracingInstanceBytes(count), bytes) << count << " instances";
    }
    // A stride is the 32-byte identifier plus 8 bytes for each root parameter, rounded up to 64.
    // Four parameters fill 64 exactly, five need 72 and so take 128, and thirteen need 136 and so
    // take 192.
    const std::pair<uint32_t, uint32_t> strides[] = {{3, 64}, {5, 128}, {0, 64}, {4, 64}, {12, 128}, {13, 192}};
    for (auto [rootParameters, stride] : strides) {
        EXPECT_EQ(vantle::shaderRecordStride(rootParameters), stride) << rootParameters << " root parameters";
    }
}

TEST(D3D12RaytracingRecords, RootArgumentsHoldOnlyTheHandlesSetsGive) {
    // Set 0 has views and samplers, set 1 views only; a null set gives no entry.
    std::vector<vantle::SetRootArguments> sets = {{0, 0x1000, 1, 0x2000}, {3, 0x3040, 4, 0}};
    // Each set pairs a root index with a handle, twice. Index 2 belongs to neither set and index 4
    // has a zero handle, so both entries stay 0 while the vector still has all five.
    EXPECT_EQ(vantle::shaderRecordRootArguments(5, sets), (std::vector<uint64_t>{0x1000, 0x2000, 0, 0x3040, 0}));
    EXPECT_EQ(vantle::shaderRecordRootArguments(3, {}), (std::vector<uint64_t>{0, 0, 0}));
    EXPECT_TRUE(vantle::shaderRecordRootArguments(0, {}).empty());
}

TEST(D3D12RaytracingRecords, EveryRecordHoldsItsIdentifierThenTheRootArguments) {
    // The program numbers run against the record order: ray generation uses program 2 and the
    // misses use 0 and 1. An identifier picked by record position instead of program number would
    // show.
    RenderPipelineProgram rayGen[] = {{2}};
    RenderPipelineProgram miss[] = {{0}, {1}};
    vantle::RenderShaderBindingGroups groups{{rayGen, 1}, {miss, 2}, {nullptr, 0}, {nullptr, 0}};
    std::vector<uint8_t> identifierBytes(3 * vantle::ShaderIdentifierSize);
    std::vector<const void*> identifiers;
    for (uint8_t program = 0; program < 3; program++) {
        std::memset(identifierBytes.data() + program * 32, 0xA0 + program, 32);
        identifiers.push_back(identifierBytes.data() + program * 32);
    }
    const std::vector<uint64_t> rootArguments = {0x1111, 0, 0x3333};
    vantle::ShaderBindingTableLayout layout = vantle::layOutShaderBindingTable(groups, vantle::shaderRecordStride(3));
    // The table starts too large and filled with 0xEE, so the write has to set the size itself and
    // clear the padding between records.
    std::vector<uint8_t> table(1000, 0xEE);
    vantle::writeShaderRecords(table, layout, groups, identifiers, rootArguments);
    ASSERT_EQ(table.size(), 256u);
    std::vector<uint8_t> expected(256, 0);
    // Pairs of record offset and identifier fill byte. With three root parameters the stride is
    // 64, so the records end at 192 and the rest of the 256 bytes must be zero.
    const std::pair<uint64_t, uint8_t> records[] = {{0, 0xA2}, {64, 0xA0}, {128, 0xA1}};
    for (auto [offset, identifier] : records) {
        std::memset(expected.data() + offset, identifier, 32);
        // The arguments follow the identifier at byte 32 and take 24 bytes, which leaves the last
        // 8 bytes of each record zero.
        std::memcpy(expected.data() + offset + 32, rootArguments.data(), 24);
    }
    EXPECT_EQ(table, expected);
}

TEST(D3D12RaytracingRecords, ProgramsAreExportsAndHitGroupsButNotHitGroupMembers) {
    // A non-null third member renames the export, so RayGenMain is expected as RayGen. The
    // closest-hit and any-hit symbols are left out of the result, because rays reach them through
    // the hit groups, which refer to them by their exported names.
    const vantle::RenderRaytracingPipelineLibrarySymbol symbols[] = {
        {"RayGenMain", vantle::RenderRaytracingShaderType::RAYGEN, "RayGen"},
        {"MissMain", vantle::RenderRaytracingShaderType::MISS, nullptr},
        {"ClosestHitMain", vantle::RenderRaytracingShaderType::CLOSEST_HIT, nullptr},
        {"AnyHitMain", vantle::RenderRaytracingShaderType::ANY_HIT, "AnyHit"},
        {"CallableMain", vantle::RenderRaytracingShaderType::CALLABLE, nullptr},
    };
    const vantle::RenderRaytracingPipelineLibrary library{nullptr, symbols, 5};
    const vantle::RenderRaytracingPipelineHitGroup hitGroups[] = {
        {"Opaque", "ClosestHitMain", nullptr, nullptr},
        {"Shadow", nullptr, "AnyHit", nullptr},
    };
    vantle::RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = hitGroups;
    desc.hitGroupsCount = 2;
    EXPECT_EQ(vantle::raytracingProgramNames(desc),
              (std::unordered_set<std::string>{"RayGen", "MissMain", "CallableMain", "Opaque", "Shadow"}));
}

}  // namespace
}  // namespace d3d12_raytracing_records_test
}  // namespace render_interface_tests

// The Vulkan backend's ray-tracing records: bottom-level geometries, top-level instances, the
// shader binding table's regions and handles, and the regions traceRays passes.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "present_buffer.h"
#include "raytracing_records.h"

namespace render_interface_tests {
namespace raytracing_records_test {
namespace {

using vantle::RenderPipelineProgram;
using vantle::RenderShaderBindingGroups;

// Checks the records the Vulkan backend builds for ray tracing, without needing a device:
// addresses are made-up numbers and shader handles are filled by hand. Meshes become geometries,
// which are stored as bytes in the build info and read back with one range each. Instances are
// packed into Vulkan's fixed layout. For the binding table, the record stride feeds the layout,
// which then places the handles and gives the regions for tracing. The last test turns pipeline
// symbols into stages and groups, and its name map yields the group numbers that the table tests
// use as program indices.
TEST(VulkanRaytracingRecords, BottomLevelGeometriesCountTrianglesAndCarryTheirFlags) {
    PresentBuffer indices;
    struct Row {
        bool indexed;
        uint32_t indexCount;
        uint32_t vertexCount;
        bool opaque;
        uint32_t primitives;
        VkIndexType indexType;
        VkGeometryFlagsKHR flags;
    };
    const VkGeometryFlagsKHR noDuplicate = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
    // The primitive count is a whole division by three, of the indices if there is an index buffer
    // and of the vertices otherwise: 300 / 3 = 100, 100 / 3 = 33, 4 / 3 = 1. The no-duplicate flag
    // is on in every row, and opaque adds a second bit.
    const Row rows[] = {
        {true, 300, 100, false, 100, VK_INDEX_TYPE_UINT32, noDuplicate},
        {false, 0, 100, true, 33, VK_INDEX_TYPE_NONE_KHR, noDuplicate | VK_GEOMETRY_OPAQUE_BIT_KHR},
        {true, 4, 3, true, 1, VK_INDEX_TYPE_UINT32, noDuplicate | VK_GEOMETRY_OPAQUE_BIT_KHR},
        // Indices that are not whole triangles leave the last one out.
        {true, 299, 100, false, 99, VK_INDEX_TYPE_UINT32, noDuplicate},
    };
    for (const Row& row : rows) {
        vantle::RenderBottomLevelASMesh mesh;
        // The buffer pointer alone decides whether the mesh is indexed. The index format set below
        // stays the same in both cases, yet a mesh without a buffer must come out as
        // VK_INDEX_TYPE_NONE_KHR.
        mesh.indexBuffer = {row.indexed ? &indices : nullptr, 16};
        mesh.indexFormat = vantle::RenderFormat::R32_UINT;
        mesh.vertexFormat = vantle::RenderFormat::R32G32B32_FLOAT;
        mesh.indexCount = row.indexCount;
        mesh.vertexCount = row.vertexCount;
        mesh.vertexStride = 12;
        mesh.isOpaque = row.opaque;
        // The two addresses are the vertex and index addresses, and they are used as given: the
        // index offset of 16 is not added, so 0x20000 comes out and not 0x20010.
        vantle::BottomLevelGeometry built = vantle::bottomLevelGeometry(mesh, 0x10000, 0x20000);
        const VkAccelerationStructureGeometryTrianglesDataKHR& triangles = built.geometry.geometry.triangles;
        SCOPED_TRACE(row.indexCount);
        EXPECT_EQ(built.primitiveCount, row.primitives);
        EXPECT_EQ(built.geometry.flags, row.flags);
        EXPECT_EQ(built.geometry.geometryType, VK_GEOMETRY_TYPE_TRIANGLES_KHR);
        // Vulkan wants the highest vertex index here, not the number of vertices, so 100 vertices
        // give 99.
        EXPECT_EQ(triangles.maxVertex, row.vertexCount - 1);
        EXPECT_EQ(triangles.indexType, row.indexType);
        // Without an index buffer the index address passed in is dropped and the field is zero.
        EXPECT_EQ(triangles.indexData.deviceAddress, row.indexed ? 0x20000u : 0u);
        EXPECT_EQ(triangles.vertexData.deviceAddress, 0x10000u);
        EXPECT_EQ(triangles.vertexFormat, VK_FORMAT_R32G32B32_SFLOAT);
        EXPECT_EQ(triangles.vertexStride, 12u);
        // A zero address means that the mesh has no transform of its own.
        EXPECT_EQ(triangles.transformData.deviceAddress, 0u);
    }
}

// Each mesh keeps its own primitive count, so a build of several meshes gives one range each.
TEST(VulkanRaytracingRecords, BuildDataKeepsTheGeometriesAndOneRangePerMesh) {
    PresentBuffer indices;
    vantle::RenderBottomLevelASMesh indexed;
    indexed.indexBuffer = {&indices, 0};
    indexed.indexFormat = vantle::RenderFormat::R16_UINT;
    indexed.indexCount = 300;
    indexed.vertexCount = 100;
    vantle::RenderBottomLevelASMesh plain;
    plain.vertexCount = 100;
    plain.isOpaque = true;
    std::vector<vantle::BottomLevelGeometry> meshes = {vantle::bottomLevelGeometry(indexed, 0x1000, 0x2000),
                                                       vantle::bottomLevelGeometry(plain, 0x3000, 0)};
    vantle::RenderBottomLevelASBuildInfo buildInfo;
    buildInfo.buildData.assign(999, 0xEE);  // an earlier fill is replaced
    vantle::storeBottomLevelGeometries(buildInfo, meshes);
    // The byte store holds the two geometry structures, 96 bytes each, and one 32-bit primitive
    // count per mesh: 192 + 8 = 200 bytes. The 999 bytes assigned before must be gone, not
    // appended to.
    EXPECT_EQ(buildInfo.buildData.size(), 2 * 96u + 2 * 4u);
    EXPECT_EQ(buildInfo.meshCount, 2u);
    // The total over both meshes: 300 / 3 = 100 from the indices plus 100 / 3 = 33 from the plain
    // vertices.
    EXPECT_EQ(buildInfo.primitiveCount, 133u);

    std::vector<VkAccelerationStructureGeometryKHR> geometries = vantle::storedGeometries(buildInfo);
    ASSERT_EQ(geometries.size(), 2u);
    // The structures must survive the trip through the byte store unchanged, so they are compared
    // byte for byte.
    EXPECT_EQ(std::memcmp(&geometries[0], &meshes[0].geometry, sizeof(geometries[0])), 0);
    EXPECT_EQ(std::memcmp(&geometries[1], &meshes[1].geometry, sizeof(geometries[1])), 0);
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges = vantle::bottomLevelBuildRanges(buildInfo);
    ASSERT_EQ(ranges.size(), 2u);
    // Each range takes its own mesh's count. The total of 133 in either of them would make the
    // build read past that mesh.
    EXPECT_EQ(ranges[0].primitiveCount, 100u);
    EXPECT_EQ(ranges[1].primitiveCount, 33u);
    // The geometries already carry full device addresses, so the ranges must add no further
    // offset.
    for (const VkAccelerationStructureBuildRangeInfoKHR& range : ranges) {
        EXPECT_EQ(range.primitiveOffset, 0u);
        EXPECT_EQ(range.firstVertex, 0u);
        EXPECT_EQ(range.transformOffset, 0u);
    }
}

TEST(VulkanRaytracingRecords, InstancesKeepTheLowBitsOfTheirFieldsAndTheirTransform) {
    vantle::RenderTopLevelASInstance instance;
    // Each of the three values has bits above its field's width, and those must be cut off without
    // spilling into the neighbouring field. The ID and the hit-group contribution keep 24 bits,
    // giving 0x123456 and 7, and the mask keeps 8, so 0x1F2 becomes 0xF2.
    instance.instanceID = 0xAB123456;
    instance.instanceMask = 0x1F2;
    instance.instanceContributionToHitGroupIndex = 0xFF000007;
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 4; column++) {
            // Twelve distinct values, 0.5 to 11.5, so a transposed or shifted copy of the matrix
            // cannot pass.
            instance.transform[row][column] = static_cast<float>(row * 4 + column) + 0.5f;
        }
    }
    for (bool cullDisable : {false, true}) {
        instance.cullDisable = cullDisable;
        VkAccelerationStructureInstanceKHR packed = vantle::topLevelInstance(instance, 0xDEAD0000);
        // Vulkan fixes the instance record at 64 bytes, because the build reads these records
        // straight from a buffer.
        static_assert(sizeof(packed) == 64);
        EXPECT_EQ(packed.instanceCustomIndex, 0x123456u);
        EXPECT_EQ(packed.mask, 0xF2u);
        EXPECT_EQ(packed.instanceShaderBindingTableRecordOffset, 7u);
        EXPECT_EQ(
            packed.flags,
            cullDisable ? VkGeometryInstanceFlagsKHR{VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR} : 0u);
        EXPECT_EQ(packed.accelerationStructureReference, 0xDEAD0000u);
        // Both matrices are three rows of four floats, row by row, so a plain byte comparison is
        // enough.
        EXPECT_EQ(std::memcmp(packed.transform.matrix, instance.transform, sizeof(instance.transform)), 0);
    }
}

TEST(VulkanRaytracingRecords, RecordStrideRoundsTheHandleToBothAlignments) {
    struct Row {
        uint32_t handleSize, handleAlignment, baseAlignment, stride;
    };
    // The stride must be a multiple of both alignments. A handle of 80 goes to 96 for the handle
    // alignment of 32, then to 128 for the base alignment of 64. One of 20 goes to 32, then 64.
    const Row rows[] = {{32, 32, 64, 64}, {32, 32, 32, 32}, {20, 32, 64, 64}, {48, 32, 64, 64}, {80, 32, 64, 128}};
    for (const Row& row : rows) {
        EXPECT_EQ(vantle::shaderGroupRecordStride(row.handleSize, row.handleAlignment, row.baseAlignment), row.stride)
            << row.handleSize << " " << row.handleAlignment << " " << row.baseAlignment;
    }
}

// Programs are the group numbers whose handles go into the table; 1 ray generation, 2 miss,
// 3 hit groups and no callable ones.
struct SixPrograms {
    // The three arrays use each group number from 0 to 5 once and out of order, so a table filled
    // in group order instead of program order is noticed.
    RenderPipelineProgram rayGen[1] = {{5}};
    RenderPipelineProgram miss[2] = {{1}, {0}};
    RenderPipelineProgram hitGroups[3] = {{2}, {4}, {3}};
    // The groups point at the arrays of this same object. A copy would still point at the
    // original's arrays, so the object is used in place.
    RenderShaderBindingGroups groups{{rayGen, 1}, {miss, 2}, {hitGroups, 3}, {nullptr, 0}};
};

TEST(VulkanRaytracingRecords, TableHoldsEachProgramsHandleAtItsRecord) {
    SixPrograms programs;
    const uint32_t handleSize = 32;
    vantle::ShaderBindingTableLayout layout =
        vantle::layOutShaderBindingTable(programs.groups, vantle::shaderGroupRecordStride(handleSize, 32, 64));
    // Six distinct handles: every byte of handle g is g + 1.
    std::vector<uint8_t> handles(6 * handleSize);
    for (uint32_t group = 0; group < 6; group++) {
        // Handle bytes run from 1 to 6 and so are never zero, which keeps them apart from the
        // table's zero padding.
        std::memset(handles.data() + group * handleSize, static_cast<int>(group + 1), handleSize);
    }
    std::vector<uint8_t> table(7, 0xEE);  // earlier contents are replaced
    vantle::writeShaderGroupHandles(table, layout, programs.groups, handles, handleSize);
    // Six records of 64 bytes take 384, which rounds up to 512.
    ASSERT_EQ(table.size(), 512u);
    // Starts at zero because the bytes between a 32-byte handle and the next 64-byte record, and
    // the tail from 384 on, must be written as zero too, not left at the earlier 0xEE.
    std::vector<uint8_t> expected(512, 0);
    // Each value is the program's group number plus one. Ray generation uses group 5, so offset 0
    // holds 6. The miss programs 1 and 0 give 2 and 1 at 64 and 128, and the hit groups 2, 4 and 3
    // give 3, 5 and 4 from 192 on.
    const std::pair<uint64_t, uint8_t> records[] = {{0, 6}, {64, 2}, {128, 1}, {192, 3}, {256, 5}, {320, 4}};
    for (auto [offset, value] : records) {
        std::memset(expected.data() + offset, value, handleSize);
    }
    EXPECT_EQ(table, expected);
}

TEST(VulkanRaytracingRecords, TraceRaysRegionsAddTheTableAddress) {
    SixPrograms programs;
    vantle::ShaderBindingTableLayout layout = vantle::layOutShaderBindingTable(programs.groups, 64);
    layout.regions.miss.startIndex = 1;  // a caller may start a region further in
    auto regions = vantle::traceRaysRegions(layout.regions, 0x100000);
    struct Row {
        VkDeviceAddress address;
        VkDeviceSize stride, size;
    };
    // The miss address is the table address, plus the region's offset of 64, plus one record of 64
    // for the start index. The empty callable region keeps address zero instead of pointing at the
    // table's start, so it reads as absent.
    const Row expected[] = {{0x100000, 64, 64}, {0x100000 + 64 + 64, 64, 128}, {0x100000 + 192, 64, 192}, {0, 0, 0}};
    for (size_t i = 0; i < regions.size(); i++) {
        EXPECT_EQ(regions[i].deviceAddress, expected[i].address) << i;
        EXPECT_EQ(regions[i].stride, expected[i].stride) << i;
        EXPECT_EQ(regions[i].size, expected[i].size) << i;
    }
    // The ray-generation region holds one record however many programs it was given.
    RenderPipelineProgram twoRayGens[2] = {{0}, {1}};
    // Vulkan requires the ray-generation region's size to equal its stride, so two programs at
    // stride 64 must still be passed as 64 bytes and not 128.
    programs.groups.rayGen = {twoRayGens, 2};
    layout = vantle::layOutShaderBindingTable(programs.groups, 64);
    EXPECT_EQ(vantle::traceRaysRegions(layout.regions, 0x100000)[0].size, 64u);
}

TEST(VulkanRaytracingRecords, StageBitsOfTheShaderTypes) {
    using vantle::RenderRaytracingShaderType;
    // The types are raw numbers so that 0 and 7, just outside the valid range, can be included.
    // Both must give no stage bit at all.
    const std::pair<uint32_t, VkShaderStageFlagBits> rows[] = {
        {1, VK_SHADER_STAGE_RAYGEN_BIT_KHR},        {2, VK_SHADER_STAGE_MISS_BIT_KHR},
        {3, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR},   {4, VK_SHADER_STAGE_ANY_HIT_BIT_KHR},
        {5, VK_SHADER_STAGE_INTERSECTION_BIT_KHR},  {6, VK_SHADER_STAGE_CALLABLE_BIT_KHR},
        {0, static_cast<VkShaderStageFlagBits>(0)}, {7, static_cast<VkShaderStageFlagBits>(0)},
    };
    for (auto [type, stage] : rows) {
        EXPECT_EQ(vantle::raytracingShaderStage(static_cast<RenderRaytracingShaderType>(type)), stage) << type;
    }
}

TEST(VulkanRaytracingRecords, GeneralGroupsInSymbolOrderThenHitGroupsAndTheProgramMap) {
    using vantle::RenderRaytracingShaderType;
    // The third field is the name a symbol is exported under. Where it is null the first name is
    // used, so the miss shader is known as MissMain but the ray-generation shader as RayGen.
    const vantle::RenderRaytracingPipelineLibrarySymbol first[] = {
        {"RayGenMain", RenderRaytracingShaderType::RAYGEN, "RayGen"},
        {"MissMain", RenderRaytracingShaderType::MISS, nullptr},
        {"ClosestHitMain", RenderRaytracingShaderType::CLOSEST_HIT, nullptr},
        {"AnyHitMain", RenderRaytracingShaderType::ANY_HIT, "AnyHit"},
        {"CallableMain", RenderRaytracingShaderType::CALLABLE, nullptr},
    };
    // A second library shows that stage and group numbers run on across libraries instead of
    // starting again at 0.
    const vantle::RenderRaytracingPipelineLibrarySymbol second[] = {
        {"SecondMiss", RenderRaytracingShaderType::MISS, nullptr},
    };
    const vantle::RenderRaytracingPipelineLibrary libraries[] = {{nullptr, first, 5}, {nullptr, second, 1}};
    // After the group's name come closest hit, any hit and intersection. They are looked up by
    // export name, so Shadow says AnyHit and not AnyHitMain. NotExported matches no symbol and
    // must leave its slot unused.
    const vantle::RenderRaytracingPipelineHitGroup hitGroups[] = {
        {"Opaque", "ClosestHitMain", nullptr, nullptr},
        {"Shadow", nullptr, "AnyHit", "NotExported"},
    };
    vantle::RenderRaytracingPipelineDesc desc;
    desc.libraries = libraries;
    desc.librariesCount = 2;
    desc.hitGroups = hitGroups;
    desc.hitGroupsCount = 2;
    vantle::RaytracingShaderGroups built = vantle::raytracingShaderGroups(desc);

    // One stage per symbol, library by library, with the hit shaders included. Groups refer to
    // shaders by their position in this list.
    EXPECT_EQ(built.stages,
              (std::vector<VkShaderStageFlagBits>{VK_SHADER_STAGE_RAYGEN_BIT_KHR, VK_SHADER_STAGE_MISS_BIT_KHR,
                                                  VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, VK_SHADER_STAGE_ANY_HIT_BIT_KHR,
                                                  VK_SHADER_STAGE_CALLABLE_BIT_KHR, VK_SHADER_STAGE_MISS_BIT_KHR}));
    ASSERT_EQ(built.stageSymbols.size(), 6u);
    // Each stage remembers its library and its position within that library: stage 5 is symbol 0
    // of the second library, while stage 4 is the fifth symbol of the first.
    EXPECT_EQ(built.stageSymbols[5].library, 1u);
    EXPECT_EQ(built.stageSymbols[5].symbol, 0u);
    EXPECT_EQ(built.stageSymbols[4].library, 0u);
    EXPECT_EQ(built.stageSymbols[4].symbol, 4u);

    const uint32_t unused = VK_SHADER_UNUSED_KHR;
    struct Group {
        VkRayTracingShaderGroupTypeKHR type;
        uint32_t general, closestHit, anyHit, intersection;
    };
    // Stages 2 and 3 are hit shaders and get no general group, so group 2 refers to stage 4 and
    // group 3 to stage 5. The hit groups follow after all general ones, even those from later
    // libraries.
    const Group expected[] = {
        {VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR, 0, unused, unused, unused},
        {VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR, 1, unused, unused, unused},
        {VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR, 4, unused, unused, unused},
        {VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR, 5, unused, unused, unused},
        {VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR, unused, 2, unused, unused},
        {VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR, unused, unused, 3, unused},
    };
    // Stops the test on a wrong count, since the loop below indexes the expected array by the
    // built groups.
    ASSERT_EQ(built.groups.size(), std::size(expected));
    for (size_t i = 0; i < built.groups.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(built.groups[i].type, expected[i].type);
        EXPECT_EQ(built.groups[i].generalShader, expected[i].general);
        EXPECT_EQ(built.groups[i].closestHitShader, expected[i].closestHit);
        EXPECT_EQ(built.groups[i].anyHitShader, expected[i].anyHit);
        EXPECT_EQ(built.groups[i].intersectionShader, expected[i].intersection);
    }
    // The ray-generation symbol is a program under its export name; hit-group members only
    // through their hit group.
    const std::unordered_map<std::string, uint32_t> programs = {{"RayGen", 0},     {"MissMain", 1}, {"CallableMain", 2},
                                                                {"SecondMiss", 3}, {"Opaque", 4},   {"Shadow", 5}};
    // The numbers are group indices, not stage indices: CallableMain is stage 4 but group 2.
    // ClosestHitMain and AnyHit must be absent from the map, and the comparison also fails on any
    // extra name.
    EXPECT_EQ(built.programMap, programs);
}

}  // namespace
}  // namespace raytracing_records_test
}  // namespace render_interface_tests

// What both backends share of ray-tracing layouts: the size granularity, the build-preference
// flags and the shader binding table's regions.
#include <gtest/gtest.h>

#include <vector>

#include "vantle/common/raytracing_layout.h"

namespace render_interface_tests {
namespace raytracing_layout_test {
namespace {

using vantle::RenderPipelineProgram;
using vantle::RenderShaderBindingGroupInfo;

// Checks the layout arithmetic of ray tracing, using only sizes, counts and program indices. The
// size rounding comes first because the shader binding table's total is rounded the same way. The
// layout function then turns four program groups and a stride into regions, and the record visitor
// walks those regions to pair each offset with its program.
TEST(RaytracingLayout, SizesRoundUpTo256) {
    // Multiples of 256 stay as they are, including 0, which must not grow to a whole block, while
    // 1 already takes a full 256.
    const std::pair<uint64_t, uint64_t> rows[] = {{1000, 1024}, {300, 512}, {256, 256}, {0, 0}, {1, 256}, {192, 256}};
    for (auto [size, rounded] : rows) {
        EXPECT_EQ(vantle::roundUpToMultiple(size, vantle::RaytracingSizeGranularity), rounded) << size;
    }
}

TEST(RaytracingLayout, BuildFlagsOfThePreferences) {
    EXPECT_EQ(vantle::accelerationStructureBuildFlags(false, false), 0u);
    // Each preference sets its own bit, the second argument 0x4 and the first 0x8, and asking for
    // both gives their union, 0xC.
    EXPECT_EQ(vantle::accelerationStructureBuildFlags(false, true), 0x4u);
    EXPECT_EQ(vantle::accelerationStructureBuildFlags(true, false), 0x8u);
    EXPECT_EQ(vantle::accelerationStructureBuildFlags(true, true), 0xCu);
}

// Compares one region with its expected place. A fresh layout leaves startIndex at 0, whatever the
// region holds.
void expectRegion(const RenderShaderBindingGroupInfo& region, uint64_t offset, uint64_t size, uint32_t stride) {
    EXPECT_EQ(region.offset, offset);
    EXPECT_EQ(region.size, size);
    EXPECT_EQ(region.stride, stride);
    EXPECT_EQ(region.startIndex, 0u);
}

TEST(RaytracingLayout, RegionsFollowOneAnotherAndEmptyOnesAreZero) {
    // Four entries cover the largest count in any row, so each group's pointer and count stay
    // within the vector.
    std::vector<RenderPipelineProgram> programs(4);
    struct Row {
        uint32_t rayGen, miss, hitGroup, callable, stride;
        // offset and size of each region, then the table size
        uint64_t expected[4][2];
        uint64_t tableSize;
    };
    // In the first row 1, 2 and 3 records of 64 bytes end at 64, 192 and 384, and the table rounds
    // up to 512. An empty region takes no room and reports offset 0, not the running position: in
    // the third row the hit groups start at 64, straight after ray generation.
    const Row rows[] = {
        {1, 2, 3, 0, 64, {{0, 64}, {64, 128}, {192, 192}, {0, 0}}, 512},
        {1, 2, 3, 0, 128, {{0, 128}, {128, 256}, {384, 384}, {0, 0}}, 768},
        {1, 0, 1, 2, 64, {{0, 64}, {0, 0}, {64, 64}, {128, 128}}, 256},
        {0, 1, 0, 1, 32, {{0, 0}, {0, 32}, {0, 0}, {32, 32}}, 256},
        {0, 0, 0, 0, 64, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0},
        {4, 4, 4, 4, 64, {{0, 256}, {256, 256}, {512, 256}, {768, 256}}, 1024},
    };
    for (const Row& row : rows) {
        vantle::RenderShaderBindingGroups groups{{programs.data(), row.rayGen},
                                                 {programs.data(), row.miss},
                                                 {programs.data(), row.hitGroup},
                                                 {programs.data(), row.callable}};
        vantle::ShaderBindingTableLayout layout = vantle::layOutShaderBindingTable(groups, row.stride);
        const RenderShaderBindingGroupInfo* regions[] = {&layout.regions.rayGen, &layout.regions.miss,
                                                         &layout.regions.hitGroup, &layout.regions.callable};
        const uint32_t counts[] = {row.rayGen, row.miss, row.hitGroup, row.callable};
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(testing::Message() << "region " << i << " of " << row.rayGen << row.miss << row.hitGroup
                                            << row.callable << " stride " << row.stride);
            // An empty region has a zero stride too, whatever stride the layout was asked for.
            expectRegion(*regions[i], row.expected[i][0], row.expected[i][1], counts[i] == 0 ? 0 : row.stride);
        }
        EXPECT_EQ(layout.tableSize, row.tableSize);
    }
}

TEST(RaytracingLayout, RecordsAreVisitedAtTheirOffsetsWithTheirPrograms) {
    // The program numbers are distinct and out of order, so a visitor that passed the position
    // instead of the program's own index would fail.
    RenderPipelineProgram rayGen[] = {{7}};
    RenderPipelineProgram hitGroups[] = {{3}, {1}};
    RenderPipelineProgram callable[] = {{9}};
    vantle::RenderShaderBindingGroups groups{{rayGen, 1}, {nullptr, 0}, {hitGroups, 2}, {callable, 1}};
    vantle::ShaderBindingTableLayout layout = vantle::layOutShaderBindingTable(groups, 64);
    std::vector<std::pair<uint64_t, uint32_t>> visited;
    vantle::forEachShaderBindingRecord(groups, layout.regions, [&](uint64_t offset, uint32_t programIndex) {
        visited.emplace_back(offset, programIndex);
    });
    // The empty miss group is skipped, so the hit groups take 64 and 128 and the callable record
    // follows at 64 + 2 * 64 = 192.
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {{0, 7}, {64, 3}, {128, 1}, {192, 9}};
    EXPECT_EQ(visited, expected);
}

}  // namespace
}  // namespace raytracing_layout_test
}  // namespace render_interface_tests

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "recomp/function_map.h"

namespace {

void routine_a(uint8_t*, recomp_context*) {}
void routine_b(uint8_t*, recomp_context*) {}

// Random inserts, replacements and lookups against a reference map: addresses crowd one small
// region (many share a word index's low bits and collide) and include unaligned ones.
TEST(FunctionMap, AgreesWithAReferenceMapThroughGrowthAndReplacement) {
    recomp::overlays::FunctionMap map;
    std::unordered_map<uint32_t, recomp_func_t*> reference;
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> offset(0, 0x3FFF);
    for (int step = 0; step < 50000; ++step) {
        uint32_t address = 0x80000000u + offset(random) * (step % 5 == 0 ? 1u : 4u);
        if (step % 3 != 0) {
            recomp_func_t* function = step % 2 == 0 ? routine_a : routine_b;
            map.insert(address, function);
            reference[address] = function;
        }
        auto found = reference.find(address ^ 4);
        ASSERT_EQ(map.find(address ^ 4), found == reference.end() ? nullptr : found->second) << std::hex << address;
    }
    EXPECT_EQ(map.size(), reference.size());
    for (auto [address, function] : reference) {
        ASSERT_EQ(map.find(address), function);
    }
}

TEST(FunctionMap, IsEmptyBeforeInsertsAndAfterClear) {
    recomp::overlays::FunctionMap map;
    EXPECT_EQ(map.find(0x80000400), nullptr);
    map.insert(0x80000400, routine_a);
    EXPECT_EQ(map.find(0x80000400), routine_a);
    EXPECT_EQ(map.find(0x80000401), nullptr);
    EXPECT_EQ(map.find(0x00000400), nullptr);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(0x80000400), nullptr);
}

}  // namespace

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <unordered_map>

#include "recomp/function_map.h"

namespace function_map_test {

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

// Addresses at the edges of the address space and of the table's 64 KiB ranges, aligned and
// not: each is found where it was put, and addresses next to them, in the same range, in a range
// never written and at the same offset of another range, stay empty.
TEST(FunctionMap, KeepsEachAddressToItselfAtTheEdgesOfItsRanges) {
    const uint32_t written[] = {0x00000000, 0x8000FFFC, 0x80010000, 0x80000400,
                                0x80000402, 0x8F000000, 0xFFFFFFFC, 0xFFFFFFFF};
    const uint32_t empty[] = {0x00000004, 0x00010000, 0x7FFFFFFC, 0x8000FFF8, 0x80010004, 0x80020000,
                              0x90000400, 0x00000400, 0x80000406, 0x0F000000, 0xFFFFFFF8, 0xFFFFFFFE};
    recomp::overlays::FunctionMap map;
    for (uint32_t address : written) {
        map.insert(address, address % 8 == 0 ? routine_a : routine_b);
    }
    EXPECT_EQ(map.size(), std::size(written));
    for (uint32_t address : written) {
        EXPECT_EQ(map.find(address), address % 8 == 0 ? routine_a : routine_b) << std::hex << address;
    }
    for (uint32_t address : empty) {
        EXPECT_EQ(map.find(address), nullptr) << std::hex << address;
    }
}

TEST(FunctionMap, InsertingNullRemovesAnAddress) {
    recomp::overlays::FunctionMap map;
    for (uint32_t address : {0x80000400u, 0x80000401u}) {
        map.insert(address, routine_a);
        map.insert(address, routine_b);
        EXPECT_EQ(map.size(), 1u);
        map.insert(address, nullptr);
        EXPECT_EQ(map.find(address), nullptr) << std::hex << address;
        EXPECT_EQ(map.size(), 0u);
        map.insert(address, nullptr);
        EXPECT_EQ(map.size(), 0u);
    }
}

TEST(FunctionMap, IsEmptyBeforeInsertsAndAfterClear) {
    recomp::overlays::FunctionMap map;
    EXPECT_EQ(map.find(0x80000400), nullptr);
    map.insert(0x80000400, routine_a);
    EXPECT_EQ(map.find(0x80000400), routine_a);
    EXPECT_EQ(map.find(0x80000401), nullptr);
    EXPECT_EQ(map.find(0x00000400), nullptr);
    map.insert(0x80000401, routine_b);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(0x80000400), nullptr);
    EXPECT_EQ(map.find(0x80000401), nullptr);
    map.insert(0x80000404, routine_b);  // a cleared map takes new routines
    EXPECT_EQ(map.find(0x80000404), routine_b);
    EXPECT_EQ(map.find(0x80000400), nullptr);
}

}  // namespace

}  // namespace function_map_test

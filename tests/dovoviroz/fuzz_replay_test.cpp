// The cartridge and patch-heap fuzz targets replayed in the test suite: their seeds and damaged
// forms of them, and fixed random step sequences for the heap. Each target aborts when one of
// its properties fails (the three byte orders of a dump disagree, the heap's structure breaks),
// which fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_seeds.h"

int fuzz_cartridge(const uint8_t* data, std::size_t size);
int fuzz_patch_heap(const uint8_t* data, std::size_t size);

namespace fuzz_replay_test {

namespace {

using fuzz_support::Input;

void replay(int (*target)(const uint8_t*, std::size_t), const std::vector<Input>& inputs) {
    for (const Input& input : inputs) {
        EXPECT_EQ(target(input.data(), input.size()), 0);
    }
}

TEST(FuzzReplay, CartridgeSeedsAndTheirDamagedFormsGetOneVerdictInEveryByteOrder) {
    std::vector<Input> seeds = fuzz_support::seed_inputs("cartridge");
    ASSERT_FALSE(seeds.empty());
    for (const Input& seed : seeds) {
        replay(fuzz_cartridge, fuzz_support::with_damaged_forms(seed, 3));
    }
    replay(fuzz_cartridge, {Input{}, Input{0x80}, Input{0x80, 0x37, 0x12}, Input(4097, 0x40)});
}

TEST(FuzzReplay, PatchHeapStepSequencesKeepTheHeapWhole) {
    std::vector<Input> inputs = fuzz_support::seed_inputs("patch_heap");
    ASSERT_FALSE(inputs.empty());
    std::mt19937 random(23);
    for (int sequence = 0; sequence < 200; ++sequence) {
        Input steps(2 + random() % 600);
        for (uint8_t& byte : steps) {
            byte = static_cast<uint8_t>(random());
        }
        steps[0] = static_cast<uint8_t>(sequence % 4);  // small heaps run out of room often
        inputs.push_back(steps);
    }
    replay(fuzz_patch_heap, inputs);
}

}  // namespace

}  // namespace fuzz_replay_test

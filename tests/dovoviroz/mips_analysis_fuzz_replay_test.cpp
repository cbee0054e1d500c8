// Replays the MIPS analysis fuzz target: its seeds, their damaged forms, and seeded random word
// sequences built mostly from the instructions the jump-table tracking follows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/fuzz_seeds.h"

int fuzz_mips_analysis(const uint8_t* data, std::size_t size);

namespace mips_analysis_fuzz_replay_test {

namespace {

using fuzz_support::Input;

// One of the tracked instructions with random registers and immediate, or a random word.
uint32_t tracked_or_random_word(std::mt19937& random) {
    static constexpr uint32_t opcodes[] = {15u << 26, 9u << 26, 35u << 26, 43u << 26, 33u, 37u, 45u, 8u, 0u};
    uint32_t word = static_cast<uint32_t>(random());
    uint32_t choice = word % 12;
    if (choice >= std::size(opcodes)) {
        return word;
    }
    uint32_t fields = static_cast<uint32_t>(random()) & 0x03FFFFC0u;  // registers and immediate bits
    if (choice == 2 || choice == 3) {
        fields = (fields & ~(31u << 21)) | ((random() % 2 == 0 ? 29u : 9u) << 21);  // often the stack pointer
    }
    return opcodes[choice] < 64 ? (fields & ~0x7FFu) | opcodes[choice] : opcodes[choice] | fields;
}

TEST(MipsAnalysisFuzzReplay, SeedsDamagedFormsAndRandomSequencesNeverCrash) {
    std::vector<Input> seeds = fuzz_support::seed_inputs("mips_analysis");
    ASSERT_EQ(seeds.size(), 3u);
    std::vector<Input> inputs;
    for (const Input& seed : seeds) {
        for (const Input& form : fuzz_support::with_damaged_forms(seed, 1)) {
            inputs.push_back(form);
        }
    }
    std::mt19937 random(195);
    for (int sequence = 0; sequence < 3000; sequence++) {
        Input input;
        std::size_t words = 1 + random() % 64;
        for (std::size_t i = 0; i < words; i++) {
            uint32_t word = tracked_or_random_word(random);
            for (int shift = 24; shift >= 0; shift -= 8) {
                input.push_back(static_cast<uint8_t>(word >> shift));
            }
        }
        input.resize(input.size() - random() % 4);  // a part word at the end
        inputs.push_back(input);
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const Input& input : inputs) {
        EXPECT_EQ(fuzz_mips_analysis(input.data(), input.size()), 0);
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

}  // namespace

}  // namespace mips_analysis_fuzz_replay_test

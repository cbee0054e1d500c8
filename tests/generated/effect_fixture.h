#pragma once
// Effect objects (kind 5) for tests: a pool initialised by the game's own routine, the game's
// table trigonometry planted, the clock driven by the test, and scripts planted in the script
// table whose steps are the test's own routines, reached through the function lookup like the
// game's: "advance" answers 1, "stay" answers 0, "jump" sets the step index to its first word
// and answers its second, "free" sets flags bit 1 and answers 1. Each call is logged as
// "<name> <step index at entry>".
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recomp/context.h"
#include "support/console_fixture.h"

namespace effect_testing {

namespace address {
inline constexpr uint32_t level_clock = 0x80141CAC;
inline constexpr uint32_t previous_clock = 0x80141CA8;
inline constexpr uint32_t script_table = 0x800A3198;
inline constexpr uint32_t current_target = 0x8014D8F0;
inline constexpr uint32_t single_point_extent = 0x800977C0;
inline constexpr uint32_t two_point_extent = 0x800977D8;
inline constexpr uint32_t pool_word = 0x801642F8;
inline constexpr uint32_t free_list = 0x80164180;
inline constexpr uint32_t new_list_a = 0x80164182;
}  // namespace address

// EffectObject fields.
namespace field {
inline constexpr uint32_t kind = 0x08, created = 0x0C, now = 0x10, age = 0x14, deadline_a = 0x18, deadline_b = 0x1C,
                          flags = 0x20, position = 0x24, target = 0x30, extent = 0x3C, angles = 0x48, param_a = 0x4C,
                          param_b = 0x50, hold = 0x54, speed = 0x58, record = 0x5C, step = 0x64, variant = 0x65;
}  // namespace field

// Test data lies here.
inline constexpr uint32_t pool = 0x80200000;
inline constexpr uint32_t scripts = 0x80300000;  // 0x1000 bytes per variant
inline constexpr uint32_t position = 0x80310000;
inline constexpr uint32_t target = 0x80310010;
inline constexpr uint32_t angle_pair = 0x80310020;
inline constexpr uint32_t result_word = 0x80310030;

// The test's step routines.
namespace step {
inline constexpr uint32_t advance = 0x80685000;
inline constexpr uint32_t stay = 0x80685010;
inline constexpr uint32_t jump = 0x80685020;
inline constexpr uint32_t free = 0x80685030;
}  // namespace step

struct Step {
    uint32_t routine;
    uint32_t word1 = 0, word2 = 0, word3 = 0;
};

// What a test step saw when it was called.
struct StepCall {
    std::string line;
    uint32_t a0, a1, a2, a3;
    uint32_t current_target;
};

class EffectTest : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t start_clock = 1000;
    static constexpr float extent_single = 2.5f;
    static constexpr float extent_double = 7.25f;

    void SetUp() override;
    void TearDown() override;

    // Plants `steps` (then a step of routine 0) as the script of `variant`.
    void plant_script(uint32_t variant, const std::vector<Step>& steps);
    // The single-point creator at `position` (angle pair address, floats); its v0.
    uint32_t create(uint32_t variant, uint32_t angles = 0, float param_a = 0.0f, float param_b = 0.0f,
                    float hold = 0.0f);
    // Moves the clock to `clock` (the previous value becomes the old one) and runs the update of
    // `object`; the result word it leaves (0 before).
    uint32_t update_at(uint32_t object, uint32_t clock);
    void set_clock(uint32_t clock);

    uint32_t word(uint32_t object, uint32_t offset) const;
    float real(uint32_t object, uint32_t offset) const;
    uint32_t step_index(uint32_t object) const;
    std::vector<float> vector_at(uint32_t address) const;
    std::vector<std::string> lines() const;

public:
    // The calls of the test steps, in order (written by the steps).
    std::vector<StepCall> step_calls;
};

}  // namespace effect_testing

// The audio microcode's shortcuts past the vector unit's step-by-step forms: the result of a
// multiply and an accumulate computed from the operands, and registers filled by two half loads
// at once, each against the step-by-step operations it stands for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "audio_microcode/rsp_vector_ops.h"

namespace audio_vector_shortcuts_test {
namespace {

using namespace generated::audio_microcode;

RspVector lanes(const int16_t (&values)[8]) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
}

bool same(RspVector a, RspVector b) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xFFFF;
}

RspVector by_steps(RspVector s, RspVector t, RspVector s2, RspVector t2) {
    Accumulator acc{};
    vmulf(acc, s, t);
    return vmacf(acc, s2, t2);
}

TEST(AudioVectorShortcuts, MultiplyAccumulateResultIsVmulfThenVmacfAtTheEdges) {
    constexpr int16_t low = INT16_MIN, high = INT16_MAX;
    struct Case {
        const char* what;
        int16_t s, t, s2, t2;
    };
    const Case cases[] = {
        {"all four smallest: the sum reaches 2^31", low, low, low, low},
        {"smallest squared plus the largest product", low, low, high, high},
        {"smallest squared less the largest product", low, low, high, low},
        {"largest products", high, high, high, high},
        {"largest negative products", low, high, high, low},
        {"rounding at one half", 1, 0x4000, 0, 0},
        {"rounding below one half", -1, 0x4000, 0, 0},
        {"the mixer's pass-through gain", 12345, 0x7FFF, -2222, 0x5000},
    };
    for (const Case& c : cases) {
        RspVector s = _mm_set1_epi16(c.s), t = _mm_set1_epi16(c.t), s2 = _mm_set1_epi16(c.s2);
        RspVector t2 = _mm_set1_epi16(c.t2);
        EXPECT_TRUE(same(multiply_accumulate_result(s, t, s2, t2), by_steps(s, t, s2, t2))) << c.what;
    }
    std::mt19937 random(0x7FFF);
    auto operand = [&] {
        int16_t values[8];
        for (int16_t& value : values) {  // edges often, any value otherwise
            uint32_t pick = random() % 4;
            value = pick == 0 ? low : pick == 1 ? high : static_cast<int16_t>(random());
        }
        return lanes(values);
    };
    for (int round = 0; round < 20000; ++round) {
        RspVector s = operand(), t = operand(), s2 = operand(), t2 = operand();
        ASSERT_TRUE(same(multiply_accumulate_result(s, t, s2, t2), by_steps(s, t, s2, t2))) << round;
    }
}

// Registers from two LDVs (elements 0..3, then 4..7) at addresses of every alignment, where a
// load wraps at the end of data memory, below it for the form that reads the words directly,
// and on 8-byte boundaries for the aligned form.
TEST(AudioVectorShortcuts, HalfLoadPairsAreTwoLdvs) {
    alignas(16) uint8_t dmem[0x1000];
    std::mt19937 random(8);
    for (uint8_t& byte : dmem) {
        byte = static_cast<uint8_t>(random());
    }
    RspVector old = _mm_set1_epi16(0x5A5A);
    const uint32_t edges[] = {0, 1, 2, 3, 0x7F8, 0xFEB, 0xFEC, 0xFF0, 0xFF3, 0xFF4, 0xFF7, 0xFF8, 0xFF9, 0xFFE, 0xFFF, 0x1004};
    auto check = [&](uint32_t first, uint32_t second) {
        RspVector expected = ldv(ldv(old, dmem, first, 0), dmem, second, 8);
        EXPECT_TRUE(same(ldv_halves(dmem, first, second), expected)) << std::hex << first << " " << second;
        if ((first & 0xFFC) <= 0xFF0 && (second & 0xFFC) <= 0xFF0) {
            EXPECT_TRUE(same(ldv_halves_inside(dmem, first, second), expected)) << std::hex << first << " " << second;
        }
        if (first % 8 == 0 && second % 8 == 0 && (first & 0xFFF) <= 0xFF8 && (second & 0xFFF) <= 0xFF8) {
            EXPECT_TRUE(same(ldv_aligned_halves(dmem, first & 0xFFF, second & 0xFFF), expected))
                << std::hex << first << " " << second;
        }
    };
    for (uint32_t first : edges) {
        for (uint32_t second : edges) {
            check(first, second);
        }
    }
    for (int round = 0; round < 5000; ++round) {
        check(static_cast<uint32_t>(random()) & 0xFFF, static_cast<uint32_t>(random()) & 0xFFF);
        check(static_cast<uint32_t>(random()) & 0xFF8, static_cast<uint32_t>(random()) & 0xFF8);
    }
}

}  // namespace
}  // namespace audio_vector_shortcuts_test

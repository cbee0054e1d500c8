// The audio microcode's shortcuts past the vector unit's step-by-step forms: the result of a
// multiply and an accumulate computed from the operands, registers filled by two half loads at
// once, and the resampler's input gathered from a reversed copy, each against the step-by-step
// operations it stands for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "audio_microcode/resample_input.h"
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
        // With no lane of t2 at -32768 (as no VMULF result is), the form without the wrap.
        RspVector above_smallest = _mm_max_epi16(t2, _mm_set1_epi16(low + 1));
        ASSERT_TRUE(
            same(multiply_accumulate_result_below_wrap(s, t, s2, above_smallest), by_steps(s, t, s2, above_smallest)))
            << round;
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
    const uint32_t edges[] = {0,     1,     2,     3,     0x7F8, 0xFEB, 0xFEC, 0xFF0,
                              0xFF3, 0xFF4, 0xFF7, 0xFF8, 0xFF9, 0xFFE, 0xFFF, 0x1004};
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

// The resampler's input window: at every alignment of the history address, where it wraps at the
// end of data memory, and at the smallest and largest pitches, each group of lane addresses it
// takes gives the registers two LDVs load, and it refuses lanes outside it and ranges the command
// writes.
TEST(AudioVectorShortcuts, ResamplerInputWindowGathersWhatLdvsLoad) {
    alignas(16) uint8_t dmem[0x1000];
    std::mt19937 random(0x4E8);
    for (uint8_t& byte : dmem) {
        byte = static_cast<uint8_t>(random());
    }
    const DmemRange far_away[2] = {{0x400, 16}, {0x410, 16}};
    struct Case {
        uint32_t history;
        uint16_t pitch;
    };
    const Case cases[] = {{0x678, 0x6000}, {0x679, 0x8000}, {0x67A, 0xFFFF}, {0x67B, 0},
                          {0xF00, 0x7000}, {0xFF5, 0x8000}, {0x1E68, 0x4000}};
    RspVector old = _mm_set1_epi16(0x5A5A);
    for (const Case& c : cases) {
        InputWindow window(dmem, c.history, c.pitch, far_away);
        ASSERT_GE(window.bytes(), 16u) << std::hex << c.history;
        int gathered = 0;
        for (int round = 0; round < 2000; ++round) {
            // Lanes inside the window, and now and then one anywhere in data memory.
            alignas(16) uint16_t lanes[8];
            bool all_inside = true;
            for (uint16_t& lane : lanes) {
                bool inside = random() % 64 != 0;
                uint32_t offset = static_cast<uint32_t>(random()) % (inside ? window.bytes() - 7 : 0x1000);
                all_inside = all_inside && offset <= window.bytes() - 8;
                lane = static_cast<uint16_t>(c.history + offset + (random() % 2) * 0x1000);
            }
            RspVector input = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
            RspVector samples[4];
            bool took = window.gather(input, samples);
            ASSERT_EQ(took, all_inside) << std::hex << c.history << " round " << std::dec << round;
            if (!took) {
                continue;
            }
            ++gathered;
            for (int k = 0; k < 4; ++k) {  // lane k is element k, host lane 7 - k
                RspVector expected = ldv(ldv(old, dmem, lanes[7 - k], 0), dmem, lanes[3 - k], 8);
                ASSERT_TRUE(same(samples[k], expected))
                    << std::hex << c.history << " lanes " << lanes[7 - k] << " " << lanes[3 - k];
            }
        }
        EXPECT_GT(gathered, 1000) << std::hex << c.history;
    }
    // A range the command writes, meeting the window at its start, inside, at its end or where it
    // wraps around data memory, makes it refuse every group.
    struct Refusal {
        uint32_t history;
        DmemRange written;
    };
    const Refusal refusals[] = {
        {0x678, {0x670, 16}}, {0x678, {0x700, 368}}, {0x678, {0x7F0, 16}}, {0xFA0, {0xFB0, 32}}, {0xF00, {0x000, 16}}};
    for (const Refusal& r : refusals) {
        const DmemRange ranges[2] = {far_away[0], r.written};
        InputWindow window(dmem, r.history, 0x8000, ranges);
        EXPECT_EQ(window.bytes(), 0u) << std::hex << r.history << " " << r.written.address;
        RspVector samples[4];
        EXPECT_FALSE(window.gather(_mm_set1_epi16(static_cast<int16_t>(r.history)), samples));
    }
}

}  // namespace
}  // namespace audio_vector_shortcuts_test

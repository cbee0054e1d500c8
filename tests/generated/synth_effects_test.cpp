// The synthesizer's numeric routines: low-pass coefficients, the effect unit built from a preset
// table, the effect's parameter handler (and the reverb's routine that behaves as it), the
// chorus modulation and the envelope ramp conversions. The game's read-only doubles and preset
// tables are planted with values of the same kind as the cartridge's.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "generated/routines.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace synth_effects_test {

namespace {

using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// LowPassFilter.
constexpr uint32_t cutoff = 0x00, gain = 0x02, coefficients = 0x08, filter_state = 0x28, filter_first = 0x2C;
// EffectUnit.
constexpr uint32_t unit_base = 0x14, unit_input = 0x18, unit_length = 0x1C, unit_sections = 0x20, unit_count = 0x24,
                   unit_handler = 0x28;
// DelaySection.
constexpr uint32_t input_tap = 0x00, output_tap = 0x04, feed_forward = 0x08, feedback = 0x0A, section_gain = 0x0C,
                   increment = 0x10, chorus_value = 0x14, chorus_offset = 0x18, depth = 0x1C, low_pass = 0x20,
                   chorus_resampler = 0x24, section_size = 40;

constexpr uint32_t pool = 0x80200000;
constexpr uint32_t pool_area = 0x80300000;
constexpr uint32_t config = 0x80250000;
constexpr uint32_t unit = 0x80210000;
constexpr uint32_t driver_word = 0x800B4370;

class SynthEffects : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_f64(rdram, 0x8009B520, 16384.0);  // low-pass scale
        store_f64(rdram, 0x8009B540, 8192.0);   // the effect construction's low-pass scale
        store_f64(rdram, 0x8009B548, 2.0);      // the construction's depth scale
        store_f64(rdram, 0x8009B550, 4294967296.0);
        store_f64(rdram, 0x8009B6C0, 4.0);  // the handler's depth scale
        store_f64(rdram, 0x8009B6C8, 4294967296.0);
        store_f64(rdram, 0x8009B6D8, 1.0);  // chorus wrap limit, span and centre
        store_f64(rdram, 0x8009B6E0, 2.0);
        store_f64(rdram, 0x8009B6E8, 0.5);
    }
    uint32_t word(uint32_t address) const {
        return load_u32(rdram, address);
    }
    uint16_t half(uint32_t address) const {
        return load_u16(rdram, address);
    }
    std::array<uint16_t, 16> coefficients_of(uint32_t filter) const {
        std::array<uint16_t, 16> values{};
        for (uint32_t k = 0; k < 16; ++k) {
            values[k] = half(filter + coefficients + 2 * k);
        }
        return values;
    }
};

TEST_F(SynthEffects, LowPassCoefficientsArePowersOfTheHalvedCutOff) {
    constexpr uint32_t filter = 0x80210000;
    struct Case {
        uint16_t cutoff;
        uint16_t gain;
        std::array<uint16_t, 8> upper;  // coefficients 8..15; 0..7 are always 0
    };
    const Case cases[] = {
        {0, 0x4000, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xFFFF, 0x4001, {0xFFFF, 0, 0, 0, 0, 0, 0, 0}},  // -1 >> 1 stays -1
        {0x4000, 0x2000, {0x2000, 4096, 2048, 1024, 512, 256, 128, 64}},
        {0x8000, 0x8000, {0xC000, 0x4000, 0xC000, 0x4000, 0xC000, 0x4000, 0xC000, 0x4000}},  // f = -1
    };
    for (const Case& c : cases) {
        recomp::fill_console(rdram, filter, 0xEE, 48);
        store_u16(rdram, filter + cutoff, c.cutoff);
        call(func_800890D0, {filter});
        EXPECT_EQ(half(filter + gain), c.gain) << c.cutoff;
        std::array<uint16_t, 16> expected{};
        std::copy(c.upper.begin(), c.upper.end(), expected.begin() + 8);
        EXPECT_EQ(coefficients_of(filter), expected) << c.cutoff;
        EXPECT_EQ(word(filter + filter_first), 1u);
        EXPECT_EQ(word(filter + filter_state), 0xEEEEEEEEu);
    }
    store_f64(rdram, 0x8009B520, 8192.0);  // the scale is the game's data
    store_u16(rdram, filter + cutoff, 0x4000);
    call(func_800890D0, {filter});
    EXPECT_EQ(half(filter + coefficients + 2 * 15), 8192u);
}

// Writes a preset table: section count, delay-line length, then eight words per section.
void plant_preset(uint8_t* rdram, uint32_t table, const std::vector<uint32_t>& words) {
    for (uint32_t i = 0; i < words.size(); ++i) {
        store_u32(rdram, table + 4 * i, words[i]);
    }
}

class EffectConstruction : public SynthEffects {
protected:
    void build(uint8_t preset) {
        call(func_8008C450, {pool, pool_area, 0x4000});
        recomp::fill_console(rdram, pool_area, 0xEE, 0x400);
        recomp::fill_console(rdram, unit, 0xEE, 44);
        store_u32(rdram, config + 0x18, 32000);  // output rate
        store_u8(rdram, config + 0x1C, preset);
        call(func_80089174, {unit, config, pool});
    }
};

TEST_F(EffectConstruction, APresetGivesTheSectionsTheirTapsChorusAndLowPass) {
    plant_preset(rdram, 0x800B4128,  // preset 2
                 {2, 64,
                  // input, output, feedback, feed-forward, gain, chorus rate, depth, cut-off
                  0x40, 0x140, 0xFFFF8000, 0x1234, 0x7FFF, 500, 3, 0x4000,  //
                  0x200, 0x100, 1, 2, 3, 2000, 1, 0});
    build(2);
    EXPECT_EQ(word(unit + 0x00), 0u);  // no source yet
    EXPECT_EQ(word(unit + 0x04), 0x8008B690u);
    EXPECT_EQ(word(unit + 0x08), 0x8008BA40u);
    EXPECT_EQ(word(unit + 0x0C), 0u);
    EXPECT_EQ(word(unit + 0x10), 5u);
    EXPECT_EQ(word(unit + unit_handler), 0x8008BA54u);
    EXPECT_EQ(load_u8(rdram, unit + unit_count), 2u);
    EXPECT_EQ(word(unit + unit_length), 64u);

    // Allocation order: sections, delay line, then per section its chorus resampler with its
    // state and its low-pass filter with its state.
    uint32_t sections = word(unit + unit_sections);
    uint32_t line = word(unit + unit_base);
    EXPECT_EQ(sections, pool_area);
    EXPECT_EQ(line, pool_area + 80);
    EXPECT_EQ(word(unit + unit_input), line);
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(half(line + 2 * i), 0u) << i;
    }
    EXPECT_EQ(word(line + 128), 0xEEEEEEEEu);  // exactly the line's samples are cleared

    uint32_t first = sections;
    EXPECT_EQ(word(first + input_tap), 0x40u);
    EXPECT_EQ(word(first + output_tap), 0x140u);
    EXPECT_EQ(half(first + feedback), 0x8000u);
    EXPECT_EQ(half(first + feed_forward), 0x1234u);
    EXPECT_EQ(half(first + section_gain), 0x7FFFu);
    EXPECT_EQ(load_f32(rdram, first + increment), static_cast<float>(1.0 / 32000.0));  // 0.5 Hz, doubled
    EXPECT_EQ(load_f32(rdram, first + depth), 384.0f);  // 3 / 2 x 0x100 samples between the taps
    EXPECT_EQ(load_f32(rdram, first + chorus_value), 1.0f);
    EXPECT_EQ(word(first + chorus_offset), 0u);
    uint32_t chorus = word(first + chorus_resampler);
    EXPECT_EQ(chorus, pool_area + 208);
    EXPECT_EQ(word(chorus + 0x14), pool_area + 272);  // its 32-byte state
    EXPECT_EQ(word(chorus + 0x20), 0u);               // carry 0.0
    EXPECT_EQ(word(chorus + 0x24), 1u);
    uint32_t filter = word(first + low_pass);
    EXPECT_EQ(filter, pool_area + 304);
    EXPECT_EQ(word(filter + filter_state), pool_area + 352);
    EXPECT_EQ(half(filter + cutoff), 0x4000u);
    EXPECT_EQ(half(filter + gain), 0x2000u);
    EXPECT_EQ(half(filter + coefficients + 2 * 9), 8192u);  // f = 1 with this scale
    EXPECT_EQ(half(filter + coefficients + 2 * 15), 8192u);
    EXPECT_EQ(word(filter + filter_first), 1u);

    uint32_t second = sections + section_size;
    EXPECT_EQ(half(second + feedback), 1u);
    EXPECT_EQ(half(second + feed_forward), 2u);
    EXPECT_EQ(half(second + section_gain), 3u);
    EXPECT_EQ(load_f32(rdram, second + increment), static_cast<float>(4.0 / 32000.0));
    // The output tap lies before the input tap: the difference is taken as an unsigned word.
    EXPECT_EQ(load_f32(rdram, second + depth), 2147483520.0f);
    EXPECT_EQ(word(second + chorus_resampler), pool_area + 368);
    EXPECT_EQ(word(second + low_pass), 0u);
    EXPECT_EQ(word(pool + 4), pool_area + 464);
}

TEST_F(EffectConstruction, ASectionWithoutChorusOrCutOffGetsNeither) {
    plant_preset(rdram, 0x800B40C0, {1, 8, 0x10, 0x20, 5, 6, 7, 0, 0, 0});
    build(1);
    uint32_t section = word(unit + unit_sections);
    EXPECT_EQ(word(section + chorus_resampler), 0u);
    EXPECT_EQ(word(section + low_pass), 0u);
    EXPECT_EQ(word(pool + 4), pool_area + 48 + 16);  // the section and the line only
}

TEST_F(EffectConstruction, EachPresetNumberTakesItsTable) {
    struct Table {
        uint32_t address, length;
    };
    const Table tables[] = {{0x800B40C0, 11}, {0x800B4128, 12}, {0x800B41D8, 13}, {0x800B4200, 14},
                            {0x800B41B0, 15}, {0x80270000, 16}, {0x800B4228, 17}};
    for (Table t : tables) {
        plant_preset(rdram, t.address, {0, t.length});
    }
    store_u32(rdram, config + 0x20, 0x80270000);  // the configuration's own table, preset 6
    struct Case {
        uint8_t preset;
        uint32_t length;
    };
    for (Case c : {Case{1, 11}, Case{2, 12}, Case{3, 13}, Case{4, 14}, Case{5, 15}, Case{6, 16}, Case{0, 17},
                   Case{7, 17}, Case{255, 17}}) {
        build(c.preset);
        EXPECT_EQ(word(unit + unit_length), c.length) << int(c.preset);
    }
}

// An effect unit of two sections for the parameter handler; the first has a low-pass filter.
class EffectHandler : public SynthEffects {
protected:
    static constexpr uint32_t sections = 0x80211000;
    static constexpr uint32_t filter = 0x80212000;
    static constexpr uint32_t value_word = 0x80213000;
    static constexpr uint32_t driver = 0x80260000;

    void SetUp() override {
        SynthEffects::SetUp();
        place_records();
    }
    void place_records() {
        recomp::fill_console(rdram, sections, 0xEE, 2 * section_size);
        recomp::fill_console(rdram, filter, 0xEE, 48);
        store_u32(rdram, unit + unit_sections, sections);
        store_u32(rdram, sections + input_tap, 0x40);
        store_u32(rdram, sections + output_tap, 0x140);
        store_u32(rdram, sections + low_pass, filter);
        store_u32(rdram, sections + section_size + input_tap, 0x200);
        store_u32(rdram, sections + section_size + output_tap, 0x100);
        store_u32(rdram, sections + section_size + low_pass, 0);
        store_u32(rdram, driver + 0x44, 32000);
        store_u32(rdram, driver_word, driver);
    }
    uint32_t handle(uint32_t number, uint32_t value) {
        store_u32(rdram, value_word, value);
        return call(func_8008BA54, {unit, number, value_word});
    }
    std::vector<uint8_t> bytes(uint32_t address, uint32_t count) const {
        std::vector<uint8_t> out(count);
        recomp::copy_from_console(out.data(), rdram, address, count);
        return out;
    }
};

TEST_F(EffectHandler, EachNumberSetsOneFieldOfOneSection) {
    struct Case {
        uint32_t number, value;
        uint32_t field;  // offset from the sections' start; the field is `width` bytes
        uint32_t width;
        uint32_t expected;  // the field's value afterwards (a float's bits)
    };
    const Case cases[] = {
        {2, 0x1237, input_tap, 4, 0x1230},
        {3, 0x1239, output_tap, 4, 0x1238},
        {4, 0x12348000, feedback, 2, 0x8000},
        {5, 0x12345678, feed_forward, 2, 0x5678},
        {6, 0x7FFF, section_gain, 2, 0x7FFF},
        {7, 500, increment, 4, std::bit_cast<uint32_t>(static_cast<float>(1.0 / 32000.0))},
        {8, 3, depth, 4, std::bit_cast<uint32_t>(192.0f)},  // 3 / 4 x 0x100
        {10, 0x1237, section_size + input_tap, 4, 0x1230},
        {15, 2000, section_size + increment, 4, std::bit_cast<uint32_t>(static_cast<float>(4.0 / 32000.0))},
        // Taps the wrong way round: the distance is an unsigned word, 2^32 - 0x100.
        {16, 1, section_size + depth, 4, std::bit_cast<uint32_t>(1073741760.0f)},
    };
    for (const Case& c : cases) {
        place_records();
        std::vector<uint8_t> before = bytes(sections, 2 * section_size);
        EXPECT_EQ(handle(c.number, c.value), 0u);
        uint32_t got = c.width == 4 ? word(sections + c.field) : half(sections + c.field);
        EXPECT_EQ(got, c.expected) << c.number;
        std::vector<uint8_t> after = bytes(sections, 2 * section_size);
        for (uint32_t i = 0; i < after.size(); ++i) {
            if (i < c.field || i >= c.field + c.width) {
                ASSERT_EQ(after[i], before[i]) << "number " << c.number << " changed byte " << i;
            }
        }
    }
}

TEST_F(EffectHandler, TheCutOffRecomputesAnExistingFilterAndNumbersBelowTwoDoNothing) {
    std::vector<uint8_t> sections_before = bytes(sections, 2 * section_size);
    handle(9, 0x4000);  // section 0, field 7
    EXPECT_EQ(half(filter + cutoff), 0x4000u);
    EXPECT_EQ(half(filter + gain), 0x2000u);
    EXPECT_EQ(half(filter + coefficients + 2 * 9), 4096u);
    EXPECT_EQ(word(filter + filter_first), 1u);
    EXPECT_EQ(bytes(sections, 2 * section_size), sections_before);

    std::vector<uint8_t> filter_before = bytes(filter, 48);
    for (uint32_t number : {17u, 0u, 1u, 0xFFFFFFFFu}) {  // 17: section 1 has no filter
        EXPECT_EQ(handle(number, 0x1237), 0u);
        EXPECT_EQ(bytes(sections, 2 * section_size), sections_before) << number;
        EXPECT_EQ(bytes(filter, 48), filter_before) << number;
    }
}

// The reverb's own parameter routine, which nothing calls, handles every number as the effect
// handler does: the same fields of the same section change to the same values, and v0 is 0.
TEST_F(EffectHandler, TheReverbsParameterRoutineSetsWhatTheEffectHandlerSets) {
    struct Case {
        uint32_t number, value;
    };
    const Case cases[] = {{0, 0x1237},     {1, 0x1237}, {2, 0x1237}, {3, 0x1239}, {4, 0x12348000},
                          {5, 0x12345678}, {6, 0x7FFF}, {7, 500},    {8, 3},      {9, 0x4000},
                          {10, 0x1237},    {15, 2000},  {16, 1},     {17, 0x4000}};
    auto effect_of = [&](recomp_func_t* routine, const Case& c) {
        place_records();
        store_u32(rdram, value_word, c.value);
        uint32_t v0 = call(routine, {unit, c.number, value_word});
        std::vector<uint8_t> records = bytes(sections, 2 * section_size);
        std::vector<uint8_t> low_pass_record = bytes(filter, 48);
        records.insert(records.end(), low_pass_record.begin(), low_pass_record.end());
        return std::pair{v0, records};
    };
    for (const Case& c : cases) {
        auto [handler_result, handler_records] = effect_of(func_8008BA54, c);
        auto [reverb_result, reverb_records] = effect_of(func_800832A0, c);
        EXPECT_EQ(reverb_result, 0u) << c.number;
        EXPECT_EQ(reverb_result, handler_result) << c.number;
        EXPECT_EQ(reverb_records, handler_records) << c.number;
    }
    // One derived by hand: number 2 sets section 0's input delay, rounded down to 8 samples.
    place_records();
    store_u32(rdram, value_word, 0x1237);
    call(func_800832A0, {unit, 2, value_word});
    EXPECT_EQ(word(sections + input_tap), 0x1230u);
}

TEST_F(EffectHandler, AChorusRateWithoutADriverRecordIsLeftAloneAndReportedOnce) {
    store_u32(rdram, driver_word, 0);
    store_f32(rdram, sections + increment, 0.25f);
    test_support::ChildOutcome outcome = test_support::run_in_child([this] {
        handle(7, 500);
        handle(15, 2000);
        if (load_f32(rdram, sections + increment) != 0.25f || word(sections + section_size + increment) != 0xEEEEEEEE) {
            std::exit(3);
        }
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 0);
    std::vector<std::string> lines = test_support::lines_of(outcome.err);
    ASSERT_EQ(lines.size(), 1u) << outcome.err;
    EXPECT_NE(lines[0].find("0x800B4370"), std::string::npos) << lines[0];
}

TEST_F(SynthEffects, TheChorusValueRunsAsASawtoothAndTheModulationAsATriangle) {
    constexpr uint32_t section = 0x80211000;
    store_f32(rdram, section + chorus_value, 1.0f);
    store_f32(rdram, section + increment, 0.125f);
    store_f32(rdram, section + depth, 4.0f);
    // Two samples a call: the value climbs by 0.25 and wraps from above 1 down by 2.
    const float values[] = {-0.75f, -0.5f, -0.25f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, -0.75f, -0.5f};
    const float results[] = {1.0f, 0.0f, -1.0f, -2.0f, -1.0f, 0.0f, 1.0f, 2.0f, 1.0f, 0.0f};
    for (int i = 0; i < 10; ++i) {
        call(func_8008C1D8, {section, 2});
        EXPECT_EQ(load_f32(rdram, section + chorus_value), values[i]) << i;
        EXPECT_EQ(f0(), results[i]) << i;
    }
}

// The ramp constants: log2 of the eight mantissas i / 16 (i = 8..15), and the factors of an
// exponential by 2^10 steps.
class EnvelopeRamps : public SynthEffects {
protected:
    void SetUp() override {
        SynthEffects::SetUp();
        for (int j = 0; j < 8; ++j) {
            store_f64(rdram, 0x8009B5D0 + 8 * j, std::log2((j + 8) / 16.0));
        }
        store_f64(rdram, 0x8009B610, 1.0);
        store_f64(rdram, 0x8009B618, 1024.0);
        store_f64(rdram, 0x8009B620, 1.0);
        store_f64(rdram, 0x8009B628, 0.5);
        store_f64(rdram, 0x8009B630, 0.5);
        store_f64(rdram, 0x8009B638, 16.0);
        store_f64(rdram, 0x8009B640, std::log(2.0));
        store_f64(rdram, 0x8009B648, 1024.0);
        store_f64(rdram, 0x8009B650, 1.0);
        store_f64(rdram, 0x8009B658, 65536.0);
    }
    static constexpr uint32_t fraction_word = 0x80214000;

    // The rate per 8 samples: v0 (a signed halfword) and the fraction stored.
    std::pair<uint32_t, uint32_t> rate(double current, double target, int32_t samples) {
        store_u16(rdram, fraction_word, 0xAAAA);
        uint32_t integer = call_with(func_8008AF44, current, target, samples, fraction_word);
        return {integer, half(fraction_word)};
    }
};

TEST_F(EnvelopeRamps, ARampOfNoSamplesJumps) {
    EXPECT_EQ(rate(1.0, 1.0, 0), (std::pair<uint32_t, uint32_t>{0x7FFF, 0xFFFF}));
    EXPECT_EQ(rate(100.0, 200.0, 0), (std::pair<uint32_t, uint32_t>{0x7FFF, 0xFFFF}));
    EXPECT_EQ(rate(200.0, 100.0, 0), (std::pair<uint32_t, uint32_t>{0, 0}));
}

TEST_F(EnvelopeRamps, TheRatePer8SamplesTakesTheVolumeToItsTargetOverTheRamp) {
    struct Case {
        double current, target;
        int32_t samples;
        double expected;  // (target / current) ^ (8 / samples), after the raising rules
    };
    const Case cases[] = {
        {1.0, 2.0, 8, 2.0},
        {4.0, 2.0, 8, 0.5},
        {1.0, 1.5, 16, std::sqrt(1.5)},
        {2.0, 6.0, 32, std::pow(3.0, 0.25)},
        {1.0, 4.0, 64, std::pow(4.0, 0.125)},
        {1.0, 1.25, 8, 1.25},
        {0.0, 2.0, 8, 2.0},  // a current volume of 0 counts as 1
        {-3.0, 2.0, 8, 2.0},
        {8.0, 0.25, 8, 0.125},  // a target below 1 counts as 1
    };
    for (const Case& c : cases) {
        auto [integer, fraction] = rate(c.current, c.target, c.samples);
        double got = static_cast<int16_t>(integer) + fraction / 65536.0;
        EXPECT_NEAR(got, c.expected, 0.004 * c.expected) << c.current << " -> " << c.target << " in " << c.samples;
    }
    // A level ramp is exactly unity.
    EXPECT_EQ(rate(3.0, 3.0, 40), (std::pair<uint32_t, uint32_t>{1, 0}));
    EXPECT_EQ(rate(1.0, 0.25, 8), (std::pair<uint32_t, uint32_t>{1, 0}));
}

TEST_F(EnvelopeRamps, TheVolumeAfterARampIsTheRateToThePowerOfWhole8SampleSteps) {
    struct Case {
        float volume;
        int32_t samples, integer, fraction;
        float expected;
    };
    const Case cases[] = {
        {100.0f, 7, 2, 0, 100.0f},  // fewer than 8 samples: unchanged
        {100.0f, 0, 2, 0, 100.0f},
        {100.0f, 8, 2, 0, 200.0f},
        {100.0f, 15, 2, 0, 200.0f},
        {100.0f, 24, 2, 0, 800.0f},
        {100.0f, 64, 1, 0x8000, 2562.890625f},  // 1.5^8
        {100.0f, 8, 0, 0x4000, 25.0f},
    };
    for (const Case& c : cases) {
        call_with(func_8008B1C4, c.volume, c.samples, c.integer, c.fraction);
        EXPECT_EQ(f0(), c.expected) << c.samples << " " << c.integer << " " << c.fraction;
    }
}

}  // namespace

}  // namespace synth_effects_test

// The SIMD vector unit of the translated audio microcode: the processor's edge cases, and every
// operation under every element selector against the scalar 48-bit model, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "audio_microcode/rsp_data_memory.h"
#include "audio_microcode/rsp_vector_unit.h"
#include "recomp/rsp.h"
#include "support/rsp_vector_model.h"

namespace audio_vector_unit_test {

namespace {

using namespace generated::audio_microcode;
namespace model = test_support::rsp_model;

// ---- Conversions between the two representations (element order on the model's side).

model::Flags flags_of(const RspVector& mask) {
    model::Flags flags{};
    // A flag counts as set when its lane is nonzero, so the comparison sees only whether a lane is
    // set, not which bits the SIMD unit left in it.
    for (int k = 0; k < 8; ++k) {
        flags[k] = vector_element(mask, k) != 0;
    }
    return flags;
}

// A set flag becomes a lane of sixteen ones, the same form the edge-case tests write and expect.
// Passing the result through flags_of gives the same flags back.
RspVector mask_of(const model::Flags& flags) {
    RspVector mask{};
    for (int k = 0; k < 8; ++k) {
        set_vector_element(mask, k, flags[k] ? 0xFFFF : 0);
    }
    return mask;
}

// Carries the whole SIMD state over, not just the register an operation names, so that a stray
// write to another register, the accumulator or a flag shows up in the comparison. Elements go
// through vector_element, which keeps the host's own lane order out of the tests.
model::VectorState to_model(const RspVectorState& state) {
    model::VectorState result;
    for (int r = 0; r < 32; ++r) {
        for (int k = 0; k < 8; ++k) {
            result.registers[r][k] = vector_element(state.registers[r], k);
        }
    }
    for (int k = 0; k < 8; ++k) {
        // The SIMD side holds the 48-bit accumulator as three vectors of 16-bit slices, and the
        // model takes the slices of one lane together. The argument order is high, middle, low.
        result.set_slices(k, vector_element(state.accumulator_high, k), vector_element(state.accumulator_middle, k),
                          vector_element(state.accumulator_low, k));
    }
    result.carry_not_equal = flags_of(state.carry_not_equal);
    result.carry = flags_of(state.carry);
    result.compare_high = flags_of(state.compare_high);
    result.compare_low = flags_of(state.compare_low);
    result.clip = flags_of(state.clip);
    return result;
}

// The inverse of to_model. The differential tests draw one random model state and convert it here,
// so both units start from equal contents. A field left out of either conversion would go untested
// or fail for no fault of an operation.
RspVectorState to_simd(const model::VectorState& state) {
    RspVectorState result{};
    for (int r = 0; r < 32; ++r) {
        for (int k = 0; k < 8; ++k) {
            set_vector_element(result.registers[r], k, state.registers[r][k]);
        }
    }
    for (int k = 0; k < 8; ++k) {
        set_vector_element(result.accumulator_high, k, state.high(k));
        set_vector_element(result.accumulator_middle, k, state.middle(k));
        set_vector_element(result.accumulator_low, k, state.low(k));
    }
    result.carry_not_equal = mask_of(state.carry_not_equal);
    result.carry = mask_of(state.carry);
    result.compare_high = mask_of(state.compare_high);
    result.compare_low = mask_of(state.compare_low);
    result.clip = mask_of(state.clip);
    return result;
}

// Every difference between two model states, one line each.
std::string differences(const model::VectorState& simd, const model::VectorState& scalar) {
    std::string text;
    // Adds text only on a mismatch, so an empty result means equal states. Flags are passed as
    // bools and print as 0 or 1.
    auto note = [&](const std::string& what, int k, uint32_t got, uint32_t expected) {
        if (got != expected) {
            text += what + " lane " + std::to_string(k) + ": " + std::to_string(got) + " (model " +
                    std::to_string(expected) + ")\n";
        }
    };
    for (int r = 0; r < 32; ++r) {
        for (int k = 0; k < 8; ++k) {
            note("v" + std::to_string(r), k, simd.registers[r][k], scalar.registers[r][k]);
        }
    }
    for (int k = 0; k < 8; ++k) {
        note("accumulator high", k, simd.high(k), scalar.high(k));
        note("accumulator middle", k, simd.middle(k), scalar.middle(k));
        note("accumulator low", k, simd.low(k), scalar.low(k));
        note("VCO high", k, simd.carry_not_equal[k], scalar.carry_not_equal[k]);
        note("VCO low", k, simd.carry[k], scalar.carry[k]);
        note("VCC high", k, simd.compare_high[k], scalar.compare_high[k]);
        note("VCC low", k, simd.compare_low[k], scalar.compare_low[k]);
        note("VCE", k, simd.clip[k], scalar.clip[k]);
    }
    return text;
}

// ---- Edge cases on the SIMD unit.

class RspVectorUnit : public ::testing::Test {
protected:
    void set_all(int r, uint16_t value) {
        for (int k = 0; k < 8; ++k) {
            set_vector_element(state.registers[r], k, value);
        }
    }
    uint16_t lane(const RspVector& v, int k = 0) const {
        return vector_element(v, k);
    }

    // Zeroed for each test, since googletest builds a new fixture object every time. Flags,
    // accumulator and registers a test does not set are therefore 0.
    RspVectorState state{};
};

TEST_F(RspVectorUnit, VmulfRoundsDoublesAndClampsOnlyTheSmallestTimesItself) {
    set_all(1, 0x8000);
    set_all(2, 0x8000);
    // The product of -32768 with itself is 2^30, doubled 0x80000000, and rounding adds 0x8000. The
    // accumulator holds 0x0000 8000 8000, whose upper part is +32768. That is one above the
    // largest signed lane, so the register gets 0x7FFF while the accumulator keeps the unclamped
    // sum.
    vmulf(state, 3, 1, 2, 0);
    EXPECT_EQ(lane(state.registers[3]), 0x7FFF);
    EXPECT_EQ(lane(state.accumulator_high), 0);
    EXPECT_EQ(lane(state.accumulator_middle), 0x8000);
    EXPECT_EQ(lane(state.accumulator_low), 0x8000);

    set_all(2, 0x7FFF);
    // -32768 x 32767 doubled is exactly -32767 x 65536. The rounding 0x8000 does not carry into
    // the upper slices, so the result needs no clamp.
    vmulf(state, 3, 1, 2, 0);
    EXPECT_EQ(lane(state.registers[3]), 0x8001);  // -32767
}

TEST_F(RspVectorUnit, VmadnGivesTheLowSliceOnlyWhileTheUpperAccumulatorFits) {
    struct Case {
        uint16_t factor;  // VMUDH factor x 4 sets ACC = (factor x 4) << 16
        uint16_t expected;
    };
    // 0x4000 x 4 shifted up is 2^32, too large for 32 signed bits, so the low result saturates to
    // 0xFFFF. 0xC000 is -16384 and gives -2^32, which saturates to 0. Factor 1 gives 0x40000,
    // which fits, so the low slice 0x1234 comes through.
    for (Case c : {Case{0x4000, 0xFFFF}, Case{0xC000, 0x0000}, Case{0x0001, 0x1234}}) {
        set_all(1, c.factor);
        set_all(2, 4);
        // Has to run before VMADN: it replaces the accumulator, so nothing from the previous case
        // remains in the sum.
        vmudh(state, 3, 1, 2, 0);
        set_all(4, 0x1234);
        set_all(5, 1);
        vmadn(state, 6, 4, 5, 0);  // ACC += 0x1234
        EXPECT_EQ(lane(state.registers[6]), c.expected) << std::hex << c.factor;
    }
}

TEST_F(RspVectorUnit, TheAddFamilyUsesAndClearsTheCarry) {
    // VADD with the carry set clamps 0x7FFF + 1 + 1 but keeps its low 16 bits in the accumulator.
    set_all(1, 0x7FFF);
    set_all(2, 1);
    // Carry flags are lane masks, so all ones sets the carry in every lane. The sum is then 32769,
    // or 0x8001, which the register clamps and the accumulator's low slice does not.
    state.carry = _mm_set1_epi16(-1);
    vadd(state, 3, 1, 2, 0);
    EXPECT_EQ(lane(state.registers[3]), 0x7FFF);
    EXPECT_EQ(lane(state.accumulator_low), 0x8001);
    EXPECT_EQ(lane(state.carry), 0);

    // VADDC 0xFFFF + 1 gives 0 with the carry, which the next VADD adds.
    set_all(1, 0xFFFF);
    // Register 2 still holds 1 from the first half of the test. Unlike VADD, VADDC does not clamp:
    // the sum wraps to 0 and the overflow goes to the carry.
    vaddc(state, 3, 1, 2, 0);
    EXPECT_EQ(lane(state.registers[3]), 0);
    EXPECT_EQ(lane(state.carry), 0xFFFF);
    set_all(4, 0);
    // 0 + 0 gives 1 only because the carry of the VADDC above is added. It is used up here, so a
    // further VADD would start without it.
    vadd(state, 5, 4, 4, 0);
    EXPECT_EQ(lane(state.registers[5]), 1);
    EXPECT_EQ(lane(state.carry), 0);
}

TEST_F(RspVectorUnit, AfterAnAddVltGivesTheMinimumAndVgeTheMaximum) {
    // The pairs cover less, equal and greater, with signs mixed. Lane 3 compares -32768 with
    // 32767, where a plain 16-bit subtraction would overflow and give the wrong order; lane 4 is
    // the same pair swapped.
    const uint16_t first[8] = {5, 0xFFFB, 7, 0x8000, 0x7FFF, 3, 0, 9};
    const uint16_t second[8] = {9, 2, 7, 0x7FFF, 0x8000, 3, 0xFFFF, 1};
    for (int k = 0; k < 8; ++k) {
        set_vector_element(state.registers[1], k, first[k]);
        set_vector_element(state.registers[2], k, second[k]);
    }
    state.carry = state.carry_not_equal = _mm_set1_epi16(-1);
    vadd(state, 3, 1, 2, 0);  // clears the carry flags, so equal lanes decide on "not equal"
    // The results go to registers 4 and 5, so VGE still reads the original operands in registers 1
    // and 2.
    vlt(state, 4, 1, 2, 0);
    vge(state, 5, 1, 2, 0);
    for (int k = 0; k < 8; ++k) {
        int16_t a = static_cast<int16_t>(first[k]);
        int16_t b = static_cast<int16_t>(second[k]);
        EXPECT_EQ(static_cast<int16_t>(lane(state.registers[4], k)), std::min(a, b)) << k;
        EXPECT_EQ(static_cast<int16_t>(lane(state.registers[5], k)), std::max(a, b)) << k;
        EXPECT_EQ(lane(state.compare_low, k), a >= b ? 0xFFFF : 0) << k;  // VGE's, equal lanes chosen
    }
}

TEST_F(RspVectorUnit, ElementSelectorsPickTheirElementsOfTheSecondOperand) {
    for (int k = 0; k < 8; ++k) {
        set_vector_element(state.registers[2], k, static_cast<uint16_t>(10 + k));
    }
    // XOR with zero returns the other operand unchanged, so register 3 shows exactly which
    // elements the selector picked.
    set_all(1, 0);
    struct Case {
        int e;
        uint16_t expected[8];
    };
    // Selectors 0 and 1 take the elements as they are, 2 and 3 repeat one of each pair, 4 to 7 one
    // of each half, and 8 upward a single element everywhere. Selector 6 takes the third of each
    // half, 12 and 16; selector 13 takes element 13 - 8 = 5, which holds 15.
    const Case cases[] = {{0, {10, 11, 12, 13, 14, 15, 16, 17}}, {1, {10, 11, 12, 13, 14, 15, 16, 17}},
                          {2, {10, 10, 12, 12, 14, 14, 16, 16}}, {3, {11, 11, 13, 13, 15, 15, 17, 17}},
                          {4, {10, 10, 10, 10, 14, 14, 14, 14}}, {5, {11, 11, 11, 11, 15, 15, 15, 15}},
                          {6, {12, 12, 12, 12, 16, 16, 16, 16}}, {7, {13, 13, 13, 13, 17, 17, 17, 17}},
                          {8, {10, 10, 10, 10, 10, 10, 10, 10}}, {13, {15, 15, 15, 15, 15, 15, 15, 15}}};
    for (const Case& c : cases) {
        vxor(state, 3, 1, 2, c.e);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(lane(state.registers[3], k), c.expected[k]) << c.e << " " << k;
        }
    }
}

TEST_F(RspVectorUnit, QuadLoadsStopAtTheBoundaryAndRestLoadsFillTheRegistersEnd) {
    for (uint32_t i = 0; i < 32; ++i) {
        // Each byte's value gives its address: 0xA0 + i lies at 0x100 + i. The expected lanes
        // below can be read straight back to addresses.
        dmem_store_u8(0x100 + i, static_cast<uint8_t>(0xA0 + i));
    }
    set_all(1, 0x5555);
    // Only 0x10C to 0x10F are read, into bytes 0 to 3. The fill 0x5555 in the other lanes shows
    // that the load leaves them alone.
    lqv(state, 1, 0, 0x10C, 0);  // 4 bytes below a 16-byte boundary
    set_all(2, 0x5555);
    lrv(state, 2, 0, 0x10C, 0);  // the 12 bytes before it, into bytes 4..15
    const uint16_t quad[8] = {0xACAD, 0xAEAF, 0x5555, 0x5555, 0x5555, 0x5555, 0x5555, 0x5555};
    const uint16_t rest[8] = {0x5555, 0x5555, 0xA0A1, 0xA2A3, 0xA4A5, 0xA6A7, 0xA8A9, 0xAAAB};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(lane(state.registers[1], k), quad[k]) << k;
        EXPECT_EQ(lane(state.registers[2], k), rest[k]) << k;
    }
    // The earlier LRV left lane 0 at its fill, so finding 0x5555 there still proves that this load
    // wrote nothing to it.
    lrv(state, 2, 0, 0x110, 0);  // at a boundary: nothing
    EXPECT_EQ(lane(state.registers[2], 0), 0x5555);
}

// ---- Differential: the SIMD unit against the model.

struct NamedOperation {
    const char* name;
    // The arguments are vd, vs, vt and the element selector, in the same order as the model's
    // operation.
    void (*simd)(RspVectorState&, int, int, int, int);
    model::Operation scalar;
};

// An operation added here is run under all sixteen selectors by the differential test. The
// accumulator read takes different arguments and has its own test below.
const NamedOperation operations[] = {
    {"VMULF", vmulf, model::vmulf}, {"VMACF", vmacf, model::vmacf}, {"VMUDL", vmudl, model::vmudl},
    {"VMUDM", vmudm, model::vmudm}, {"VMUDN", vmudn, model::vmudn}, {"VMUDH", vmudh, model::vmudh},
    {"VMADM", vmadm, model::vmadm}, {"VMADN", vmadn, model::vmadn}, {"VMADH", vmadh, model::vmadh},
    {"VADD", vadd, model::vadd},    {"VSUB", vsub, model::vsub},    {"VADDC", vaddc, model::vaddc},
    {"VAND", vand, model::vand},    {"VXOR", vxor, model::vxor},    {"VLT", vlt, model::vlt},
    {"VGE", vge, model::vge},
};

// Random lanes with the values that matter over-represented: 0, ±1, the extremes.
uint16_t random_lane(std::mt19937& random) {
    // 0x8001 and 0x7FFE lie one step inside the extremes, so results fall on both sides of a
    // clamp.
    static constexpr uint16_t edges[] = {0, 1, 0xFFFF, 0x7FFF, 0x8000, 0x8001, 0x7FFE};
    uint32_t pick = random() % 4;
    return pick == 0 ? edges[random() % std::size(edges)] : static_cast<uint16_t>(random());
}

model::VectorState random_state(std::mt19937& random) {
    model::VectorState state;
    for (auto& vector : state.registers) {
        for (uint16_t& lane : vector) {
            lane = random_lane(random);
        }
    }
    for (int k = 0; k < 8; ++k) {
        state.set_slices(k, random_lane(random), random_lane(random), random_lane(random));
        // The flags are drawn independently of each other and of the registers, so operations also
        // meet combinations that no earlier instruction need have produced.
        state.carry_not_equal[k] = random() % 2;
        state.carry[k] = random() % 2;
        state.compare_high[k] = random() % 2;
        state.compare_low[k] = random() % 2;
        state.clip[k] = random() % 2;
    }
    return state;
}

TEST(RspVectorUnitDifferential, EveryOperationUnderEverySelectorMatchesTheScalarModelBitForBit) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // round comes back on the next run.
    std::mt19937 random(20240131);
    for (const NamedOperation& operation : operations) {
        for (int e = 0; e < 16; ++e) {
            for (int round = 0; round < 200; ++round) {
                model::VectorState scalar = random_state(random);
                RspVectorState simd = to_simd(scalar);
                // Registers chosen so that vd sometimes is vs or vt.
                int vd = static_cast<int>(random() % 4), vs = static_cast<int>(random() % 4);
                int vt = static_cast<int>(random() % 4);
                // Several operations in a row, so accumulations and carries chain.
                operation.simd(simd, vd, vs, vt, e);
                operation.scalar(scalar, vd, vs, vt, e);
                // The registers rotate: the first result, in vd, is now the second operand and
                // passes through the selector, and the new result overwrites vs. Both units must
                // get the same rotation.
                operation.simd(simd, vs, vt, vd, e);
                operation.scalar(scalar, vs, vt, vd, e);
                std::string diff = differences(to_model(simd), scalar);
                ASSERT_TRUE(diff.empty()) << operation.name << " e=" << e << " round " << round << "\n" << diff;
            }
        }
    }
}

TEST(RspVectorUnitDifferential, AccumulatorReadsMatchTheScalarModel) {
    std::mt19937 random(77);
    for (int slice : {8, 9, 10}) {
        model::VectorState scalar = random_state(random);
        RspVectorState simd = to_simd(scalar);
        // The model takes the slice as a plain number and the SIMD unit as an enumerator, so the
        // enumerators must keep the values 8, 9 and 10. Comparing the whole state also shows that
        // the read leaves the accumulator and flags unchanged.
        vsar(simd, 7, static_cast<AccumulatorSlice>(slice));
        model::vsar(scalar, 7, slice);
        EXPECT_EQ(differences(to_model(simd), scalar), "") << slice;
    }
}

TEST(RspVectorUnitDifferential, LoadsAndStoresMatchTheScalarModelAtEveryAlignment) {
    using SimdAccess = void (*)(RspVectorState&, int, int, uint32_t, int32_t);
    using ScalarAccess = void (*)(model::VectorState&, int, int, uint32_t, int32_t);
    struct Access {
        const char* name;
        SimdAccess simd;
        ScalarAccess scalar;
    };
    const Access accesses[] = {{"LSV", lsv, model::lsv}, {"LDV", ldv, model::ldv}, {"LQV", lqv, model::lqv},
                               {"LRV", lrv, model::lrv}, {"SSV", ssv, model::ssv}, {"SDV", sdv, model::sdv},
                               {"SQV", sqv, model::sqv}};
    std::mt19937 random(4096);
    uint8_t before[recomp::rsp_dmem_size];
    uint8_t after_simd[recomp::rsp_dmem_size];
    for (uint8_t& byte : before) {
        byte = static_cast<uint8_t>(random());
    }
    for (const Access& access : accesses) {
        for (int round = 0; round < 2000; ++round) {
            model::VectorState scalar = random_state(random);
            RspVectorState simd = to_simd(scalar);
            // Every third round starts at element 0; the others take any byte element, odd ones
            // included, where an access may run into the register's end.
            int element = round % 3 == 0 ? 0 : static_cast<int>(random() % 16);
            // Even rounds use a base on a 16-byte boundary within data memory, odd ones any 32-bit
            // value, so that addresses beyond the memory's size are tried too. A base of 0 with a
            // negative offset reaches below its start.
            uint32_t base = round % 2 == 0 ? (random() & 0xFF0) : static_cast<uint32_t>(random());
            int32_t offset = static_cast<int32_t>(random() % 256) - 128;
            // Both start from the same data memory.
            std::memcpy(recomp::rsp_dmem(), before, sizeof(before));
            access.simd(simd, 5, element, base, offset);
            // Both units work on the one shared data memory, so the SIMD result has to be saved
            // before the memory is reset for the model.
            std::memcpy(after_simd, recomp::rsp_dmem(), sizeof(after_simd));
            // Without this reset the model would start from bytes the SIMD store had already
            // changed, and a store that the model missed could pass unnoticed.
            std::memcpy(recomp::rsp_dmem(), before, sizeof(before));
            access.scalar(scalar, 5, element, base, offset);
            ASSERT_EQ(differences(to_model(simd), scalar), "") << access.name << " round " << round;
            // The whole data memory is compared, so a store that writes outside its own bytes
            // fails, and so does a load that writes at all.
            ASSERT_EQ(std::memcmp(after_simd, recomp::rsp_dmem(), sizeof(after_simd)), 0)
                << access.name << " round " << round;
        }
    }
}

}  // namespace

}  // namespace audio_vector_unit_test

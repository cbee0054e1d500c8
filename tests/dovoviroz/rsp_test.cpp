// Signal-processor support: the vector unit's tables, and running a task's microcode on DMEM.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "osrt/os_task.h"
#include "recomp/memory.h"
#include "recomp/mods/manifest_tables.h"
#include "recomp/rsp.h"
#include "support/console_fixture.h"

namespace rsp_test {

namespace {

using namespace recomp;

TEST(RspTables, HoldTheSignalProcessorsReciprocalAndInverseSquareRootValues) {
    rsp_init_tables();
    std::span<const uint16_t, 512> r = rsp_reciprocal_table();
    std::span<const uint16_t, 512> q = rsp_inverse_sqrt_table();
    // Low 16 bits of 0x1FF00, 0x16A09 and 0x1FFFF.
    EXPECT_EQ(r[0], 0xFFFF);
    // Worked through the formula below: 2^34 / 513 is 33489023, plus 1 and shifted right by 8
    // gives 0x1FF00, whose low 16 bits are 0xFF00.
    EXPECT_EQ(r[1], 0xFF00);
    EXPECT_EQ(q[0], 0x6A09);
    EXPECT_EQ(q[1], 0xFFFF);
    // Every entry against its definition, the inverse square root by exhaustive search.
    for (uint64_t i = 1; i < 512; ++i) {
        ASSERT_EQ(r[i], static_cast<uint16_t>((((1ull << 34) / (i + 512)) + 1) >> 8)) << i;
    }
    // The search is slow, so it samples entries; the odd step alternates even and odd i and so
    // reaches both forms of a.
    for (uint64_t i = 0; i < 512; i += 37) {
        uint64_t a = i % 2 ? (i + 512) >> 1 : i + 512;
        uint64_t b = 0x20000;
        // Ends at the largest b with a * b * b below 2^44. For i = 0, a is 512 and b ends at
        // 185363, which halves to 0x16A09, the value behind q[0].
        while (a * (b + 1) * (b + 1) < (1ull << 44)) {
            ++b;
        }
        ASSERT_EQ(q[i], static_cast<uint16_t>(b >> 1)) << i;
    }
    EXPECT_EQ(r[511], 0x0040);
    EXPECT_EQ(q[511], 0x6A64);
}

// What the microcode saw when it ran.
struct MicrocodeView {
    uint32_t ucode_address = 0;
    uint8_t task_bytes[64] = {};
    uint8_t data_bytes[0xF80] = {};
    int calls = 0;
};
// Globals, because the microcode is a plain function pointer and has no parameter through which a
// test could pass its own state.
MicrocodeView seen;
int32_t next_exit_reason = rsp_exit_normal;

int32_t viewing_microcode(uint8_t*, uint32_t ucode_address) {
    ++seen.calls;
    seen.ucode_address = ucode_address;
    for (uint32_t i = 0; i < 64; ++i) {
        // DMEM keeps each 32-bit word in host byte order, so the byte at address n is stored at n
        // ^ 3: 0 is at 3 and 5 is at 6.
        seen.task_bytes[i] = rsp_dmem()[(rsp_dmem_task + i) ^ 3];
    }
    for (uint32_t i = 0; i < rsp_dmem_ucode_data_size; ++i) {
        seen.data_bytes[i] = rsp_dmem()[i ^ 3];
    }
    return next_exit_reason;
}

RspUcodeFunc* lookup_viewing_microcode(const osrt::OSTask* task) {
    return task->type == osrt::audio_task_type ? viewing_microcode : nullptr;
}

class RunRspTask : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t task_address = 0x80100000;
    static constexpr uint32_t data_address = 0x80123450;

    void SetUp() override {
        ConsoleTest::SetUp();
        set_rsp_ucode_lookup(lookup_viewing_microcode);
        seen = {};
        next_exit_reason = rsp_exit_normal;
        for (uint32_t i = 0; i < 0x1000; ++i) {
            // Multiplying by an odd number makes any 256 consecutive bytes differ, so a copy that
            // starts a few bytes off is noticed.
            store_u8(rdram, data_address + i, static_cast<uint8_t>(i * 7 + 3));
        }
        for (uint32_t i = 0; i < 64; ++i) {
            store_u8(rdram, task_address + i, static_cast<uint8_t>(0xC0 + i));
        }
    }
    void TearDown() override {
        // The lookup is global and would otherwise stay registered for later tests.
        set_rsp_ucode_lookup(nullptr);
    }

    // Overwrites three words of the patterned task and returns a pointer into rdram, so a second
    // call changes the same task.
    const osrt::OSTask* task(uint32_t type, uint32_t ucode_data) {
        store_u32(rdram, task_address + 0x00, type);
        store_u32(rdram, task_address + 0x10, 0x800753E0);
        store_u32(rdram, task_address + 0x18, ucode_data);
        return reinterpret_cast<const osrt::OSTask*>(host_address(rdram, task_address));
    }
};

// Dropping the ignored bits from 0xFF123457 leaves 0x123450, the same RDAM offset as data_address.
// The task copy itself must still hold the unmasked address.
TEST_F(RunRspTask, CopiesTheTaskAndTheMicrocodeDataIntoDmemThenRunsTheMicrocode) {
    // Bits 0-2 and 24-31 of the data address are ignored.
    ASSERT_TRUE(run_rsp_task(rdram, task(osrt::audio_task_type, 0xFF123457)));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.ucode_address, 0x800753E0u);
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(seen.task_bytes[i], load_u8(rdram, task_address + i)) << i;
    }
    for (uint32_t i = 0; i < rsp_dmem_ucode_data_size; ++i) {
        ASSERT_EQ(seen.data_bytes[i], load_u8(rdram, data_address + i)) << i;
    }
}

TEST_F(RunRspTask, FailsWithItsMessageWithoutMicrocodeOrWhenTheMicrocodeEndsOtherwise) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_rsp_task(rdram, task(7, data_address)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No registered RSP ucode for 7 (returned `nullptr`)\n");
    EXPECT_EQ(seen.calls, 0);

    set_rsp_ucode_lookup(nullptr);  // none registered at all
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_rsp_task(rdram, task(osrt::audio_task_type, data_address)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No registered RSP ucode for 2 (returned `nullptr`)\n");

    set_rsp_ucode_lookup(lookup_viewing_microcode);
    next_exit_reason = 3;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_rsp_task(rdram, task(osrt::audio_task_type, data_address)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RSP ucode 2 exited unexpectedly. exit_reason: 3\n");
    // Still 1 after three failing runs: the first two stopped before any microcode was called, and
    // the third ran it and failed on its exit reason.
    EXPECT_EQ(seen.calls, 1);
}

TEST(ManifestTables, OptionTypeNamesMatchExactly) {
    const auto& names = config::config_option_type_names();
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(names.at("Enum"), config::ConfigOptionType::Enum);
    EXPECT_EQ(names.at("Number"), config::ConfigOptionType::Number);
    EXPECT_EQ(names.at("String"), config::ConfigOptionType::String);
    EXPECT_EQ(names.at("Bool"), config::ConfigOptionType::Bool);
    EXPECT_EQ(static_cast<int32_t>(config::ConfigOptionType::Bool), 4);
    // Lookup is case-sensitive and does not trim spaces.
    EXPECT_FALSE(names.contains("bool"));
    EXPECT_FALSE(names.contains("Enum "));
}

}  // namespace

}  // namespace rsp_test

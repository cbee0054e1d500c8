#pragma once
// The controller-pak file system over the raw-hook stand-in: a blank pak in port 0, a pak
// record, the test clock (the identity repair reads the CPU count) and the page-table cache
// started as the game starts it; helpers to mount, to read the record and to check that the
// hooks were only handed 32-byte buffers inside the routines' stack or the record's label.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/entry.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "support/pak_hook_stand_in.h"
#include "support/pak_images.h"
#include "support/test_clock.h"

namespace generated_test {

namespace record_at {
inline constexpr uint32_t status = 0;
inline constexpr uint32_t queue = 4;
inline constexpr uint32_t channel = 8;
inline constexpr uint32_t identity = 12;
inline constexpr uint32_t label = 44;
inline constexpr uint32_t version = 76;
inline constexpr uint32_t directory_size = 80;
inline constexpr uint32_t page_table_block = 84;
inline constexpr uint32_t backup_table_block = 88;
inline constexpr uint32_t directory_block = 92;
inline constexpr uint32_t first_data_page = 96;
inline constexpr uint32_t bank_count = 100;
inline constexpr uint32_t active_bank = 101;
inline constexpr uint32_t size = 104;
}  // namespace record_at

inline constexpr uint32_t access_lock_queue = 0x8016D010;
inline constexpr uint32_t cache_table = 0x8016D0C0;
inline constexpr uint32_t cache_channel = 0x800B55D0;
inline constexpr uint32_t cache_bank = 0x800B55D4;

inline constexpr uint32_t company = 0x3459;

class PakTest : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t record = 0x80300000;
    static constexpr uint32_t queue = 0x80300100;
    static constexpr uint32_t buffer = 0x80300200;  // for calls that take a table or a block
    // The lowest stack address the routines use in these tests.
    static constexpr uint32_t stack_floor = stack_top - 0x4000;

    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);  // the mount takes the serial-interface access lock
        generated::init_game_data(rdram, &ctx);
        hooks.paks[0] = test_support::blank_pak_image();
    }
    void TearDown() override {
        osrt::set_is_game_thread(false);
    }

    uint32_t mount(uint32_t port = 0) {
        return call(func_80090E00, {queue, record, port});
    }

    uint32_t word(uint32_t offset) const {
        return recomp::load_u32(rdram, record + offset);
    }
    uint8_t byte(uint32_t offset) const {
        return recomp::load_u8(rdram, record + offset);
    }
    std::vector<uint8_t> bytes_at(uint32_t address, uint32_t length) const {
        std::vector<uint8_t> bytes(length);
        recomp::copy_from_console(bytes.data(), rdram, address, length);
        return bytes;
    }
    std::vector<uint8_t> block_bytes(const test_support::PakBlock& block) const {
        return std::vector<uint8_t>(block.begin(), block.end());
    }
    test_support::PakImage& pak(uint32_t port = 0) {
        return *hooks.paks[port];
    }

    // Every block the hooks read or wrote lay inside the routines' stack or in the label.
    void expect_buffers_inside_stack_or_label() const {
        for (const test_support::PakHookCall& call : hooks.calls) {
            if (call.hook == test_support::PakHook::probe) {
                continue;
            }
            bool on_stack = call.buffer >= stack_floor && call.buffer + 32 <= stack_top;
            bool label = call.buffer == record + record_at::label;
            EXPECT_TRUE(on_stack || label) << "block " << call.block << " at 0x" << std::hex << call.buffer;
        }
    }

    test_support::TestClock clock;
    test_support::PakHookStandIn hooks;
};

}  // namespace generated_test

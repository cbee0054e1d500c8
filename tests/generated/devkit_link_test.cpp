// The development kit's link routines over an in-memory bus: the status word through the host
// stubs, memory transfers through the shared window region by region, and the command service.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "generated/kit_bus.h"
#include "generated/routines.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace devkit_link_test {

namespace {

using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t window = 0xB1FE0000;
constexpr uint32_t host_word = 0xB1FFFFF0;
constexpr uint32_t transfer_address = 0xB1FFFFF4;
constexpr uint32_t transfer_length = 0xB1FFFFF8;
constexpr uint32_t acknowledge = 0xB1FFFFFC;
constexpr uint32_t region_table = 0x800B0C80;

// Words of the bus; the host word can follow a script (its last value then stays).
class MemoryBus final : public generated::KitBus {
public:
    uint32_t read(uint32_t address) override {
        if (address == host_word && !host_script.empty()) {
            uint32_t value = host_script.front();
            if (host_script.size() > 1) {
                host_script.pop_front();
            }
            return value;
        }
        return words[address];
    }
    void write(uint32_t address, uint32_t word) override {
        words[address] = word;
        if (address == acknowledge) {
            acknowledgements.push_back(word);
        }
    }

    std::map<uint32_t, uint32_t> words;  // the PI status word (0xA4600010) reads 0: never busy
    std::deque<uint32_t> host_script;
    std::vector<uint32_t> acknowledgements;
};

class DevkitLink : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        previous_ = generated::install_kit_bus(&bus);
    }
    void TearDown() override {
        generated::install_kit_bus(previous_);
    }

    void set_region(int index, uint32_t last_address, uint32_t flags) {
        store_u32(rdram, region_table + 8 * index, last_address);
        store_u32(rdram, region_table + 8 * index + 4, flags);
    }

    MemoryBus bus;

private:
    generated::KitBus* previous_ = nullptr;
};

TEST_F(DevkitLink, TheStatusWordIsMaskedAndRestoredThroughTheHostStubs) {
    call(func_8006F248, {0x0000FF01});
    EXPECT_EQ(call(func_8006F210, {}), 1u);  // the old interrupt bit
    EXPECT_EQ(call(func_8006F210, {}), 0u);  // cleared by the first call
    call(func_8006F248, {1});
    EXPECT_EQ(call(func_8006F210, {}), 1u);
}

TEST_F(DevkitLink, AStringsLengthPlusOne) {
    recomp::copy_to_console(rdram, 0x80100001, "kit", 4);
    EXPECT_EQ(call(func_8006FD60, {0x80100001}), 4u);
    recomp::copy_to_console(rdram, 0x80100010, "", 1);
    EXPECT_EQ(call(func_8006FD60, {0x80100010}), 1u);
}

// Regions: 0x80100000..0x8010000F words both ways, ..0x8010001F byte-wise both ways,
// ..0x8010002F from the host only, ..0x8010003F both ways with read-merge-write stores.
TEST_F(DevkitLink, TransfersGoRegionByRegionWithEachRegionsAccess) {
    set_region(0, 0x8010000F, 0x3);
    set_region(1, 0x8010001F, 0x7);
    set_region(2, 0x8010002F, 0x2);
    set_region(3, 0x8010003F, 0xB);
    for (uint32_t i = 0; i < 0x40; ++i) {
        store_u8(rdram, 0x80100000 + i, static_cast<uint8_t>(0x10 + i));
    }
    for (uint32_t offset = 0; offset < 0x40; offset += 4) {
        bus.words[window + offset] = 0xEEEEEEEE;
    }

    // To the host: the whole range; the host-only region gives zeros.
    bus.words[transfer_address] = 0x80100000;
    bus.words[transfer_length] = 0x40;
    call(func_8006F844, {1});
    EXPECT_EQ(bus.words[window], 0x10111213u);         // big-endian word of console bytes
    EXPECT_EQ(bus.words[window + 0x10], 0x20212223u);  // byte-wise, same bytes
    EXPECT_EQ(bus.words[window + 0x20], 0u);           // not allowed to the host: zeros
    EXPECT_EQ(bus.words[window + 0x3C], 0x4C4D4E4Fu);

    // From the host: an address at or above 0xF0000000 is moved down by 0x70E95DC0.
    for (uint32_t offset = 0; offset < 0x40; offset += 4) {
        bus.words[window + offset] = 0xA0A1A2A3 + offset;
    }
    bus.words[transfer_address] = 0x80100000u - 0x8F16A240u;  // 0xF0F95DC0
    bus.words[transfer_length] = 0x30;
    call(func_8006F844, {2});
    EXPECT_EQ(load_u32(rdram, 0x80100000), 0xA0A1A2A3u);
    EXPECT_EQ(load_u32(rdram, 0x80100010), 0xA0A1A2B3u);
    EXPECT_EQ(load_u32(rdram, 0x80100020), 0xA0A1A2C3u);  // from the host only: copied

    // Byte-wise with a misaligned start, then read-merge-write stores.
    bus.words[transfer_address] = 0x80100032;
    bus.words[transfer_length] = 3;
    store_u32(rdram, 0x80100030, 0x11223344);
    bus.words[window] = 0xC0C1C2C3;
    call(func_8006F844, {2});
    EXPECT_EQ(load_u32(rdram, 0x80100030), 0x1122C0C1u);
    EXPECT_EQ(load_u8(rdram, 0x80100034), 0xC2u);
}

TEST_F(DevkitLink, TheCommandServiceRunsCommandsAndLeavesOnlyWhileRunning) {
    store_u8(rdram, 0x8016A560, 1);  // attached
    store_u8(rdram, 0x8016A562, 0);  // stopped
    // Each command: the word, then 0 once acknowledged (it differs: run it), 0 again (not 1).
    // 0x11 while stopped keeps serving; 0x14 runs; 0x16 reports; 0x11 then leaves.
    bus.host_script = {0x11, 0, 0, 0x14, 0, 0, 0x16, 0, 0, 0x11, 0, 0};
    call(func_8006FA60);
    EXPECT_EQ(load_u8(rdram, 0x8016A562), 0xFFu);
    EXPECT_EQ(bus.words[window], 0xFF010000u);  // run flag << 24 | attached flag << 16
    EXPECT_EQ(bus.acknowledgements, (std::vector<uint32_t>{0x101, 0, 0x101, 0, 0x101, 0, 0x101, 0}));
}

// In the product no bus is installed: the first access ends the program, never a host fault.
TEST_F(DevkitLink, ABusAccessWithoutTheKitEndsTheProgramNamingTheAddress) {
    auto outcome = test_support::run_in_child([&] {
        generated::install_kit_bus(nullptr);
        call(func_8006F2B0, {0xB1FFFFF0});
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.err.find("the development kit's bus was read at 0xA4600010"), std::string::npos) << outcome.err;
}

}  // namespace

}  // namespace devkit_link_test

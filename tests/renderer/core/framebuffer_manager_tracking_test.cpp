// The product's framebuffer tracking: the framebuffer manager answering the State's operations,
// with the State's lists of console addresses translated to and from the manager's records.
#include <gtest/gtest.h>

#include "state_fixture.h"
#include "ulvo/framebuffer_manager_tracking.h"

namespace state_tests {
namespace framebuffer_manager_tracking_test {
namespace {

class FramebufferManagerTrackingTest : public StateTest {
protected:
    Ulvo::RDRAMWindow rdram() {
        return Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(memory_.data()), memorySize);
    }
    // A framebuffer of 16 x 2 16-bit pixels, drawn whole.
    void track(uint32_t address) {
        tracking_.get(address, 2, 16, 2).ramSize = 64;
    }

    Ulvo::FramebufferManagerTracking tracking_;
};

TEST_F(FramebufferManagerTrackingTest, ChangedFramebuffersAreListedByAddress) {
    track(0x20000);
    track(0x10000);
    std::vector<uint32_t> addresses{0xDEAD};
    tracking_.collectRamChanges(rdram(), addresses, true);  // no hash stored yet
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0x10000, 0x20000}));
    tracking_.collectRamChanges(rdram(), addresses, true);
    EXPECT_TRUE(addresses.empty());

    memory_[0x20000 / 4] = 1;
    tracking_.collectRamChanges(rdram(), addresses, false);
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0x20000}));

    Ulvo::RAMCopyList copies;
    tracking_.storeRamCopies(copies, rdram(), 3);
    EXPECT_NE(copies.find(3, 0x10000), nullptr);

    tracking_.discardHashes(std::vector<uint32_t>{0x10000, 0x999});
    EXPECT_EQ(tracking_.manager().find(0x10000), nullptr);
    EXPECT_NE(tracking_.manager().find(0x20000), nullptr);
}

TEST_F(FramebufferManagerTrackingTest, AnUploadSkipsAddressesNoLongerTracked) {
    state_->setup(sharedObjects());
    gpuLog_->clear();
    Ulvo::FramebufferChangePool pool;
    std::vector<Ulvo::FramebufferOperation> operations(2);
    std::vector<uint32_t> discarded;
    tracking_.uploadRamChanges(*worker_, std::vector<uint32_t>{0x30000}, pool, rdram(), true, operations, discarded,
                               *state_->shaderPasses);
    EXPECT_TRUE(operations.empty());
    EXPECT_TRUE(discarded.empty());
    EXPECT_TRUE(gpuLog_->calls().empty());
}

}  // namespace
}  // namespace framebuffer_manager_tracking_test
}  // namespace state_tests

// The State record: its defaults after construction, the interrupt bits, the display-list call
// stack, the extended values, console-memory access through the range check, and the reset
// operations.
#include "ulvo/state.h"

#include <gtest/gtest.h>

#include "state_fixture.h"

namespace state_tests {
namespace state_test {
namespace {

using Ulvo::FixedRect;
using Ulvo::float4;

// Exercises the State without calling setup(), so the values seen are those left by the
// constructor, a setter or one of the three resets. The reset tests first move values away from
// their defaults and then check both what comes back and what has to survive: reset() reaches into
// both processors, resetDrawSnapshot() stays with the snapshot and its change bits, and
// resetExtended() returns the extension's values alone. The console-memory tests compare pointers
// with the fixture's buffer and compare the complete error text, since a refused range gives null
// and is reported once until the next display list begins.
TEST_F(StateTest, ConstructionSetsTheDrawSnapshotAndExtendedDefaults) {
    const Ulvo::State& s = *state_;
    // The low 28 bits are set, so a new State treats all of these attributes as changed.
    EXPECT_EQ(s.changedAttributes.value, 0x0FFFFFFFu);
    EXPECT_EQ(s.drawSnapshot.id, 0);
    // The smallest index starts above the largest, which makes an empty range: the first index put
    // into it replaces both ends.
    EXPECT_EQ(s.drawSnapshot.minWorldIndex, 0xFFFF);
    EXPECT_EQ(s.drawSnapshot.maxWorldIndex, 0);
    EXPECT_EQ(s.drawSnapshot.triangleCount, 0u);
    EXPECT_TRUE(s.drawSnapshot.rect.isNull());
    EXPECT_TRUE(s.drawSnapshot.scissor.isNull());
    EXPECT_EQ(s.drawSnapshot.rectOrigins, (std::array<uint16_t, 2>{0x0800, 0x0800}));
    EXPECT_EQ(s.drawSnapshot.scissorOrigins, (std::array<uint16_t, 2>{0x0800, 0x0800}));
    EXPECT_EQ(s.drawSnapshot.tileCount, 0u);
    EXPECT_EQ(s.drawSnapshot.loadCount, 0u);

    EXPECT_TRUE(s.ramCheckPending);
    EXPECT_EQ(s.displayListCounter, 0u);
    EXPECT_EQ(s.submissionCounter, 0u);
    EXPECT_FALSE(s.lightsActive);

    EXPECT_EQ(s.texcoordWrap, (float4{8092.0f, 8092.0f, 0.0f, 0.0f}));
    // This default and the next lie outside the values that the tests set, 20 and 30 for the rate
    // and 0 and 1 for render to RAM, so 0 stays usable as an override.
    EXPECT_EQ(s.refreshRateOverride, 0xFFFF);
    EXPECT_EQ(s.renderToRAMOverride, 0xFF);
    EXPECT_EQ(s.renderScale, 1.0f);
    EXPECT_FALSE(s.indexCountingActive);
    EXPECT_FALSE(s.extendedRDRAM);

    // Both processors were reset: the RDP's scissor and the RSP's default modes are in place.
    EXPECT_EQ(s.rdp->scissorRect[0], FixedRect(0, 0, 8192, 8192));
    EXPECT_EQ(s.rsp->geometryModeStack[0], 0x00800000u);
    // Both processors point back at the State that owns them, so the State's address must stay the
    // same for as long as they live.
    EXPECT_EQ(s.rsp->state, state_.get());
    EXPECT_EQ(s.rdp->state, state_.get());
}

TEST_F(StateTest, ConstructionMakesTheEmbeddedMembersOfTheOtherSubsystemsOnly) {
    // Declared before the State so that it is destroyed after it: the fakes write to this log and
    // may still do so while they are being destroyed.
    CallLog constructionLog;
    auto subsystems = std::make_unique<RecordingStateSubsystems>(constructionLog);
    Ulvo::State state(Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(memory_.data()), memorySize), &miIntr_,
                      countInterruptCheck, std::move(subsystems));
    EXPECT_EQ(constructionLog, (CallLog{"create framebufferManager"}));
    // This and the members below stay null until setup(), so code that runs earlier cannot count
    // on them.
    EXPECT_EQ(state.framebufferRenderer, nullptr);
    EXPECT_EQ(state.framebufferStorage, nullptr);
    EXPECT_EQ(state.rspProcessor, nullptr);
    EXPECT_EQ(state.depthTargetFallback, nullptr);
}

// The inspector is the owner's to install; a State without one (a test's, or before the
// Application installed its game editor) inspects nothing.
TEST_F(StateTest, AStateWithoutAnInspectorInspectsNothing) {
    log_.clear();
    state_->inspect();
    EXPECT_EQ(log_, (CallLog{"inspector.inspect()"}));
    state_->inspector.reset();
    state_->inspect();
    // The log was not cleared in between, so its single entry is still the one from the first
    // call.
    EXPECT_EQ(log_, (CallLog{"inspector.inspect()"}));
}

TEST_F(StateTest, InterruptsSetTheirBitAndCallTheHostOnceEach) {
    // An unrelated bit is set beforehand to show that raising an interrupt adds to the word: 0x100
    // becomes 0x120 with the DP bit 0x20, then 0x121 with the SP bit 0x01.
    miIntr_ = 0x100;
    state_->raiseDPInterrupt();
    EXPECT_EQ(miIntr_, 0x120u);
    EXPECT_EQ(interruptChecks, 1);
    state_->raiseSPInterrupt();
    EXPECT_EQ(miIntr_, 0x121u);
    EXPECT_EQ(interruptChecks, 2);
    state_->raiseDPInterrupt();
    EXPECT_EQ(miIntr_, 0x121u);
    // Raising a bit that is already set leaves the word as it was, but the host is still called.
    EXPECT_EQ(interruptChecks, 3);
}

TEST_F(StateTest, ReturnStackPopsLastInFirstAndEndsTheListWhenEmpty) {
    // An empty stack gives null and is no error: it is how the outermost display list learns that
    // it has ended.
    EXPECT_EQ(state_->popReturnAddress(), nullptr);
    const uint8_t* caller = reinterpret_cast<const uint8_t*>(memory_.data()) + 0x100;
    const uint8_t* nested = caller + 0x40;
    state_->pushReturnAddress(caller);
    state_->pushReturnAddress(nested);
    EXPECT_EQ(state_->popReturnAddress(), nested);
    EXPECT_EQ(state_->popReturnAddress(), caller);
    EXPECT_EQ(state_->popReturnAddress(), nullptr);
}

TEST_F(StateTest, ExtendedSettersStoreTheirValues) {
    state_->setTexcoordWrap(-4, 8);
    // The arguments are in quarters: -4 becomes -1.0 and 8 becomes 2.0, with the sign kept. The
    // last two components stay 0.
    EXPECT_EQ(state_->texcoordWrap, (float4{-1.0f, 2.0f, 0.0f, 0.0f}));
    // 0x0800 is 2048, and with ten fraction bits that is 2.0. The setter itself takes the
    // converted number.
    state_->setRenderScale(0x0800 * (1.0f / 1024.0f));
    EXPECT_EQ(state_->renderScale, 2.0f);
    state_->setRefreshRateOverride(30);
    EXPECT_EQ(state_->refreshRateOverride, 30);
    state_->setRenderToRAMOverride(0);
    EXPECT_EQ(state_->renderToRAMOverride, 0);
    state_->setExtendedRDRAM(true);
    EXPECT_TRUE(state_->extendedRDRAM);
}

TEST_F(StateTest, MarkingAnAttributeSetsBitIdModulo32) {
    // Every bit is set after construction, so they are cleared first to let the single new bit
    // show.
    state_->changedAttributes.clear();
    state_->markAttributeChanged(Ulvo::DrawAttribute::FogColor);
    EXPECT_EQ(state_->changedAttributes.value, 1u << 14);
    state_->changedAttributes.clear();
    state_->markAttributeChanged(40);
    // 40 modulo 32 is 8. Without the modulo, the shift would be as wide as the 32-bit value or
    // wider, which C++ leaves undefined.
    EXPECT_EQ(state_->changedAttributes.value, 1u << 8);
}

TEST_F(StateTest, ConsoleMemoryInsideTheWindowIsReachedAtItsOffset) {
    uint8_t* base = reinterpret_cast<uint8_t*>(memory_.data());
    EXPECT_EQ(state_->rdramPointer(0, 8), base);
    EXPECT_EQ(state_->rdramPointer(0x1000, 64), base + 0x1000);
    // The range may end exactly at the end of memory: the last 16 bytes are accepted, while the
    // next test is refused 16 bytes that start 8 before the end.
    EXPECT_EQ(state_->rdramPointer(memorySize - 16, 16), base + memorySize - 16);
}

TEST_F(StateTest, RangesLeavingConsoleMemoryAreRefusedWithOneLinePerDisplayList) {
    // Keeps the beginDisplayList() call below from starting the framebuffer check, which would
    // need objects that setup() provides.
    state_->ramCheckPending = false;
    state_->displayListAddress = 0x00123400;
    testing::internal::CaptureStderr();
    EXPECT_EQ(state_->rdramPointer(memorySize - 8, 16), nullptr);  // crosses the end
    // Added in 32 bits, 0xFFFFFFF8 + 16 gives 8, which looks like a valid end. The check must
    // compare without that wrap.
    EXPECT_EQ(state_->rdramPointer(0xFFFFFFF8u, 16), nullptr);     // would wrap in 32 bits
    EXPECT_EQ(state_->rdramPointer(memorySize, 1), nullptr);
    const std::string firstList = testing::internal::GetCapturedStderr();
    // Three ranges were refused but only the first is reported: it starts at 0xFFFF8 and ends 16
    // bytes later at 0x100008.
    EXPECT_EQ(firstList,
              "Display list 0x00123400: console memory 0x000FFFF8-0x100008 lies outside its 0x100000 bytes; the "
              "command is skipped.\n");

    state_->displayListAddress = 0x00200000;
    // A new list allows one more message. The two equal requests that follow again print a single
    // line.
    state_->beginDisplayList();
    testing::internal::CaptureStderr();
    EXPECT_EQ(state_->rdramPointer(0x00400000, 8), nullptr);
    EXPECT_EQ(state_->rdramPointer(0x00400000, 8), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Display list 0x00200000: console memory 0x00400000-0x400008 lies outside its 0x100000 bytes; the "
              "command is skipped.\n");
}

TEST_F(StateTest, AnExtendedAddressPastConsoleMemoryIsRefusedAndNothingIsTouched) {
    state_->ramCheckPending = false;
    state_->setExtendedRDRAM(true);
    // A KSEG0 address 1 GiB in, far past the 1 MiB here (and past the 512 MiB of the product).
    const uint32_t offset = state_->rsp->fromSegmentedMasked(0xC0000000u);
    // KSEG0 starts at 0x80000000, and 0xC0000000 less that is 0x40000000. Extended addressing
    // keeps the high bits, so the range check is what stops this offset.
    EXPECT_EQ(offset, 0x40000000u);
    // A full copy of console memory, to show at the end that no word of it changed.
    const std::vector<uint32_t> before = memory_;
    testing::internal::CaptureStderr();
    EXPECT_EQ(state_->rdramPointer(offset, 64), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Display list 0x00000000: console memory 0x40000000-0x40000040 lies outside its 0x100000 bytes; the "
              "command is skipped.\n");
    EXPECT_EQ(memory_, before);
}

TEST_F(StateTest, ResetRestoresPerGameDefaultsButKeepsTheCounters) {
    state_->changedAttributes.clear();
    state_->drawSnapshot.triangleCount = 9;
    state_->drawSnapshot.rect = FixedRect(0, 0, 4, 4);
    state_->ramCheckPending = false;
    state_->displayListAddress = 0x1234;
    state_->displayListCounter = 5;
    state_->submissionCounter = 3;
    state_->inspectedWorkloadIndex = 2;
    state_->lastDisplayedRamHash = 77;
    state_->ticksSinceVIChange = 4;
    state_->lightsActive = true;
    state_->fastPathGroup.sourceHash = 99;
    // Raises the stack depth to 2, so that the depth of 1 after the reset means something.
    state_->rdp->pushBlendColor();
    state_->rsp->modelViewStackSize = 4;

    state_->reset();

    EXPECT_EQ(state_->changedAttributes.value, 0x0FFFFFFFu);
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 0u);
    EXPECT_TRUE(state_->drawSnapshot.rect.isNull());
    EXPECT_TRUE(state_->ramCheckPending);
    EXPECT_EQ(state_->displayListAddress, 0u);
    EXPECT_EQ(state_->inspectedWorkloadIndex, 0u);
    EXPECT_EQ(state_->lastDisplayedRamHash, 0u);
    EXPECT_EQ(state_->ticksSinceVIChange, 0);
    EXPECT_FALSE(state_->lightsActive);
    EXPECT_EQ(state_->fastPathGroup.sourceHash, 0u);
    EXPECT_EQ(state_->rdp->stackDepths.blendColor, 1);
    // An emptied matrix stack still holds one entry, so its size returns to 1 and not to 0.
    EXPECT_EQ(state_->rsp->modelViewStackSize, 1);
    // Counters only grow: workloads, textures and waiters are keyed on them.
    EXPECT_EQ(state_->displayListCounter, 5u);
    EXPECT_EQ(state_->submissionCounter, 3u);
}

TEST_F(StateTest, ResetDrawSnapshotTouchesOnlyTheSnapshot) {
    state_->changedAttributes.clear();
    state_->drawSnapshot.triangleCount = 9;
    state_->ramCheckPending = false;
    state_->rdp->pushBlendColor();
    state_->resetDrawSnapshot();
    EXPECT_EQ(state_->changedAttributes.value, 0x0FFFFFFFu);
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 0u);
    EXPECT_FALSE(state_->ramCheckPending);
    // The pushed colour survives, and so does the cleared check flag above: this reset leaves the
    // processors and the memory check alone.
    EXPECT_EQ(state_->rdp->stackDepths.blendColor, 2);
}

TEST_F(StateTest, ResetExtendedReturnsTheExtensionToItsDefaults) {
    state_->setTexcoordWrap(4, 4);
    state_->setRenderScale(3.0f);
    state_->setRefreshRateOverride(20);
    state_->setRenderToRAMOverride(1);
    state_->setExtendedRDRAM(true);
    state_->indexCountingActive = true;
    state_->rdp->setRectMode(2);
    state_->rdp->setScaleLOD(true);
    state_->rsp->forceBranch = true;
    state_->rsp->vertexTestState = 1;
    // The combine stack belongs to the ordinary RDP state. It is pushed here to show that
    // resetting the extension leaves it at 2.
    state_->rdp->pushCombine();

    state_->resetExtended();

    EXPECT_EQ(state_->texcoordWrap, (float4{8092.0f, 8092.0f, 0.0f, 0.0f}));
    EXPECT_EQ(state_->renderScale, 1.0f);
    EXPECT_EQ(state_->refreshRateOverride, 0xFFFF);
    EXPECT_EQ(state_->renderToRAMOverride, 0xFF);
    EXPECT_FALSE(state_->extendedRDRAM);
    EXPECT_FALSE(state_->indexCountingActive);
    EXPECT_EQ(state_->rdp->rectMode, 0);
    EXPECT_EQ(state_->rdp->extendedFlags, 0u);
    EXPECT_FALSE(state_->rsp->forceBranch);
    EXPECT_EQ(state_->rsp->vertexTestState, 0);
    EXPECT_EQ(state_->rdp->stackDepths.combine, 2);  // not extended state
}

}  // namespace
}  // namespace state_test
}  // namespace state_tests

/*
 * Holds the state that display lists change and links the RSP and RDP objects, which receive a
 * pointer back to it, with the framebuffer manager and console memory. When a RAM check is
 * pending, beginDisplayList() first brings memory changes into the framebuffers. The operations
 * and addresses gathered on the way wait in pendingOperations and pendingRamAddresses until
 * endFramebufferPair() moves them into the closing pair. Most setters here just store a value and
 * do not flush the draw call being built.
 */
#include "ulvo/state.h"

#include <cstdio>

#include "ulvo/interpreter.h"

namespace Ulvo {

// The framebuffer manager is created through this->subsystems because the parameter of the same
// name has already been moved from.
State::State(RDRAMWindow rdram, uint32_t* miIntr, CheckInterrupts checkInterrupts,
             std::unique_ptr<StateSubsystems> subsystems)
    : rdram(rdram),
      miIntr(miIntr),
      checkInterrupts(checkInterrupts),
      rsp(std::make_unique<RSP>(this)),
      rdp(std::make_unique<RDP>(this)),
      subsystems(std::move(subsystems)),
      framebufferManager(this->subsystems->createFramebufferManager()) {
    // Runs in the body because it calls into rsp and rdp, which must exist by then.
    reset();
}

State::~State() = default;

void State::raiseDPInterrupt() {
    *miIntr |= dpInterruptBit;
    checkInterrupts();
}

void State::raiseSPInterrupt() {
    *miIntr |= spInterruptBit;
    checkInterrupts();
}

void State::beginDisplayList() {
    refusedRangeReported_ = false;
    // The memory comparison runs once per request: the flag is cleared at the end, and reset()
    // raises it again.
    if (!ramCheckPending) {
        return;
    }
    Workload& workload = currentWorkload();
    framebufferManager->storeRamCopies(workload.ramCopies, rdram, workload.currentFramebufferPairIndex());
    framebufferManager->collectRamChanges(rdram, changedFramebuffers, true);
    if (!changedFramebuffers.empty()) {
        RenderWorker& worker = *shared.framebufferGraphicsWorker;
        RenderWorkerExecution execution(worker);
        framebufferManager->uploadRamChanges(worker, changedFramebuffers, workload.changePool, rdram, true,
                                             pendingOperations, pendingRamAddresses, *shaderPasses);
    }
    // Framebuffers the CPU rewrote by a quarter or more are rebuilt from console memory when
    // next used, so they leave the hash tracking.
    framebufferManager->discardHashes(pendingRamAddresses);
    ramCheckPending = false;
}

// Returns null when the range is refused, so callers must test the result before they touch
// memory.
uint8_t* State::rdramPointer(uint32_t offset, uint32_t length) {
    uint8_t* pointer = rdram.range(offset, length);
    if (pointer == nullptr) {
        reportRefusedRange(offset, length);
    }
    return pointer;
}

void State::reportRefusedRange(uint32_t offset, uint32_t length) {
    // One line per display list, so that a broken list cannot flood the log.
    if (refusedRangeReported_) {
        return;
    }
    refusedRangeReported_ = true;
    // The end address is added in 64 bits: offset 0xFFFFFFF0 with length 0x20 prints 0x100000010
    // instead of wrapping to 0x10.
    std::fprintf(stderr,
                 "Display list 0x%08X: console memory 0x%08X-0x%llX lies outside its 0x%llX bytes; the command "
                 "is skipped.\n",
                 displayListAddress, offset, static_cast<unsigned long long>(uint64_t{offset} + length),
                 static_cast<unsigned long long>(rdram.size()));
}

void State::pushReturnAddress(const uint8_t* command) {
    returnStack.push_back(command);
}

// Takes the most recently pushed command; null means that no call is left to return from.
const uint8_t* State::popReturnAddress() {
    if (returnStack.empty()) {
        return nullptr;
    }
    const uint8_t* command = returnStack.back();
    returnStack.pop_back();
    return command;
}

void State::enableExtendedGBI(uint8_t opcode) {
    shared.interpreter->extendedOpcode = opcode;
}

void State::disableExtendedGBI() {
    shared.interpreter->extendedOpcode = 0;
}

void State::markAttributeChanged(uint32_t id) {
    changedAttributes.mark(id);
}

void State::setRenderScale(float scale) {
    renderScale = scale;
}

void State::setExtendedRDRAM(bool enabled) {
    extendedRDRAM = enabled;
}

void State::setRefreshRateOverride(uint16_t rate) {
    refreshRateOverride = rate;
}

void State::setRenderToRAMOverride(uint8_t renderToRAM) {
    renderToRAMOverride = renderToRAM;
}

// The inputs count quarters: 6 becomes 1.5 and -1 becomes -0.25.
void State::setTexcoordWrap(int16_t x, int16_t y) {
    texcoordWrap.x = static_cast<float>(x) * 0.25f;
    texcoordWrap.y = static_cast<float>(y) * 0.25f;
}

void State::reset() {
    resetDrawSnapshot();
    displayListAddress = 0;
    ramCheckPending = true;
    inspectedWorkloadIndex = 0;
    lastDisplayedRamHash = 0;
    ticksSinceVIChange = 0;
    lightsActive = false;
    // Zero means that no group is open, so flush() stops counting calls for it and
    // endFastPathGroup() returns at once.
    fastPathGroup.sourceHash = 0;
    rsp->reset();
    rdp->reset();
}

void State::resetDrawSnapshot() {
    // Every attribute counts as changed, so the first snapshot update copies everything.
    drawSnapshot = DrawCall{};
    changedAttributes.assign(allAttributesChanged);
}

// Separate from reset(), which assigns none of the values set here.
void State::resetExtended() {
    texcoordWrap = defaultTexcoordWrap;
    refreshRateOverride = noRefreshRateOverride;
    renderToRAMOverride = noRenderToRAMOverride;
    indexCountingActive = false;
    renderScale = 1.0f;
    extendedRDRAM = false;
    rsp->clearExtended();
    rdp->clearExtended();
}

}  // namespace Ulvo

#include "ulvo/interpreter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ulvo/f3d.h"
#include "ulvo/gbi_command.h"
#include "ulvo/rdp_color_commands.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

constexpr uint32_t microcodeAddressMask = 0xFFFFF8;  // 8-byte aligned offsets below 16 MiB
constexpr uint8_t rawOpcodeMask = 0x3F;

// Whether a command's 8 bytes lie in console memory, in one comparison: the number of offsets
// where a command fits is worked out once per walk.
class CommandBound {
public:
    explicit CommandBound(const RDRAMWindow& rdram)
        : base_(reinterpret_cast<uintptr_t>(rdram.base())), offsets_(rdram.size() >= 8 ? rdram.size() - 7 : 0) {}

    bool contains(const uint8_t* command) const {
        // A pointer below the base wraps to a huge offset.
        return reinterpret_cast<uintptr_t>(command) - base_ < offsets_;
    }
    // The first address where a command no longer fits: from a command inside, a walk that only
    // moves forward stays inside while it is below this.
    const uint8_t* end() const {
        return reinterpret_cast<const uint8_t*>(base_ + offsets_);
    }

private:
    uintptr_t base_;
    uint64_t offsets_;
};

}  // namespace

Interpreter::Interpreter(const GBIDatabase& database, const GBIFamilySetups& setups)
    : manager(database, setups), extendedHandler(manager.getExtendedHandler()) {
    walkSteps.fill(SkipStep);  // the steps of a table without handlers
}

void Interpreter::setup(State* newState) {
    state = newState;
}

void Interpreter::loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool reset) {
    if (!reset) {
        // The pending triangles are drawn under the old decoder's state.
        state->flush();
    }
    textAddress &= microcodeAddressMask;
    dataAddress &= microcodeAddressMask;
    if (textAddress != lastTextAddress || dataAddress != lastDataAddress) {
        currentGBI = manager.getGBI(state->rdram, textAddress, dataAddress);
        if (currentGBI != nullptr && currentGBI->family == GBIFamily::Unsupported) {
            // A known build without decoders: nothing would end its lists, so they are skipped
            // like those of an unknown microcode.
            std::fprintf(stderr, "The detected microcode has no command decoders; its display lists are skipped.\n");
            currentGBI = nullptr;
        }
        if (currentGBI != nullptr) {
            state->rsp->setGBI(*currentGBI);
        }
        // Also after a failed detection: the same pair is not detected again.
        lastTextAddress = textAddress;
        lastDataAddress = dataAddress;
    }
    if (currentGBI == nullptr) {
        return;
    }
    if (GBIHook hook = reset ? currentGBI->resetHook : currentGBI->resumeHook) {
        hook(state);
    }
}

void Interpreter::beginList(uint32_t dlAddress) {
    state->displayListTimer.start();
    state->displayListAddress = dlAddress;
    state->displayListCounter += 1;
    state->beginDisplayList();
}

void Interpreter::processDisplayList(uint32_t dlAddress, const uint8_t* command) {
    beginList(dlAddress);
    // Without a decoder the list cannot be interpreted; detection has already said why.
    if (currentGBI != nullptr) {
        walkDisplayList(command);
    }
    state->displayListTimer.end();
}

void Interpreter::prepareWalkSteps() {
    using RDPColorCommands::colorCommandCount;
    // The steps follow from the handlers and the extended opcode alone. Comparing the table with
    // the one they were made from costs a small part of making them, which a walk of a few
    // thousand commands felt.
    if (extendedOpcode == walkStepsExtendedOpcode && currentGBI->handlers == walkStepsHandlers) {
        walkStepsGBI = currentGBI;
        return;
    }
    for (uint32_t opcode = 0; opcode < 256; ++opcode) {
        const GBIHandler handler = currentGBI->handlers[opcode];
        const uint8_t color = RDPColorCommands::colorCommandOf(handler);
        if (handler == nullptr || handler == F3D::noOp) {
            walkSteps[opcode] = SkipStep;
        } else {
            walkSteps[opcode] = color < colorCommandCount ? static_cast<WalkStep>(color) : CallStep;
        }
    }
    if (extendedOpcode != 0) {
        walkSteps[extendedOpcode] = CallExtendedStep;
    }
    walkStepsGBI = currentGBI;
    walkStepsHandlers = currentGBI->handlers;
    walkStepsExtendedOpcode = extendedOpcode;
}

Interpreter::StepsInPlace Interpreter::runStepsInPlace(const uint8_t* command, const uint8_t* end) const {
    using RDPColorCommands::ColorCommand;
    using RDPColorCommands::storeColorCommand;
    static_assert(FogColorStep == static_cast<uint8_t>(ColorCommand::Fog) &&
                  FillColorStep == static_cast<uint8_t>(ColorCommand::Fill) && FillColorStep + 1 == SkipStep &&
                  SkipStep < CallStep && CallStep < CallExtendedStep);
    // No command of the run moves a stack.
    const RDP::ColorTops tops = state->rdp->colorTops();
    // Which colour commands ran, by number: their attributes are worked out at the end. A flag
    // stored costs a command less than a bit added to a mask.
    std::array<bool, RDPColorCommands::colorCommandCount> colorsRun{};
    for (; command < end; command += 8) {
        const size_t step = walkSteps[commandOpcode(command)];
        // The colours kept as fractions first: one path for the four.
        if (step < FillColorStep) {
            storeColorCommand(static_cast<ColorCommand>(step), tops, command);
            colorsRun[step] = true;
        } else if (step == SkipStep) {
            continue;
        } else if (step == FillColorStep) {
            storeColorCommand(ColorCommand::Fill, tops, command);
            colorsRun[step] = true;
        } else {
            break;
        }
    }
    uint32_t changedAttributes = 0;
    for (uint8_t color = 0; color < RDPColorCommands::colorCommandCount; ++color) {
        if (colorsRun[color]) {
            changedAttributes |=
                DrawAttributeMask::bit(RDPColorCommands::colorAttribute(static_cast<ColorCommand>(color)));
        }
    }
    return {command, changedAttributes};
}

void Interpreter::walkDisplayList(const uint8_t* command) {
    // The steps come from the handlers when the walk starts. Only a handler the walk calls can
    // end or move the walk, switch the decoder (G_LOAD_UCODE) or the extension (its control
    // command); the steps are made again after a switch. The draw attributes the colour commands
    // change are gathered here and marked before any call and at the end, so that the commands do
    // not wait for each other's marks in memory.
    prepareWalkSteps();
    const CommandBound bound(state->rdram);
    uint32_t changedAttributes = 0;
    while (command != nullptr) {
        if (!bound.contains(command)) {
            reportLeftConsoleMemory(command, "Display list");
            break;
        }
        // Up to the next call the walk only moves forward: the end of console memory is its only
        // bound there.
        const StepsInPlace run = runStepsInPlace(command, bound.end());
        command = run.stop;
        changedAttributes |= run.changedAttributes;
        if (!bound.contains(command)) {
            continue;  // reported above
        }
        state->changedAttributes.assign(state->changedAttributes.value | changedAttributes);
        changedAttributes = 0;
        const uint8_t opcode = commandOpcode(command);
        const GBIHandler handler =
            walkSteps[opcode] == CallExtendedStep ? extendedHandler : currentGBI->handlers[opcode];
        // The handler moves its own copy, so that the walk's pointer can stay in a register.
        const uint8_t* moved = command;
        handler(state, &moved);
        command = moved;
        if (!callDepthAllowed()) {
            break;
        }
        if (currentGBI == nullptr) {
            // The list switched to a microcode without decoders: the rest cannot be interpreted.
            state->returnStack.clear();
            break;
        }
        if (currentGBI != walkStepsGBI || extendedOpcode != walkStepsExtendedOpcode) {
            prepareWalkSteps();
        }
        if (command == nullptr) {
            break;
        }
        command += 8;
    }
    state->changedAttributes.assign(state->changedAttributes.value | changedAttributes);
}

void Interpreter::processRDPList(uint32_t dlAddress, const uint8_t* start, const uint8_t* end) {
    beginList(dlAddress);
    if (start < end && completePartialCommand(start, end)) {
        walkRDPCommands(start, end);
    }
    state->displayListTimer.end();
}

bool Interpreter::completePartialCommand(const uint8_t*& start, const uint8_t* end) {
    RDP& rdp = *state->rdp;
    if (rdp.remainingBytes == 0) {
        return true;
    }
    const uint32_t count = static_cast<uint32_t>(std::min<ptrdiff_t>(rdp.remainingBytes, end - start));
    if (!insideConsoleMemory(start, count, "Raw command list")) {
        return false;
    }
    std::memcpy(rdp.partialCommand.data() + rdp.partialBytes, start, count);
    start += count;
    if (count < rdp.remainingBytes) {
        rdp.partialBytes += count;
        rdp.remainingBytes -= count;
        return false;
    }
    // The command is whole: it runs before anything else of this list, without the extended
    // check.
    const uint8_t* buffered = rdp.partialCommand.data();
    const uint8_t opcode = buffered[3] & rawOpcodeMask;
    rdp.partialBytes = 0;
    rdp.remainingBytes = 0;
    if (GBIHandler handler = rdp.commandGBI[opcode]) {
        handler(state, &buffered);
    }
    return callDepthAllowed();
}

void Interpreter::walkRDPCommands(const uint8_t* start, const uint8_t* end) {
    RDP& rdp = *state->rdp;
    while (start != nullptr && start < end) {
        if (!insideConsoleMemory(start, 8, "Raw command list")) {
            return;
        }
        const uint8_t opcode = commandOpcode(start) & rawOpcodeMask;
        uint32_t length = 1;
        if (extendedOpcode != 0 && opcode == extendedOpcode) {
            extendedHandler(state, &start);
        } else {
            length = rdp.commandLengths[opcode];
            const ptrdiff_t available = end - start;
            if (8 * ptrdiff_t{length} > available) {
                // The rest of the command comes with the next list.
                if (!insideConsoleMemory(start, static_cast<uint64_t>(available), "Raw command list")) {
                    return;
                }
                std::memcpy(rdp.partialCommand.data(), start, static_cast<size_t>(available));
                rdp.partialBytes = static_cast<uint32_t>(available);
                rdp.remainingBytes = 8 * length - rdp.partialBytes;
                return;
            }
            if (!insideConsoleMemory(start, 8 * length, "Raw command list")) {
                return;
            }
            // Display-processor handlers read their extra words but do not move the walk.
            if (GBIHandler handler = rdp.commandGBI[opcode]) {
                const uint8_t* copy = start;
                handler(state, &copy);
            }
        }
        if (!callDepthAllowed()) {
            return;
        }
        if (start != nullptr) {
            start += 8 * length;
        }
    }
}

bool Interpreter::insideConsoleMemory(const uint8_t* pointer, uint64_t length, const char* listKind) const {
    if (state->rdram.containsPointer(pointer, length)) {
        return true;
    }
    reportLeftConsoleMemory(pointer, listKind);
    return false;
}

void Interpreter::reportLeftConsoleMemory(const uint8_t* pointer, const char* listKind) const {
    const uint64_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(state->rdram.base());
    std::fprintf(stderr, "%s 0x%08X ends: its command at offset 0x%llX lies outside console memory.\n", listKind,
                 state->displayListAddress, static_cast<unsigned long long>(offset));
    state->returnStack.clear();
}

bool Interpreter::callDepthAllowed() const {
    if (state->returnStack.size() <= maxCallDepth) {
        return true;
    }
    reportCallDepth();
    return false;
}

void Interpreter::reportCallDepth() const {
    std::fprintf(stderr, "Display list 0x%08X ends: its calls nest deeper than %zu.\n", state->displayListAddress,
                 maxCallDepth);
    state->returnStack.clear();
}

}  // namespace Ulvo

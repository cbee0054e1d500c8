/*
 * Builds a recognisable fake microcode in console memory and gives the interpreter handlers whose
 * effects can be checked. The constructor fills the memory, hashes it into database entries, then
 * wires up the interpreter. Handlers either move the command pointer through the State's return
 * stack or append to one global log.
 */
#include "interpreter_fixture.h"

namespace state_tests {
namespace {

uint32_t w1Of(const uint8_t* command) {
    return Ulvo::commandWord1(command);
}

void endList(Ulvo::State* state, const uint8_t** command) {
    *command = state->popReturnAddress();
}

void call(Ulvo::State* state, const uint8_t** command) {
    // Saves the call's own address, so the 8-byte step after a handler resumes at the command
    // following it. For the same reason a target of 0x10000 is stored as 0xFFF8.
    state->pushReturnAddress(*command);
    *command = state->rdram.base() + w1Of(*command) - 8;
}

void mark(Ulvo::State*, const uint8_t** command) {
    familyEvents.push_back("mark " + std::to_string(w1Of(*command)));
}

void resetHook(Ulvo::State*) {
    familyEvents.push_back("reset");
}
void resumeHook(Ulvo::State*) {
    familyEvents.push_back("resume");
}

}  // namespace

std::vector<std::string> familyEvents;

void testFamilySetup(Ulvo::GBI* gbi) {
    familyEvents.push_back("setup");
    gbi->storeF3DEX2Constants();
    gbi->handlers[testEndList] = endList;
    gbi->handlers[testCall] = call;
    gbi->handlers[testMark] = mark;
    gbi->handlers[testExtendedOpcode] = mark;
    gbi->resetHook = resetHook;
    gbi->resumeHook = resumeHook;
}

Ulvo::GBIFamilySetups testFamilySetups() {
    Ulvo::GBIFamilySetups setups{};
    setups[static_cast<size_t>(Ulvo::GBIFamily::F3DEX2)] = testFamilySetup;
    return setups;
}

InterpreterTest::InterpreterTest() {
    // The log is global, so entries from an earlier test would otherwise remain.
    familyEvents.clear();
    for (uint32_t i = 0; i < textSize / 4; ++i) {
        memory_[(textAddress / 4) + i] = 0x9E3779B9u * (i + 1);
    }
    for (uint32_t i = 0; i < dataSize / 4; ++i) {
        memory_[(dataAddress / 4) + i] = 0x85EBCA6Bu * (i + 7);
    }
    // The digests must follow the fills above, as they hash those bytes.
    std::vector<Ulvo::GBISegment> text{{textSize, digest(textAddress, textSize), {&testBuild}}};
    std::vector<Ulvo::GBISegment> data{{dataSize, digest(dataAddress, dataSize), {&testBuild}}};
    database_ = std::make_unique<Ulvo::GBIDatabase>(std::move(text), std::move(data));
    interpreter_ = std::make_unique<Ulvo::Interpreter>(*database_, testFamilySetups());
    interpreter_->setup(state_.get());
    state_->shared.interpreter = interpreter_.get();
    state_->rdp->setCommandGBI();
    // The first list's framebuffer check is the State's business; it is done here.
    state_->ramCheckPending = false;
}

}  // namespace state_tests

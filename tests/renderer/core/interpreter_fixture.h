#pragma once
// An Interpreter over the State of DrawCallTest, with a microcode of the test's own in console
// memory and a database that knows it as an F3DEX2 build. The family's set-up is the test's:
// the shared display-processor handlers, the F3DEX2 constants, an end-of-list command (0xDF,
// pops the return stack), a call (0xDE, to the console address in w1), a marker (0x01 and 0x64,
// logs "mark <w1>") and hooks that log "reset" and "resume".
#include <xxhash.h>

#include <cstdint>
#include <string>
#include <vector>

#include "state_fixture.h"
#include "ulvo/gbi_command.h"
#include "ulvo/interpreter.h"

namespace state_tests {

inline constexpr uint8_t testEndList = 0xDF;
inline constexpr uint8_t testCall = 0xDE;
inline constexpr uint8_t testMark = 0x01;
inline constexpr uint8_t testExtendedOpcode = 0x64;

// What the test family's handlers, hooks and set-up did, in order.
extern std::vector<std::string> familyEvents;

// The test family's set-up (see above) and the whole table with it at family 7.
void testFamilySetup(Ulvo::GBI* gbi);
Ulvo::GBIFamilySetups testFamilySetups();

class InterpreterTest : public DrawCallTest {
protected:
    static constexpr uint32_t textAddress = 0x1000;
    static constexpr uint32_t textSize = 0x200;
    static constexpr uint32_t dataAddress = 0x2000;
    static constexpr uint32_t dataSize = 0x100;
    static constexpr uint32_t listAddress = 0x10000;

    // The microcode's bytes, the database entries for them, and the interpreter with the test
    // family, set up on the State (which shares it, so the RDP has its raw-command decoder).
    InterpreterTest();

    uint8_t* bytes() {
        return reinterpret_cast<uint8_t*>(memory_.data());
    }
    uint64_t digest(uint32_t address, uint32_t size) {
        return XXH3_64bits(bytes() + address, size);
    }
    // Writes a command at a console address (words in host order, as console memory keeps them).
    void putCommand(uint32_t address, uint32_t w0, uint32_t w1) {
        memory_[address / 4] = w0;
        memory_[address / 4 + 1] = w1;
    }
    // Writes commands one after another from `address`.
    void putList(uint32_t address, const std::vector<std::pair<uint32_t, uint32_t>>& commands) {
        for (const auto& [w0, w1] : commands) {
            putCommand(address, w0, w1);
            address += 8;
        }
    }
    // Detection of the test microcode, then the list at `address`.
    void runList(uint32_t address) {
        interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
        interpreter_->processDisplayList(address, bytes() + address);
    }
    void runRaw(uint32_t start, uint32_t end) {
        interpreter_->processRDPList(start, bytes() + start, bytes() + end);
    }

    const Ulvo::GBIInstance testBuild{"test F3DEX2", Ulvo::GBIFamily::F3DEX2, 0, 1, 0, 0, 1};
    std::unique_ptr<Ulvo::GBIDatabase> database_;
    std::unique_ptr<Ulvo::Interpreter> interpreter_;
};

}  // namespace state_tests

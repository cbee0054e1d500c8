#pragma once
// The display-list interpreter: walks the console's display lists and hands every 8-byte
// command to the decoder (GBI record) of the detected microcode, or to the extended-command
// dispatcher when its opcode is the extension's. It also runs raw display-processor command
// lists, whose commands have variable lengths and may be split between two calls.
//
// The Interpreter knows nothing of what commands mean: every effect comes from the handlers,
// which act on the State, the RSP and the RDP. It runs on the Gfx Thread and takes no locks.
//
// Every walk is bounded: a command that leaves console memory, or calls nested deeper than
// maxCallDepth, end the list with one line on standard error. A list without a decoder (failed
// detection, or a known build whose family has no decoders) is skipped.
#include <array>
#include <cstdint>

#include "ulvo/gbi.h"
#include "ulvo/gbi_manager.h"

namespace Ulvo {

class State;

class Interpreter {
public:
    // Far above the nesting of any real display list.
    static constexpr size_t maxCallDepth = 1024;

    // The manager with the built-in database and set-ups unless given others (tests); the
    // extension off; no decoder yet.
    explicit Interpreter(const GBIDatabase& database = GBIDatabase::builtIn(),
                         const GBIFamilySetups& setups = builtInFamilySetups());
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // The State every handler receives.
    void setup(State* newState);

    // Detects and installs the decoder for the microcode whose text and data segments start at
    // these console addresses (masked to 8-byte aligned offsets below 16 MiB). Detection runs
    // only when the pair differs from the last one, also after a failed detection. Then the
    // decoder's reset hook (reset true: a new task) or resume hook (reset false: a microcode
    // switch inside a list, which first flushes the pending triangles) runs.
    void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool reset);
    // Walks the display list whose first command is at `command` (console address dlAddress)
    // until a handler ends it.
    void processDisplayList(uint32_t dlAddress, const uint8_t* command);
    // Runs the raw display-processor commands in [start, end); a command reaching past `end` is
    // kept and completed by the next call. A null end processes nothing.
    void processRDPList(uint32_t dlAddress, const uint8_t* start, const uint8_t* end);

    State* state = nullptr;  // not owned
    GBIManager manager;
    GBI* currentGBI = nullptr;   // decoder of the microcode last detected; null until one is
    uint8_t extendedOpcode = 0;  // opcode of the extended command set; 0 = off
    GBIHandler extendedHandler;
    uint32_t lastTextAddress = 0;
    uint32_t lastDataAddress = 0;

private:
    // The list-start bookkeeping both loops share: timer, address, counter, beginDisplayList.
    void beginList(uint32_t dlAddress);
    // What the display-list walk does with a command of each opcode, made from the current
    // decoder's handlers and the extended opcode: the colour commands run in place, the no-op and
    // unset handlers are skipped, the rest are called. An indexed call costs several times the
    // work of those commands, which come before most draws.
    enum WalkStep : uint8_t {
        // The colour commands, numbered as RDP::ColorCommand.
        FogColorStep,
        BlendColorStep,
        PrimColorStep,
        EnvColorStep,
        FillColorStep,
        SkipStep,
        CallStep,
        CallExtendedStep,  // through extendedHandler
    };
    void prepareWalkSteps();
    std::array<WalkStep, 256> walkSteps{};
    // The decoder, its handlers and the extended opcode the steps were made for; before the
    // first walk, a table without handlers, whose steps are all skips.
    const GBI* walkStepsGBI = nullptr;
    std::array<GBIHandler, 256> walkStepsHandlers{};
    uint8_t walkStepsExtendedOpcode = 0;
    // The display-list walk itself, with its bounds.
    void walkDisplayList(const uint8_t* command);
    // Runs the commands from `command` on whose steps need no call (skips and colours) until a
    // command whose step is a call, or `end`: where it stopped, and the draw attributes the
    // colours changed (worked out once for the run, not marked in the State command after
    // command).
    struct StepsInPlace {
        const uint8_t* stop;
        uint32_t changedAttributes;
    };
    StepsInPlace runStepsInPlace(const uint8_t* command, const uint8_t* end) const;
    // The raw loop's steps.
    bool completePartialCommand(const uint8_t*& start, const uint8_t* end);
    void walkRDPCommands(const uint8_t* start, const uint8_t* end);
    // Whether [pointer, pointer + length) lies in console memory; prints the list's one line when
    // it does not.
    bool insideConsoleMemory(const uint8_t* pointer, uint64_t length, const char* listKind) const;
    // Whether the calls so far stay within maxCallDepth; otherwise prints one line and forgets
    // the open calls.
    bool callDepthAllowed() const;
    // The lines that end a walk; each forgets the open calls.
    void reportLeftConsoleMemory(const uint8_t* pointer, const char* listKind) const;
    void reportCallDepth() const;
};

}  // namespace Ulvo

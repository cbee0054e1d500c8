// The display-list interpreter: detection once per microcode pair with the decoder's hooks, the
// walk through a family's handlers and the extended dispatcher, calls and returns, raw
// display-processor lists with commands split between two calls, and the bounds of every walk
// (console memory, call depth, lists without a decoder).
#include <gtest/gtest.h>

#include "interpreter_fixture.h"

namespace state_tests {
namespace interpreter_test {
namespace {

using Command = std::pair<uint32_t, uint32_t>;

constexpr uint32_t op(uint8_t opcode) {
    return uint32_t{opcode} << 24;
}

TEST_F(InterpreterTest, ListWhoseFirstCommandEndsItRunsOneCommand) {
    putList(listAddress, {{op(testEndList), 0}, {op(testMark), 1}});
    runList(listAddress);
    EXPECT_EQ(familyEvents, (std::vector<std::string>{"setup", "reset"}));
    EXPECT_EQ(state_->displayListAddress, listAddress);
    EXPECT_EQ(state_->displayListCounter, 1u);
}

TEST_F(InterpreterTest, CallsReturnBehindTheCallingCommand) {
    constexpr uint32_t subList = 0x20000;
    putList(listAddress, {{op(testMark), 1}, {op(testCall), subList}, {op(testMark), 3}, {op(testEndList), 0}});
    putList(subList, {{op(testMark), 2}, {op(testEndList), 0}});
    runList(listAddress);
    EXPECT_EQ(familyEvents, (std::vector<std::string>{"setup", "reset", "mark 1", "mark 2", "mark 3"}));
    EXPECT_TRUE(state_->returnStack.empty());
}

TEST_F(InterpreterTest, ExtendedOpcodeRoutesItsCommandsToTheDispatcherOnly) {
    static std::vector<uint32_t> dispatched;
    dispatched.clear();
    interpreter_->extendedHandler = [](Ulvo::State*, const uint8_t** command) {
        dispatched.push_back(Ulvo::commandWord1(*command));
    };
    putList(listAddress, {{op(testExtendedOpcode), 7}, {op(testMark), 8}, {op(testEndList), 0}});

    struct Case {
        uint8_t extendedOpcode;
        std::vector<uint32_t> dispatched;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {0, {}, {"mark 7", "mark 8"}},
        {testExtendedOpcode, {7}, {"mark 8"}},
    };
    interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.extendedOpcode});
        dispatched.clear();
        familyEvents.clear();
        state_->enableExtendedGBI(c.extendedOpcode);
        interpreter_->processDisplayList(listAddress, bytes() + listAddress);
        EXPECT_EQ(dispatched, c.dispatched);
        EXPECT_EQ(familyEvents, c.events);
    }
    state_->disableExtendedGBI();
    EXPECT_EQ(interpreter_->extendedOpcode, 0);
}

TEST_F(InterpreterTest, SameMicrocodeIsDetectedOnceAndThenOnlyRunsItsHooks) {
    interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    // A new detection would copy the build's point-lighting byte into the record again.
    interpreter_->currentGBI->pointLighting = 0;
    interpreter_->loadUCodeGBI(textAddress | 0x80000000u, dataAddress | 0x80000000u, true);  // masked to the same pair
    EXPECT_EQ(interpreter_->currentGBI->pointLighting, 0);
    interpreter_->loadUCodeGBI(textAddress, dataAddress, false);
    EXPECT_EQ(familyEvents, (std::vector<std::string>{"setup", "reset", "reset", "resume"}));
    ASSERT_NE(interpreter_->currentGBI, nullptr);
    EXPECT_EQ(interpreter_->currentGBI->family, Ulvo::GBIFamily::F3DEX2);
    EXPECT_EQ(interpreter_->lastTextAddress, textAddress);
    EXPECT_EQ(interpreter_->lastDataAddress, dataAddress);

    // The RSP took the decoder's constants and the build's flags.
    const Ulvo::RSP& rsp = *state_->rsp;
    EXPECT_EQ(rsp.cullBothMask, 0x600u);
    EXPECT_EQ(rsp.cullFrontMask, 0x200u);
    EXPECT_EQ(rsp.projectionMask, 4u);
    EXPECT_EQ(rsp.loadMask, 2u);
    EXPECT_EQ(rsp.pushMask, 1u);
    EXPECT_EQ(rsp.shadingSmoothMask, 0x200000u);
    EXPECT_TRUE(rsp.noNearClipping);
    EXPECT_TRUE(rsp.pointLighting);  // as the first detection gave it
}

TEST_F(InterpreterTest, MicrocodeSwitchInsideAListFlushesThePendingTrianglesFirst) {
    openPair(0x80000, 2, 320, 0);
    addTriangles(2);
    interpreter_->loadUCodeGBI(textAddress, dataAddress, false);
    EXPECT_EQ(lastProjection().drawCallCount, 1u);
    EXPECT_EQ(state_->drawSnapshot.triangleCount, 0u);
}

TEST_F(InterpreterTest, ListsOfAMicrocodeWithoutDecodersAreSkipped) {
    const Ulvo::GBIInstance unsupported{"test unsupported", Ulvo::GBIFamily::Unsupported, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<Ulvo::GBISegment> data;
        std::string error;
    };
    const Case cases[] = {
        {"data matches nothing",
         {{dataSize, 0x1234, {&testBuild}}},
         "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n"},
        {"a known build of family 0",
         {{dataSize, digest(dataAddress, dataSize), {&unsupported}}},
         "The detected microcode has no command decoders; its display lists are skipped.\n"},
    };
    putList(listAddress, {{op(testMark), 1}, {op(testEndList), 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        familyEvents.clear();
        const Ulvo::GBIInstance* text = c.data[0].instances[0];
        Ulvo::GBIDatabase database({{textSize, digest(textAddress, textSize), {text}}}, c.data);
        Ulvo::Interpreter interpreter(database, testFamilySetups());
        interpreter.setup(state_.get());
        const uint64_t listsBefore = state_->displayListCounter;

        testing::internal::CaptureStderr();
        interpreter.loadUCodeGBI(textAddress, dataAddress, true);
        interpreter.processDisplayList(listAddress, bytes() + listAddress);
        interpreter.loadUCodeGBI(textAddress, dataAddress, true);  // the same pair is not detected again
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);

        EXPECT_EQ(interpreter.currentGBI, nullptr);
        EXPECT_TRUE(familyEvents.empty());
        EXPECT_EQ(state_->displayListCounter, listsBefore + 1);  // the list still counts
    }
}

TEST_F(InterpreterTest, WalkStopsAtTheEdgeOfConsoleMemoryWithOneLine) {
    // No end of list: no-ops up to the last word of console memory.
    const uint32_t start = memorySize - 64;
    for (uint32_t address = start; address < memorySize; address += 8) {
        putCommand(address, 0, 0);
    }
    interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    state_->pushReturnAddress(bytes());  // an open call is forgotten with the list
    testing::internal::CaptureStderr();
    interpreter_->processDisplayList(start, bytes() + start);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Display list 0x000FFFC0 ends: its command at offset 0x100000 lies outside console memory.\n");
    EXPECT_TRUE(state_->returnStack.empty());
}

TEST_F(InterpreterTest, ListThatCallsItselfEndsAtTheCallDepthBound) {
    putList(listAddress, {{op(testMark), 1}, {op(testCall), listAddress}});
    interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    familyEvents.clear();
    testing::internal::CaptureStderr();
    interpreter_->processDisplayList(listAddress, bytes() + listAddress);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Display list 0x00010000 ends: its calls nest deeper than 1024.\n");
    EXPECT_EQ(familyEvents.size(), Ulvo::Interpreter::maxCallDepth + 1);
    EXPECT_TRUE(state_->returnStack.empty());
}

// The colour commands run in place, without their handler's call: the next handler the walk
// calls already sees their draw attributes marked, and so does whoever looks after a walk that
// ends at the edge of console memory.
TEST_F(InterpreterTest, ColourCommandsRunInPlaceAreMarkedBeforeTheNextCall) {
    static std::vector<bool> primMarkedAtCall;
    primMarkedAtCall.clear();
    interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    interpreter_->currentGBI->handlers[testMark] = [](Ulvo::State* state, const uint8_t**) {
        primMarkedAtCall.push_back(state->changedAttributes.isSet(Ulvo::DrawAttribute::PrimColor));
    };
    state_->changedAttributes.clear();
    putList(listAddress,
            {{op(testMark), 0}, {op(0xFA) | (8u << 8) | 0x40u, 0x336699CCu}, {op(testMark), 0}, {op(testEndList), 0}});
    interpreter_->processDisplayList(listAddress, bytes() + listAddress);
    EXPECT_EQ(primMarkedAtCall, (std::vector<bool>{false, true}));
    EXPECT_EQ(state_->rdp->primColor[0], (Ulvo::float4{0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0xCC / 255.0f}));
    EXPECT_EQ(state_->rdp->primLOD[0], (Ulvo::float4{0x40 / 256.0f, 8 / 32.0f, 0, 0}));

    // The last commands before console memory ends: no handler is called after them.
    state_->changedAttributes.clear();
    const uint32_t start = memorySize - 16;
    putList(start, {{op(0xFB), 0xFF000000u}, {op(0xF7), 0x1234u}});
    testing::internal::CaptureStderr();
    interpreter_->processDisplayList(start, bytes() + start);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(state_->changedAttributes.value, Ulvo::DrawAttributeMask::bit(Ulvo::DrawAttribute::EnvColor) |
                                                   Ulvo::DrawAttributeMask::bit(Ulvo::DrawAttribute::FillColor));
    EXPECT_EQ(state_->rdp->envColor[0], (Ulvo::float4{1, 0, 0, 0}));
    EXPECT_EQ(state_->rdp->fillColor[0], 0x1234u);
}

// A handler that pushes or pops the RDP's stacks, as the extended commands do.
template <void (Ulvo::RDP::*... moves)()>
void moveStacks(Ulvo::State* state, const uint8_t**) {
    ((state->rdp.get()->*moves)(), ...);
}

// The colour commands the walk runs in place store into the top entries of their stacks as they
// are when each run of them starts: a call between two colours that pushes or pops the stacks
// (as the extended commands do) moves the next colours' entries. Expected values are each byte
// of the command / 255 (the LOD fraction / 256, the minimum level / 32).
TEST_F(InterpreterTest, ColourCommandsRunInPlaceStoreIntoTheStackTopsOfTheirMoment) {
    constexpr uint8_t pushColours = 0x02;
    constexpr uint8_t popColours = 0x03;
    interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    using Ulvo::RDP;
    interpreter_->currentGBI->handlers[pushColours] =
        moveStacks<&RDP::pushFillColor, &RDP::pushFogColor, &RDP::pushBlendColor, &RDP::pushPrimColor,
                   &RDP::pushEnvColor>;
    interpreter_->currentGBI->handlers[popColours] =
        moveStacks<&RDP::popFillColor, &RDP::popFogColor, &RDP::popBlendColor, &RDP::popPrimColor, &RDP::popEnvColor>;
    // The same five commands before the push, after it and after the pop, with other values.
    auto colours = [](uint32_t base) {
        return std::vector<Command>{{op(0xF7), base ^ 0x0F0F0F0Fu},
                                    {op(0xF8), base ^ 0x11223344u},
                                    {op(0xF9), base ^ 0x55667788u},
                                    {op(0xFA) | (3u << 8) | 0x20u | (base & 0x0Fu), base ^ 0x99AABBCCu},
                                    {op(0xFB), base ^ 0xDDEEFF00u}};
    };
    std::vector<Command> list = colours(0x01020304u);
    list.push_back({op(pushColours), 0});
    for (const Command& command : colours(0xF0E0D0C0u)) {
        list.push_back(command);
    }
    list.push_back({op(popColours), 0});
    for (const Command& command : colours(0x80402010u)) {
        list.push_back(command);
    }
    list.push_back({op(testEndList), 0});
    putList(listAddress, list);
    interpreter_->processDisplayList(listAddress, bytes() + listAddress);

    auto fractions = [](uint32_t rgba) {
        return Ulvo::float4{static_cast<float>(rgba >> 24) / 255.0f, static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((rgba >> 8) & 0xFF) / 255.0f, static_cast<float>(rgba & 0xFF) / 255.0f};
    };
    // Entry 0 holds the colours after the pop; entry 1 those between the push and the pop.
    const uint32_t bases[2] = {0x80402010u, 0xF0E0D0C0u};
    const Ulvo::RDP& rdp = *state_->rdp;
    for (int entry = 0; entry < 2; ++entry) {
        SCOPED_TRACE(entry);
        const std::vector<Command> expected = colours(bases[entry]);
        EXPECT_EQ(rdp.fillColor[entry], expected[0].second);
        EXPECT_EQ(rdp.fogColor[entry], fractions(expected[1].second));
        EXPECT_EQ(rdp.blendColor[entry], fractions(expected[2].second));
        EXPECT_EQ(rdp.primColor[entry], fractions(expected[3].second));
        EXPECT_EQ(rdp.primLOD[entry],
                  (Ulvo::float4{static_cast<float>(expected[3].first & 0xFF) / 256.0f, 3 / 32.0f, 0, 0}));
        EXPECT_EQ(rdp.envColor[entry], fractions(expected[4].second));
    }
    EXPECT_EQ(rdp.stackDepths.primColor, 1);
}

// The RDP's colour tops and marks after one colour command.
struct ColourState {
    uint32_t fill;
    Ulvo::float4 fog, blend, prim, primLOD, env;
    uint32_t changedAttributes;

    bool operator==(const ColourState&) const = default;
};

// Each colour command leaves the same state run in place by the walk as through its handler
// called directly: its own top and draw attribute, nothing else. Expected values are the
// command's bytes: each channel of w1 / 255 (r its highest byte), the fill colour as it comes, and
// G_SETPRIMCOLOR's w0(0,8) / 256 and w0(8,5) / 32 into x and y of the LOD, whose z and w stay; the
// bits above the minimum level and the byte above them count for nothing.
TEST_F(InterpreterTest, EachColourCommandLeavesTheSameStateInPlaceAsThroughItsHandler) {
    using Ulvo::float4;
    namespace Attribute = Ulvo::DrawAttribute;
    constexpr uint32_t fillWord = 0xF801F83Eu;
    constexpr uint32_t colourWord = 0x80FF017Eu;
    // w0: byte 2 all ones, byte 1 0xEA (the minimum level w0(8,5) is 10), LOD fraction 0x5C.
    constexpr uint32_t word0Fields = 0x00FFEA5Cu;
    const float4 colour{0x80 / 255.0f, 0xFF / 255.0f, 0x01 / 255.0f, 0x7E / 255.0f};
    const float4 untouched{-1.0f, -2.0f, -3.0f, -4.0f};
    const ColourState before{0xDEADBEEFu, untouched, untouched, untouched, untouched, untouched, 0};
    constexpr uint8_t setFillColor = 0xF7;
    constexpr uint8_t setPrimColor = 0xFA;
    struct Case {
        const char* name;
        uint8_t opcode;
        float4 ColourState::*top;  // null for the fill colour
        uint32_t attribute;
    };
    const Case cases[] = {{"fill", setFillColor, nullptr, Attribute::FillColor},
                          {"fog", 0xF8, &ColourState::fog, Attribute::FogColor},
                          {"blend", 0xF9, &ColourState::blend, Attribute::BlendColor},
                          {"prim", setPrimColor, &ColourState::prim, Attribute::PrimColor},
                          {"env", 0xFB, &ColourState::env, Attribute::EnvColor}};

    Ulvo::RDP& rdp = *state_->rdp;
    auto reset = [&] {
        rdp.fillColor[0] = before.fill;
        rdp.fogColor[0] = rdp.blendColor[0] = rdp.primColor[0] = rdp.primLOD[0] = rdp.envColor[0] = untouched;
        state_->changedAttributes.clear();
    };
    auto result = [&] {
        return ColourState{rdp.fillColor[0],
                           rdp.fogColor[0],
                           rdp.blendColor[0],
                           rdp.primColor[0],
                           rdp.primLOD[0],
                           rdp.envColor[0],
                           state_->changedAttributes.value};
    };
    interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColourState expected = before;
        if (c.top == nullptr) {
            expected.fill = fillWord;
        } else {
            expected.*c.top = colour;
        }
        if (c.opcode == setPrimColor) {
            expected.primLOD = {0x5C / 256.0f, 10 / 32.0f, untouched.z, untouched.w};
        }
        expected.changedAttributes = Ulvo::DrawAttributeMask::bit(c.attribute);
        const uint32_t word1 = c.opcode == setFillColor ? fillWord : colourWord;
        putList(listAddress, {{op(c.opcode) | word0Fields, word1}, {op(testEndList), 0}});
        reset();
        interpreter_->processDisplayList(listAddress, bytes() + listAddress);
        EXPECT_EQ(result(), expected) << "in place";

        reset();
        const uint8_t* command = bytes() + listAddress;
        interpreter_->currentGBI->handlers[c.opcode](state_.get(), &command);
        EXPECT_EQ(result(), expected) << "through the handler";
    }

    // All five in one run, with syncs between: every one's attribute is marked.
    std::vector<Command> list;
    uint32_t allAttributes = 0;
    for (const Case& c : cases) {
        list.push_back({op(c.opcode), colourWord});
        list.push_back({op(0xE7), 0});  // G_RDPPIPESYNC, skipped
        allAttributes |= Ulvo::DrawAttributeMask::bit(c.attribute);
    }
    list.push_back({op(testEndList), 0});
    putList(listAddress, list);
    reset();
    interpreter_->processDisplayList(listAddress, bytes() + listAddress);
    EXPECT_EQ(state_->changedAttributes.value, allAttributes);
}

// What the walk does with each opcode follows the decoder's handlers as they are when a walk
// starts: a handler replaced between two lists is the one the second list runs, also in place of
// a colour command, and putting the colour handler back runs the command in place again.
TEST_F(InterpreterTest, ReplacedHandlersTakeEffectFromTheNextList) {
    static std::vector<uint32_t> replaced;
    replaced.clear();
    constexpr uint8_t setEnvColor = 0xFB;
    interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    familyEvents.clear();
    putList(listAddress, {{op(testMark), 1}, {op(setEnvColor), 0x336699FFu}, {op(testEndList), 0}});
    interpreter_->processDisplayList(listAddress, bytes() + listAddress);
    EXPECT_EQ(state_->rdp->envColor[0], (Ulvo::float4{0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}));

    const Ulvo::GBIHandler colourHandler = interpreter_->currentGBI->handlers[setEnvColor];
    const Ulvo::GBIHandler markHandler = interpreter_->currentGBI->handlers[testMark];
    interpreter_->currentGBI->handlers[setEnvColor] = [](Ulvo::State*, const uint8_t** command) {
        replaced.push_back(Ulvo::commandWord1(*command));
    };
    interpreter_->currentGBI->handlers[testMark] = nullptr;  // now skipped
    putList(listAddress, {{op(testMark), 2}, {op(setEnvColor), 0x11111111u}, {op(testEndList), 0}});
    interpreter_->processDisplayList(listAddress, bytes() + listAddress);
    EXPECT_EQ(replaced, std::vector<uint32_t>{0x11111111u});
    EXPECT_EQ(familyEvents, std::vector<std::string>{"mark 1"});
    EXPECT_EQ(state_->rdp->envColor[0], (Ulvo::float4{0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}));

    interpreter_->currentGBI->handlers[setEnvColor] = colourHandler;
    interpreter_->currentGBI->handlers[testMark] = markHandler;
    putList(listAddress, {{op(testMark), 3}, {op(setEnvColor), 0x00000000u}, {op(testEndList), 0}});
    interpreter_->processDisplayList(listAddress, bytes() + listAddress);
    EXPECT_EQ(replaced.size(), 1u);
    EXPECT_EQ(familyEvents, (std::vector<std::string>{"mark 1", "mark 3"}));
    EXPECT_EQ(state_->rdp->envColor[0], Ulvo::float4{});
}

// A handler that switches the extension or the microcode changes what the walk does with the
// very next command.
TEST_F(InterpreterTest, SwitchesInsideAListTakeEffectFromTheNextCommand) {
    static std::vector<uint32_t> dispatched;
    dispatched.clear();
    interpreter_->extendedHandler = [](Ulvo::State*, const uint8_t** command) {
        dispatched.push_back(Ulvo::commandWord1(*command));
    };
    constexpr uint8_t enableExtension = 0x02;
    constexpr uint8_t disableExtension = 0x03;
    interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    interpreter_->currentGBI->handlers[enableExtension] = [](Ulvo::State* state, const uint8_t**) {
        state->enableExtendedGBI(testExtendedOpcode);
    };
    interpreter_->currentGBI->handlers[disableExtension] = [](Ulvo::State* state, const uint8_t**) {
        state->disableExtendedGBI();
    };
    familyEvents.clear();
    putList(listAddress, {{op(testExtendedOpcode), 1},
                          {op(enableExtension), 0},
                          {op(testExtendedOpcode), 2},
                          {op(disableExtension), 0},
                          {op(testExtendedOpcode), 3},
                          {op(testEndList), 0}});
    interpreter_->processDisplayList(listAddress, bytes() + listAddress);
    EXPECT_EQ(familyEvents, (std::vector<std::string>{"mark 1", "mark 3"}));
    EXPECT_EQ(dispatched, std::vector<uint32_t>{2});
}

// G_LOAD_UCODE of a microcode that detection does not know leaves no decoder: the rest of the
// list cannot be interpreted and is skipped, with its open calls.
TEST_F(InterpreterTest, MicrocodeSwitchToAnUnknownMicrocodeSkipsTheRestOfTheList) {
    constexpr uint8_t loadUnknownMicrocode = 0x02;
    constexpr uint32_t subList = 0x20000;
    interpreter_->loadUCodeGBI(textAddress, dataAddress, true);
    interpreter_->currentGBI->handlers[loadUnknownMicrocode] = [](Ulvo::State* state, const uint8_t**) {
        state->shared.interpreter->loadUCodeGBI(0x3000, 0x4000, false);  // bytes no build hashes to
    };
    familyEvents.clear();
    putList(listAddress, {{op(testCall), subList}, {op(testMark), 3}, {op(testEndList), 0}});
    putList(subList, {{op(testMark), 1}, {op(loadUnknownMicrocode), 0}, {op(testMark), 2}, {op(testEndList), 0}});
    testing::internal::CaptureStderr();
    interpreter_->processDisplayList(listAddress, bytes() + listAddress);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
    EXPECT_EQ(familyEvents, std::vector<std::string>{"mark 1"});
    EXPECT_EQ(interpreter_->currentGBI, nullptr);
    EXPECT_TRUE(state_->returnStack.empty());
}

// ---- Raw display-processor lists.

// A 320x240 colour image, its scissor and one-cycle mode, for the rectangles of raw lists.
class RawListTest : public InterpreterTest {
protected:
    RawListTest() {
        state_->rdp->setColorImage(0, 2, 320, 0x80000);
        state_->rdp->setScissor(0, 0, 0, 1280, 960);
        enhancementConfig_.fixRectLR = false;
    }

    Ulvo::DrawData& drawData() {
        return workload().drawData;
    }
    // A raw texture rectangle (0x24): (8, 8)-(72, 40) in 10.2 from tile 2, s 32, t 64 (10.5),
    // dsdx and dtdy 1.0 (5.10).
    void putTexRect(uint32_t address) {
        putList(address, {{op(0x24) | (72u << 12) | 40u, (2u << 24) | (8u << 12) | 8u},
                          {(32u << 16) | 64u, (1024u << 16) | 1024u}});
    }
};

TEST_F(RawListTest, CommandSplitBetweenTwoListsIsCompletedAndRunFirst) {
    constexpr uint32_t first = 0x30000;
    constexpr uint32_t second = 0x30100;
    putTexRect(first);
    // The second call's list starts with the rectangle's other half, then a fill rectangle.
    putCommand(second, memory_[first / 4 + 2], memory_[first / 4 + 3]);
    putCommand(second + 8, op(0x36) | (40u << 12) | 40u, (0u << 12) | 0u);

    runRaw(first, first + 8);
    EXPECT_EQ(state_->rdp->partialBytes, 8u);
    EXPECT_EQ(state_->rdp->remainingBytes, 8u);
    EXPECT_TRUE(drawData().trianglePositions.empty());

    runRaw(second, second + 16);
    EXPECT_EQ(state_->rdp->remainingBytes, 0u);
    ASSERT_EQ(drawData().triangleTexcoords.size(), 24u);
    // The rectangle comes first: its quad starts at (s, t) = (1, 2) texels; the fill rectangle's
    // texture coordinates are all 0.
    EXPECT_EQ(drawData().triangleTexcoords[0], 1.0f);
    EXPECT_EQ(drawData().triangleTexcoords[1], 2.0f);
    EXPECT_EQ(std::vector<float>(drawData().triangleTexcoords.begin() + 12, drawData().triangleTexcoords.end()),
              std::vector<float>(12, 0.0f));
}

TEST_F(RawListTest, RangeShorterThanTheMissingBytesOnlyAddsToTheBuffer) {
    constexpr uint32_t list = 0x30000;
    putList(list, {{op(0x0F), 0}});  // a 176-byte triangle
    runRaw(list, list + 8);
    runRaw(list + 8, list + 16);
    EXPECT_EQ(state_->rdp->partialBytes, 16u);
    EXPECT_EQ(state_->rdp->remainingBytes, 160u);
    EXPECT_TRUE(drawData().trianglePositions.empty());
}

TEST_F(RawListTest, EmptyRangeReadsNothingButStillCountsAList) {
    state_->ramCheckPending = true;
    putCommand(0x30000, op(0x37), 0xDEADBEEF);
    state_->rdp->setFillColor(0);
    runRaw(0x30000, 0x30000);
    interpreter_->processRDPList(0x30000, bytes() + 0x30000, nullptr);
    EXPECT_EQ(state_->rdp->fillColor[0], 0u);
    EXPECT_EQ(state_->displayListCounter, 2u);
    EXPECT_EQ(log_.front(), "framebufferManager.storeRamCopies(pair 0)");  // beginDisplayList ran
}

TEST_F(RawListTest, EachCommandAdvancesTheWalkByItsLength) {
    struct Case {
        uint8_t opcode;
        uint32_t bytes;
    };
    const Case cases[] = {{0x08, 32},  {0x09, 48},  {0x0A, 96}, {0x0B, 112}, {0x0C, 96}, {0x0D, 112},
                          {0x0E, 160}, {0x0F, 176}, {0x24, 16}, {0x25, 16},  {0x37, 8}};
    constexpr uint32_t list = 0x40000;
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.opcode});
        std::fill(memory_.begin() + list / 4, memory_.begin() + (list + 256) / 4, 0u);
        putCommand(list, op(c.opcode), 0);
        putCommand(list + c.bytes, op(0x37), 0x1000u + c.opcode);  // G_SETFILLCOLOR right behind it
        runRaw(list, list + c.bytes + 8);
        EXPECT_EQ(state_->rdp->fillColor[0], 0x1000u + c.opcode);
    }
}

TEST_F(RawListTest, CommandsLeavingConsoleMemoryEndTheRawListWithOneLine) {
    const uint32_t start = memorySize - 8;
    putCommand(start, op(0x37), 0x55);
    testing::internal::CaptureStderr();
    // The range claims 16 bytes more than console memory holds.
    interpreter_->processRDPList(start, bytes() + start, bytes() + memorySize + 16);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Raw command list 0x000FFFF8 ends: its command at offset 0x100000 lies outside console memory.\n");
    EXPECT_EQ(state_->rdp->fillColor[0], 0x55u);
}

}  // namespace
}  // namespace interpreter_test
}  // namespace state_tests

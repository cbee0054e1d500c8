// The extended display-list commands through the interpreter on an F3DEX2 microcode: the control
// command on G_SPNOOP (detection word, switching the extension on and off, call and branch), the
// dispatcher's lengths, the fields each sub-command decodes, the rectangles it draws, the raw
// display-processor path and the commands that must change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "ulvo/extended_gbi.h"

namespace state_tests {
namespace extended_gbi_test {
namespace {

using Ulvo::GBIFamily;
using Sub = Ulvo::ExtendedGBI::Command;

constexpr uint32_t op(uint8_t opcode) {
    // The opcode is widened before the shift; as a promoted int, 0x80 and above would reach the
    // sign bit.
    return uint32_t{opcode} << 24;
}
// The tests' own choice of opcode: a control command with operation 1 tells the interpreter which
// opcode byte carries the sub-commands.
constexpr uint8_t extended = 0x64;
constexpr Command endList{op(0xDF), 0};
// The low 24 bits of w0 are the mask of mode bits to keep. All ones keep everything, so these
// commands add up, and the tests use them as markers of which commands ran.
constexpr Command setGeometry(uint32_t bits) {
    return {op(0xD9) | 0xFFFFFF, bits};
}
// A control command (G_SPNOOP with the magic) with its operation and value.
constexpr Command control(uint32_t operation, uint32_t value) {
    // The operation takes the top four bits and the value the lower 28: control(3, 0x18000) has
    // the second word 0x30018000.
    return {op(0xE0) | 0x554C64, operation << 28 | value};
}
constexpr Command sub(Sub index, uint32_t word1) {
    return {op(extended) | static_cast<uint32_t>(index), word1};
}
// Takes a plain number, for indices that need not have an enumerator, such as 0xFFFFFF.
constexpr Command sub(uint32_t index, uint32_t word1) {
    return {op(extended) | index, word1};
}
constexpr uint32_t halves(int32_t high, int32_t low) {
    // The low half is masked because the sign bits of a negative value would overwrite the high
    // half: halves(1, -2) is 0x0001FFFE.
    return static_cast<uint32_t>(high) << 16 | (static_cast<uint32_t>(low) & 0xFFFF);
}

constexpr uint32_t oneCycleWithLOD = 1u << 16;

class ExtendedGBITest : public DecoderTest {
protected:
    ExtendedGBITest() {
        loadMatrices(Ulvo::identityMatrix4(), Ulvo::identityMatrix4());
        // Starts the mode at 0, so bits seen after a run come from the list.
        rsp().geometryModeStack[0] = 0;
        state_->rdp->setColorImage(0, 2, 320, 0x80000);
        state_->rdp->setScissor(0, 0, 0, 1280, 960);
        state_->rdp->setOtherMode(oneCycleWithLOD, 0);
        useFamily(GBIFamily::F3DEX2);
    }
    // The list with the extension on at `extended`.
    void runExtended(std::vector<Command> commands) {
        // The vector is a copy, so the caller's list stays as it was; in memory the commands begin
        // 8 bytes behind listAddress.
        commands.insert(commands.begin(), control(1, extended));
        run(commands);
    }
    uint32_t geometryMode() {
        // The top of the stack is at size - 1, so the size must be at least 1.
        return rsp().geometryModeStack[rsp().geometryModeStackSize - 1];
    }
    Ulvo::RDP& rdp() {
        return *state_->rdp;
    }
    uint32_t word(uint32_t address) {
        return memory_[address / 4];
    }
};

// ---- The control command.

TEST_F(ExtendedGBITest, ControlWithoutTheMagicIsANoOp) {
    // The first word misses the magic by one. With it, the two commands would enable opcode 0x64
    // and write to 0x4000; the geometry marker shows that the list runs on.
    run({{op(0xE0) | 0x554C63, 0x10000064}, {op(0xE0) | 0x554C63, 0x00004000}, setGeometry(0x1), endList});
    EXPECT_EQ(interpreter_->extendedOpcode, 0);
    EXPECT_EQ(word(0x4000), 0u);
    EXPECT_EQ(geometryMode(), 0x1u);
}

TEST_F(ExtendedGBITest, ControlSwitchesTheExtensionByItsOpcodeByte) {
    struct Case {
        std::vector<Command> commands;
        uint8_t opcode;
    };
    // The low byte of the value is the opcode: 0x1233 gives 0x33 and 0x100 gives 0. A later
    // control command replaces what an earlier one set.
    const Case cases[] = {
        {{control(1, 0x64)}, 0x64},
        {{control(1, 0x100)}, 0},  // the opcode byte is 0: the extension stays off
        {{control(1, 0x64), control(1, 0x1233)}, 0x33},
        {{control(1, 0x64), control(2, 0)}, 0},
        {{control(1, 0x64), control(5, 0x65), control(15, 0x65)}, 0x64},  // 5-15 do nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.commands));
        // The cases share one state, so an opcode left by the case before could pass for this
        // one's result.
        state_->disableExtendedGBI();
        std::vector<Command> commands = c.commands;
        commands.push_back(endList);
        run(commands);
        EXPECT_EQ(interpreter_->extendedOpcode, c.opcode);
    }
}

TEST_F(ExtendedGBITest, DetectionWritesOneAtTheResolvedAddressAndNothingOutsideConsoleMemory) {
    // The value keeps its segment number below the operation bits: 0x02000010 is segment 2, offset
    // 0x10, which resolves to 0x6000 + 0x10 = 0x6010.
    rsp().setSegment(2, 0x6000);
    run({control(0, 0x02000010), endList});
    EXPECT_EQ(word(0x6010), 1u);
    // Detection writes a single word; its neighbour stays 0.
    EXPECT_EQ(word(0x6014), 0u);

    // Taken before the second list is written, so the list's own words have to be left out of the
    // comparison.
    const std::vector<uint32_t> before = memory_;
    testing::internal::CaptureStderr();
    run({control(0, 0x00FFFFF8), setGeometry(0x2), endList});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(geometryMode(), 0x2u);                             // the list goes on
    memory_[listAddress / 4 + 2] = before[listAddress / 4 + 2];  // the list itself changed
    memory_[listAddress / 4 + 3] = before[listAddress / 4 + 3];
    for (uint32_t i = 0; i < memory_.size(); ++i) {
        // Three commands of two words each were written at listAddress, hence six words to skip.
        if (i < listAddress / 4 || i >= listAddress / 4 + 6) {
            ASSERT_EQ(memory_[i], before[i]) << "word " << i;
        }
    }
    EXPECT_NE(err.find("outside"), std::string::npos);
}

TEST_F(ExtendedGBITest, CallReturnsBehindTheControlCommandAndBranchDoesNot) {
    putList(subListAddress, {setGeometry(0x10), endList});
    run({control(3, subListAddress), setGeometry(0x1), endList});
    // 0x10 comes from the sub-list and 0x1 from the command behind the call, so both ran.
    EXPECT_EQ(geometryMode(), 0x11u);
    EXPECT_TRUE(state_->returnStack.empty());

    // The markers only add bits, so without this reset the 0x11 of the call would hide whether the
    // branch returned.
    rsp().geometryModeStack[0] = 0;
    // A branch stores no return address: the end command of the sub-list ends the whole walk and
    // 0x1 is not reached.
    run({control(4, subListAddress), setGeometry(0x1), endList});
    EXPECT_EQ(geometryMode(), 0x10u);
}

TEST_F(ExtendedGBITest, CallOrBranchOutsideConsoleMemoryEndsTheListWithOneLine) {
    for (uint32_t operation : {3u, 4u}) {
        SCOPED_TRACE(operation);
        rsp().geometryModeStack[0] = 0;
        testing::internal::CaptureStderr();
        run({control(operation, 0x00FFFFF0), setGeometry(0x1), endList});
        const std::string err = testing::internal::GetCapturedStderr();
        // The marker behind the failed jump must not run: the list ends there instead of skipping
        // the command.
        EXPECT_EQ(geometryMode(), 0u);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // A return address left by the call must not reach the next round.
        state_->returnStack.clear();
    }
}

// ---- The dispatcher.

// A form whose extra commands would lie past the end of console memory reads nothing there: it
// runs nothing, and the walk ends with its one line.
TEST_F(ExtendedGBITest, MultiCommandFormPastTheEndOfConsoleMemoryRunsNothing) {
    // Leaves room for two commands: the marker and the first command of the rectangle. Its extra
    // commands would begin exactly at memorySize.
    const uint32_t last = memorySize - 16;
    const size_t vertices = workload().drawData.trianglePositions.size();
    // Enabled directly on the state, since the list has no room for a control command in front.
    state_->enableExtendedGBI(extended);
    putList(last, {setGeometry(0x1), sub(Sub::TexRectAligned, 0)});
    testing::internal::CaptureStderr();
    // Called directly because run() would place the list at listAddress. There is no end command
    // either, so the bound of memory has to stop the walk.
    interpreter_->processDisplayList(last, bytes() + last);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(geometryMode(), 0x1u);
    // An unchanged count of positions shows that no rectangle was drawn from the incomplete
    // command.
    EXPECT_EQ(workload().drawData.trianglePositions.size(), vertices);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(ExtendedGBITest, MultiCommandFormsConsumeTheirExtraCommands) {
    struct Case {
        const char* name;
        std::vector<Command> commands;  // the extra commands look like G_GEOMETRYMODE setting 0x100
    };
    const Case cases[] = {
        {"one command", {sub(Sub::Noop0, 0)}},
        {"index 52 is one command", {sub(52, 0)}},
        {"index 0xFFFFFF is one command", {sub(0xFFFFFF, 0)}},
        {"MatrixGroup takes two", {sub(Sub::MatrixGroup, 7), setGeometry(0x100)}},
        {"SetScissorAlign takes three", {sub(Sub::SetScissorAlign, 0), setGeometry(0x100), setGeometry(0x100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The markers add up, so the mode of the case before has to go.
        rsp().geometryModeStack[0] = 0;
        std::vector<Command> commands = c.commands;
        commands.push_back(setGeometry(0x1));
        commands.push_back(endList);
        runExtended(commands);
        // Checks the length from both sides. If too few commands were consumed, an extra one would
        // run and add 0x100; if too many, the marker 0x1 would be swallowed and the mode would
        // stay 0.
        EXPECT_EQ(geometryMode(), 0x1u);
    }
}

TEST_F(ExtendedGBITest, OneCommandSubCommandsDecodeTheirFields) {
    struct Case {
        const char* name;
        Command command;
        // Evaluated after the list has run; the lambdas capture by reference and so see the state
        // as the command left it.
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {"near clipping off", sub(Sub::SetNearClipping, 0),
         [&] {
             return rsp().noNearClipping;
         }},
        {"near clipping on", sub(Sub::SetNearClipping, 0xFFFFFFFF),
         [&] {
             return !rsp().noNearClipping;
         }},
        {"render scale 2.0", sub(Sub::SetRenderScale, 0xFFFF0800),
         [&] {
             // The low half is 0x0800 = 2048, and 2048 / 1024 = 2.0; the ones in the upper half
             // must not count.
             return state_->renderScale == 2.0f;
         }},
        {"texcoord wrap", sub(Sub::SetTexcoordWrap, halves(-4, 8)),
         [&] {
             // Signed halves in quarter units: -4 / 4 = -1.0 and 8 / 4 = 2.0.
             return state_->texcoordWrap.x == -1.0f && state_->texcoordWrap.y == 2.0f;
         }},
        {"refresh rate", sub(Sub::SetRefreshRateOverride, 0x1003C),
         [&] {
             // 0x1003C has 0x3C = 60 in its low half; the bit above is dropped.
             return state_->refreshRateOverride == 60;
         }},
        {"render to RAM", sub(Sub::SetRenderToRAM, 3),
         [&] {
             return state_->renderToRAMOverride == 1;
         }},
        {"extended RDRAM", sub(Sub::SetExtendedRDRAM, 1),
         [&] {
             return state_->extendedRDRAM;
         }},
        {"force branch", sub(Sub::SetForceBranch, 1),
         [&] {
             return rsp().forceBranch;
         }},
        {"rectangle mode", sub(Sub::SetRectMode, 7),
         [&] {
             // 7 is wider than the field and comes out as 3.
             return rdp().rectMode == 3;
         }},
        {"filter override", sub(Sub::SetFilterOverride, 6),
         [&] {
             // The low two bits of 6 are 2, stored from bit 1 of the flags; bit 0 belongs to force
             // upscale and bit 3 to scale LOD, as the next cases show.
             return rdp().extendedFlags == (2u << 1);
         }},
        {"force upscale", sub(Sub::SetForceUpscale2D, 1),
         [&] {
             return rdp().extendedFlags == 1u;
         }},
        {"scale LOD", sub(Sub::SetScaleLOD, 1),
         [&] {
             return rdp().extendedFlags == (1u << 3);
         }},
        {"pop two groups", sub(Sub::PopMatrixGroup, 0x102),
         [&] {
             // The low byte of 0x102 is the count 2, so the model-view stack goes from 4 to 2 and
             // the projection stack keeps its 4.
             return rsp().modelViewGroupStackSize == 2 && rsp().projectionGroupStackSize == 4;
         }},
        // The projection bit w0(8,1) lies inside the index, which then names no sub-command.
        {"pop with the projection bit",
         {op(extended) | 0x100 | 13, 1},
         [&] {
             // The index is 0x100 + 13 = 269, so neither stack is popped.
             return rsp().modelViewGroupStackSize == 4 && rsp().projectionGroupStackSize == 4;
         }},
        {"push geometry mode", sub(Sub::PushGeometryMode, 0),
         [&] {
             return rsp().geometryModeStackSize == 2;
         }},
        {"push env colour", sub(Sub::PushEnvColor, 0),
         [&] {
             return rdp().stackDepths.envColor == 2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one state. Flags and stack sizes are set by hand below, so the expected
        // values do not depend on the order of the cases.
        state_->resetExtended();
        rdp().extendedFlags = 0;
        rsp().geometryModeStackSize = 1;
        rdp().stackDepths.envColor = 1;
        // A depth of 4 leaves room to pop two groups without reaching the bottom entry.
        rsp().modelViewGroupStackSize = 4;
        rsp().projectionGroupStackSize = 4;
        runExtended({c.command, endList});
        EXPECT_TRUE(c.holds());
    }
}

TEST_F(ExtendedGBITest, AlignmentCommandsDecodeOriginsOffsetsAndBounds) {
    // SetRectAlign: origins 0x123 and 0x456; offsets -4, 8, -12, 16.
    runExtended({sub(Sub::SetRectAlign, 0x456u << 12 | 0x123), {halves(-4, 8), halves(-12, 16)}, endList});
    // The first command packs the left origin into the low 12 bits of its second word and the
    // right origin above them: 0x456123. Both words of the command behind it are data and carry no
    // opcode.
    Ulvo::RDP::ExtendedAlignment rect;
    rect.leftOrigin = 0x123;
    rect.rightOrigin = 0x456;
    rect.ulxOffset = -4;
    rect.ulyOffset = 8;
    rect.lrxOffset = -12;
    rect.lryOffset = 16;
    EXPECT_EQ(rdp().rectAlignment, rect);

    // SetScissorAlign: the bounds are unsigned halves.
    runExtended({sub(Sub::SetScissorAlign, 0x400u << 12 | 0x000),
                 {halves(1, -2), halves(3, -4)},
                 {halves(0, 0x10), halves(0xFFFF, 0x8000)},
                 endList});
    EXPECT_EQ(rdp().scissorAlignment.leftOrigin, 0);
    EXPECT_EQ(rdp().scissorAlignment.rightOrigin, 0x400);
    // Offsets are sign-extended, so 0xFFFC reads as -4, whereas the bound 0x8000 below stays
    // 32768.
    EXPECT_EQ(rdp().scissorAlignment.lryOffset, -4);
    EXPECT_EQ(rdp().scissorAlignment.minX, 0);
    EXPECT_EQ(rdp().scissorAlignment.minY, 0x10);
    EXPECT_EQ(rdp().scissorAlignment.maxX, 0xFFFF);
    EXPECT_EQ(rdp().scissorAlignment.maxY, 0x8000);

    // SetViewportAlign: the origin and the signed offsets of c1's w0.
    runExtended({sub(Sub::SetViewportAlign, 0x200), {halves(-8, 12), 0}, endList});
    EXPECT_EQ(rsp().viewportOrigin, 0x200);
    EXPECT_EQ(rsp().viewportOffsetX, -8);
    EXPECT_EQ(rsp().viewportOffsetY, 12);
}

TEST_F(ExtendedGBITest, MatrixGroupUnpacksTheFlagWord) {
    // push, model-view; mode 1, position 3, rotation 2, scale 1, skew 0, perspective 3, vertex 1,
    // tile 2, ordering 3, editable 1, aspect 2, texcoord 1, lookAt 3.
    const uint32_t flags = 1u | 1u << 2 | 3u << 3 | 2u << 5 | 1u << 7 | 0u << 9 | 3u << 11 | 1u << 13 | 2u << 15 |
                           3u << 17 | 1u << 19 | 2u << 20 | 1u << 22 | 3u << 24;
    runExtended({sub(Sub::MatrixGroup, 0xCAFE), {flags, 0}, endList});
    ASSERT_EQ(rsp().modelViewGroupStackSize, 2);
    // The last six values follow the member order of the struct, not the bit order of the flag
    // word, where they stand as 2, 3, 1, 2, 1, 3.
    const Ulvo::TransformGroup expected{0xCAFE, 1, 3, 2, 1, 0, 3, 1, 1, 2, 3, 3, 2, 1};
    // Bit 0 asks for a push, so the new group is entry 1 and the size grows from 1 to 2.
    EXPECT_EQ(rsp().modelViewGroupStack[1], expected);
    EXPECT_TRUE(rsp().modelViewGroupChanged);
    EXPECT_EQ(rsp().projectionGroupStackSize, 1);

    // Bit 1 selects the projection stack; without bit 0 the top is replaced.
    runExtended({sub(Sub::MatrixGroup, 5), {0x2, 0}, endList});
    EXPECT_EQ(rsp().projectionGroupStackSize, 1);
    EXPECT_EQ(rsp().projectionGroupStack[0].id, 5);
    EXPECT_EQ(rsp().projectionGroupStack[0].position, 0);
}

TEST_F(ExtendedGBITest, VertexOverrideKeepsItsTwoSlotsAndIgnoresTheOthers) {
    for (uint32_t slot = 0; slot < 16; ++slot) {
        SCOPED_TRACE(slot);
        rsp().overrideTables = {};
        rsp().overrideBases = {};
        rsp().overrideEnabled = {};
        // Bit 0 enables and the slot number starts at bit 1: slot 3 is sent as 7.
        runExtended({sub(Sub::SetVertexOverride, slot << 1 | 1), {0x7000, 0x8000}, endList});
        for (uint32_t k = 0; k < 2; ++k) {
            // For slots 2 to 15 neither k matches, so both entries must stay empty; a slot number
            // wrapped to one bit would show up here.
            EXPECT_EQ(rsp().overrideEnabled[k], k == slot);
            EXPECT_EQ(rsp().overrideTables[k], k == slot ? 0x7000u : 0u);
            EXPECT_EQ(rsp().overrideBases[k], k == slot ? 0x8000u : 0u);
        }
    }
}

// The rectangles draw exactly what the display processor's aligned operations draw with the
// decoded fields.
TEST_F(ExtendedGBITest, AlignedRectanglesDrawWhatTheirOperationsDraw) {
    struct Drawn {
        Ulvo::FixedRect rect;
        std::array<uint16_t, 2> origins;
        std::vector<float> texcoords;
    };
    auto drawn = [&] {
        // Flushing first makes the snapshot read below that of the rectangle just issued. The
        // values are returned as copies because the next draw changes the state.
        state_->flush();
        const auto& t = workload().drawData.triangleTexcoords;
        // The last 12 floats are the coordinate pairs of six vertices, the two triangles of the
        // rectangle.
        return Drawn{state_->drawSnapshot.rect, state_->drawSnapshot.rectOrigins,
                     std::vector<float>(t.end() - 12, t.end())};
    };
    // Tile 2, left origin 0x10 (which holds w1 bit 7, the flip), right origin 0x400.
    runExtended({sub(Sub::TexRectAligned, 0x400u << 15 | 0x10u << 3 | 2),
                 {halves(-40, 8), halves(80, 48)},
                 {halves(32, 64), halves(1024, 2048)},
                 endList});
    const Drawn byCommand = drawn();
    // The flip argument is true because the left origin 0x10 << 3 is 0x80, which is bit 7 of the
    // same word.
    rdp().texRectAligned(-40, 8, 80, 48, 2, 32, 64, 1024, 2048, true, [] {
        Ulvo::RDP::ExtendedAlignment a;
        a.leftOrigin = 0x10;
        a.rightOrigin = 0x400;
        return a;
    }());
    const Drawn byOperation = drawn();
    EXPECT_EQ(byCommand.rect, byOperation.rect);
    EXPECT_EQ(byCommand.origins, (std::array<uint16_t, 2>{0x10, 0x400}));
    EXPECT_EQ(byCommand.texcoords, byOperation.texcoords);
    EXPECT_EQ(state_->drawSnapshot.textureTile, 2);

    runExtended({sub(Sub::FillRectAligned, 0x400u << 12 | 0x200), {halves(-16, 4), halves(-8, 12)}, endList});
    const Drawn filled = drawn();
    EXPECT_EQ(filled.origins, (std::array<uint16_t, 2>{0x200, 0x400}));
    Ulvo::RDP::ExtendedAlignment a;
    a.leftOrigin = 0x200;
    a.rightOrigin = 0x400;
    // Issued after the command's rectangle was recorded in filled, so the comparison below sets
    // two separate draws side by side.
    rdp().fillRectAligned(-16, 4, -8, 12, a);
    EXPECT_EQ(filled.rect, drawn().rect);
}

TEST_F(ExtendedGBITest, RawDisplayProcessorListsCompareTheOpcodeWithinSixBits) {
    struct Case {
        uint8_t extensionOpcode;
        float renderScale;
    };
    // A raw command with top byte 0x45 is opcode 0x05 there.
    for (const Case& c : {Case{0x05, 2.0f}, Case{0x45, 1.0f}}) {
        SCOPED_TRACE(int{c.extensionOpcode});
        // Brings the render scale back to 1.0; the first case leaves 2.0, which would spoil the
        // second.
        state_->resetExtended();
        state_->enableExtendedGBI(c.extensionOpcode);
        // 0x45 & 0x3F = 0x05, so the command matches extension opcode 0x05. An extension opcode of
        // 0x45 cannot equal a six-bit value, and the scale stays 1.0.
        putList(0x20000, {{op(0x45) | static_cast<uint32_t>(Sub::SetRenderScale), 2048}});
        // The end pointer lies 8 bytes on, so one command is read and no end command is needed.
        interpreter_->processRDPList(0x20000, bytes() + 0x20000, bytes() + 0x20008);
        EXPECT_EQ(state_->renderScale, c.renderScale);
    }
}

}  // namespace
}  // namespace extended_gbi_test
}  // namespace state_tests

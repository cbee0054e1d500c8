// The F3DEX2, F3DZEX2 and L3DEX2 command decoders run through the interpreter: the matrix
// command's inverted push bit, pops counted in bytes, the other-mode field conversion,
// G_MOVEMEM lights and look-ats, G_MOVEWORD, the branches on depth and on w, G_SPECIAL_1, the
// reset hook, and the commands and indices that must change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "decoder_fixture.h"
#include "ulvo/matrix_helpers.h"

namespace state_tests {
namespace f3dex2_decoders_test {
namespace {

using Ulvo::GBIFamily;

constexpr uint32_t op(uint8_t opcode) {
    return uint32_t{opcode} << 24;
}
// The low byte carries the matrix flags, with the push bit inverted compared with the form the RSP
// receives. The matrix address goes in the second word.
constexpr uint32_t matrixCommand(uint32_t parameterByte) {
    return op(0xDA) | 0x380000 | parameterByte;
}
// The offset field counts units of 8 bytes, so consecutive 24-byte light entries are 3 apart.
constexpr uint32_t moveMem(uint32_t index, uint32_t offsetField) {
    return op(0xDC) | offsetField << 8 | index;
}
constexpr uint32_t moveWord(uint32_t index, uint32_t offset) {
    return op(0xDB) | index << 16 | offset;
}
// The low 24 bits are a keep mask applied before the second word's bits are OR'ed in. With
// 0xFFFFFF nothing is cleared, so successive calls add up.
constexpr Command setGeometry(uint32_t bits) {
    return {op(0xD9) | 0xFFFFFF, bits};
}
constexpr Command endList{op(0xDF), 0};

constexpr uint32_t matrixAddress = 0x4000;
constexpr uint32_t lightAddress = 0x5000;

// The constructor runs once per test, not once per case, so loops have to reset by hand the state
// that their commands change.
class F3DEX2DecoderTest : public DecoderTest {
protected:
    F3DEX2DecoderTest() {
        loadMatrices(Ulvo::identityMatrix4(), Ulvo::identityMatrix4());
        writeFixedMatrix(matrixAddress, Ulvo::identityMatrix4());
    }
    uint32_t geometryMode() {
        // The top entry of the stack, which must not be empty.
        return rsp().geometryModeStack[rsp().geometryModeStackSize - 1];
    }
};

TEST_F(F3DEX2DecoderTest, MatrixCommandRestoresTheInvertedPushBit) {
    struct Case {
        uint32_t parameterByte;
        int32_t stackSize;
    };
    // Byte 0 reaches the RSP as 1 (push, multiply); byte 1 as 0 (no push); byte 3 as 2 (load).
    for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{3, 1}}) {
        SCOPED_TRACE(c.parameterByte);
        useFamily(GBIFamily::F3DEX2);
        // The first case leaves two entries behind, which would shift the sizes expected of the
        // later ones.
        rsp().modelViewStackSize = 1;
        run({{matrixCommand(c.parameterByte), matrixAddress}, endList});
        EXPECT_EQ(rsp().modelViewStackSize, c.stackSize);
        // The address is recorded for the top entry whether the matrix was pushed, multiplied in
        // place or loaded.
        EXPECT_EQ(rsp().modelViewSegmentedAddresses[c.stackSize - 1], matrixAddress);
    }
}

TEST_F(F3DEX2DecoderTest, PopMatrixCountsBytesOfMatrices) {
    useFamily(GBIFamily::F3DEX2);
    // Three pushes on top of the initial entry make four. A matrix is 64 bytes, so 128 bytes pop
    // two and leave two.
    run({{matrixCommand(0), matrixAddress},
         {matrixCommand(0), matrixAddress},
         {matrixCommand(0), matrixAddress},
         {op(0xD8) | 0x380002, 128},
         endList});
    EXPECT_EQ(rsp().modelViewStackSize, 2);
}

TEST_F(F3DEX2DecoderTest, OtherModeFieldCommandsConvertLengthAndShift) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint32_t lengthField, shiftField, bits;
        Ulvo::OtherMode expected;
    };
    // The length field holds the length less one, and the shift is 32 - field - length. For 0 and
    // 28 that is 32 - 28 - 1 = 3, which clears mask 0x8. For 1 and 29 it is 1 with mask 0x6, and
    // putting back 0x2 turns 0xFFFFFFF9 into 0xFFFFFFFB. For 3 and 30 it would be -2, which is
    // raised to 0 and clears the low four bits.
    const Case cases[] = {
        {"L: 1 bit at shift 3 cleared", 0xE2, 0, 28, 0, {0xFFFFFFF7, 0xFFFFFF}},
        {"L: 2 bits at shift 1 set", 0xE2, 1, 29, 0x2, {0xFFFFFFFB, 0xFFFFFF}},
        {"H: 2 bits at shift 20", 0xE3, 1, 10, 0, {0xFFFFFFFF, 0xCFFFFF}},
        {"shift below 0 becomes 0", 0xE2, 3, 30, 0, {0xFFFFFFF0, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFamily(GBIFamily::F3DEX2);
        // The first command sets both mode words to ones, so a cleared field is visible and bits
        // touched outside the field would show as well.
        run({{op(0xEF) | 0xFFFFFF, 0xFFFFFFFF}, {op(c.opcode) | c.shiftField << 8 | c.lengthField, c.bits}, endList});
        EXPECT_EQ(rsp().otherModeStack[rsp().otherModeStackSize - 1], c.expected);
    }
}

TEST_F(F3DEX2DecoderTest, MoveMemLightsAndLookAtsByOffsetField) {
    writeLight(lightAddress, 10, 20, 30, 0, 127, 0);
    struct Case {
        uint32_t offsetField;
        std::function<bool(const Ulvo::RSP&)> check;
    };
    const auto lightLoaded = [&](uint32_t index) {
        // The returned check outlives this call, so index is captured by value. It compares 16
        // bytes of the slot with the light as it lies in console memory.
        return [this, index](const Ulvo::RSP& r) {
            return std::memcmp(r.lights[index].bytes.data(), bytes() + lightAddress, 16) == 0;
        };
    };
    // Entries are 24 bytes, or 3 offset units, apart: the two look-ats at 0 and 3, then the lights
    // from 6 on. Field 27 is light (27 - 6) / 3 = 7. The look-ats take the light's direction (0,
    // 127, 0), scaled to unit length.
    const Case cases[] = {
        {0,
         [](const Ulvo::RSP& r) {
             return r.lookAtX == Ulvo::float3{0.0f, 1.0f, 0.0f};
         }},
        {3,
         [](const Ulvo::RSP& r) {
             return r.lookAtY == Ulvo::float3{0.0f, 1.0f, 0.0f};
         }},
        {6, lightLoaded(0)},
        {27, lightLoaded(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetField);
        useFamily(GBIFamily::F3DEX2);
        // Cleared after useFamily, so that values set by the family's hook can't be mistaken for
        // the result of the command.
        rsp().lights = {};
        rsp().lookAtX = rsp().lookAtY = {};
        run({{moveMem(10, c.offsetField), lightAddress}, endList});
        EXPECT_TRUE(c.check(rsp()));
    }
}

TEST_F(F3DEX2DecoderTest, MoveWordAndMoveMemReachTheRSPByIndex) {
    struct Case {
        const char* name;
        Command command;
        std::function<bool(const Ulvo::RSP&)> check;
    };
    // Worked values: offset 36 has 9 at bit 2, hence segment 9. 72 / 24 is 3 lights. Clip offset
    // 0x1C gives (28 - 4) >> 3 = 3, and 0xFFFD is -3. The fog halves 0x0200 and 0xFF00 are 512 and
    // -256. The viewport's 160 quarter pixels are 40 pixels.
    const Case cases[] = {
        {"segment from w0(2,4)",
         {moveWord(6, 9 << 2), 0x00123450},
         [](const Ulvo::RSP& r) {
             return r.segments[9] == 0x123450;
         }},
        {"light count w1 / 24",
         {moveWord(2, 0), 24 * 3},
         [](const Ulvo::RSP& r) {
             return r.lightCount == 3;
         }},
        {"clip ratio",
         {moveWord(4, 0x1C), 0xFFFFFFFD},
         [](const Ulvo::RSP& r) {
             return r.clipRatios[3] == -3;
         }},
        {"fog",
         {moveWord(8, 0), 0x0200FF00},
         [](const Ulvo::RSP& r) {
             return r.fogMultiplier == 512.0f && r.fogOffset == -256.0f;
         }},
        {"force matrix: 0 marks the combined matrix changed",
         {moveWord(12, 0), 0},
         [](const Ulvo::RSP& r) {
             return r.modelViewProjChanged;
         }},
        {"viewport",
         {moveMem(8, 0), 0x6000},
         [](const Ulvo::RSP& r) {
             return r.viewportStack[0].scale.x == 40.0f;
         }},
        {"matrix: loaded directly, nothing skipped",
         {moveMem(14, 0), matrixAddress},
         [](const Ulvo::RSP& r) {
             return r.modelViewProjForced;
         }},
    };
    // A viewport of scale x 160 (quarter pixels).
    writeHalf(0x6000, 160);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFamily(GBIFamily::F3DEX2);
        // The force-matrix case expects this flag to be raised, so it has to start lowered.
        rsp().modelViewProjChanged = false;
        rsp().geometryModeStack[0] = 0;
        // The geometry command after the one under test is a marker. F3D's forced matrix swallows
        // the three commands that follow it; here the next command must still run, so the mode has
        // to end as 0x1.
        run({c.command, setGeometry(0x1), endList});
        EXPECT_TRUE(c.check(rsp()));
        EXPECT_EQ(geometryMode(), 0x1u);
    }
}

TEST_F(F3DEX2DecoderTest, BranchesReadTheirSlotFieldByFamily) {
    // The command's slot bits above bit 7 make a slot of 259 for G_BRANCH_Z, which never
    // branches; F3DZEX2's G_BRANCH_W reads slot 3 only, whose w (1) is below the command's 100.
    constexpr uint32_t branchCommand = op(0x04) | 1 << 9 | 3 << 1;
    struct Case {
        const char* name;
        GBIFamily family;
        uint32_t geometryMode;
    };
    // 0x1 means that the branch was not taken and the main list went on. 0x2 means that it was
    // taken, and that the sub-list's end finished the run without coming back for 0x1.
    const Case cases[] = {
        {"F3DEX2 G_BRANCH_Z", GBIFamily::F3DEX2, 0x1},
        {"F3DZEX2 G_BRANCH_W", GBIFamily::F3DZEX2, 0x2},
    };
    writeVertices(8);
    putList(subListAddress, {setGeometry(0x2), endList});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFamily(c.family);
        // The slots are filled after the family is chosen. Both the depth and the w comparison
        // look at vertices loaded here.
        rsp().setVertex(0x2000, 8, 0);
        rsp().geometryModeStack[0] = 0;
        // The branch has no room for its target, so the 0xE1 command before it supplies the
        // address. The branch's own second word is the value to compare with, 100.
        run({{op(0xE1), subListAddress}, {branchCommand, 100}, setGeometry(0x1), endList});
        EXPECT_EQ(geometryMode(), c.geometryMode);
    }
}

TEST_F(F3DEX2DecoderTest, Special1RecomputesTheCombinedMatrixOnHBuildsOnly) {
    struct Case {
        uint8_t h;
        uint32_t parameter;
        bool recomputed;
    };
    for (const Case& c : {Case{1, 1, true}, Case{1, 2, false}, Case{0, 1, false}}) {
        SCOPED_TRACE(testing::Message() << "h " << int{c.h} << " parameter " << c.parameter);
        useFamily(GBIFamily::F3DEX2, c.h);
        // The flag starts raised, and recomputing the matrix lowers it. If it is still up after
        // the run, the command did nothing.
        rsp().modelViewProjChanged = true;
        run({{op(0xD5) | c.parameter, 0}, endList});
        EXPECT_EQ(rsp().modelViewProjChanged, !c.recomputed);
    }
}

TEST_F(F3DEX2DecoderTest, ResetHookSetsClipRatioTwo) {
    for (GBIFamily family : {GBIFamily::F3DEX2, GBIFamily::F3DZEX2, GBIFamily::L3DEX2}) {
        SCOPED_TRACE(static_cast<int>(family));
        // Ratios that differ from the expected ones, so that a hook that did not run would be
        // noticed.
        rsp().clipRatios = {1, 1, -1, -1};
        useFamily(family);
        EXPECT_EQ(rsp().clipRatios, (std::array<int16_t, 4>{2, 2, -2, -2}));
        rsp().clipRatios = {1, 1, -1, -1};
        // Loading the same microcode again, this time with false as the last argument, must set
        // the ratios as well.
        interpreter_->loadUCodeGBI(textAddress, dataAddress, false);
        EXPECT_EQ(rsp().clipRatios, (std::array<int16_t, 4>{2, 2, -2, -2}));
    }
}

// The RSP's bytes: a command that is ignored leaves every one of them as it was.
std::vector<uint8_t> rspBytes(const Ulvo::RSP& rsp) {
    std::vector<uint8_t> bytes(sizeof(Ulvo::RSP));
    // Copies the object representation, padding included. Data that a member merely points to is
    // outside this copy, which is why the test below also compares the vertex count.
    std::memcpy(bytes.data(), static_cast<const void*>(&rsp), sizeof(Ulvo::RSP));
    return bytes;
}

TEST_F(F3DEX2DecoderTest, BadAndUnlistedInputChangesNothing) {
    writeVertices(8);
    writeLight(lightAddress, 10, 20, 30, 0, 127, 0);
    struct Case {
        const char* name;
        GBIFamily family;
        Command command;
    };
    // Several entries sit just past a limit. Offset field 30 is light (30 - 6) / 3 = 8, one beyond
    // the last light tested as loadable, and a vertex end of 2 with 4 vertices would start at slot
    // -2.
    const Case cases[] = {
        {"G_VTX with end below n", GBIFamily::F3DEX2, {op(0x01) | 4 << 12 | 2 << 1, 0x2000}},
        {"G_MOVEMEM 10 naming light 8", GBIFamily::F3DEX2, {moveMem(10, 30), lightAddress}},
        {"unlisted G_MOVEWORD index", GBIFamily::F3DEX2, {moveWord(16, 0), 0x1234}},
        {"odd G_MOVEWORD index", GBIFamily::F3DEX2, {moveWord(7, 0), 0x1234}},
        {"unlisted G_MOVEMEM index", GBIFamily::F3DEX2, {moveMem(2, 0), lightAddress}},
        {"G_SPNOOP without the magic", GBIFamily::F3DEX2, {op(0xE0), 0x10000064}},
        {"F3D G_MOVEWORD index 0 (matrix element)", GBIFamily::F3D, {op(0xBC), 0x00010000}},
        {"F3D unlisted G_MOVEMEM index", GBIFamily::F3D, {op(0x03) | 0x96 << 16, lightAddress}},
        {"F3D G_MOVEMEM odd light index", GBIFamily::F3D, {op(0x03) | 0x87 << 16, lightAddress}},
        {"F3D unlisted opcode", GBIFamily::F3D, {op(0x05), 0x01020304}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFamily(c.family);
        // Taken after useFamily, so the changes made by the family's reset hook are already in it
        // and just the command's effect can make a difference.
        const std::vector<uint8_t> before = rspBytes(rsp());
        const size_t vertices = vertexCount();
        // A test for F3D alone is enough to choose the terminator, because the table holds no
        // other family of the older generation.
        const uint32_t end = c.family == GBIFamily::F3D ? op(0xB8) : op(0xDF);
        run({c.command, {end, 0}});
        EXPECT_EQ(rspBytes(rsp()), before);
        EXPECT_EQ(vertexCount(), vertices);
    }
}

}  // namespace
}  // namespace f3dex2_decoders_test
}  // namespace state_tests

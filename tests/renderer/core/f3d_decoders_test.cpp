// The F3D, F3D-variant and F3DEX command decoders (and the common handlers every family shares)
// run through the interpreter: triangles and vertex loads by family, the forced matrix that
// swallows its matrix-part commands, pops, calls and branches, G_MOVEWORD, microcode switches,
// the extension control and the reset hook.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "decoder_fixture.h"
#include "support/child_process.h"
#include "ulvo/matrix_helpers.h"

namespace state_tests {
namespace f3d_decoders_test {
namespace {

using Ulvo::GBIFamily;

constexpr uint32_t op(uint8_t opcode) {
    return uint32_t{opcode} << 24;
}

// F3D's command words.
constexpr uint32_t f3dVertex(uint32_t count, uint32_t first) {
    // The count is stored less one, so a count of 0 would wrap and overwrite the opcode.
    // f3dVertex(3, 5) gives 0x04250000: 2 at bit 20 and 5 at bit 16. Both fields are four bits
    // wide here, so a first slot above 15 would run into the count.
    return op(0x04) | (count - 1) << 20 | first << 16;
}
// Packs three scaled slot numbers into the low three bytes and leaves the top byte free, so the
// result can be OR'ed with an opcode or serve as a second word. f3dIndices(1, 2, 3, 10) is
// 0x000A141E. Each product has to stay below 256 or it spills into its neighbour.
constexpr uint32_t f3dIndices(uint32_t a, uint32_t b, uint32_t c, uint32_t scale) {
    return a * scale << 16 | b * scale << 8 | c * scale;
}
constexpr uint32_t f3dMoveMem(uint32_t index) {
    return op(0x03) | index << 16;
}
// F3D keeps the index in the low byte with the offset above it, while F3DEX2's form of the command
// has the index at bit 16. f3dMoveWord(6, 20) is 0xBC001406.
constexpr uint32_t f3dMoveWord(uint32_t index, uint32_t offset) {
    return op(0xBC) | offset << 8 | index;
}
constexpr Command f3dSetGeometry(uint32_t bits) {
    return {op(0xB7), bits};
}
// Ends a list in the families before F3DEX2. Those from F3DEX2 on end with opcode 0xDF, so tests
// that mix generations have to choose the terminator by family.
constexpr Command f3dEnd{op(0xB8), 0};

constexpr uint32_t vertexRecords = 0x2000;  // where writeVertices puts its records

// The tests loop over cases within one fixture, so the interpreter state of one case is still
// there in the next. useFamilyWithImage puts back the parts that the cases change and is meant to
// be called at the start of each case.
class F3DDecoderTest : public DecoderTest {
protected:
    // Identity matrices, a 320-pixel colour image and its scissor, no geometry mode, then the
    // family.
    void useFamilyWithImage(GBIFamily family) {
        loadMatrices(Ulvo::identityMatrix4(), Ulvo::identityMatrix4());
        // Earlier runs may have left pushed matrices behind. The stack tests count from one entry.
        rsp().modelViewStackSize = 1;
        rsp().geometryModeStack[0] = 0;
        // Format 0 and size 2 are 16-bit RGBA. The scissor below is in quarter pixels, so 1280 by
        // 960 covers 320 by 240 pixels.
        state_->rdp->setColorImage(0, 2, 320, 0x80000);
        state_->rdp->setScissor(0, 0, 0, 1280, 960);
        // The family comes last so that whatever its reset hook writes is still in place when the
        // test reads the RSP.
        useFamily(family);
    }
    uint32_t geometryMode() {
        // Reads the top entry, so the stack must hold at least one mode.
        return rsp().geometryModeStack[rsp().geometryModeStackSize - 1];
    }
};

TEST_F(F3DDecoderTest, TriangleCommandsOfEachFamilyDrawTheSlotsTheyName) {
    struct Case {
        const char* name;
        GBIFamily family;
        Command command;
        std::vector<uint32_t> slots;  // of the triangles, in order
    };
    // The index encodings differ by family. F3D's line command holds the bytes 10, 20, 30 and 40,
    // which are slots 1 to 4 and give triangles 1, 2, 3 and 1, 3, 4. Variants 3 and 4 use nibbles:
    // the second word 0x5421 supplies the pairs 1, 2 and 4, 5, and the first word's 0x63 supplies
    // the third corners 3 and 6. Triangles left at zero there draw nothing.
    const Case cases[] = {
        {"F3D G_TRI1 (indices x 10)", GBIFamily::F3D, {op(0xBF), f3dIndices(1, 2, 3, 10)}, {1, 2, 3}},
        {"F3D G_LINE3D as a quad", GBIFamily::F3D, {op(0xB5), 10 << 24 | f3dIndices(2, 3, 4, 10)}, {1, 2, 3, 1, 3, 4}},
        {"variant 3 four triangles, one used", GBIFamily::F3DVariant3, {op(0xB1) | 0x3, 0x21}, {1, 2, 3}},
        {"variant 3 four triangles, two used", GBIFamily::F3DVariant3, {op(0xB1) | 0x63, 0x5421}, {1, 2, 3, 4, 5, 6}},
        {"variant 4 four triangles", GBIFamily::F3DVariant4, {op(0xB1) | 0x3, 0x21}, {1, 2, 3}},
        {"variant 5 G_TRI1 (indices x 5)", GBIFamily::F3DVariant5, {op(0xBF), f3dIndices(1, 2, 3, 5)}, {1, 2, 3}},
        {"variant 5 two triangles",
         GBIFamily::F3DVariant5,
         {op(0xB1) | f3dIndices(1, 2, 3, 5), f3dIndices(3, 4, 5, 5)},
         {1, 2, 3, 3, 4, 5}},
        {"F3DEX G_TRI1 (indices x 2)", GBIFamily::F3DEX, {op(0xBF), f3dIndices(1, 2, 3, 2)}, {1, 2, 3}},
        {"F3DEX G_TRI2",
         GBIFamily::F3DEX,
         {op(0xB1) | f3dIndices(1, 2, 3, 2), f3dIndices(4, 5, 6, 2)},
         {1, 2, 3, 4, 5, 6}},
        {"F3DEX G_LINE3D as a quad",
         GBIFamily::F3DEX,
         {op(0xB5), 2u << 25 | 4 << 17 | 6 << 9 | 7 << 1},
         {2, 4, 6, 2, 6, 7}},
        {"F3DEX2 G_TRI1", GBIFamily::F3DEX2, {op(0x05) | f3dIndices(1, 2, 3, 2), 0}, {1, 2, 3}},
        {"F3DEX2 G_TRI2, word 0 first",
         GBIFamily::F3DEX2,
         {op(0x06) | f3dIndices(4, 5, 6, 2), f3dIndices(1, 2, 3, 2)},
         {4, 5, 6, 1, 2, 3}},
        {"F3DEX2 G_QUAD",
         GBIFamily::F3DEX2,
         {op(0x07) | f3dIndices(1, 2, 3, 2), f3dIndices(1, 3, 4, 2)},
         {1, 2, 3, 1, 3, 4}},
        {"F3DEX2 G_LINE3D draws nothing", GBIFamily::F3DEX2, {op(0x08), f3dIndices(1, 2, 3, 2)}, {}},
        {"L3DEX2 G_LINE3D draws nothing", GBIFamily::L3DEX2, {op(0x08), f3dIndices(1, 2, 3, 2)}, {}},
    };
    writeVertices(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFamilyWithImage(c.family);
        // Loaded after the family is chosen, so slots 0 to 7 refer to fresh vertices in each case.
        rsp().setVertex(vertexRecords, 8, 0);
        // Face indices pile up over the cases, so the start of this case's part is remembered and
        // just the tail is compared. For the line commands that draw nothing, the tail must be
        // empty.
        const size_t before = drawData().faceIndices.size();
        // Relies on the order of the GBIFamily enumerators: F3DEX2 and those after it take the
        // newer end command. A new enumerator has to be placed on the right side of F3DEX2.
        const Command end = c.family >= GBIFamily::F3DEX2 ? Command{op(0xDF), 0} : f3dEnd;
        run({c.command, end});
        std::vector<uint32_t> expected;
        for (uint32_t slot : c.slots) {
            // The draw data stores numbers into the global vertex list, not slot numbers, so the
            // expected slots go through the same slot table that the decoder uses.
            expected.push_back(rsp().vertexIndices[slot]);
        }
        EXPECT_EQ(std::vector<uint32_t>(drawData().faceIndices.begin() + static_cast<ptrdiff_t>(before),
                                        drawData().faceIndices.end()),
                  expected);
    }
}

TEST_F(F3DDecoderTest, VertexCommandsOfEachFamilyFillTheSlotsTheyName) {
    struct Case {
        const char* name;
        GBIFamily family;
        uint32_t w0;
        uint32_t firstSlot;
        uint32_t count;
    };
    // Variant 5 scales the first slot by five, so 20 at bit 16 means slot 4. F3DEX2 names the slot
    // after the last one: end 10 less 4 vertices starts at slot 6. With end 2 and 4 vertices the
    // start would be -2, and the command must load nothing.
    const Case cases[] = {
        {"F3D: count - 1 at bit 20, first at bit 16", GBIFamily::F3D, f3dVertex(3, 5), 5, 3},
        {"F3DEX: count at bit 10, first at bit 17", GBIFamily::F3DEX, op(0x04) | 8 << 17 | 8 << 10, 8, 8},
        {"variant 5: count at bit 9, first x 5 at bit 16", GBIFamily::F3DVariant5, op(0x04) | 20 << 16 | 4 << 9, 4, 4},
        {"F3DEX2: n at bit 12, end at bit 1", GBIFamily::F3DEX2, op(0x01) | 4 << 12 | 10 << 1, 6, 4},
        {"F3DEX2: end below n loads nothing", GBIFamily::F3DEX2, op(0x01) | 4 << 12 | 2 << 1, 0, 0},
    };
    writeVertices(16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFamilyWithImage(c.family);
        // Clears the slots so that a leftover from the previous case can't pass for a loaded
        // vertex; an untouched slot reads x as 0.
        rsp().vertices = {};
        const size_t before = vertexCount();
        run({{c.w0, vertexRecords}, {c.family >= GBIFamily::F3DEX2 ? op(0xDF) : op(0xB8), 0}});
        // Record 0 has x 0, the same as a cleared slot, so the slot loop can't tell whether it was
        // loaded. The growth of the vertex list settles that.
        EXPECT_EQ(vertexCount() - before, c.count);
        for (uint32_t slot = 0; slot < 32; ++slot) {
            const bool loaded = slot >= c.firstSlot && slot < c.firstSlot + c.count;
            // Record i has x 10 * i. For F3D's first slot 5 and count 3, slots 5, 6 and 7 hold 0,
            // 10 and 20, and the slots around them stay 0.
            EXPECT_EQ(slotX(slot), loaded ? static_cast<int16_t>(10 * (slot - c.firstSlot)) : 0) << "slot " << slot;
        }
    }
}

TEST_F(F3DDecoderTest, ForcedMatrixSwallowsTheThreeMatrixPartCommands) {
    useFamilyWithImage(GBIFamily::F3D);
    Ulvo::float4x4 forced = Ulvo::identityMatrix4();
    // One translation and one negative diagonal element, both different from identity, show that
    // the matrix came from memory and that the sign survives the fixed-point conversion.
    forced[3][0] = 5.0f;
    forced[1][1] = -2.0f;
    writeFixedMatrix(0x4000, forced);
    // The first three geometry commands stand where the remaining matrix parts would be. The
    // decoder skips them by position, whatever their opcodes, and the fourth is the first to run.
    run({{f3dMoveMem(0x9E), 0x4000},
         f3dSetGeometry(0x1),
         f3dSetGeometry(0x2),
         f3dSetGeometry(0x4),
         f3dSetGeometry(0x8),
         f3dEnd});
    EXPECT_TRUE(rsp().modelViewProjForced);
    EXPECT_EQ(rsp().modelViewProj[3][0], 5.0f);
    EXPECT_EQ(rsp().modelViewProj[1][1], -2.0f);
    // 0xF here would mean that nothing was skipped, and 0 that one command too many was.
    EXPECT_EQ(geometryMode(), 0x8u);
}

TEST_F(F3DDecoderTest, PopMatrixPopsOnlyTheModelViewStack) {
    struct Case {
        uint32_t w1;
        int32_t stackSize;
    };
    // Both cases start at one entry and push twice, which makes three. A second word of 1 leaves
    // the stack at three, and 0 takes it down to two.
    for (const Case& c : {Case{1, 3}, Case{0, 2}}) {
        SCOPED_TRACE(c.w1);
        useFamilyWithImage(GBIFamily::F3D);
        writeFixedMatrix(0x4000, Ulvo::identityMatrix4());
        // Two pushes with F3D's push bit (4), then the pop.
        run({{op(0x01) | 4 << 16, 0x4000}, {op(0x01) | 4 << 16, 0x4000}, {op(0xBD), c.w1}, f3dEnd});
        EXPECT_EQ(rsp().modelViewStackSize, c.stackSize);
    }
}

TEST_F(F3DDecoderTest, DisplayListCallsReturnAndBranchesDoNot) {
    struct Case {
        const char* name;
        uint32_t w0;
        uint32_t geometryMode;
    };
    // A call runs the sub-list's 0x2 and then comes back for 0x1, which gives 0x3. After a branch,
    // the sub-list's end command finishes the whole run, so 0x1 is not reached.
    const Case cases[] = {
        {"call", op(0x06), 0x3},
        {"branch (bit 16)", op(0x06) | 1 << 16, 0x2},
    };
    putList(subListAddress, {f3dSetGeometry(0x2), f3dEnd});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFamilyWithImage(GBIFamily::F3D);
        run({{c.w0, subListAddress}, f3dSetGeometry(0x1), f3dEnd});
        EXPECT_EQ(geometryMode(), c.geometryMode);
        // A call has to take its return entry off again and a branch must not push one. An entry
        // left here would send a later end command back into an old list.
        EXPECT_TRUE(state_->returnStack.empty());
    }
}

TEST_F(F3DDecoderTest, DisplayListTargetOutsideConsoleMemoryEndsTheListWithOneLine) {
    useFamilyWithImage(GBIFamily::F3DEX2);
    testing::internal::CaptureStderr();
    // The geometry command after the call is a marker: if the interpreter went on after the bad
    // target, the mode would become 0x1 rather than stay 0.
    run({{op(0xDE), memorySize + 0x1000}, {op(0xD9) | 0xFFFFFF, 0x1}, {op(0xDF), 0}});
    const std::string err = testing::internal::GetCapturedStderr();
    // Comparing the whole captured text also checks that the message appears once and that nothing
    // else is printed.
    EXPECT_EQ(err, "Display list 0x00010000 ends: its command at offset 0x101000 lies outside console memory.\n");
    EXPECT_EQ(geometryMode(), 0u);
    EXPECT_TRUE(state_->returnStack.empty());
}

TEST_F(F3DDecoderTest, MoveWordReachesTheRSPByIndex) {
    struct Case {
        const char* name;
        uint32_t index, offset, value;
        std::function<bool(const Ulvo::RSP&)> check;
    };
    // Worked values: offset 20 puts 5 at bit 10, hence segment 5. For the lights, 0x80 >> 5 is 4,
    // less one is 3. Clip offset 0x0C gives (12 - 4) >> 3 = 1, and the low half 0xFFFE is -2 as a
    // signed 16-bit number. Fog splits into the signed halves 0x0100 = 256 and 0x0020 = 32.
    const Case cases[] = {
        {"segment from w0(10,4)", 6, 5 << 2, 0x123450,
         [](const Ulvo::RSP& r) {
             return r.segments[5] == 0x123450;
         }},
        {"light count (w1 >> 5) - 1", 2, 0, 0x80,
         [](const Ulvo::RSP& r) {
             return r.lightCount == 3;
         }},
        {"clip ratio (offset - 4) >> 3", 4, 0x0C, 0xFFFE,
         [](const Ulvo::RSP& r) {
             return r.clipRatios[1] == -2;
         }},
        {"fog", 8, 0, 0x01000020,
         [](const Ulvo::RSP& r) {
             return r.fogMultiplier == 256.0f && r.fogOffset == 32.0f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFamilyWithImage(GBIFamily::F3D);
        run({{f3dMoveWord(c.index, c.offset), c.value}, f3dEnd});
        EXPECT_TRUE(c.check(rsp()));
    }
}

TEST_F(F3DDecoderTest, ImageAndTextureCommandsOfBothGenerationsReachTheirState) {
    // Segment 3 at 0x200000; the image commands name addresses in it.
    struct Case {
        const char* name;
        GBIFamily family;
        Command segment;
        Command texture;  // tile 5, level 2, on, scales 0x8000 and 0x4000
        uint32_t end;
    };
    // The generations place the segment index differently, and the texture command's on flag is
    // bit 0 in F3D but bit 1 in F3DEX2. Tile and level keep the same places, bits 8 and 11.
    const Case cases[] = {
        {"F3D",
         GBIFamily::F3D,
         {f3dMoveWord(6, 3 << 2), 0x200000},
         {op(0xBB) | 2 << 11 | 5 << 8 | 1, 0x80004000},
         op(0xB8)},
        {"F3DEX2",
         GBIFamily::F3DEX2,
         {op(0xDB) | 6 << 16 | 3 << 2, 0x200000},
         {op(0xD7) | 2 << 11 | 5 << 8 | 1 << 1, 0x80004000},
         op(0xDF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFamilyWithImage(c.family);
        // The segment has to be set first, since the image commands are expected to store resolved
        // addresses: 0x03000100 is offset 0x100 in segment 3 and becomes 0x200100. Image widths
        // are encoded less one, so 63 means 64 texels and 159 means 160 pixels.
        run({c.segment,
             {op(0xFD) | 3 << 21 | 1 << 19 | 63, 0x03000100},  // IA 8-bit, 64 texels wide
             {op(0xFE), 0x03004000},
             {op(0xFF) | 0 << 21 | 2 << 19 | 159, 0x03008000},  // RGBA 16-bit, 160 pixels wide
             c.texture,
             {c.end, 0}});
        const Ulvo::RDP& rdp = *state_->rdp;
        EXPECT_EQ(rdp.textureImage.address, 0x200100u);
        EXPECT_EQ(rdp.textureImage.fmt, 3);
        EXPECT_EQ(rdp.textureImage.siz, 1);
        EXPECT_EQ(rdp.textureImage.width, 64);
        EXPECT_EQ(rdp.depthImageAddress, 0x204000u);
        EXPECT_EQ(rdp.colorImage.address, 0x208000u);
        EXPECT_EQ(rdp.colorImage.width, 160);
        EXPECT_EQ(rsp().textureTile, 5);
        // The command carries the highest level, 2, and the RSP keeps the number of levels.
        EXPECT_EQ(rsp().textureLevels, 3);
        EXPECT_EQ(rsp().textureOn, 1);
        EXPECT_EQ(rsp().textureScaleS, 0x8000);
        EXPECT_EQ(rsp().textureScaleT, 0x4000);
    }
}

TEST_F(F3DDecoderTest, ResetHookSetsTheLookAtVectorsAndFog) {
    useFamilyWithImage(GBIFamily::F3D);
    // No command has run yet, so these values come from selecting the family in
    // useFamilyWithImage.
    EXPECT_EQ(rsp().lookAtX, (Ulvo::float3{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(rsp().lookAtY, (Ulvo::float3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(rsp().fogMultiplier, 256.0f);
    EXPECT_EQ(rsp().fogOffset, 0.0f);
    // F3D has no resume hook, F3DEX has the reset hook as both.
    EXPECT_EQ(interpreter_->currentGBI->resumeHook, nullptr);
    useFamily(GBIFamily::F3DEX);
    EXPECT_EQ(interpreter_->currentGBI->resumeHook, interpreter_->currentGBI->resetHook);
}

TEST_F(F3DDecoderTest, LoadMicrocodeSwitchesDecoderOrEndsTheListWhenNoneFits) {
    struct Case {
        const char* name;
        uint32_t text, data;
        uint32_t geometryMode;  // F3D's G_SETGEOMETRYMODE after the switch
    };
    const Case cases[] = {
        {"known microcode: decoded by F3D", switchTextAddress, switchDataAddress, 0x4},
        {"unknown microcode: the list ends", 0x40000, 0x41000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFamilyWithImage(GBIFamily::F3DEX2);
        testing::internal::CaptureStderr();
        // The first command hands over the data address that the load command needs beside its
        // text address. The last two words are F3D opcodes, so 0x4 appears in the geometry mode
        // when the switch has happened before they are decoded. For the unknown microcode the list
        // must stop before them.
        run({{op(0xE1), c.data}, {op(0xDD), c.text}, f3dSetGeometry(0x4), f3dEnd});
        // Ends the capture and drops the text, because the wording of the message is not under
        // test here.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(geometryMode(), c.geometryMode);
        EXPECT_TRUE(state_->returnStack.empty());
    }
}

TEST_F(F3DDecoderTest, ExtensionControlSitsOnOpcodeZero) {
    useFamilyWithImage(GBIFamily::F3D);
    // The low 24 bits of the first word must match for the command to count. 0x554C63 is one off,
    // so it is passed over: the list goes on to the geometry command and extendedOpcode stays 0.
    run({{op(0x00) | 0x554C63, 0x10000001}, f3dSetGeometry(0x1), f3dEnd});
    EXPECT_EQ(geometryMode(), 0x1u);
    EXPECT_EQ(interpreter_->extendedOpcode, 0);

    // With the matching value 0x554C64, the 0x64 at the low end of the second word becomes the
    // extended opcode.
    run({{op(0x00) | 0x554C64, 0x10000064}, f3dEnd});
    EXPECT_EQ(interpreter_->extendedOpcode, 0x64);
}

}  // namespace
}  // namespace f3d_decoders_test
}  // namespace state_tests

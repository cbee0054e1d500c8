/*
 * Decodes display list commands for the F3D and F3DEX microcodes and three F3D variants, turning
 * the bit fields of each command into calls on the RSP state. A setup function installs tables of
 * opcode handlers in a GBI, general tables first and a variant's own table last, so that later
 * entries replace earlier ones. Handlers receive the walk's position by pointer, which lets calls,
 * returns, branches and multi-command loads move it. Some commands work in pairs through state: a
 * half word stored by one supplies an address to a later branch or microcode load.
 */
#include "ulvo/f3d.h"

#include "opcode_table.h"
#include "ulvo/extended_gbi.h"
#include "ulvo/gbi_command.h"
#include "ulvo/interpreter.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

// A command is two 32-bit words. Handlers that move the walk count in this unit, because the walk
// still steps over one command after a handler returns.
constexpr uint32_t commandBytes = 8;

// ---- F3D's signal-processor commands.

void matrix(State* state, const uint8_t** command) {
    state->rsp->matrix(commandWord1(*command), w0(*command, 16, 8));
}

// G_MOVEMEM indices of F3D and F3DEX.
constexpr uint32_t moveMemViewport = 0x80;
constexpr uint32_t moveMemLookAtY = 0x82;
constexpr uint32_t moveMemLookAtX = 0x84;
constexpr uint32_t moveMemFirstLight = 0x86;
constexpr uint32_t moveMemLastLight = 0x94;
constexpr uint32_t moveMemMatrix = 0x9E;
// G_MOVEMEM 0x9E is followed by the three matrix-part commands the RSP reads with it.
constexpr uint32_t matrixPartCommands = 3;

// Even indices from 0x86 to 0x94 select lights 0 to 7: 0x8A gives (0x8A - 0x86) / 2 = 2. An index
// that matches no case is ignored and leaves the RSP state as it was.
void moveMem(State* state, const uint8_t** command) {
    const uint32_t index = w0(*command, 16, 8);
    const uint32_t address = commandWord1(*command);
    RSP& rsp = *state->rsp;
    if (index == moveMemViewport) {
        rsp.setViewport(address);
    } else if (index == moveMemLookAtY) {
        rsp.setLookAt(1, address);
    } else if (index == moveMemLookAtX) {
        rsp.setLookAt(0, address);
    } else if (index >= moveMemFirstLight && index <= moveMemLastLight && index % 2 == 0) {
        rsp.setLight((index - moveMemFirstLight) / 2, address);
    } else if (index == moveMemMatrix) {
        // The position must also move past the 24 bytes of matrix parts, or the walk would run
        // them as separate loads.
        rsp.forceMatrix(address);
        *command += matrixPartCommands * commandBytes;
    }
}

// The count is stored minus one and the first slot sits in the nibble below it, so a byte of 0x32
// loads 4 vertices starting at slot 2. A count of zero cannot be expressed.
void vertex(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->setVertex(commandWord1(c), w0(c, 20, 4) + 1, w0(c, 16, 4));
}

// The triangle commands of the F3D families store each vertex index multiplied by a scale.
template <uint32_t Scale>
void lineAsQuad(State* state, const uint8_t** command) {
    // With a scale of 10, a w1 of 0x000A141E gives the indices 0, 1, 2 and 3.
    const uint8_t* c = *command;
    const auto a = static_cast<uint8_t>(w1(c, 24, 8) / Scale);
    const auto b = static_cast<uint8_t>(w1(c, 16, 8) / Scale);
    const auto cc = static_cast<uint8_t>(w1(c, 8, 8) / Scale);
    const auto d = static_cast<uint8_t>(w1(c, 0, 8) / Scale);
    // The quad is split along the diagonal from a to cc. Both halves start at a and keep the same
    // winding, so face culling treats them alike.
    state->rsp->drawIndexedTri(a, b, cc);
    state->rsp->drawIndexedTri(a, cc, d);
}

// Reads the three low bytes of w1 and ignores the top one. The division undoes the scale: with 10,
// the bytes 0x0A, 0x14 and 0x1E become slots 1, 2 and 3.
template <uint32_t Scale>
void triangle(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->drawIndexedTri(static_cast<uint8_t>(w1(c, 16, 8) / Scale), static_cast<uint8_t>(w1(c, 8, 8) / Scale),
                               static_cast<uint8_t>(w1(c, 0, 8) / Scale));
}

void clearGeometryMode(State* state, const uint8_t** command) {
    state->rsp->clearGeometryMode(commandWord1(*command));
}

void setGeometryMode(State* state, const uint8_t** command) {
    state->rsp->setGeometryMode(commandWord1(*command));
}

// The length is in the low byte and the shift in the next, both passed on as stored. F3DEX2
// encodes the two fields differently and cannot share this handler.
void setOtherModeL(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->setOtherModeL(w0(c, 0, 8), w0(c, 8, 8), commandWord1(c));
}

void setOtherModeH(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->setOtherModeH(w0(c, 0, 8), w0(c, 8, 8), commandWord1(c));
}

// Takes the tile from bits 8-10, the level from bits 11-13 and the on switch from the whole low
// byte. The two halves of w1 are the S and T scales.
void texture(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->setTexture(static_cast<uint8_t>(w0(c, 8, 3)), static_cast<uint8_t>(w0(c, 11, 3)),
                           static_cast<uint8_t>(w0(c, 0, 8)), static_cast<uint16_t>(w1(c, 16, 16)),
                           static_cast<uint16_t>(w1(c, 0, 16)));
}

// G_MOVEWORD indices of the F3D families; index 0 (a matrix element) and the odd ones do
// nothing.
enum MoveWordIndex : uint32_t {
    moveWordLightCount = 2,
    moveWordClip = 4,
    moveWordSegment = 6,
    moveWordFog = 8,
    moveWordLightColor = 10,
    moveWordPoints = 12,
};
constexpr uint32_t pointRecordBytes = 40;  // one vertex slot in the microcode's point buffer

// The index is the low byte of w0 and the offset is the 16 bits above it. F3DEX2 swaps these two
// positions, so its handler is separate.
void moveWord(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    const uint32_t offset = w0(c, 8, 16);
    const uint32_t value = commandWord1(c);
    RSP& rsp = *state->rsp;
    switch (w0(c, 0, 8)) {
        case moveWordLightCount:
            // The value counts 32-byte records, one more than the number of lights: 0x60 gives 3 -
            // 1 = 2.
            rsp.setLightCount((value >> 5) - 1);
            break;
        case moveWordClip:
            // Offsets 4, 12, 20 and 28 give entries 0 to 3. The offset is made signed first so
            // that 0 yields -1 instead of wrapping to a huge index. The ratio is the low half of
            // w1 with its sign kept.
            rsp.setClipRatioValue((static_cast<int32_t>(offset) - 4) >> 3, static_cast<int16_t>(value & 0xFFFF));
            break;
        case moveWordSegment:
            // Bits 10-13 of w0 are the offset divided by 4, so an offset of 0x18 selects segment
            // 6.
            rsp.setSegment(static_cast<uint8_t>(w0(c, 10, 4)), value);
            break;
        case moveWordFog:
            rsp.setFog(static_cast<int16_t>(w1(c, 16, 16)), static_cast<int16_t>(w1(c, 0, 16)));
            break;
        case moveWordLightColor:
            // Each light takes 32 bytes, so offsets 0x20 and 0x24, the two copies of one colour,
            // both reach light 1.
            rsp.setLightColor(offset >> 5, value);
            break;
        case moveWordPoints:
            // The offset is split into a slot and a byte position inside it: 96 is slot 2, byte
            // 16.
            rsp.modifyVertex(offset / pointRecordBytes, offset % pointRecordBytes, value);
            break;
        default:
            break;
    }
}

// Only a pop of the model-view stack (w1 = 0) has an effect.
void popMatrix(State* state, const uint8_t** command) {
    if (commandWord1(*command) == 0) {
        // One matrix goes per command, whereas F3DEX2 derives a count from w1.
        state->rsp->popMatrix(1);
    }
}

// ---- The variants' commands.

// Up to four triangles: each byte of w1 from the lowest holds two indices, each nibble of w0
// the third; the first zero remainder of w1 ends them.
void fourTriangles(State* state, const uint8_t** command) {
    // For w1 = 0x2010 and w0 ending in 0x32, the triangles are (0, 1, 2) and (0, 2, 3), then w1 is
    // used up.
    uint32_t a = commandWord1(*command);
    uint32_t b = commandWord0(*command);
    // Four shifts empty w1, so at most the low 16 bits of w0 are read and the opcode byte never
    // becomes an index.
    while (a != 0) {
        state->rsp->drawIndexedTri(static_cast<uint8_t>(a & 0xF), static_cast<uint8_t>((a >> 4) & 0xF),
                                   static_cast<uint8_t>(b & 0xF));
        a >>= 8;
        b >>= 4;
    }
}

// Uses the same count and slot fields as the plain F3D vertex load, which it replaces on opcode
// 0x04.
void vertexColorIndexed(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->setVertexColorIndexed(commandWord1(c), w0(c, 20, 4) + 1, w0(c, 16, 4));
}

void vertexColorTable(State* state, const uint8_t** command) {
    state->rsp->setVertexColorTable(commandWord1(*command));
}

constexpr uint32_t variant5IndexScale = 5;

// The count is stored directly, without the minus one of F3D, and the first slot is multiplied by
// 5: a byte of 0x0F means slot 3.
void vertexVariant5(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->setVertex(commandWord1(c), w0(c, 9, 7), w0(c, 16, 8) / variant5IndexScale);
}

// The triangle in w0 is drawn before the one in w1. A low part of 0x00050A in w0 gives slots 0, 1
// and 2.
void twoTrianglesVariant5(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->drawIndexedTri(static_cast<uint8_t>(w0(c, 16, 8) / variant5IndexScale),
                               static_cast<uint8_t>(w0(c, 8, 8) / variant5IndexScale),
                               static_cast<uint8_t>(w0(c, 0, 8) / variant5IndexScale));
    triangle<variant5IndexScale>(state, command);
}

// ---- F3DEX's commands: indices doubled, in bits 1-7 of each byte.

void vertexF3DEX(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->setVertex(commandWord1(c), w0(c, 10, 6), w0(c, 17, 7));
}

// The target is the word kept by an earlier G_RDPHALF_1, which must therefore come first. The
// position is passed along so that a taken branch can redirect the walk.
void branchZ(State* state, const uint8_t** command) {
    state->rsp->branchZ(state->rdpHalf1, w0(*command, 1, 11), commandWord1(*command), command);
}

// Takes a bare word so that either half of a command can hold the triangle. Starting one bit up
// halves each byte: 0x00020406 gives 1, 2 and 3.
void drawDoubledIndices(State* state, uint32_t word) {
    state->rsp->drawIndexedTri(static_cast<uint8_t>(commandField(word, 17, 7)),
                               static_cast<uint8_t>(commandField(word, 9, 7)),
                               static_cast<uint8_t>(commandField(word, 1, 7)));
}

void twoTrianglesF3DEX(State* state, const uint8_t** command) {
    drawDoubledIndices(state, commandWord0(*command));
    drawDoubledIndices(state, commandWord1(*command));
}

void triangleF3DEX(State* state, const uint8_t** command) {
    drawDoubledIndices(state, commandWord1(*command));
}

// Slot and byte position have fields of their own here, so the division done for the point case of
// G_MOVEWORD is not needed.
void modifyVertexF3DEX(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->modifyVertex(w0(c, 1, 15), w0(c, 16, 8), commandWord1(c));
}

void lineAsQuadF3DEX(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    const auto a = static_cast<uint8_t>(w1(c, 25, 7));
    const auto b = static_cast<uint8_t>(w1(c, 17, 7));
    const auto cc = static_cast<uint8_t>(w1(c, 9, 7));
    const auto d = static_cast<uint8_t>(w1(c, 1, 7));
    // Same split as the F3D version, with halved indices in place of scaled ones.
    state->rsp->drawIndexedTri(a, b, cc);
    state->rsp->drawIndexedTri(a, cc, d);
}

// The highest slot a F3D vertex load can start at, 15, is stored as 150 and still fits the index
// byte.
constexpr uint32_t f3dIndexScale = 10;

// The handlers F3D and F3DEX share.
constexpr OpcodeHandler f3dSharedCommands[] = {
    {0x00, F3D::extensionControl},  // G_SPNOOP
    {0x01, matrix},                 // G_MTX
    {0x03, moveMem},                // G_MOVEMEM
    {0x06, F3D::displayList},       // G_DL
    {0x09, F3D::noOp},              // G_SPRITE2D_BASE
    {0xB3, F3D::rdpHalf2},          // G_RDPHALF_2
    {0xB4, F3D::rdpHalf1},          // G_RDPHALF_1
    {0xB6, clearGeometryMode},      // G_CLEARGEOMETRYMODE
    {0xB7, setGeometryMode},        // G_SETGEOMETRYMODE
    {0xB8, F3D::endDisplayList},    // G_ENDDL
    {0xB9, setOtherModeL},          // G_SETOTHERMODE_L
    {0xBA, setOtherModeH},          // G_SETOTHERMODE_H
    {0xBB, texture},                // G_TEXTURE
    {0xBC, moveWord},               // G_MOVEWORD
    {0xBD, popMatrix},              // G_POPMTX
    {0xC0, F3D::noOp},              // G_NOOP
    {0xFD, F3D::setTextureImage},   // G_SETTIMG
    {0xFE, F3D::setDepthImage},     // G_SETZIMG
    {0xFF, F3D::setColorImage},     // G_SETCIMG
};

constexpr OpcodeHandler f3dOwnCommands[] = {
    {0x04, vertex},                     // G_VTX
    {0xB5, lineAsQuad<f3dIndexScale>},  // G_LINE3D, drawn as a quad
    {0xBE, F3D::noOp},                  // G_CULLDL
    {0xBF, triangle<f3dIndexScale>},    // G_TRI1
};

constexpr OpcodeHandler f3dexOwnCommands[] = {
    {0x04, vertexF3DEX},         // G_VTX
    {0xAF, F3D::loadMicrocode},  // G_LOAD_UCODE
    {0xB0, branchZ},             // G_BRANCH_Z
    {0xB1, twoTrianglesF3DEX},   // G_TRI2
    {0xB2, modifyVertexF3DEX},   // G_MODIFYVTX
    {0xB5, lineAsQuadF3DEX},     // G_LINE3D, drawn as a quad
    {0xBE, F3D::noOp},           // G_CULLDL
    {0xBF, triangleF3DEX},       // G_TRI1
};

// Opcode 0xBD takes a second route to the move-word handler, while 0xBC keeps the one from the
// shared table.
constexpr OpcodeHandler variant3Commands[] = {
    {0xB1, fourTriangles}, {0xBD, moveWord},  // the pop-matrix command is gone
};

constexpr OpcodeHandler variant4Commands[] = {
    {0x04, vertexColorIndexed},
    {0x07, vertexColorTable},
    {0xB1, fourTriangles},
};

// The half-word commands sit one opcode lower than in the shared table: 0xB3 stores the first half
// and 0xB2 the second. The null entry clears the shared handler left on 0xB4.
constexpr OpcodeHandler variant5Commands[] = {
    {0x04, vertexVariant5},
    {0xBF, triangle<variant5IndexScale>},
    {0xB1, twoTrianglesVariant5},
    {0xB5, lineAsQuad<variant5IndexScale>},
    {0xB4, nullptr},
    {0xB3, F3D::rdpHalf1},
    {0xB2, F3D::rdpHalf2},
};

}  // namespace

namespace F3D {

// Bit 16 tells a call from a jump. A call saves the address of this very command, so after the
// matching return the walk steps on to the one behind it; a jump saves nothing. For the same
// reason the target is set one command early.
void displayList(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    if (w0(c, 16, 1) == 0) {
        state->pushReturnAddress(c);
    }
    // Formed as an integer: a target outside console memory is reported by the walk, which
    // checks every command before reading it.
    const uint32_t target = state->rsp->fromSegmentedMasked(commandWord1(c));
    *command =
        reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(state->rdram.base()) + target - commandBytes);
}

void endDisplayList(State* state, const uint8_t** command) {
    *command = state->popReturnAddress();
}

// The stored word stays until the next such command; branches take it as their target and
// microcode loads as their data address.
void rdpHalf1(State* state, const uint8_t** command) {
    state->rdpHalf1 = commandWord1(*command);
}
void rdpHalf2(State* state, const uint8_t** command) {
    state->rdpHalf2 = commandWord1(*command);
}

// w1 is the address of the microcode text, and the data address must already be in the first half
// word.
void loadMicrocode(State* state, const uint8_t** command) {
    Interpreter& interpreter = *state->shared.interpreter;
    interpreter.loadUCodeGBI(commandWord1(*command), state->rdpHalf1, false);
    if (interpreter.currentGBI == nullptr) {
        // No decoder reads the rest of the list; detection has said why.
        state->returnStack.clear();
        *command = nullptr;
    }
}

// The width is stored minus one: 0x13F means 320 pixels. Format is in bits 21-23 and texel size in
// bits 19-20.
void setColorImage(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->setColorImage(static_cast<uint8_t>(w0(c, 21, 3)), static_cast<uint8_t>(w0(c, 19, 2)),
                              static_cast<uint16_t>(w0(c, 0, 12) + 1), commandWord1(c));
}

void setDepthImage(State* state, const uint8_t** command) {
    state->rsp->setDepthImage(commandWord1(*command));
}

void setTextureImage(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->setTextureImage(static_cast<uint8_t>(w0(c, 21, 3)), static_cast<uint8_t>(w0(c, 19, 2)),
                                static_cast<uint16_t>(w0(c, 0, 12) + 1), commandWord1(c));
}

void extensionControl(State* state, const uint8_t** command) {
    ExtendedGBI::control(state, command);
}

void noOp(State*, const uint8_t**) {}

// Leaves the resume hook empty, unlike F3DEX, which also runs the reset when it resumes.
void setup(GBI* gbi) {
    gbi->storeF3DConstants();
    installHandlers(gbi, f3dSharedCommands);
    installHandlers(gbi, f3dOwnCommands);
    gbi->resetHook = reset;
    gbi->resumeHook = nullptr;
}

void setupVariant3(GBI* gbi) {
    setup(gbi);
    installHandlers(gbi, variant3Commands);
}

void setupVariant4(GBI* gbi) {
    setup(gbi);
    installHandlers(gbi, variant4Commands);
}

// The base setup must run first; in the other order the F3D tables would overwrite the variant's
// entries.
void setupVariant5(GBI* gbi) {
    setup(gbi);
    installHandlers(gbi, variant5Commands);
}

// Gives the look-at vectors and the fog factors known values, so lists that never set them do not
// inherit those of earlier work. F3DEX uses it for both of its hooks.
void reset(State* state) {
    state->rsp->setLookAtVectors({0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    state->rsp->setFog(256, 0);
}

}  // namespace F3D

namespace F3DEX {

void setup(GBI* gbi) {
    gbi->storeF3DConstants();
    installHandlers(gbi, f3dSharedCommands);
    installHandlers(gbi, f3dexOwnCommands);
    gbi->resetHook = F3D::reset;
    gbi->resumeHook = F3D::reset;
}

}  // namespace F3DEX
}  // namespace Ulvo

namespace Ulvo::F3D {

// The handler itself has internal linkage, so this wrapper gives other source files a name to
// call. The two below do the same for the other-mode commands.
void moveWordCommand(State* state, const uint8_t** command) {
    Ulvo::moveWord(state, command);
}
void setOtherModeLCommand(State* state, const uint8_t** command) {
    Ulvo::setOtherModeL(state, command);
}
void setOtherModeHCommand(State* state, const uint8_t** command) {
    Ulvo::setOtherModeH(state, command);
}

}  // namespace Ulvo::F3D

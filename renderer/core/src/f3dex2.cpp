#include "ulvo/f3dex2.h"

#include <algorithm>

#include "opcode_table.h"
#include "ulvo/f3d.h"
#include "ulvo/gbi_command.h"
#include "ulvo/interpreter.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

// G_VTX names the slot after the last one it loads.
void vertex(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    const uint32_t count = w0(c, 12, 8);
    const uint32_t end = w0(c, 1, 7);
    if (end < count) {
        // The first slot would lie below slot 0: the microcode would write outside its buffer.
        return;
    }
    state->rsp->setVertex(commandWord1(c), count, end - count);
}

void modifyVertex(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->modifyVertex(w0(c, 1, 15), w0(c, 16, 8), commandWord1(c));
}

void branchZ(State* state, const uint8_t** command) {
    state->rsp->branchZ(state->rdpHalf1, w0(*command, 1, 11), commandWord1(*command), command);
}

void branchW(State* state, const uint8_t** command) {
    state->rsp->branchW(state->rdpHalf1, w0(*command, 1, 7), commandWord1(*command), command);
}

// A triangle whose index bytes sit at bits 16, 8 and 0 of the word, each doubled.
void drawDoubledIndices(State* state, uint32_t word) {
    state->rsp->drawIndexedTri(static_cast<uint8_t>(commandField(word, 17, 7)),
                               static_cast<uint8_t>(commandField(word, 9, 7)),
                               static_cast<uint8_t>(commandField(word, 1, 7)));
}

void triangle(State* state, const uint8_t** command) {
    drawDoubledIndices(state, commandWord0(*command));
}

// G_TRI2 and G_QUAD: word 0's triangle first.
void twoTriangles(State* state, const uint8_t** command) {
    drawDoubledIndices(state, commandWord0(*command));
    drawDoubledIndices(state, commandWord1(*command));
}

constexpr uint32_t specialComputeMatrix = 1;

// G_SPECIAL_1 recomputes the combined matrix on the 2.04H and 2.08H builds only.
void special1(State* state, const uint8_t** command) {
    const GBI* gbi = state->shared.interpreter->currentGBI;
    if (gbi != nullptr && gbi->flags.h != 0 && w0(*command, 0, 8) == specialComputeMatrix) {
        state->rsp->specialComputeModelViewProj();
    }
}

void texture(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rsp->setTexture(static_cast<uint8_t>(w0(c, 8, 3)), static_cast<uint8_t>(w0(c, 11, 3)),
                           static_cast<uint8_t>(w0(c, 1, 7)), static_cast<uint16_t>(w1(c, 16, 16)),
                           static_cast<uint16_t>(w1(c, 0, 16)));
}

constexpr uint32_t matrixBytes = 64;

// w1 counts the bytes of the model-view matrices to pop.
void popMatrix(State* state, const uint8_t** command) {
    state->rsp->popMatrix(commandWord1(*command) / matrixBytes);
}

void geometryMode(State* state, const uint8_t** command) {
    state->rsp->modifyGeometryMode(w0(*command, 0, 24), commandWord1(*command));
}

// The command carries the push bit inverted.
void matrix(State* state, const uint8_t** command) {
    state->rsp->matrix(commandWord1(*command), w0(*command, 0, 8) ^ state->rsp->pushMask);
}

enum MoveWordIndex : uint32_t {
    moveWordMatrix = 0,
    moveWordLightCount = 2,
    moveWordClip = 4,
    moveWordSegment = 6,
    moveWordFog = 8,
    moveWordLightColor = 10,
    moveWordForceMatrix = 12,
    moveWordPerspNorm = 14,
};
constexpr uint32_t lightRecordBytes = 24;  // one light in the microcode's light buffer

void moveWord(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    const uint32_t offset = w0(c, 0, 16);
    const uint32_t value = commandWord1(c);
    RSP& rsp = *state->rsp;
    switch (w0(c, 16, 8)) {
        case moveWordMatrix:
            rsp.insertMatrix(offset, value);
            break;
        case moveWordLightCount:
            rsp.setLightCount(value / lightRecordBytes);
            break;
        case moveWordClip:
            rsp.setClipRatioValue((static_cast<int32_t>(offset) - 4) >> 3, static_cast<int16_t>(value & 0xFFFF));
            break;
        case moveWordSegment:
            rsp.setSegment(static_cast<uint8_t>(w0(c, 2, 4)), value);
            break;
        case moveWordFog:
            rsp.setFog(static_cast<int16_t>(w1(c, 16, 16)), static_cast<int16_t>(w1(c, 0, 16)));
            break;
        case moveWordLightColor:
            rsp.setLightColor(offset / lightRecordBytes, value);
            break;
        case moveWordForceMatrix:
            rsp.setModelViewProjChanged(value == 0);
            break;
        case moveWordPerspNorm:
            rsp.setPerspNorm(value);
            break;
        default:
            break;
    }
}

enum MoveMemIndex : uint32_t {
    moveMemViewport = 8,
    moveMemLight = 10,
    moveMemMatrix = 14,
};
constexpr uint32_t lookAtRecords = 2;  // look-at X and Y come before the lights

void moveMem(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    const uint32_t address = commandWord1(c);
    RSP& rsp = *state->rsp;
    switch (w0(c, 0, 8)) {
        case moveMemViewport:
            rsp.setViewport(address);
            break;
        case moveMemLight: {
            // The offset field counts 8-byte units; each record is 24 bytes.
            const uint32_t record = (w0(c, 8, 8) & 0x1F) / 3;
            if (record < lookAtRecords) {
                rsp.setLookAt(record, address);
            } else {
                rsp.setLight(record - lookAtRecords, address);
            }
            break;
        }
        case moveMemMatrix:
            rsp.forceMatrix(address);
            break;
        default:
            break;
    }
}

// The field commands give length - 1 and 32 - shift - length.
struct OtherModeField {
    uint32_t length;
    uint32_t shift;
};

OtherModeField otherModeField(const uint8_t* c) {
    const int32_t lengthMinusOne = static_cast<int32_t>(w0(c, 0, 8));
    const int32_t shiftField = static_cast<int32_t>(w0(c, 8, 8));
    const int32_t shift = std::max(0, 31 - lengthMinusOne - shiftField);
    return {static_cast<uint32_t>(lengthMinusOne + 1), static_cast<uint32_t>(shift)};
}

void setOtherModeL(State* state, const uint8_t** command) {
    const OtherModeField field = otherModeField(*command);
    state->rsp->setOtherModeL(field.length, field.shift, commandWord1(*command));
}

void setOtherModeH(State* state, const uint8_t** command) {
    const OtherModeField field = otherModeField(*command);
    state->rsp->setOtherModeH(field.length, field.shift, commandWord1(*command));
}

// The RSP keeps its other-mode stack and forwards the words to the RDP.
void setOtherMode(State* state, const uint8_t** command) {
    state->rsp->setOtherMode(w0(*command, 0, 24), commandWord1(*command));
}

constexpr OpcodeHandler f3dex2Commands[] = {
    {0x01, vertex},                 // G_VTX
    {0x02, modifyVertex},           // G_MODIFYVTX
    {0x03, F3D::noOp},              // G_CULLDL
    {0x04, branchZ},                // G_BRANCH_Z
    {0x05, triangle},               // G_TRI1
    {0x06, twoTriangles},           // G_TRI2
    {0x07, twoTriangles},           // G_QUAD
    {0x08, F3D::noOp},              // G_LINE3D
    {0xD5, special1},               // G_SPECIAL_1
    {0xD6, F3D::noOp},              // G_DMA_IO
    {0xD7, texture},                // G_TEXTURE
    {0xD8, popMatrix},              // G_POPMTX
    {0xD9, geometryMode},           // G_GEOMETRYMODE
    {0xDA, matrix},                 // G_MTX
    {0xDB, moveWord},               // G_MOVEWORD
    {0xDC, moveMem},                // G_MOVEMEM
    {0xDD, F3D::loadMicrocode},     // G_LOAD_UCODE
    {0xDE, F3D::displayList},       // G_DL
    {0xDF, F3D::endDisplayList},    // G_ENDDL
    {0xE0, F3D::extensionControl},  // G_SPNOOP
    {0xE1, F3D::rdpHalf1},          // G_RDPHALF_1
    {0xE2, setOtherModeL},          // G_SETOTHERMODE_L
    {0xE3, setOtherModeH},          // G_SETOTHERMODE_H
    {0xEF, setOtherMode},           // G_RDPSETOTHERMODE
    {0xF1, F3D::rdpHalf2},          // G_RDPHALF_2
    {0xFD, F3D::setTextureImage},   // G_SETTIMG
    {0xFE, F3D::setDepthImage},     // G_SETZIMG
    {0xFF, F3D::setColorImage},     // G_SETCIMG
};

}  // namespace

namespace F3DEX2 {

void setup(GBI* gbi) {
    gbi->storeF3DEX2Constants();
    installHandlers(gbi, f3dex2Commands);
    gbi->resetHook = reset;
    gbi->resumeHook = reset;
}

void reset(State* state) {
    state->rsp->setClipRatio(2);
}

}  // namespace F3DEX2

namespace F3DZEX2 {

void setup(GBI* gbi) {
    F3DEX2::setup(gbi);
    gbi->handlers[0x04] = branchW;  // G_BRANCH_W
}

}  // namespace F3DZEX2

namespace L3DEX2 {

void setup(GBI* gbi) {
    F3DEX2::setup(gbi);
    gbi->handlers[0x08] = F3D::noOp;  // lines are not drawn
}

}  // namespace L3DEX2
}  // namespace Ulvo

namespace Ulvo::F3DEX2 {

void moveWordCommand(State* state, const uint8_t** command) {
    Ulvo::moveWord(state, command);
}
void setOtherModeLCommand(State* state, const uint8_t** command) {
    Ulvo::setOtherModeL(state, command);
}
void setOtherModeHCommand(State* state, const uint8_t** command) {
    Ulvo::setOtherModeH(state, command);
}
void setOtherModeCommand(State* state, const uint8_t** command) {
    Ulvo::setOtherMode(state, command);
}

}  // namespace Ulvo::F3DEX2

// The S2DEX and S2DEX2 decoder records: their handler tables, hooks and the object texture load.
// The background commands are in s2dex_backgrounds.cpp.
#include "ulvo/s2dex.h"

#include <algorithm>

#include "console_record.h"
#include "opcode_table.h"
#include "ulvo/f3d.h"
#include "ulvo/f3dex2.h"
#include "ulvo/gbi_command.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

constexpr uint32_t commandBytes = 8;

// ---- G_TEXRECT: drawn only when the half-word commands that carry its s, t and steps follow.

constexpr uint8_t s2dexRDPHalf1 = 0xB4;
constexpr uint8_t s2dex2RDPHalf1 = 0xE1;

template <uint8_t HalfWordOpcode>
void texRectBeforeHalfWords(State* state, const uint8_t** command) {
    const uint8_t* next = *command + commandBytes;
    if (state->rdram.containsPointer(next, commandBytes) && commandOpcode(next) == HalfWordOpcode) {
        displayListTexRect(state, command);
    }
}

// ---- G_MOVEWORD: index 8 (fog in the 3D microcodes) means nothing here.

constexpr uint32_t ignoredMoveWordIndex = 8;

void moveWordS2DEX(State* state, const uint8_t** command) {
    if (w0(*command, 0, 8) != ignoredMoveWordIndex) {
        F3D::moveWordCommand(state, command);
    }
}

void moveWordS2DEX2(State* state, const uint8_t** command) {
    if (w0(*command, 16, 8) != ignoredMoveWordIndex) {
        F3DEX2::moveWordCommand(state, command);
    }
}

void objectRenderMode(State* state, const uint8_t** command) {
    state->rsp->setObjRenderMode(commandWord1(*command));
}

// ---- The object texture record, as the load commands copy it into the object buffer.

struct ObjectTexture {
    uint32_t type;  // low 6 bits: the display-processor load opcode
    uint32_t image;
    uint16_t tmem;
    uint16_t tsize;
    uint16_t tline;
    uint16_t sid;
    uint32_t flag;
    uint32_t mask;
};

ObjectTexture readObjectTexture(const uint8_t* record) {
    const auto half = [record](uint32_t offset) {
        return static_cast<uint16_t>(consoleHalfAt(record, offset));
    };
    return {hostWordAt(record, 0),  hostWordAt(record, 4), half(8), half(10), half(12), half(14),
            hostWordAt(record, 16), hostWordAt(record, 20)};
}

enum ObjectLoadType : uint32_t {
    objectLoadTLUT = 0x30,
    objectLoadBlock = 0x33,
    objectLoadTile = 0x34,
};

// Whether the texture must be loaded: its status word's masked bits differ from its flag, and
// then they take the flag's bits. A sid beyond the four status words (16 or more) names no word:
// such a texture is ignored.
bool claimTextureStatus(S2DEXObjectState& objects, const ObjectTexture& texture) {
    const uint32_t index = (texture.sid & 0xFFu) / 4;
    if (index >= objects.status.size()) {
        return false;
    }
    uint32_t& word = objects.status[index];
    if ((word & texture.mask) == texture.flag) {
        return false;
    }
    word = (word & ~texture.mask) | (texture.flag & texture.mask);
    return true;
}

void loadTexture(State* state, const ObjectTexture& texture) {
    RDP& rdp = *state->rdp;
    constexpr uint8_t size16 = 2;
    rdp.setTextureImage(0, size16, static_cast<uint16_t>(texture.tsize + 1), state->rsp->fromSegmented(texture.image));
    // The tile word packs the line (from the signed byte 2 of type, limited by the size), the
    // format and size (byte 1 of type) and the TMEM address.
    const uint32_t lineBits = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(texture.type >> 16))) << 7;
    const uint32_t t = (lineBits & (static_cast<uint32_t>(texture.tsize) + 1) << 7) |
                       ((texture.type >> 8) & 0xFF) << 16 | texture.tmem;
    constexpr uint8_t loadTileIndex = 7;
    rdp.setTile(loadTileIndex, static_cast<uint8_t>(t >> 21), static_cast<uint8_t>((t >> 19) & 3),
                static_cast<uint16_t>((t >> 9) & 0x1FF), static_cast<uint16_t>(t & 0x1FF), 0, 0, 0, 0, 0, 0, 0);
    const auto h = static_cast<uint16_t>(((uint32_t{texture.tsize} << 2) | (texture.tline >> 12)) & 0xFFF);
    const auto v = static_cast<uint16_t>(texture.tline & 0xFFF);
    switch (texture.type & 0x3F) {
        case objectLoadBlock:
            rdp.loadBlock(loadTileIndex, 0, 0, h, v);
            break;
        case objectLoadTile:
            rdp.loadTile(loadTileIndex, 0, 0, h, v);
            break;
        case objectLoadTLUT:
            rdp.loadTLUT(loadTileIndex, 0, 0, h, 0);
            break;
        default:
            break;  // the status word is taken, but nothing is loaded
    }
}

// ---- Handler tables.

constexpr OpcodeHandler s2dexCommands[] = {
    {0x00, F3D::extensionControl},                  // G_SPNOOP
    {0x01, S2DEX::drawBackground1Cycle},            // G_BG_1CYC
    {0x02, S2DEX::drawBackgroundCopy},              // G_BG_COPY
    {0xB1, objectRenderMode},                       // G_OBJ_RENDERMODE
    {0xC1, S2DEX::loadObjectTexture},               // G_OBJ_LOADTXTR
    {0xC2, S2DEX::loadObjectTexture},               // G_OBJ_LDTX_SPRITE (the sprite is not drawn)
    {0xC3, S2DEX::loadObjectTexture},               // G_OBJ_LDTX_RECT (the rectangle is not drawn)
    {0xC4, S2DEX::loadObjectTexture},               // G_OBJ_LDTX_RECT_R
    {0x06, F3D::displayList},                       // G_DL
    {0xB8, F3D::endDisplayList},                    // G_ENDDL
    {0xAF, F3D::loadMicrocode},                     // G_LOAD_UCODE
    {0xB4, F3D::rdpHalf1},                          // G_RDPHALF_1
    {0xB3, F3D::rdpHalf2},                          // G_RDPHALF_2
    {0xB9, F3D::setOtherModeLCommand},              // G_SETOTHERMODE_L
    {0xBA, F3D::setOtherModeHCommand},              // G_SETOTHERMODE_H
    {0xBC, moveWordS2DEX},                          // G_MOVEWORD
    {0xE4, texRectBeforeHalfWords<s2dexRDPHalf1>},  // G_TEXRECT
    {0xFD, F3D::setTextureImage},                   // G_SETTIMG
    {0xFE, F3D::setDepthImage},                     // G_SETZIMG
    {0xFF, F3D::setColorImage},                     // G_SETCIMG
};

constexpr OpcodeHandler s2dex2Commands[] = {
    {0xE0, F3D::extensionControl},                   // G_SPNOOP
    {0x09, S2DEX::drawBackground1Cycle},             // G_BG_1CYC
    {0x0A, S2DEX::drawBackgroundCopy},               // G_BG_COPY
    {0x0B, objectRenderMode},                        // G_OBJ_RENDERMODE
    {0x05, S2DEX::loadObjectTexture},                // G_OBJ_LOADTXTR
    {0x06, S2DEX::loadObjectTexture},                // G_OBJ_LDTX_SPRITE
    {0x07, S2DEX::loadObjectTexture},                // G_OBJ_LDTX_RECT
    {0x08, S2DEX::loadObjectTexture},                // G_OBJ_LDTX_RECT_R
    {0xDE, F3D::displayList},                        // G_DL
    {0xDF, F3D::endDisplayList},                     // G_ENDDL
    {0xDD, F3D::loadMicrocode},                      // G_LOAD_UCODE
    {0xE1, F3D::rdpHalf1},                           // G_RDPHALF_1
    {0xF1, F3D::rdpHalf2},                           // G_RDPHALF_2
    {0xE2, F3DEX2::setOtherModeLCommand},            // G_SETOTHERMODE_L
    {0xE3, F3DEX2::setOtherModeHCommand},            // G_SETOTHERMODE_H
    {0xDB, moveWordS2DEX2},                          // G_MOVEWORD
    {0xEF, F3DEX2::setOtherModeCommand},             // G_RDPSETOTHERMODE through the RSP
    {0xE4, texRectBeforeHalfWords<s2dex2RDPHalf1>},  // G_TEXRECT
    {0xFD, F3D::setTextureImage},                    // G_SETTIMG
    {0xFE, F3D::setDepthImage},                      // G_SETZIMG
    {0xFF, F3D::setColorImage},                      // G_SETCIMG
};

}  // namespace

namespace S2DEX {

void setup(GBI* gbi) {
    gbi->storeF3DConstants();
    installHandlers(gbi, s2dexCommands);
    gbi->resetHook = reset;
    gbi->resumeHook = nullptr;
}

void reset(State* state) {
    state->rsp->setObjRenderMode(0);
}

void loadObjectTexture(State* state, const uint8_t** command) {
    const uint32_t length = (commandWord0(*command) + 1) & 0xFF;
    const uint8_t* source = state->rdramPointer(state->rsp->fromSegmentedMasked(commandWord1(*command)), length);
    if (source == nullptr) {
        return;
    }
    S2DEXObjectState& objects = state->rsp->objectState;
    std::copy_n(source, length, objects.buffer.begin());
    const ObjectTexture texture = readObjectTexture(objects.buffer.data());
    if (!claimTextureStatus(objects, texture)) {
        return;
    }
    objects.textureState = S2DEXObjectState::textureStateLoaded;
    loadTexture(state, texture);
}

}  // namespace S2DEX

namespace S2DEX2 {

void setup(GBI* gbi) {
    gbi->storeF3DEX2Constants();
    installHandlers(gbi, s2dex2Commands);
    gbi->resetHook = reset;
    gbi->resumeHook = reset;
}

void reset(State* state) {
    state->rsp->setObjRenderMode(0);
    S2DEXObjectState& objects = state->rsp->objectState;
    objects.buffer.fill(0);
    objects.status.fill(0);
    objects.textureState = S2DEXObjectState::textureStateReset;
}

}  // namespace S2DEX2
}  // namespace Ulvo

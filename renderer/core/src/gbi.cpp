/*
 * Fills a decoder record's handler table, in which an opcode selects the function that unpacks one
 * display-processor command and passes its fields to the RDP state. GBI::init writes the same
 * shared handlers at one of two placements: at the raw opcodes, or 0xC0 higher for display lists,
 * where a family's set-up then adds its own commands. A handler receives the address of the walk's
 * command pointer; of those written here, only the display-list texture rectangles move it, since
 * the walk itself steps over the last 8 bytes. The two constant tables give the flag values that
 * the F3D and F3DEX2 layouts use under common ids.
 */
#include "ulvo/gbi.h"

#include "ulvo/f3d.h"
#include "ulvo/gbi_command.h"
#include "ulvo/rdp_color_commands.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

constexpr uint8_t displayListOffset = 0xC0;  // a display-list opcode is the raw opcode + 0xC0

// The syncs and handler 0 do nothing: they share the families' no-op, which the display-list
// walk recognises and does not call.
using F3D::noOp;

// The rectangle's first command: corners and tile.
struct TexRectCorners {
    int32_t ulx, uly, lrx, lry;
    uint8_t tile;
};

// Word 1 holds the upper-left corner and word 0 the lower-right one, the reverse of the tile
// commands' order further down. Coordinates are unsigned 12-bit values in quarter pixels, so 1280
// means 320 pixels. Only the first 8 bytes are read, the part both forms have in common.
TexRectCorners texRectCorners(const uint8_t* command) {
    return {static_cast<int32_t>(w1(command, 12, 12)), static_cast<int32_t>(w1(command, 0, 12)),
            static_cast<int32_t>(w0(command, 12, 12)), static_cast<int32_t>(w0(command, 0, 12)),
            static_cast<uint8_t>(w1(command, 24, 3))};
}

// Display-list form: three commands; s and t from the second one's w1, dsdx and dtdy from the
// third one's. Their opcodes are not examined (they are the family's half-word commands). When
// they leave console memory nothing is drawn and the walk, past them, ends there.
void drawDisplayListTexRect(State* state, const uint8_t** command, bool flip) {
    // Kept because *command moves on before the later words are read; it stops at the third
    // command, and the walk's own step of 8 then passes that one.
    const uint8_t* first = *command;
    const TexRectCorners corners = texRectCorners(first);
    *command += 16;
    // The walk has checked only 8 bytes, while the reads below need 24.
    if (!state->rdram.containsPointer(first, 24)) {
        return;
    }
    const uint8_t* second = first + 8;
    const uint8_t* third = first + 16;
    // The casts to int16_t restore the sign of the 16-bit fields: 0xFFE0 becomes -32, not 65504.
    state->rdp->texRect(corners.ulx, corners.uly, corners.lrx, corners.lry, corners.tile,
                        static_cast<int16_t>(w1(second, 16, 16)), static_cast<int16_t>(w1(second, 0, 16)),
                        static_cast<int16_t>(w1(third, 16, 16)), static_cast<int16_t>(w1(third, 0, 16)), flip);
}

// Raw form: 16 bytes; s, t from the second 8 bytes' first word, dsdx, dtdy from its second.
// The raw loop advances by the command's length.
void drawRawTexRect(State* state, const uint8_t* command, bool flip) {
    const TexRectCorners corners = texRectCorners(command);
    // There is no range check here: the raw walk tests the command's whole length before the call,
    // or hands over a buffered copy joined from successive lists.
    const uint8_t* second = command + 8;
    state->rdp->texRect(corners.ulx, corners.uly, corners.lrx, corners.lry, corners.tile,
                        static_cast<int16_t>(w0(second, 16, 16)), static_cast<int16_t>(w0(second, 0, 16)),
                        static_cast<int16_t>(w1(second, 16, 16)), static_cast<int16_t>(w1(second, 0, 16)), flip);
}

void texRectDisplayList(State* state, const uint8_t** command) {
    drawDisplayListTexRect(state, command, false);
}
void texRectFlipDisplayList(State* state, const uint8_t** command) {
    drawDisplayListTexRect(state, command, true);
}
void texRectRaw(State* state, const uint8_t** command) {
    drawRawTexRect(state, *command, false);
}
void texRectFlipRaw(State* state, const uint8_t** command) {
    drawRawTexRect(state, *command, true);
}

// The interrupt tells the console's program that drawing has finished, so it is raised only after
// state->fullSync() has returned.
void fullSync(State* state, const uint8_t**) {
    state->fullSync();
    state->raiseDPInterrupt();
}

void setKeyGB(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rdp->setKeyGB(static_cast<uint8_t>(w1(c, 24, 8)), static_cast<uint8_t>(w1(c, 16, 8)),
                         static_cast<uint16_t>(w0(c, 12, 12)), static_cast<uint8_t>(w1(c, 8, 8)),
                         static_cast<uint8_t>(w1(c, 0, 8)));
}

void setKeyR(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rdp->setKeyR(static_cast<uint8_t>(w1(c, 8, 8)), static_cast<uint8_t>(w1(c, 0, 8)),
                        static_cast<uint16_t>(w1(c, 16, 12)));
}

void setConvert(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    // k2 is split across the words: its upper 4 bits are the lowest of word 0, its lower 5 bits
    // the highest of word 1. With 1 in the first and 2 in the second, the result is (1 << 5) | 2 =
    // 34.
    const int32_t k2 = static_cast<int32_t>((w0(c, 0, 4) << 5) | w1(c, 27, 5));
    state->rdp->setConvert(static_cast<int32_t>(w0(c, 13, 9)), static_cast<int32_t>(w0(c, 4, 9)), k2,
                           static_cast<int32_t>(w1(c, 18, 9)), static_cast<int32_t>(w1(c, 9, 9)),
                           static_cast<int32_t>(w1(c, 0, 9)));
}

void setScissor(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    // Unlike the rectangles, the scissor has its upper-left corner in word 0 and its lower-right
    // one in word 1; the two bits at 24 of word 1 go first, as the mode.
    state->rdp->setScissor(static_cast<uint8_t>(w1(c, 24, 2)), static_cast<int32_t>(w0(c, 12, 12)),
                           static_cast<int32_t>(w0(c, 0, 12)), static_cast<int32_t>(w1(c, 12, 12)),
                           static_cast<int32_t>(w1(c, 0, 12)));
}

void setPrimDepth(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    state->rdp->setPrimDepth(static_cast<uint16_t>(w1(c, 16, 16)), static_cast<uint16_t>(w1(c, 0, 16)));
}

void setOtherMode(State* state, const uint8_t** command) {
    // The mask to 24 bits drops the opcode byte, so that it does not end up among the mode bits.
    state->rdp->setOtherMode(w0(*command, 0, 24), commandWord1(*command));
}

// The tile commands share one layout: tile w1(24,3), uls w0(12,12), ult w0(0,12), lrs
// w1(12,12), and lrt (or dxt) w1(0,12).
struct TileCoordinates {
    uint8_t tile;
    uint16_t uls, ult, lrs, lrt;
};

// The fields stay unsigned, 0 to 4095, and are passed on unscaled; what they mean is left to the
// RDP method that receives them.
TileCoordinates tileCoordinates(const uint8_t* c) {
    return {static_cast<uint8_t>(w1(c, 24, 3)), static_cast<uint16_t>(w0(c, 12, 12)),
            static_cast<uint16_t>(w0(c, 0, 12)), static_cast<uint16_t>(w1(c, 12, 12)),
            static_cast<uint16_t>(w1(c, 0, 12))};
}

void loadTLUT(State* state, const uint8_t** command) {
    const TileCoordinates t = tileCoordinates(*command);
    state->rdp->loadTLUT(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}

void setTileSize(State* state, const uint8_t** command) {
    const TileCoordinates t = tileCoordinates(*command);
    state->rdp->setTileSize(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}

void loadBlock(State* state, const uint8_t** command) {
    const TileCoordinates t = tileCoordinates(*command);
    // For this command t.lrt carries dxt, not a coordinate.
    state->rdp->loadBlock(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}

void loadTile(State* state, const uint8_t** command) {
    const TileCoordinates t = tileCoordinates(*command);
    state->rdp->loadTile(t.tile, t.uls, t.ult, t.lrs, t.lrt);
}

void setTile(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    // The last six arguments are three pairs whose halves lie ten bits apart in word 1 (18 and 8,
    // 14 and 4, 10 and 0). The T field precedes the S field in each pair; exchanging them would
    // swap the clamp, mask or shift of the two axes.
    state->rdp->setTile(
        static_cast<uint8_t>(w1(c, 24, 3)), static_cast<uint8_t>(w0(c, 21, 3)), static_cast<uint8_t>(w0(c, 19, 2)),
        static_cast<uint16_t>(w0(c, 9, 9)), static_cast<uint16_t>(w0(c, 0, 9)), static_cast<uint8_t>(w1(c, 20, 4)),
        static_cast<uint8_t>(w1(c, 18, 2)), static_cast<uint8_t>(w1(c, 8, 2)), static_cast<uint8_t>(w1(c, 14, 4)),
        static_cast<uint8_t>(w1(c, 4, 4)), static_cast<uint8_t>(w1(c, 10, 4)), static_cast<uint8_t>(w1(c, 0, 4)));
}

void fillRect(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    // As in texRectCorners, the upper-left corner comes from word 1 and the lower-right one from
    // word 0.
    state->rdp->fillRect(static_cast<int32_t>(w1(c, 12, 12)), static_cast<int32_t>(w1(c, 0, 12)),
                         static_cast<int32_t>(w0(c, 12, 12)), static_cast<int32_t>(w0(c, 0, 12)));
}

// The colour commands' handlers, which the display-list walk recognises and runs in place.
using RDPColorCommands::setBlendColor;
using RDPColorCommands::setEnvColor;
using RDPColorCommands::setFillColor;
using RDPColorCommands::setFogColor;
using RDPColorCommands::setPrimColor;

void setCombine(State* state, const uint8_t** command) {
    // Word 0 goes over whole, opcode byte included, unlike in setOtherMode.
    state->rdp->setCombine(commandWord0(*command), commandWord1(*command));
}

// G_SETTIMG and G_SETCIMG: fmt w0(21,3), siz w0(19,2), width w0(0,12) + 1, address w1.
struct ImageFields {
    uint8_t fmt, siz;
    uint16_t width;
    uint32_t address;
};

// The command stores the width less one: a field of 319 gives 320, and the largest, 4095, gives
// 4096, which still fits uint16_t. The address is passed on exactly as the command holds it.
ImageFields imageFields(const uint8_t* c) {
    return {static_cast<uint8_t>(w0(c, 21, 3)), static_cast<uint8_t>(w0(c, 19, 2)),
            static_cast<uint16_t>(w0(c, 0, 12) + 1), commandWord1(c)};
}

void setTextureImage(State* state, const uint8_t** command) {
    const ImageFields image = imageFields(*command);
    state->rdp->setTextureImage(image.fmt, image.siz, image.width, image.address);
}

void setDepthImage(State* state, const uint8_t** command) {
    state->rdp->setDepthImage(commandWord1(*command));
}

void setColorImage(State* state, const uint8_t** command) {
    const ImageFields image = imageFields(*command);
    state->rdp->setColorImage(image.fmt, image.siz, image.width, image.address);
}

// The shared handlers by raw opcode; the texture rectangles are placed apart, by form.
struct SharedHandler {
    uint8_t rawOpcode;
    GBIHandler handler;
};

// Opcodes here must stay at or below 0x3F: with the display-list offset, 0x3F becomes 0xFF, the
// last of the 256 slots. 0x31 has no entry, so init leaves its slot as it was.
constexpr SharedHandler sharedHandlers[] = {
    {0x26, noOp},             // G_RDPLOADSYNC
    {0x27, noOp},             // G_RDPPIPESYNC
    {0x28, noOp},             // G_RDPTILESYNC
    {0x29, fullSync},         // G_RDPFULLSYNC
    {0x2A, setKeyGB},         // G_SETKEYGB
    {0x2B, setKeyR},          // G_SETKEYR
    {0x2C, setConvert},       // G_SETCONVERT
    {0x2D, setScissor},       // G_SETSCISSOR
    {0x2E, setPrimDepth},     // G_SETPRIMDEPTH
    {0x2F, setOtherMode},     // G_RDPSETOTHERMODE
    {0x30, loadTLUT},         // G_LOADTLUT
    {0x32, setTileSize},      // G_SETTILESIZE
    {0x33, loadBlock},        // G_LOADBLOCK
    {0x34, loadTile},         // G_LOADTILE
    {0x35, setTile},          // G_SETTILE
    {0x36, fillRect},         // G_FILLRECT
    {0x37, setFillColor},     // G_SETFILLCOLOR
    {0x38, setFogColor},      // G_SETFOGCOLOR
    {0x39, setBlendColor},    // G_SETBLENDCOLOR
    {0x3A, setPrimColor},     // G_SETPRIMCOLOR
    {0x3B, setEnvColor},      // G_SETENVCOLOR
    {0x3C, setCombine},       // G_SETCOMBINE
    {0x3D, setTextureImage},  // G_SETTIMG
    {0x3E, setDepthImage},    // G_SETZIMG
    {0x3F, setColorImage},    // G_SETCIMG
};

constexpr uint8_t texRectOpcode = 0x24;      // G_TEXRECT
constexpr uint8_t texRectFlipOpcode = 0x25;  // G_TEXRECTFLIP

struct ConstantValue {
    GBIConstant id;
    int32_t value;
};

// Replaces the whole map, so nothing of an earlier set remains. A list of more than eleven entries
// does not compile, but a shorter one is padded with zeroed entries, which would store 0 under the
// id numbered 0.
void storeConstants(std::unordered_map<GBIConstant, int32_t>& constants, const ConstantValue (&values)[11]) {
    constants.clear();
    for (const ConstantValue& entry : values) {
        constants[entry.id] = entry.value;
    }
}

}  // namespace

// Writes only the slots it knows and clears none. It must run before a family's set-up, as getGBI
// does, so that the family can replace a shared handler; in the other order init would overwrite
// the family's choice.
void GBI::init(bool displayListPlacement) {
    // Slot 0 takes no offset and is the same in both placements.
    handlers[0x00] = noOp;
    const uint8_t offset = displayListPlacement ? displayListOffset : 0;
    for (const SharedHandler& shared : sharedHandlers) {
        handlers[shared.rawOpcode + offset] = shared.handler;
    }
    // The form has to follow the placement, because the two encodings put s, t and the steps in
    // different words. In display lists the rectangles land at 0xE4 and 0xE5.
    handlers[texRectOpcode + offset] = displayListPlacement ? texRectDisplayList : texRectRaw;
    handlers[texRectFlipOpcode + offset] = displayListPlacement ? texRectFlipDisplayList : texRectFlipRaw;
    if (!displayListPlacement) {
        // Only raw lists carry ready-made triangles at these eight opcodes; in display-list
        // placement the slots are left for the family's set-up.
        for (uint32_t opcode = 0x08; opcode <= 0x0F; ++opcode) {
            handlers[opcode] = decodeRDPTriangles;
        }
    }
}

// Compared with F3DEX2, the bits for projection (1) and push (4) are exchanged. G_CULL_BOTH must
// equal the two cull bits together: 0x1000 | 0x2000 = 0x3000.
void GBI::storeF3DConstants() {
    using enum GBIConstant;
    storeConstants(constants, {{G_MTX_MODELVIEW, 0},
                               {G_MTX_PROJECTION, 1},
                               {G_MTX_MUL, 0},
                               {G_MTX_LOAD, 2},
                               {G_MTX_NOPUSH, 0},
                               {G_MTX_PUSH, 4},
                               {G_TEXTURE_ENABLE, 2},
                               {G_SHADING_SMOOTH, 0x200},
                               {G_CULL_FRONT, 0x1000},
                               {G_CULL_BACK, 0x2000},
                               {G_CULL_BOTH, 0x3000}});
}

// The cull bits lie lower than in F3D, 0x200 | 0x400 = 0x600, and the smooth-shading bit higher.
// G_TEXTURE_ENABLE is 0 here, so testing a mode word against it finds nothing.
void GBI::storeF3DEX2Constants() {
    using enum GBIConstant;
    storeConstants(constants, {{G_MTX_MODELVIEW, 0},
                               {G_MTX_PROJECTION, 4},
                               {G_MTX_MUL, 0},
                               {G_MTX_LOAD, 2},
                               {G_MTX_NOPUSH, 0},
                               {G_MTX_PUSH, 1},
                               {G_TEXTURE_ENABLE, 0},
                               {G_SHADING_SMOOTH, 0x200000},
                               {G_CULL_FRONT, 0x200},
                               {G_CULL_BACK, 0x400},
                               {G_CULL_BOTH, 0x600}});
}

// An id that was not stored gives 0, which a caller cannot tell from a stored 0 such as G_MTX_MUL.
// Before a store method has run, the answer is 0 for every id.
int32_t GBI::constant(GBIConstant id) const {
    const auto found = constants.find(id);
    return found == constants.end() ? 0 : found->second;
}

}  // namespace Ulvo

namespace Ulvo {

// Makes the file-local handler reachable from other files. The contract is the same: *command ends
// on the third command, and the caller adds the final 8.
void displayListTexRect(State* state, const uint8_t** command) {
    texRectDisplayList(state, command);
}

}  // namespace Ulvo

namespace Ulvo::RDPColorCommands {
namespace {

// Does at once what the display-list walk does in two stages: that walk stores the colour in place
// and gathers the marks for later. Both go through storeColorCommand and colorAttribute, so a
// change to one path has to keep the other's result equal. Without the mark, the new colour would
// not be recorded as a changed attribute.
void runColorCommand(ColorCommand color, State* state, const uint8_t* command) {
    storeColorCommand(color, state->rdp->colorTops(), command);
    state->markAttributeChanged(colorAttribute(color));
}

}  // namespace

void setFillColor(State* state, const uint8_t** command) {
    runColorCommand(ColorCommand::Fill, state, *command);
}
void setFogColor(State* state, const uint8_t** command) {
    runColorCommand(ColorCommand::Fog, state, *command);
}
void setBlendColor(State* state, const uint8_t** command) {
    runColorCommand(ColorCommand::Blend, state, *command);
}
void setPrimColor(State* state, const uint8_t** command) {
    runColorCommand(ColorCommand::Prim, state, *command);
}
void setEnvColor(State* state, const uint8_t** command) {
    runColorCommand(ColorCommand::Env, state, *command);
}

}  // namespace Ulvo::RDPColorCommands

/*
 * Decodes the extended display-list commands and passes their fields to the RSP, the RDP or the
 * shared state. It has two entries: control checks a magic number, then answers detection,
 * switches the extension on or off, or redirects the walk to another list; dispatch finds a
 * sub-command in a table by index and runs its handler. The table's handlers only read the cursor,
 * and dispatch moves it by the length in the table. Both entries allow for the walk's own step of
 * one command afterwards, so they leave the cursor 8 bytes before the next command to run.
 */
#include "ulvo/extended_gbi.h"

#include <array>
#include <cstring>

#include "ulvo/gbi_command.h"
#include "ulvo/rdp.h"
#include "ulvo/rsp.h"
#include "ulvo/state.h"

namespace Ulvo::ExtendedGBI {
namespace {

// Two 32-bit words. Lengths, followers and the correction for the walk's own step are all counted
// in this unit.
constexpr uint32_t commandBytes = 8;

using Handler = void (*)(State*, const uint8_t**);
using Alignment = RDP::ExtendedAlignment;

// ---- Reading the commands.

// The signed or unsigned half-words of a command word, high half first.
int16_t highHalf(uint32_t word) {
    // The cast to int16_t makes the top bit a sign: 0xFFF80010 has a high half of -8 and a low
    // half of 16.
    return static_cast<int16_t>(word >> 16);
}
int16_t lowHalf(uint32_t word) {
    return static_cast<int16_t>(word & 0xFFFF);
}

// The n-th command after the sub-command's first one (c1 = 1, c2 = 2).
const uint8_t* follower(const uint8_t* command, uint32_t n) {
    // Does no bounds check; dispatch has already checked the sub-command's full length before a
    // handler calls this.
    return command + n * commandBytes;
}

// The four signed halves of a command: w0 high, w0 low, w1 high, w1 low.
std::array<int32_t, 4> signedHalves(const uint8_t* c) {
    const uint32_t a = commandWord0(c);
    const uint32_t b = commandWord1(c);
    return {highHalf(a), lowHalf(a), highHalf(b), lowHalf(b)};
}

// The same, unsigned.
std::array<int32_t, 4> unsignedHalves(const uint8_t* c) {
    // Widening to int32_t keeps large values positive: a half of 0xFFFF becomes 65535 here, but -1
    // in signedHalves.
    const uint32_t a = commandWord0(c);
    const uint32_t b = commandWord1(c);
    return {static_cast<int32_t>(a >> 16), static_cast<int32_t>(a & 0xFFFF), static_cast<int32_t>(b >> 16),
            static_cast<int32_t>(b & 0xFFFF)};
}

// Sets the origins only; offsets and bounds keep the defaults of Alignment until a caller fills
// them in.
Alignment withOrigins(uint32_t left, uint32_t right) {
    Alignment alignment;
    alignment.leftOrigin = static_cast<uint16_t>(left);
    alignment.rightOrigin = static_cast<uint16_t>(right);
    return alignment;
}

// Expects the order signedHalves delivers: upper left x and y, then lower right x and y.
void setOffsets(Alignment& alignment, const std::array<int32_t, 4>& offsets) {
    alignment.ulxOffset = offsets[0];
    alignment.ulyOffset = offsets[1];
    alignment.lrxOffset = offsets[2];
    alignment.lryOffset = offsets[3];
}

// The thirteen byte fields of a transform group from the flag word of the group commands.
TransformGroup groupFields(uint32_t flags) {
    // The fields fill bits 2 to 25 without gaps, though not in the order assigned here; bits 0 and
    // 1 are read by applyMatrixGroup. For example, flags of 0x28 set bits 3 and 5, giving position
    // 1 and rotation 1 with all other fields 0.
    TransformGroup group;
    group.mode = static_cast<uint8_t>(commandField(flags, 2, 1));
    group.position = static_cast<uint8_t>(commandField(flags, 3, 2));
    group.rotation = static_cast<uint8_t>(commandField(flags, 5, 2));
    group.scale = static_cast<uint8_t>(commandField(flags, 7, 2));
    group.skew = static_cast<uint8_t>(commandField(flags, 9, 2));
    group.perspective = static_cast<uint8_t>(commandField(flags, 11, 2));
    group.vertex = static_cast<uint8_t>(commandField(flags, 13, 2));
    group.texcoord = static_cast<uint8_t>(commandField(flags, 22, 2));
    group.tile = static_cast<uint8_t>(commandField(flags, 15, 2));
    group.lookAt = static_cast<uint8_t>(commandField(flags, 24, 2));
    group.ordering = static_cast<uint8_t>(commandField(flags, 17, 2));
    group.aspect = static_cast<uint8_t>(commandField(flags, 20, 2));
    group.editable = static_cast<uint8_t>(commandField(flags, 19, 1));
    return group;
}

// ---- The sub-commands (see the table in dispatch).

void nothing(State*, const uint8_t**) {}

// Takes three commands: the first holds the packed settings, the second the rectangle's corners
// and the third the four texture values.
void texRectAligned(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    const auto rect = signedHalves(follower(c, 1));
    const auto texture = signedHalves(follower(c, 2));
    // The texture values were widened from 16 bits by signedHalves, so casting them back loses
    // nothing.
    state->rdp->texRectAligned(rect[0], rect[1], rect[2], rect[3], static_cast<uint8_t>(w1(c, 0, 3)),
                               static_cast<int16_t>(texture[0]), static_cast<int16_t>(texture[1]),
                               static_cast<int16_t>(texture[2]), static_cast<int16_t>(texture[3]), w1(c, 7, 1) != 0,
                               withOrigins(w1(c, 3, 12), w1(c, 15, 12)));
}

// The first command's w1 holds the left origin in bits 0 to 11 and the right origin in bits 12 to
// 23; the follower holds the corners.
void fillRectAligned(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    const auto rect = signedHalves(follower(c, 1));
    state->rdp->fillRectAligned(rect[0], rect[1], rect[2], rect[3], withOrigins(w1(c, 0, 12), w1(c, 12, 12)));
}

void setViewportAligned(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    // The follower's w1 carries the viewport's address. The origin has only 12 bits, so it stays
    // within 0 to 4095 after the signed cast, and the two offsets are fixed at zero in this form.
    state->rsp->setViewportAligned(commandWord1(follower(c, 1)), static_cast<int16_t>(w1(c, 0, 12)), 0, 0);
}

void setScissorAligned(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    const auto rect = signedHalves(follower(c, 1));
    // The two-bit mode comes first, which moves the origins up to bits 2 and 14, unlike the fill
    // rectangle's 0 and 12.
    state->rdp->setScissorAligned(static_cast<uint8_t>(w1(c, 0, 2)), rect[0], rect[1], rect[2], rect[3],
                                  withOrigins(w1(c, 2, 12), w1(c, 14, 12)));
}

void setRectAlign(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    // Unlike the aligned drawing commands, this draws nothing: it hands the RDP origins and
    // offsets as one setting.
    Alignment alignment = withOrigins(w1(c, 0, 12), w1(c, 12, 12));
    setOffsets(alignment, signedHalves(follower(c, 1)));
    state->rdp->setRectAlign(alignment);
}

void setViewportAlign(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    const uint8_t* c1 = follower(c, 1);
    // Both offsets share the follower's w0, x in the high half and y in the low, and the casts
    // restore their signs, so 0xFFFE becomes -2.
    state->rsp->setViewportAlign(static_cast<int16_t>(w1(c, 0, 12)), static_cast<int16_t>(w0(c1, 16, 16)),
                                 static_cast<int16_t>(w0(c1, 0, 16)));
}

void setScissorAlign(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    Alignment alignment = withOrigins(w1(c, 0, 12), w1(c, 12, 12));
    setOffsets(alignment, signedHalves(follower(c, 1)));
    // Bounds are read unsigned, unlike the offsets above, so a limit of 0xFFFF means 65535 and not
    // -1.
    const auto bounds = unsignedHalves(follower(c, 2));
    alignment.minX = bounds[0];
    alignment.minY = bounds[1];
    alignment.maxX = bounds[2];
    alignment.maxY = bounds[3];
    state->rdp->setScissorAlign(alignment);
}

void setRefreshRateOverride(State* state, const uint8_t** command) {
    // Only the low 16 bits count, so 65536 arrives as 0.
    state->setRefreshRateOverride(static_cast<uint16_t>(w1(*command, 0, 16)));
}

void vertexTestZ(State* state, const uint8_t** command) {
    state->rsp->vertexTestZ(static_cast<uint8_t>(w1(*command, 0, 8)));
}

void endVertexTestZ(State* state, const uint8_t**) {
    state->rsp->endVertexTestZ();
}

// MatrixGroup and EditMatrixGroup: w1 the id or matrix address, c1's w0 the flags.
void applyMatrixGroup(State* state, const uint8_t* c, bool edit) {
    // The flags are in the follower because the first command's w1 is taken up entirely by the id
    // or address.
    const uint32_t flags = commandWord0(follower(c, 1));
    // Flag bits 0 and 1 go in as separate arguments and the rest as a TransformGroup. The edit
    // flag fills both of the last two parameters, so they cannot differ for commands that come
    // through here.
    state->rsp->matrixId(commandWord1(c), commandField(flags, 0, 1) != 0, commandField(flags, 1, 1) != 0,
                         groupFields(flags), edit, edit);
}

void matrixGroup(State* state, const uint8_t** command) {
    applyMatrixGroup(state, *command, false);
}
void editMatrixGroup(State* state, const uint8_t** command) {
    applyMatrixGroup(state, *command, true);
}

void popMatrixGroup(State* state, const uint8_t** command) {
    state->rsp->popMatrixId(static_cast<uint8_t>(w1(*command, 0, 8)), w0(*command, 8, 1) != 0);
}

// In this and the other one-bit switches only bit 0 of w1 is looked at, so a value of 2 reads as
// off.
void setForceUpscale2D(State* state, const uint8_t** command) {
    state->rdp->setForceUpscale2D(w1(*command, 0, 1) != 0);
}
void setFilterOverride(State* state, const uint8_t** command) {
    // Two bits are kept, so values run from 0 to 3 and a 4 would arrive as 0.
    state->rdp->setFilterOverride(static_cast<uint8_t>(w1(*command, 0, 2)));
}
void setScaleLOD(State* state, const uint8_t** command) {
    state->rdp->setScaleLOD(w1(*command, 0, 1) != 0);
}
void setForceBranch(State* state, const uint8_t** command) {
    state->rsp->setForceBranch(w1(*command, 0, 1) != 0);
}
void setRenderToRAM(State* state, const uint8_t** command) {
    state->setRenderToRAMOverride(static_cast<uint8_t>(w1(*command, 0, 1)));
}

void vertexExtended(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    // The follower's w1 goes on whole, while the two counts or indices in the first command are
    // limited to one byte each.
    state->rsp->setVertexExtended(commandWord1(follower(c, 1)), w1(c, 8, 8), w1(c, 0, 8));
}

// The push and pop handlers take no operands and keep no count, so nothing at this level checks
// that they balance. Each pair must reach the same object: viewport, other mode, projection matrix
// and geometry mode go to the RSP, while scissor, combine and the colours go to the RDP.
void pushViewport(State* state, const uint8_t**) {
    state->rsp->pushViewport();
}
void popViewport(State* state, const uint8_t**) {
    state->rsp->popViewport();
}
void pushScissor(State* state, const uint8_t**) {
    state->rdp->pushScissor();
}
void popScissor(State* state, const uint8_t**) {
    state->rdp->popScissor();
}
void pushOtherMode(State* state, const uint8_t**) {
    state->rsp->pushOtherMode();
}
void popOtherMode(State* state, const uint8_t**) {
    state->rsp->popOtherMode();
}
void pushCombine(State* state, const uint8_t**) {
    state->rdp->pushCombine();
}
void popCombine(State* state, const uint8_t**) {
    state->rdp->popCombine();
}
void pushProjectionMatrix(State* state, const uint8_t**) {
    state->rsp->pushProjectionMatrix();
}
void popProjectionMatrix(State* state, const uint8_t**) {
    state->rsp->popProjectionMatrix();
}
void pushEnvColor(State* state, const uint8_t**) {
    state->rdp->pushEnvColor();
}
void popEnvColor(State* state, const uint8_t**) {
    state->rdp->popEnvColor();
}
void pushBlendColor(State* state, const uint8_t**) {
    state->rdp->pushBlendColor();
}
void popBlendColor(State* state, const uint8_t**) {
    state->rdp->popBlendColor();
}
void pushFogColor(State* state, const uint8_t**) {
    state->rdp->pushFogColor();
}
void popFogColor(State* state, const uint8_t**) {
    state->rdp->popFogColor();
}
void pushFillColor(State* state, const uint8_t**) {
    state->rdp->pushFillColor();
}
void popFillColor(State* state, const uint8_t**) {
    state->rdp->popFillColor();
}
void pushPrimColor(State* state, const uint8_t**) {
    state->rdp->pushPrimColor();
}
void popPrimColor(State* state, const uint8_t**) {
    state->rdp->popPrimColor();
}
void pushGeometryMode(State* state, const uint8_t**) {
    state->rsp->pushGeometryMode();
}
void popGeometryMode(State* state, const uint8_t**) {
    state->rsp->popGeometryMode();
}

// Scale is sent as fixed point with ten fraction bits: 1536 / 1024 gives 1.5, and the largest
// 16-bit value gives just under 64. A zero is passed on as 0.
constexpr float renderScaleUnit = 1024.0f;

void setRenderScale(State* state, const uint8_t** command) {
    state->setRenderScale(static_cast<float>(w1(*command, 0, 16)) / renderScaleUnit);
}
void setExtendedRDRAM(State* state, const uint8_t** command) {
    state->setExtendedRDRAM(w1(*command, 0, 1) != 0);
}
void setProjectionMatrixFloat(State* state, const uint8_t** command) {
    // The address is handed over as it stands, with no segment lookup here, in contrast to the
    // control operations, which resolve theirs first.
    state->rsp->setProjectionMatrixFloat(commandWord1(*command));
}
void setViewMatrixFloat(State* state, const uint8_t** command) {
    state->rsp->setViewMatrixFloat(commandWord1(*command));
}
// 1 turns near clipping on, 0 off.
void setNearClipping(State* state, const uint8_t** command) {
    // The RSP's switch has the opposite sense, no near clipping, so the bit is inverted.
    state->rsp->setNoN(w1(*command, 0, 1) == 0);
}

void matrixFloat(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    // The exclusive or flips just the bits in pushMask and leaves the other parameters alone. With
    // a mask of 1, for instance, a field of 0 becomes 1 and a field of 1 becomes 0.
    state->rsp->matrixFloat(commandWord1(follower(c, 1)), w1(c, 0, 8) ^ state->rsp->pushMask);
}

// The slot field is four bits wide but only slots 0 and 1 exist; the RSP ignores the others.
void setVertexOverride(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    const uint8_t* c1 = follower(c, 1);
    // Bit 0 is the flag and the slot starts at bit 1, so a w1 of 3 means slot 1 with the flag set.
    // Both words of the follower are passed on undecoded.
    state->rsp->setVertexOverride(w1(c, 1, 4), w1(c, 0, 1) != 0, commandWord0(c1), commandWord1(c1));
}

void setTexcoordWrap(State* state, const uint8_t** command) {
    // The halves are signed: a w1 of 0xFFF00010 gives -16 and 16.
    state->setTexcoordWrap(static_cast<int16_t>(w1(*command, 16, 16)), static_cast<int16_t>(w1(*command, 0, 16)));
}
void setRectMode(State* state, const uint8_t** command) {
    state->rdp->setRectMode(static_cast<uint8_t>(w1(*command, 0, 2)));
}

// One table row: what to run, and how far dispatch must move on. The length counts the first
// command too, so it is at least 1.
struct SubCommand {
    Handler handler;
    uint32_t commands;  // 8-byte commands it occupies
};

// Indexed by the sub-command number, so rows must follow the order of Command exactly. An
// enumerator added without a row would still compile, leaving a null handler and a length of 0 at
// the end, and each length must cover every follower its handler reads.
constexpr std::array<SubCommand, static_cast<size_t>(Command::Count)> subCommands{{
    {nothing, 1},                   // Noop0
    {nothing, 1},                   // Noop1
    {texRectAligned, 3},            // TexRectAligned
    {fillRectAligned, 2},           // FillRectAligned
    {setViewportAligned, 2},        // SetViewportAligned
    {setScissorAligned, 2},         // SetScissorAligned
    {setRectAlign, 2},              // SetRectAlign
    {setViewportAlign, 2},          // SetViewportAlign
    {setScissorAlign, 3},           // SetScissorAlign
    {setRefreshRateOverride, 1},    // SetRefreshRateOverride
    {vertexTestZ, 1},               // VertexTestZ
    {endVertexTestZ, 1},            // EndVertexTestZ
    {matrixGroup, 2},               // MatrixGroup
    {popMatrixGroup, 1},            // PopMatrixGroup
    {setForceUpscale2D, 1},         // SetForceUpscale2D
    {setFilterOverride, 1},         // SetFilterOverride
    {setScaleLOD, 1},               // SetScaleLOD
    {setForceBranch, 1},            // SetForceBranch
    {setRenderToRAM, 1},            // SetRenderToRAM
    {editMatrixGroup, 2},           // EditMatrixGroup
    {vertexExtended, 2},            // VertexExtended
    {pushViewport, 1},              // PushViewport
    {popViewport, 1},               // PopViewport
    {pushScissor, 1},               // PushScissor
    {popScissor, 1},                // PopScissor
    {pushOtherMode, 1},             // PushOtherMode
    {popOtherMode, 1},              // PopOtherMode
    {pushCombine, 1},               // PushCombine
    {popCombine, 1},                // PopCombine
    {pushProjectionMatrix, 1},      // PushProjectionMatrix
    {popProjectionMatrix, 1},       // PopProjectionMatrix
    {pushEnvColor, 1},              // PushEnvColor
    {popEnvColor, 1},               // PopEnvColor
    {pushBlendColor, 1},            // PushBlendColor
    {popBlendColor, 1},             // PopBlendColor
    {pushFogColor, 1},              // PushFogColor
    {popFogColor, 1},               // PopFogColor
    {pushFillColor, 1},             // PushFillColor
    {popFillColor, 1},              // PopFillColor
    {pushPrimColor, 1},             // PushPrimColor
    {popPrimColor, 1},              // PopPrimColor
    {pushGeometryMode, 1},          // PushGeometryMode
    {popGeometryMode, 1},           // PopGeometryMode
    {setRenderScale, 1},            // SetRenderScale
    {setExtendedRDRAM, 1},          // SetExtendedRDRAM
    {setProjectionMatrixFloat, 1},  // SetProjectionMatrixFloat
    {setViewMatrixFloat, 1},        // SetViewMatrixFloat
    {setNearClipping, 1},           // SetNearClipping
    {matrixFloat, 2},               // MatrixFloat
    {setVertexOverride, 2},         // SetVertexOverride
    {setTexcoordWrap, 1},           // SetTexcoordWrap
    {setRectMode, 1},               // SetRectMode
}};

// ---- The control operations.

enum ControlOperation : uint32_t {
    // These values are part of the command format: they are compared with the top four bits of w1,
    // so they cannot be renumbered freely.
    controlDetect = 0,
    controlEnable = 1,
    controlDisable = 2,
    controlCall = 3,
    controlBranch = 4,
};

constexpr uint32_t detectionValue = 1;

void writeDetectionWord(State* state, uint32_t value) {
    // The pointer is requested for all four bytes, and a null result means the address cannot be
    // written, in which case detection leaves memory as it was.
    uint8_t* word = state->rdramPointer(state->rsp->fromSegmentedMasked(value), sizeof(uint32_t));
    if (word != nullptr) {
        std::memcpy(word, &detectionValue, sizeof(detectionValue));  // a whole word: host order is console order
    }
}

// The walk goes on at the target. It is formed as an integer: a target outside console memory
// is reported by the walk, which checks every command before reading it, and ends the list.
void jumpTo(State* state, uint32_t value, const uint8_t** command) {
    // One command is taken off because the walk steps forward after control returns. For a
    // resolved target of 0x1000 the cursor is set to base + 0xFF8, and the step brings it to
    // 0x1000.
    const uint32_t target = state->rsp->fromSegmentedMasked(value);
    *command =
        reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(state->rdram.base()) + target - commandBytes);
}

}  // namespace

void control(State* state, const uint8_t** command) {
    const uint8_t* c = *command;
    // A mismatch is ignored without moving the cursor, so the walk simply goes on with the next
    // command.
    if (w0(c, 0, 24) != controlMagic) {
        return;
    }
    // w1 splits into four bits of operation and 28 of operand: 0x40001000 is operation 4, a
    // branch, with the value 0x1000.
    const uint32_t value = w1(c, 0, 28);
    switch (w1(c, 28, 4)) {
        case controlDetect:
            writeDetectionWord(state, value);
            break;
        case controlEnable:
            // The operand is cut to one byte, so 0x164 and 0x64 have the same effect.
            state->enableExtendedGBI(static_cast<uint8_t>(value & 0xFF));
            break;
        case controlDisable:
            state->disableExtendedGBI();
            break;
        case controlCall:
            // Saves the address of the call command itself, not of the one after it; whoever
            // resumes there must step past it, or the call would run again. A branch differs only
            // in saving nothing.
            state->pushReturnAddress(c);
            jumpTo(state, value, command);
            break;
        case controlBranch:
            jumpTo(state, value, command);
            break;
        default:
            break;
    }
}

void dispatch(State* state, const uint8_t** command) {
    // The index takes the low 24 bits of w0, so parameters have to travel in w1 or in the
    // followers.
    const uint32_t index = w0(*command, 0, 24);
    // An unknown index has no known length, so it is treated as a single command; any followers it
    // had would then be walked as commands of their own.
    if (index >= subCommands.size()) {
        return;
    }
    const SubCommand& sub = subCommands[index];
    const uint32_t length = sub.commands * commandBytes;
    // Checks the whole sub-command at once, which is what lets handlers read their followers
    // unchecked. If the end lies outside console memory the handler is skipped, but the cursor
    // still moves by the full length: three commands add 16 bytes here, and the walk's step adds
    // the last 8.
    if (state->rdram.containsPointer(*command, length)) {
        sub.handler(state, command);
    }
    *command += length - commandBytes;
}

}  // namespace Ulvo::ExtendedGBI

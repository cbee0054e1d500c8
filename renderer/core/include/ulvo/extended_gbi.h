#pragma once
// The renderer's own extension of the display-list language: a control command on each family's
// G_SPNOOP, marked by a magic value, chooses an opcode; every command with that opcode is then an
// extended sub-command, run by dispatch. Sub-commands that take two or three 8-byte commands
// read the extra ones (which carry no opcode of their own) and move the command pointer onto the
// last, so the walk goes on after them.
#include <cstdint>

namespace Ulvo {

class State;

namespace ExtendedGBI {

// w0(0,24) of a control command.
inline constexpr uint32_t controlMagic = 0x554C64;

// The sub-commands, by their index in w0(0,24).
enum class Command : uint32_t {
    Noop0,
    Noop1,
    TexRectAligned,
    FillRectAligned,
    SetViewportAligned,
    SetScissorAligned,
    SetRectAlign,
    SetViewportAlign,
    SetScissorAlign,
    SetRefreshRateOverride,
    VertexTestZ,
    EndVertexTestZ,
    MatrixGroup,
    PopMatrixGroup,
    SetForceUpscale2D,
    SetFilterOverride,
    SetScaleLOD,
    SetForceBranch,
    SetRenderToRAM,
    EditMatrixGroup,
    VertexExtended,
    PushViewport,
    PopViewport,
    PushScissor,
    PopScissor,
    PushOtherMode,
    PopOtherMode,
    PushCombine,
    PopCombine,
    PushProjectionMatrix,
    PopProjectionMatrix,
    PushEnvColor,
    PopEnvColor,
    PushBlendColor,
    PopBlendColor,
    PushFogColor,
    PopFogColor,
    PushFillColor,
    PopFillColor,
    PushPrimColor,
    PopPrimColor,
    PushGeometryMode,
    PopGeometryMode,
    SetRenderScale,
    SetExtendedRDRAM,
    SetProjectionMatrixFloat,
    SetViewMatrixFloat,
    SetNearClipping,
    MatrixFloat,
    SetVertexOverride,
    SetTexcoordWrap,
    SetRectMode,
    Count
};

// The handler of every family's G_SPNOOP: without the magic in w0(0,24) the command is a no-op.
// With it, w1(28,4) is the operation and w1(0,28) its value: 0 writes the word 1 at the masked
// segmented address value (lets the game detect the renderer; an address outside console memory
// writes nothing), 1 turns the extension on with opcode value & 0xFF (0 leaves it off), 2 turns
// it off, 3 calls and 4 branches to the masked segmented address value (a target outside console
// memory ends the walk with the interpreter's one line), 5-15 do nothing.
void control(State* state, const uint8_t** command);

// Runs the sub-command whose index is w0(0,24) of the command; indices past the last do
// nothing. A multi-command form whose extra commands leave console memory runs nothing and
// moves past them, so the walk ends there with its one line.
void dispatch(State* state, const uint8_t** command);

}  // namespace ExtendedGBI
}  // namespace Ulvo

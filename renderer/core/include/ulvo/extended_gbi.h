#pragma once
// The renderer's own extension of the display-list language: a control command on each family's
// G_SPNOOP, marked by a magic value, chooses an opcode; every command with that opcode is then an
// extended sub-command, run by dispatch.
#include <cstdint>

namespace Ulvo {

class State;

namespace ExtendedGBI {

// w0(0,24) of a control command.
inline constexpr uint32_t controlMagic = 0x554C64;

// The handler of every family's G_SPNOOP: without the magic in w0(0,24) the command is a no-op.
void control(State* state, const uint8_t** command);

// Runs the sub-command whose index is w0(0,24) of the command; multi-command forms advance the
// command pointer past their extra commands.
void dispatch(State* state, const uint8_t** command);

}  // namespace ExtendedGBI
}  // namespace Ulvo

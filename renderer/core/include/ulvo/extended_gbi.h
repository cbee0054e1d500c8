#pragma once
// The renderer's own extension of the display-list language: once a control command chose an
// opcode, every command with that opcode is an extended sub-command, run by dispatch.
#include <cstdint>

namespace Ulvo {

class State;

namespace ExtendedGBI {

// Runs the sub-command whose index is w0(0,24) of the command; multi-command forms advance the
// command pointer past their extra commands.
void dispatch(State* state, const uint8_t** command);

}  // namespace ExtendedGBI
}  // namespace Ulvo

#pragma once
// The program's start-up on the main thread, from the at-exit handlers to the hand-over to
// the runtime.
#include "host/cartridge_edition.h"

namespace host {

// Runs the start-up with the program's arguments; returns the process's exit status.
// `edition` says which cartridge dump validation accepts.
int run_program(int argc, char** argv, const CartridgeEdition& edition);

}  // namespace host

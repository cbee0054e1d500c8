#pragma once
// Choosing the cartridge dump of a run: the candidates (the "--rom" file, or the dump folders)
// are offered to the runtime core's validation until one is accepted and stored.
#include "host/cartridge_edition.h"
#include "host/command_line.h"

namespace host {

// Prints one "[rom]" line per candidate tried. When none is accepted it prints the failure
// and, unless the run is headless, tells the user in a message box. True when a dump was
// accepted (the runtime core has stored it). Needs the registered game and the folders.
bool select_cartridge(const CommandLine& settings, const CartridgeEdition& edition);

}  // namespace host

#include "ulvo/extended_gbi.h"

#include "ulvo/gbi_command.h"
#include "ulvo/not_built.h"

namespace Ulvo::ExtendedGBI {

// The control operations arrive with the extended command set; a G_SPNOOP without the magic is
// the console's no-op and stays one, a control command ends the program naming the handler.
void control(State*, const uint8_t** command) {
    if (w0(*command, 0, 24) == controlMagic) {
        operationNotBuilt("Ulvo::ExtendedGBI::control");
    }
}

// The sub-commands arrive with the extended command set; until then the first extended command
// a list reaches ends the program naming the dispatcher.
void dispatch(State*, const uint8_t**) { operationNotBuilt("Ulvo::ExtendedGBI::dispatch"); }

}  // namespace Ulvo::ExtendedGBI

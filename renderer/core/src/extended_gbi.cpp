#include "ulvo/extended_gbi.h"

#include "ulvo/not_built.h"

namespace Ulvo::ExtendedGBI {

// The sub-commands arrive with the extended command set; until then the first extended command
// a list reaches ends the program naming the dispatcher.
void dispatch(State*, const uint8_t**) { operationNotBuilt("Ulvo::ExtendedGBI::dispatch"); }

}  // namespace Ulvo::ExtendedGBI

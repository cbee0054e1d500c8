#include "ulvo/not_built.h"
#include "ulvo/state.h"

namespace Ulvo {

// The frame's finalisation, upload and hand-off arrive with the workload queue's consumer side;
// until then the first full sync ends the program naming it.
void State::fullSync() { operationNotBuilt("Ulvo::State::fullSync"); }

}  // namespace Ulvo

#pragma once
// The register files saved by the hooks running on the calling thread, innermost last.
#include "recomp/context.h"

namespace recomp::mods {

// The register file the innermost hook running on this thread began with; null when none runs.
const recomp_context* innermost_saved_context();

}  // namespace recomp::mods

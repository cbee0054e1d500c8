// The set-up of each microcode family's decoder record. The families' command decoders arrive
// with their own files; until then a detected build of such a family ends the program naming
// the set-up it needs.
#include "ulvo/gbi_manager.h"
#include "ulvo/not_built.h"

namespace Ulvo {

const GBIFamilySetups& builtInFamilySetups() {
    static const GBIFamilySetups setups = {
        nullptr,  // unsupported builds: the shared display-processor handlers only
        nullptr,  // raw display-processor commands: filled by GBIManager::getRDPCommandGBI
        [](GBI*) { operationNotBuilt("Ulvo::F3D::setup"); },
        [](GBI*) { operationNotBuilt("Ulvo::F3D::setupVariant3"); },
        [](GBI*) { operationNotBuilt("Ulvo::F3D::setupVariant4"); },
        [](GBI*) { operationNotBuilt("Ulvo::F3D::setupVariant5"); },
        [](GBI*) { operationNotBuilt("Ulvo::F3DEX::setup"); },
        [](GBI*) { operationNotBuilt("Ulvo::F3DEX2::setup"); },
        [](GBI*) { operationNotBuilt("Ulvo::F3DZEX2::setup"); },
        [](GBI*) { operationNotBuilt("Ulvo::S2DEX::setup"); },
        [](GBI*) { operationNotBuilt("Ulvo::S2DEX2::setup"); },
        [](GBI*) { operationNotBuilt("Ulvo::L3DEX2::setup"); },
    };
    return setups;
}

}  // namespace Ulvo

// The set-up of each microcode family's decoder record.
#include "ulvo/f3d.h"
#include "ulvo/f3dex2.h"
#include "ulvo/gbi_manager.h"
#include "ulvo/s2dex.h"

namespace Ulvo {

const GBIFamilySetups& builtInFamilySetups() {
    static const GBIFamilySetups setups = {
        nullptr,  // unsupported builds: the shared display-processor handlers only
        nullptr,  // raw display-processor commands: filled by GBIManager::getRDPCommandGBI
        F3D::setup,    F3D::setupVariant3, F3D::setupVariant4, F3D::setupVariant5, F3DEX::setup,
        F3DEX2::setup, F3DZEX2::setup,     S2DEX::setup,       S2DEX2::setup,      L3DEX2::setup,
    };
    return setups;
}

}  // namespace Ulvo

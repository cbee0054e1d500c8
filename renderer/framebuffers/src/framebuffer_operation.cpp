/*
 * Hashes a load region over its raw bytes with XXH3.
 */
#include "ulvo/framebuffer_operation.h"

#include <xxhash.h>

namespace Ulvo {

uint64_t FramebufferLoadRegion::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

}  // namespace Ulvo

/*
 * Hashes the description's raw object bytes, so padding bytes count too.
 */
#include "ulvo/shader_description.h"

#include <xxhash.h>

namespace Ulvo {

uint64_t ShaderDescription::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

}  // namespace Ulvo

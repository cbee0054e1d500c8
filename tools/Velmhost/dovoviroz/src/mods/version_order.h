#pragma once
// How mod versions are ordered: as signed numbers, major first, then minor, then patch. The
// suffix takes no part, so 1.2.0-beta counts as 1.2.0.
#include <tuple>

#include "recomp/version.h"

namespace recomp::mods {

inline auto version_numbers(const Version& version) {
    return std::tie(version.major, version.minor, version.patch);
}

}  // namespace recomp::mods

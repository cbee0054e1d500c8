#pragma once
// Whether a float lies between two bounds, the bounds included, as the game's range tests
// compare it (false when any of the three is not a number).

namespace generated::math {

inline bool within(float value, float minimum, float maximum) {
    return minimum <= value && value <= maximum;
}

}  // namespace generated::math

#include "ulvo/pack_paths.h"

#include <algorithm>

namespace Ulvo {

void toForwardSlashes(std::span<char> text) {
    std::replace(text.begin(), text.end(), '\\', '/');
}

}  // namespace Ulvo

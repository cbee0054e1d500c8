#pragma once
// Path text inside texture packs: UTF-8 with '/' as the only separator.
#include <span>

namespace Ulvo {

// Replaces every '\' of `text` by '/', in place. Paths read from packs (archive member names,
// database text, file-system paths) go through this before they are compared.
void toForwardSlashes(std::span<char> text);

}  // namespace Ulvo

#pragma once
// Paths compared against a pack's folder.
#include <filesystem>

namespace Ulvo {

// The weakly canonical form of `path`: absolute, with symbolic links, "." and ".." resolved as
// far as the path exists. A file-system error raises std::filesystem::filesystem_error, whose
// text names "weakly_canonical".
inline std::filesystem::path weaklyCanonicalPath(const std::filesystem::path& path) {
    return std::filesystem::weakly_canonical(path);
}

}  // namespace Ulvo

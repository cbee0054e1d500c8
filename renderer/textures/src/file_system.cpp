/*
 * Asks for the size before loading, so a file of size 0 counts as a failure.
 */
#include "ulvo/file_system.h"

namespace Ulvo {

bool FileSystem::loadToVector(const std::string& path, std::vector<uint8_t>& bytes) const {
    uint64_t size = getSize(path);
    if (size == 0) {
        return false;
    }
    bytes.resize(size);
    return load(path, bytes.data(), size);
}

}  // namespace Ulvo

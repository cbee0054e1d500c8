/*
 * Asks Linux about the running process itself: the path of its executable, the address range its
 * image fills in memory, and its process id.
 */
#include "platform/process.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace platform {

std::optional<std::filesystem::path> running_executable_path() {
    std::array<char, 32768> buffer;
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path short without an error, so a result that fills the buffer counts
    // as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

ImageRange executable_image() {
    ImageRange image;
    // The executable is the first object the dynamic loader lists.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* range = static_cast<ImageRange*>(data);
            uint64_t start = UINT64_MAX;
            uint64_t end = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                // The range spans all loadable segments, gaps included: segments at 0 of size
                // 0x1000 and at 0x3000 of size 0x500 give a size of 0x3500.
                if (header.p_type == PT_LOAD) {
                    start = std::min<uint64_t>(start, header.p_vaddr);
                    end = std::max<uint64_t>(end, header.p_vaddr + header.p_memsz);
                }
            }
            if (end > start) {
                range->base = info->dlpi_addr + start;
                range->size = end - start;
            }
            // A non-zero result ends the walk after this first object.
            return 1;
        },
        &image);
    return image;
}

uint32_t current_process_id() {
    return static_cast<uint32_t>(getpid());
}

}  // namespace platform

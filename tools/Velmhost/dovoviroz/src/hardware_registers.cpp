/*
 * Ends the program with a message when a routine touches an interface register, since neither a
 * read nor a write can be carried out here.
 */
#include "recomp/hardware_registers.h"

#include <cstdio>
#include <cstdlib>

namespace recomp {

uint32_t read_hardware_register(const char* routine, uint32_t address) {
    std::fprintf(stderr,
                 "[recomp] %s reads the interface register 0x%08X, which is not console memory in this system\n",
                 routine, address);
    // `quick_exit` runs no static destructors and need not flush open streams, so all output is
    // flushed first.
    std::fflush(nullptr);
    std::quick_exit(EXIT_FAILURE);
}

void write_hardware_register(const char* routine, uint32_t address, uint32_t value) {
    std::fprintf(stderr,
                 "[recomp] %s writes 0x%08X to the interface register 0x%08X, which is not console memory in this "
                 "system\n",
                 routine, value, address);
    std::fflush(nullptr);
    std::quick_exit(EXIT_FAILURE);
}

}  // namespace recomp

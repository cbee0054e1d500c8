#pragma once
#include <cstdint>

namespace recomp::overlays {

// An indirect call reached an address without a routine: prints the address, dumps the
// game's 8 MiB of console memory to "rdram_lookup_failure.bin" in the working folder, prints
// the calling stack relative to the program's load address and exits with status 1.
[[noreturn]] void report_lookup_failure(uint32_t address);

}  // namespace recomp::overlays

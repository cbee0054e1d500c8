// The audio microcode is not recompiled yet: reaching it ends the program, naming it, like
// every routine that is declared but not built.
#include "generated/audio_microcode.h"

#include <cstdio>
#include <cstdlib>

extern "C" int32_t korvel_audio_ucode(uint8_t* /*rdram*/, uint32_t ucode_address) {
    std::fprintf(stderr, "[recomp] the audio microcode (0x%08X) was reached but is not built yet\n", ucode_address);
    std::fflush(nullptr);
    std::quick_exit(EXIT_FAILURE);
}

// Fuzz target for the Dreamcast music stream decoder (libFuzzer entry point). Any bytes must
// decode or fail with one of the decoder's messages, leaving the output empty on failure,
// without a crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "dreamcast_audio.h"
#include "fuzz_entry.h"

KORVEL_FUZZ_TARGET(fuzz_dreamcast_str) {
    host::DecodedAudio audio;
    std::string error;
    bool decoded = host::disc_media::decode_dreamcast_str(std::span<const uint8_t>(data, size), audio, error);
    const char* const messages[] = {
        "Dreamcast STR header is truncated", "unsupported or invalid Dreamcast STR parameters",
        "Dreamcast STR builder signature is missing", "Dreamcast STR block/data sizes are inconsistent"};
    bool known = false;
    for (const char* message : messages) {
        known = known || error == message;
    }
    if (decoded ? (audio.sample_rate < 8000 || audio.sample_rate > 96000 || audio.samples.empty() ||
                   audio.samples.size() > 2 * (size - 2048) || !error.empty())
                : (audio.sample_rate != 0 || !audio.samples.empty() || !known)) {
        std::abort();
    }
    return 0;
}

// Fuzz target for the CD-ROM XA audio decoder (libFuzzer entry point): the input's first two
// bytes choose the file and channel, the rest are the raw sectors. Any bytes must decode or fail
// with one of the decoder's messages, leaving the output empty on failure, without a crash or
// undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz_entry.h"
#include "playstation_xa_audio.h"

KORVEL_FUZZ_TARGET(fuzz_playstation_xa) {
    if (size < 2) {
        return 0;
    }
    host::DecodedAudio audio;
    std::string error;
    bool decoded = host::disc_media::decode_playstation_xa(std::span<const uint8_t>(data + 2, size - 2), data[0],
                                                           data[1], audio, error);
    const char* const messages[] = {"PlayStation XA data is not a complete raw-sector extent",
                                    "PlayStation XA extent contains an invalid Mode 2 sector",
                                    "PlayStation XA sector has mismatched duplicated subheaders",
                                    "requested PlayStation XA stream is not 18.9 kHz 4-bit audio",
                                    "requested PlayStation XA file/channel stream was not found",
                                    "requested PlayStation XA stream has no end-of-file sector"};
    bool known = false;
    for (const char* message : messages) {
        known = known || error == message;
    }
    if (decoded ? (audio.sample_rate != 18900 || audio.samples.empty() || audio.samples.size() % 4032 != 0 ||
                   !error.empty())
                : (audio.sample_rate != 0 || !audio.samples.empty() || !known)) {
        std::abort();
    }
    return 0;
}

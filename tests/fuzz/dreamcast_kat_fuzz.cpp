// Fuzz target for the Dreamcast sound bank parser (libFuzzer entry point). Any bytes must parse
// or fail with one of the parser's messages, leaving no sound on failure, without a crash,
// undefined behaviour or an allocation beyond the bank's sample budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "dreamcast_audio.h"
#include "fuzz_entry.h"

KORVEL_FUZZ_TARGET(fuzz_dreamcast_kat) {
    std::vector<host::disc_media::KatSound> sounds;
    std::string error;
    bool parsed = host::disc_media::parse_dreamcast_kat(std::span<const uint8_t>(data, size), sounds, error);
    const char* const messages[] = {"Dreamcast KAT size is invalid",
                                    "Dreamcast KAT directory is invalid",
                                    "Dreamcast KAT sample format is unsupported",
                                    "Dreamcast KAT sample extent is invalid",
                                    "Dreamcast KAT loop extent is invalid",
                                    "Dreamcast KAT decoded sample budget exceeded"};
    bool known = false;
    for (const char* message : messages) {
        known = known || error == message;
    }
    if (!parsed) {
        if (!sounds.empty() || !known) {
            std::abort();
        }
        return 0;
    }
    std::size_t total = 0;
    for (const host::disc_media::KatSound& sound : sounds) {
        total += sound.samples.size();
        if (sound.samples.empty() ||
            (sound.loop && (sound.loop_start >= sound.loop_end || sound.loop_end > sound.samples.size())) ||
            (!sound.loop && (sound.loop_start != 0 || sound.loop_end != 0))) {
            std::abort();
        }
    }
    if (sounds.empty() || total > 33554432 || !error.empty()) {
        std::abort();
    }
    return 0;
}

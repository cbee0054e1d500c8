#pragma once
// CD-ROM XA ADPCM audio of the PlayStation edition's music and movie soundtracks: the raw Mode 2
// sectors of one disc file turned into 16-bit stereo PCM for one stream, chosen by its file and
// channel numbers. Only 18.9 kHz 4-bit streams are accepted. A pure function of its input;
// failures carry a message and leave the output empty.
#include <cstdint>
#include <span>
#include <string>

#include "host/decoded_audio.h"

namespace host::disc_media {

inline constexpr uint32_t xa_sample_rate = 18900;

// Decodes the stream of `file_number` and `channel_number` from whole 2352-byte sectors up to
// its end-of-file sector; a mono stream is written with each sample twice.
bool decode_playstation_xa(std::span<const uint8_t> raw_sectors, uint8_t file_number, uint8_t channel_number,
                           DecodedAudio& out, std::string& error);

// One sample of a sound unit: `nibble` (a signed 4-bit value) with the unit's parameter byte
// (range in the low nibble, filter in the high one) and the channel's last two values s1 and s2,
// which it updates (s1 keeps the unclamped value).
int16_t xa_adpcm_sample(uint8_t nibble, uint8_t parameter, int32_t& s1, int32_t& s2);

}  // namespace host::disc_media

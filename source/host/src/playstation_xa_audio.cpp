/*
 * Decodes one XA stream into interleaved stereo samples. decode_playstation_xa walks the raw
 * sectors in order, checks their framing, skips those of other streams and passes the chosen ones
 * to decode_sector, which splits them into groups and units and calls xa_adpcm_sample per nibble.
 * The two ChannelHistory values live for the whole walk, because a sample is predicted from the
 * two before it, even across groups and sectors; units must therefore be decoded in order. Success
 * needs an end-of-file sector in the chosen stream.
 */
#include "playstation_xa_audio.h"

#include <algorithm>

#include "disc_bytes.h"

namespace host::disc_media {
namespace {

// Fields of a raw Mode 2 sector.
namespace field {
constexpr std::size_t mode = 15;
constexpr std::size_t file_number = 16;
constexpr std::size_t channel_number = 17;
constexpr std::size_t submode = 18;
constexpr std::size_t coding = 19;
constexpr std::size_t subheader_copy = 20;
constexpr std::size_t sound_groups = 24;
}  // namespace field

constexpr uint8_t submode_audio = 0x04;
constexpr uint8_t submode_end_of_file = 0x80;
constexpr uint8_t coding_stereo = 0x01;
constexpr uint8_t coding_rate_and_width = 0x14;  // bit 2: 18.9 kHz, bit 4: 8-bit samples
constexpr uint8_t coding_18900_4_bit = 0x04;

// A sound group: the parameter byte of unit u at byte 4 + u, then 28 rows of 4 bytes, byte c of
// row k holding sample k of unit 2c (low nibble) and of unit 2c + 1 (high nibble).
constexpr std::size_t group_count = 18;
constexpr std::size_t group_size = 128;
constexpr std::size_t group_parameters = 4;
constexpr std::size_t group_rows = 16;
constexpr std::size_t samples_per_unit = 28;
constexpr std::size_t units_per_group = 8;
// 18 groups of 8 units split over two channels give 18 * 4 * 28 = 2016 samples per channel, so
// 4032 values; a mono sector holds 4032 samples and writes them twice, hence 8064.
constexpr std::size_t values_per_stereo_sector = group_count * units_per_group / 2 * samples_per_unit * 2;

// Indexed by the high nibble of the parameter byte, so 16 entries keep the lookup in bounds;
// entries 4 to 15 are zero and add no prediction.
constexpr int32_t filter_k0[16] = {0, 60, 115, 98};
constexpr int32_t filter_k1[16] = {0, 0, -52, -55};

constexpr const char* incomplete_extent = "PlayStation XA data is not a complete raw-sector extent";
constexpr const char* invalid_sector = "PlayStation XA extent contains an invalid Mode 2 sector";
constexpr const char* mismatched_subheaders = "PlayStation XA sector has mismatched duplicated subheaders";
constexpr const char* unsupported_coding = "requested PlayStation XA stream is not 18.9 kHz 4-bit audio";
constexpr const char* stream_not_found = "requested PlayStation XA file/channel stream was not found";
constexpr const char* no_end_of_file = "requested PlayStation XA stream has no end-of-file sector";

struct ChannelHistory {
    int32_t s1 = 0;
    int32_t s2 = 0;
};

// For unit 5 and k = 3 the byte is 16 + 12 + 2 = 30, and the odd unit takes its high nibble.
uint8_t unit_nibble(std::span<const uint8_t> group, std::size_t unit, std::size_t k) {
    uint8_t byte = group[group_rows + 4 * k + unit / 2];
    return unit % 2 == 0 ? byte & 0x0F : byte >> 4;
}

// The 28 samples of one sound unit appended to `channel`.
void decode_unit(std::span<const uint8_t> group, std::size_t unit, ChannelHistory& history,
                 std::vector<int16_t>& channel) {
    uint8_t parameter = group[group_parameters + unit];
    for (std::size_t k = 0; k < samples_per_unit; ++k) {
        channel.push_back(xa_adpcm_sample(unit_nibble(group, unit, k), parameter, history.s1, history.s2));
    }
}

// One selected sector's 18 groups: stereo as left units 0, 2, 4, 6 and right units 1, 3, 5, 7
// interleaved group by group; mono as units 0..7, each value written twice.
void decode_sector(std::span<const uint8_t> sector, bool stereo, ChannelHistory (&history)[2],
                   std::vector<int16_t>& out) {
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    for (std::size_t g = 0; g < group_count; ++g) {
        // The last group ends at byte 24 + 128 * 18 = 2328, inside the 2352-byte sector.
        std::span<const uint8_t> group = sector.subspan(field::sound_groups + group_size * g, group_size);
        left.clear();
        right.clear();
        if (stereo) {
            for (std::size_t unit = 0; unit < units_per_group; unit += 2) {
                decode_unit(group, unit, history[0], left);
                decode_unit(group, unit + 1, history[1], right);
            }
            // Four units per side give 112 samples in both vectors, so one index serves both.
            for (std::size_t i = 0; i < left.size(); ++i) {
                out.push_back(left[i]);
                out.push_back(right[i]);
            }
        } else {
            for (std::size_t unit = 0; unit < units_per_group; ++unit) {
                decode_unit(group, unit, history[0], left);
            }
            for (int16_t value : left) {
                out.push_back(value);
                out.push_back(value);
            }
        }
    }
}

bool fail(DecodedAudio& out, std::string& error, const char* message) {
    out = {};
    error = message;
    return false;
}

}  // namespace

// Nibble 0xF with parameter 0x12, s1 = 100 and s2 = 0 gives -1, then t = -4096 >> 2 = -1024;
// filter 1 adds (60 * 100 + 32) >> 6 = 94, so the result is -930.
int16_t xa_adpcm_sample(uint8_t nibble, uint8_t parameter, int32_t& s1, int32_t& s2) {
    int32_t signed_nibble = (nibble & 0x08) != 0 ? static_cast<int32_t>(nibble & 0x0F) - 16 : nibble & 0x07;
    int32_t range = parameter & 0x0F;
    if (range > 12) {
        range = 9;
    }
    int32_t t = (signed_nibble * 4096) >> range;  // arithmetic: toward negative infinity
    int32_t filter = parameter >> 4;
    // The weights are in 64ths; adding 32 before the shift by 6 rounds to the nearest whole value.
    int32_t sum = filter_k0[filter] * s1 + filter_k1[filter] * s2 + 32;
    int32_t value = t + (sum >> 6);
    s2 = s1;
    s1 = value;
    return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

bool decode_playstation_xa(std::span<const uint8_t> raw_sectors, uint8_t file_number, uint8_t channel_number,
                           DecodedAudio& out, std::string& error) {
    out = {};
    error.clear();
    if (raw_sectors.empty() || raw_sectors.size() % raw_sector_size != 0) {
        return fail(out, error, incomplete_extent);
    }
    out.sample_rate = xa_sample_rate;
    ChannelHistory history[2];
    bool selected_any = false;
    for (std::size_t at = 0; at < raw_sectors.size(); at += raw_sector_size) {
        std::span<const uint8_t> sector = raw_sectors.subspan(at, raw_sector_size);
        if (!std::equal(raw_sector_sync.begin(), raw_sector_sync.end(), sector.begin()) || sector[field::mode] != 2) {
            return fail(out, error, invalid_sector);
        }
        // Bytes 16 to 19 must equal bytes 20 to 23; this is checked before selection, so a damaged
        // sector of another stream also fails the call.
        if (!std::equal(sector.begin() + field::file_number, sector.begin() + field::subheader_copy,
                        sector.begin() + field::subheader_copy)) {
            return fail(out, error, mismatched_subheaders);
        }
        uint8_t submode = sector[field::submode];
        if (sector[field::file_number] != file_number || sector[field::channel_number] != channel_number ||
            (submode & submode_audio) == 0) {
            continue;
        }
        selected_any = true;
        uint8_t coding = sector[field::coding];
        if ((coding & coding_rate_and_width) != coding_18900_4_bit) {
            return fail(out, error, unsupported_coding);
        }
        bool stereo = (coding & coding_stereo) != 0;
        out.samples.reserve(out.samples.size() + values_per_stereo_sector * (stereo ? 1 : 2));
        decode_sector(sector, stereo, history, out.samples);
        // Tested after decoding, so this sector's own samples are kept; the sectors after it are
        // not examined.
        if ((submode & submode_end_of_file) != 0) {
            return true;
        }
    }
    // fail empties the output, so samples decoded before the data ran out are dropped.
    return fail(out, error, selected_any ? no_end_of_file : stream_not_found);
}

}  // namespace host::disc_media

/*
 * Turns two Dreamcast audio formats held in memory, streamed stereo music and banks of mono
 * sounds, into 16-bit samples. Both decoders check header and directory values before they size a
 * buffer or index the data from them. Their 4-bit data goes through one shared nibble decoder,
 * whose predictor and step the caller owns and must carry from sample to sample in playing order.
 * On failure the output is left empty and the message is set.
 */
#include "dreamcast_audio.h"

#include <algorithm>
#include <array>

#include "disc_bytes.h"

namespace host::disc_media {
namespace {

// Step multipliers in 256ths, indexed by the low three bits of a nibble: 230 shrinks the step by
// about a tenth, 614 grows it about 2.4 times.
constexpr std::array<int32_t, 8> step_table = {230, 230, 230, 230, 307, 409, 512, 614};
constexpr int32_t first_step = 127;
constexpr int32_t smallest_step = 127;
constexpr int32_t largest_step = 24576;

// ---- Music streams: a 2048-byte header, then for each block b the left channel's block and the
// right channel's right after it.
namespace stream_header {
constexpr std::size_t size = 2048;
// Byte offsets in the header of little-endian 32-bit fields; the signature is compared as raw
// bytes.
constexpr std::size_t format = 0;
constexpr std::size_t sample_rate = 4;
constexpr std::size_t bits = 8;
constexpr std::size_t block_size = 12;
constexpr std::size_t blocks = 16;
constexpr std::size_t data_length = 20;
constexpr std::size_t channels = 24;
constexpr std::size_t signature = 212;
constexpr std::array<uint8_t, 8> builder_signature = {0x00, 'S', 'e', 'g', 'a', ' ', 'S', 't'};
}  // namespace stream_header

struct StreamParameters {
    uint32_t format;
    uint32_t sample_rate;
    uint32_t bits;
    uint32_t block_size;
    uint32_t blocks;
    uint32_t data_length;
    uint32_t channels;
};

// Pins the format to 4-bit stereo, which the decoding loop takes for granted. The block size limit
// also keeps the 64-bit size arithmetic in the caller from overflowing.
bool parameters_supported(const StreamParameters& p) {
    return p.format == 1 && p.channels == 2 && p.bits == 4 && p.sample_rate >= 8000 && p.sample_rate <= 96000 &&
           p.block_size >= 2048 && p.block_size <= (1u << 20) && p.block_size % 2048 == 0 && p.blocks != 0;
}

bool fail(DecodedAudio& out, std::string& error, const char* message) {
    out = {};
    error = message;
    return false;
}

// ---- Sound banks: the sound count, then a 44-byte directory entry per sound.
constexpr uint64_t largest_bank = 64ull << 20;
constexpr uint32_t largest_sound_count = 4096;
constexpr uint64_t entry_size = 44;
// Counts samples over the whole bank. Entries may overlap, so the bank's size alone does not bound
// the decoded total.
constexpr uint64_t sample_budget = 33554432;
namespace entry {
constexpr uint64_t kind = 0;
constexpr uint64_t data_offset = 4;
constexpr uint64_t data_length = 8;
constexpr uint64_t sample_rate = 12;
constexpr uint64_t loop_flag = 16;
constexpr uint64_t bits = 20;
constexpr uint64_t loop_start = 28;
constexpr uint64_t loop_end = 32;
}  // namespace entry

struct BankEntry {
    uint32_t kind, data_offset, data_length, sample_rate, loop_flag, bits, loop_start, loop_end;
    // Divides by bits, so call it only after entry_problem has accepted the entry. 100 bytes at 4
    // bits give 200 samples.
    uint64_t sample_count() const {
        return uint64_t{data_length} * 8 / bits;
    }
};

// The caller must have checked that the bank holds the whole directory. Entry 1 starts at byte 48,
// after the count and one entry.
BankEntry read_entry(std::span<const uint8_t> bank, uint32_t index) {
    uint64_t at = 4 + entry_size * index;
    auto word = [&](uint64_t field) {
        return little_endian_u32(bank, at + field);
    };
    return {word(entry::kind),      word(entry::data_offset), word(entry::data_length), word(entry::sample_rate),
            word(entry::loop_flag), word(entry::bits),        word(entry::loop_start),  word(entry::loop_end)};
}

// The message of the first test an entry fails, or null. Offsets and lengths are summed in 64
// bits, so no entry's extent can wrap.
const char* entry_problem(const BankEntry& e, uint64_t directory_end, uint64_t bank_size) {
    if (e.kind != 1 || (e.bits != 4 && e.bits != 8 && e.bits != 16) || e.sample_rate < 8000 || e.sample_rate > 48000 ||
        e.loop_flag > 1) {
        return "Dreamcast KAT sample format is unsupported";
    }
    if (e.data_offset < directory_end || e.data_length == 0 || uint64_t{e.data_offset} + e.data_length > bank_size ||
        (e.bits == 16 && e.data_length % 2 != 0)) {
        return "Dreamcast KAT sample extent is invalid";
    }
    // Loop points are sample positions, and an end equal to the sample count is accepted. With the
    // flag clear they are not checked, since the caller then stores zeros.
    if (e.loop_flag == 1 && (e.loop_start >= e.loop_end || e.loop_end > e.sample_count())) {
        return "Dreamcast KAT loop extent is invalid";
    }
    return nullptr;
}

std::vector<int16_t> decode_samples(std::span<const uint8_t> data, const BankEntry& e) {
    std::vector<int16_t> samples;
    samples.reserve(e.sample_count());
    if (e.bits == 4) {
        int16_t history = 0;
        int32_t step = first_step;
        for (uint8_t byte : data) {
            // The low nibble is the earlier sample; swapping the two calls would also corrupt the
            // history and step for what follows.
            samples.push_back(aica_adpcm_sample(byte & 0x0F, history, step));
            samples.push_back(aica_adpcm_sample(byte >> 4, history, step));
        }
    } else if (e.bits == 8) {
        for (uint8_t byte : data) {
            // Signed bytes scaled to 16 bits: -128 becomes -32768 and 127 becomes 32512.
            samples.push_back(static_cast<int16_t>(static_cast<int8_t>(byte) * 256));
        }
    } else {
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            samples.push_back(static_cast<int16_t>(data[i] | data[i + 1] << 8));
        }
    }
    return samples;
}

bool fail(std::vector<KatSound>& out, std::string& error, const char* message) {
    out.clear();
    error = message;
    return false;
}

}  // namespace

int16_t aica_adpcm_sample(uint8_t nibble, int16_t& history, int32_t& step) {
    // The predictor leaks by 2/256 per sample. Division, unlike a right shift, takes -1 to 0, so
    // small negative values also decay to silence.
    int32_t base = history * 254 / 256;  // truncation toward zero
    int32_t magnitude = nibble & 0x07;
    // From history 0 and step 127, nibble 7 gives 127 * 15 >> 3 = 238, and nibble 15 gives -238.
    int32_t delta = std::min((step * (2 * magnitude + 1)) >> 3, 32767);
    int32_t value = (nibble & 0x08) != 0 ? base - delta : base + delta;
    // Updated only after delta has used the old step. Magnitude 7 takes 127 to 304; magnitude 0
    // would give 114 and is held at 127.
    step = std::clamp((step_table[static_cast<std::size_t>(magnitude)] * step) >> 8, smallest_step, largest_step);
    history = static_cast<int16_t>(std::clamp(value, -32768, 32767));
    return history;
}

bool decode_dreamcast_str(std::span<const uint8_t> stream, DecodedAudio& out, std::string& error) {
    out = {};
    error.clear();
    if (stream.size() < stream_header::size) {
        return fail(out, error, "Dreamcast STR header is truncated");
    }
    auto word = [&](std::size_t at) {
        return little_endian_u32(stream, at);
    };
    StreamParameters p{word(stream_header::format),  word(stream_header::sample_rate),
                       word(stream_header::bits),    word(stream_header::block_size),
                       word(stream_header::blocks),  word(stream_header::data_length),
                       word(stream_header::channels)};
    if (!parameters_supported(p)) {
        return fail(out, error, "unsupported or invalid Dreamcast STR parameters");
    }
    if (!std::equal(stream_header::builder_signature.begin(), stream_header::builder_signature.end(),
                    stream.begin() + stream_header::signature)) {
        return fail(out, error, "Dreamcast STR builder signature is missing");
    }
    // Both channels' blocks, padding included. Two blocks of 4096 bytes per channel make 16384, so
    // the file must be exactly 18432 bytes long.
    uint64_t block_data = 2 * uint64_t{p.block_size} * p.blocks;
    if (stream.size() != stream_header::size + block_data || p.data_length > block_data || p.data_length == 0 ||
        p.data_length % 2 != 0) {
        return fail(out, error, "Dreamcast STR block/data sizes are inconsistent");
    }
    // The data length covers both channels, two samples to a byte: 10000 bytes give 10000 frames,
    // read from 5000 bytes per channel. What remains of the last blocks is not decoded.
    uint64_t frames = uint64_t{p.data_length} * 2 / p.channels;
    out.sample_rate = p.sample_rate;
    out.samples.resize(2 * frames);
    // One decoder state per channel, carried across block boundaries without a reset.
    int16_t history[2] = {0, 0};
    int32_t step[2] = {first_step, first_step};
    for (uint64_t i = 0; i < frames; ++i) {
        uint64_t k = i / 2;
        // k is the byte position within one channel's data. With 4096-byte blocks, frame 9000 has
        // k = 4500, which is byte 404 of block 1: left at 2048 + 8192 + 404 = 10644, right 4096
        // further on.
        uint64_t left = stream_header::size + 2 * uint64_t{p.block_size} * (k / p.block_size) + k % p.block_size;
        for (uint64_t channel = 0; channel < 2; ++channel) {
            uint8_t byte = stream[left + channel * p.block_size];
            uint8_t nibble = i % 2 == 0 ? byte & 0x0F : byte >> 4;
            out.samples[2 * i + channel] = aica_adpcm_sample(nibble, history[channel], step[channel]);
        }
    }
    return true;
}

bool parse_dreamcast_kat(std::span<const uint8_t> bank, std::vector<KatSound>& out, std::string& error) {
    out.clear();
    error.clear();
    if (bank.size() < 4 || bank.size() > largest_bank) {
        return fail(out, error, "Dreamcast KAT size is invalid");
    }
    uint32_t count = little_endian_u32(bank, 0);
    // Computed in 64 bits, so even an absurd count cannot wrap before the next test rejects it.
    uint64_t directory_end = 4 + entry_size * count;
    if (count < 1 || count > largest_sound_count || bank.size() < directory_end) {
        return fail(out, error, "Dreamcast KAT directory is invalid");
    }
    std::vector<BankEntry> entries;
    uint64_t total_samples = 0;
    // Every entry is checked before any is decoded, so a bad last entry costs no decoding and the
    // budget is settled before sample memory is reserved.
    for (uint32_t i = 0; i < count; ++i) {
        BankEntry e = read_entry(bank, i);
        if (const char* problem = entry_problem(e, directory_end, bank.size())) {
            return fail(out, error, problem);
        }
        total_samples += e.sample_count();
        if (total_samples > sample_budget) {
            return fail(out, error, "Dreamcast KAT decoded sample budget exceeded");
        }
        entries.push_back(e);
    }
    std::vector<KatSound> sounds;
    sounds.reserve(entries.size());
    for (const BankEntry& e : entries) {
        bool loop = e.loop_flag == 1;
        // The subspan relies on the extent test in entry_problem. Loop points of a sound that does
        // not loop are replaced by 0, whatever the bank stores.
        sounds.push_back({e.sample_rate, loop, loop ? e.loop_start : 0, loop ? e.loop_end : 0,
                          decode_samples(bank.subspan(e.data_offset, e.data_length), e)});
    }
    out = std::move(sounds);
    return true;
}

}  // namespace host::disc_media

/*
 * Builds disc audio test data in memory: each encoder starts from a zeroed buffer, writes its
 * header fields at fixed byte offsets and then adds payload bytes. Payloads come from the caller
 * or from pattern_bytes, whose output depends only on size and seed, so equal arguments give equal
 * bytes. audio_fuzz_seeds calls the other encoders with small fixed inputs and pairs each result
 * with a file name. No state is kept between calls.
 */
#include "support/disc_audio_builders.h"

#include <algorithm>
#include <cstring>

namespace test_support::disc {
namespace {

// Little-endian and unchecked: the vector must already hold at least at + 4 bytes, which is why
// callers size their headers first.
void put_u32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

constexpr std::size_t xa_groups_size = 18 * 128;

}  // namespace

std::vector<uint8_t> xa_sector(const XaSector& sector) {
    std::vector<uint8_t> bytes(2352, 0);
    // Bytes 0 and 11 stay 0 and frame the ten 0xFF bytes of the 12-byte sync mark. The three
    // address bytes after it also stay 0.
    std::memset(bytes.data() + 1, 0xFF, 10);
    bytes[15] = 2;
    const uint8_t subheader[4] = {sector.file, sector.channel, sector.submode, sector.coding};
    std::memcpy(bytes.data() + 16, subheader, 4);
    std::memcpy(bytes.data() + 20, subheader, 4);
    std::vector<uint8_t> groups =
        sector.groups.empty() ? pattern_bytes(xa_groups_size, sector.pattern_seed) : sector.groups;
    // Short groups leave zeros behind them and long ones are cut at 2304 bytes, so the sector
    // stays 2352 bytes long and its last 24 bytes stay 0.
    std::copy_n(groups.begin(), std::min(groups.size(), xa_groups_size), bytes.begin() + 24);
    return bytes;
}

std::vector<uint8_t> xa_sectors(const std::vector<XaSector>& sectors) {
    std::vector<uint8_t> bytes;
    for (const XaSector& sector : sectors) {
        std::vector<uint8_t> one = xa_sector(sector);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

std::vector<uint8_t> dreamcast_stream(const StrStream& stream) {
    std::vector<uint8_t> bytes(2048, 0);
    const uint32_t words[] = {stream.format, stream.sample_rate, stream.bits,    stream.block_size,
                              stream.blocks, stream.data_length, stream.channels};
    for (std::size_t i = 0; i < std::size(words); ++i) {
        put_u32(bytes, 4 * i, words[i]);
    }
    const uint8_t signature[] = {0x00, 'S', 'e', 'g', 'a', ' ', 'S', 't'};
    std::memcpy(bytes.data() + 212, signature, sizeof(signature));
    // The payload size ignores data_length and channels: block_size 2048 with 2 blocks gives 8192
    // bytes even when the header says 7000. Widening to size_t first keeps the product from
    // wrapping at 32 bits.
    std::vector<uint8_t> blocks =
        pattern_bytes(2 * std::size_t{stream.block_size} * stream.blocks, stream.pattern_seed);
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    return bytes;
}

std::vector<uint8_t> dreamcast_bank(const std::vector<KatEntry>& entries) {
    std::size_t directory_end = 4 + 44 * entries.size();
    std::vector<uint8_t> bytes(directory_end, 0);
    put_u32(bytes, 0, static_cast<uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const KatEntry& e = entries[i];
        std::size_t at = 4 + 44 * i;
        // The buffer's current size is where this entry's data will start, so the record must be
        // filled before the data is appended. Three entries make a 136-byte directory; 40 bytes of
        // data in the first put the second at 176. An override changes only the record.
        uint32_t offset = e.data_offset_override >= 0 ? static_cast<uint32_t>(e.data_offset_override)
                                                      : static_cast<uint32_t>(bytes.size());
        uint32_t length = e.data_length_override >= 0 ? static_cast<uint32_t>(e.data_length_override)
                                                      : static_cast<uint32_t>(e.data.size());
        const uint32_t words[] = {e.kind, offset, length,       e.sample_rate, e.loop_flag,
                                  e.bits, 0,      e.loop_start, e.loop_end};
        for (std::size_t w = 0; w < std::size(words); ++w) {
            put_u32(bytes, at + 4 * w, words[w]);
        }
        bytes.insert(bytes.end(), e.data.begin(), e.data.end());
    }
    return bytes;
}

std::vector<SeedImage> audio_fuzz_seeds(const std::string& target) {
    if (target == "playstation_xa") {
        std::vector<uint8_t> stream = {1, 1};  // file 1, channel 1
        std::vector<uint8_t> sectors =
            xa_sectors({{.file = 1, .channel = 0},
                        {.file = 1, .channel = 1, .coding = xa_18900_hz},
                        {.file = 1, .channel = 1, .submode = xa_audio | xa_end_of_file, .pattern_seed = 2}});
        stream.insert(stream.end(), sectors.begin(), sectors.end());
        return {{"1-mono-stream-after-another-channel.bin", stream}};
    }
    if (target == "dreamcast_str") {
        return {{"1-two-blocks.bin", dreamcast_stream({.block_size = 2048, .blocks = 2, .data_length = 7000})}};
    }
    // Any other target name, not just "dreamcast_kat", gets the sound bank seed.
    return {{"1-three-sounds.bin", dreamcast_bank({{.data = pattern_bytes(40, 4)},
                                                   {.sample_rate = 11025,
                                                    .loop_flag = 1,
                                                    .bits = 8,
                                                    .loop_start = 2,
                                                    .loop_end = 30,
                                                    .data = pattern_bytes(30, 5)},
                                                   {.sample_rate = 44100, .bits = 16, .data = pattern_bytes(24, 6)}})}};
}

}  // namespace test_support::disc

#pragma once
// Small encoders of the disc audio formats for tests: CD-ROM XA sectors (sync, Mode 2, the
// duplicated subheader, 18 sound groups), Dreamcast music streams (header words, the builder
// signature, interleaved blocks) and Dreamcast sound banks, so each case is built in a few
// lines. Every byte is the project's own.
#include <cstdint>
#include <string>
#include <vector>

#include "support/disc_image_builder.h"

namespace test_support::disc {

// ---- CD-ROM XA
inline constexpr uint8_t xa_audio = 0x04;
inline constexpr uint8_t xa_end_of_file = 0x80;
inline constexpr uint8_t xa_stereo = 0x01;
inline constexpr uint8_t xa_37800_hz = 0x00;  // bit 2 clear
inline constexpr uint8_t xa_18900_hz = 0x04;
inline constexpr uint8_t xa_8_bit = 0x10;

struct XaSector {
    uint8_t file = 1;
    uint8_t channel = 0;
    uint8_t submode = xa_audio;
    uint8_t coding = xa_18900_hz | xa_stereo;
    // The 18 sound groups, 128 bytes each (2304 bytes); empty: groups of a seeded pattern.
    std::vector<uint8_t> groups{};
    uint32_t pattern_seed = 1;
};

// The 2352 bytes of a raw Mode 2 sector holding `sector`'s subheader twice and its groups.
std::vector<uint8_t> xa_sector(const XaSector& sector);
// Sectors one after the other.
std::vector<uint8_t> xa_sectors(const std::vector<XaSector>& sectors);

// ---- Dreamcast music streams
struct StrStream {
    uint32_t format = 1;
    uint32_t sample_rate = 44100;
    uint32_t bits = 4;
    uint32_t block_size = 8192;
    uint32_t blocks = 1;
    uint32_t data_length = 16384;
    uint32_t channels = 2;
    uint32_t pattern_seed = 3;  // the blocks' bytes
};
std::vector<uint8_t> dreamcast_stream(const StrStream& stream);

// ---- Dreamcast sound banks
struct KatEntry {
    uint32_t kind = 1;
    uint32_t sample_rate = 22050;
    uint32_t loop_flag = 0;
    uint32_t bits = 4;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
    std::vector<uint8_t> data{};
    // Written in place of the offset and length the bank's layout gives, when set.
    int64_t data_offset_override = -1;
    int64_t data_length_override = -1;
};
// The count, the directory, then each entry's data one after the other.
std::vector<uint8_t> dreamcast_bank(const std::vector<KatEntry>& entries);

// The audio fuzz targets' seeds, by target: "playstation_xa" (a stream's file and channel bytes,
// then its sectors), "dreamcast_str" and "dreamcast_kat".
std::vector<SeedImage> audio_fuzz_seeds(const std::string& target);

}  // namespace test_support::disc

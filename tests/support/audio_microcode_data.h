#pragma once
// The audio microcode's data as the project's images and tests carry it (the game's own comes
// from its cartridge and is never used): the dispatch table naming the entries of the translated
// microcode's command handlers, the ADPCM nibble masks and multipliers, the constant vectors and
// a resampler filter table. The runtime copies the data from its console address into the
// signal processor's data memory with every task, so byte n of the image is data memory byte n.
#include <cstdint>
#include <vector>

namespace test_support::audio_microcode_data {

// Halfword 2 × opcode of the dispatch table: the entry of that opcode's handler in the
// translated microcode. Every opcode the game's synthesizer writes has one; the others stay 0.
struct HandlerEntry {
    uint32_t opcode;
    uint16_t entry;
};
inline constexpr HandlerEntry handler_entries[] = {
    {1, 0x139C},   // ADPCM decoding
    {2, 0x119C},   // clear
    {3, 0x1A64},   // envelope mixer
    {4, 0x11C8},   // load from console memory
    {5, 0x17EC},   // resampler
    {6, 0x1208},   // save to console memory
    {9, 0x127C},   // set volume
    {10, 0x1348},  // move within data memory
    {11, 0x1248},  // load the ADPCM codebook
    {12, 0x1C84},  // mix
    {13, 0x12D4},  // interleave
    {14, 0x12B0},  // set the second rate's low half
    {15, 0x1384},  // set the loop history's address
};

// Opcode 0, which the game's own commands never use, leads to the shared end of the handlers: the
// command is counted and nothing else is done, so a zero command in a list passes as a no-op.
inline constexpr uint16_t no_operation_entry = 0x11F4;

// Where the parts lie in the image.
inline constexpr uint32_t nibble_masks = 0x020;      // m0..m3, then the multipliers k0..k3 at 0x028
inline constexpr uint32_t constant_vectors = 0x030;  // C30..CA0, eight halfwords each
inline constexpr uint32_t filter_table = 0x0B0;      // 64 rows of four taps
inline constexpr uint32_t filter_rows = 64;
inline constexpr uint32_t image_size = filter_table + 8 * filter_rows;

// The masks pick each 4-bit code out of a data halfword and the multipliers move it into the
// sample's top nibble, so that a frame with a zero codebook decodes to code << scale with the
// output scale 32 and residual weight 2048 of C50. C40 is all ones, C50's element 5 the mixers'
// pass-through gain 0x7FFF, CA0 spreads the envelope's lanes an eighth of its rate apart. The
// filter rows move from the first tap to the second and third as the fraction grows.
inline constexpr uint16_t masks_and_multipliers[8] = {0xF000, 0x0F00, 0x00F0, 0x000F, 1, 16, 256, 4096};
inline constexpr uint16_t constants[8][8] = {
    {2, 4, 6, 8, 10, 12, 14, 16},      {1, 1, 1, 1, 1, 1, 1, 1},
    {0, 32, 2, 2048, 8, 0x7FFF, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0},
    {0, 1, 0, 0, 0, 1, 0, 0},          {0, 0, 1, 0, 0, 0, 1, 0},
    {0, 0, 0, 1, 0, 0, 0, 1},          {0, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000},
};

// The whole image, big-endian, image_size bytes from data memory byte 0.
std::vector<uint8_t> image();

}  // namespace test_support::audio_microcode_data

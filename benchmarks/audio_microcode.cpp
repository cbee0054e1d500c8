// One audio task of the translated microcode on a synthetic frame list of the game's shape: 40
// sounding voices and 552 samples, three chunks of 184. Per chunk the buses are cleared, every
// voice loads its compressed samples and codebook, decodes 12 ADPCM frames, resamples them at its
// own pitch, sets its volumes and goes through the envelope mixer (initialising in the first
// chunk, continuing after); the wet buses are mixed into the dry ones, interleaved and saved.
// Printed beside the frame's playing time (552 samples at 22,050 Hz).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "audio_microcode.h"

#include "audio_microcode/rsp_data_memory.h"
#include "generated/audio_microcode.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "recomp/rsp.h"

namespace korvel_bench {
namespace {

namespace audio = generated::audio_microcode;

constexpr uint32_t voices = 40;
constexpr uint32_t chunks = 3;
constexpr uint32_t frames_per_chunk = 12;  // 192 decoded samples, enough for pitches up to 1
constexpr uint32_t list_address = 0x80200000;
constexpr uint32_t sample_data = 0x80210000;  // per voice: 3 chunks of compressed frames
constexpr uint32_t codebooks = 0x80240000;    // per voice: 64 bytes (two predictors)
constexpr uint32_t states = 0x80250000;       // per voice: ADPCM 32, RESAMPLE 16, ENVMIX 80
constexpr uint32_t state_stride = 128;
constexpr uint32_t output = 0x80280000;
constexpr uint32_t compressed_bytes = 9 * frames_per_chunk + 9;

struct Command {
    uint32_t w0;
    uint32_t w1;
};

uint32_t physical(uint32_t address) {
    return address & 0xFFFFFF;
}

std::vector<Command> frame_list() {
    std::vector<Command> list;
    std::mt19937 random(552);
    for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
        bool first = chunk == 0;
        list.push_back({0x020004E0, 0x2E0});  // CLEAR the dry buses
        list.push_back({0x020007C0, 0x2E0});  // CLEAR the wet buses
        for (uint32_t voice = 0; voice < voices; ++voice) {
            uint32_t state = physical(states + state_stride * voice);
            uint32_t samples = physical(sample_data + voice * chunks * 128 + chunk * 128);
            uint32_t pitch = 0x6000 + static_cast<uint32_t>(random() % 0x2000);
            list.push_back({0x0B000040, physical(codebooks + 64 * voice)});    // LOADBOOK
            list.push_back({0x04000000 | (compressed_bytes << 12), samples});  // LOAD to o(0)
            list.push_back({0x01000000 | state, ((first ? 1u : 0u) << 28) | ((32 * frames_per_chunk) << 16) | 0x170});
            list.push_back({0x05000000 | (state + 32), ((first ? 1u : 0u) << 30) | (pitch << 14) | (0x190 << 2)});
            list.push_back({0x09060000 | 0x3000, 0x50002000});  // first start volume, dry and wet gains
            list.push_back({0x09040000 | 0x6000, 0x00004000});  // second target and rate
            list.push_back({0x09000000 | 0x7000, 0x00008000});  // first target and rate
            list.push_back({0x03000000 | (first ? 0x10000u : 0) | 0x2800, state + 48});  // ENVMIX
        }
        list.push_back({0x0C007FFF, 0x07C004E0});  // MIX the wet buses into the dry ones
        list.push_back({0x0C007FFF, 0x09300650});
        list.push_back({0x0D000000, 0});                                 // INTERLEAVE
        list.push_back({0x062E0000, physical(output + 0x2E0 * chunk)});  // SAVE
    }
    return list;
}

void BM_AudioFrameTask(benchmark::State& run) {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    std::mt19937 random(40);
    for (uint32_t i = 0; i < voices * chunks * 128; ++i) {
        recomp::store_u8(rdram, sample_data + i, static_cast<uint8_t>(random()));
    }
    for (uint32_t voice = 0; voice < voices; ++voice) {
        for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
            for (uint32_t f = 0; f <= frames_per_chunk; ++f) {  // scales 8..11, predictors 0 and 1
                recomp::store_u8(rdram, sample_data + voice * chunks * 128 + chunk * 128 + 9 * f,
                                 static_cast<uint8_t>(0x80 + ((random() % 4) << 4) + (random() % 2)));
            }
        }
        for (uint32_t i = 0; i < 64; i += 2) {  // small prediction coefficients (1.11)
            recomp::store_u16(rdram, codebooks + 64 * voice + i, static_cast<uint16_t>(random() % 0x800));
        }
    }
    std::vector<Command> list = frame_list();
    for (std::size_t i = 0; i < list.size(); ++i) {
        recomp::store_u32(rdram, list_address + 8 * static_cast<uint32_t>(i), list[i].w0);
        recomp::store_u32(rdram, list_address + 8 * static_cast<uint32_t>(i) + 4, list[i].w1);
    }

    // Data memory as the task runner leaves it: the microcode data and the task record's words.
    std::memset(recomp::rsp_dmem(), 0, recomp::rsp_dmem_size);
    plant_microcode_data();
    audio::dmem_store_u32(0xFF0, list_address);
    audio::dmem_store_u32(0xFF4, 8 * static_cast<uint32_t>(list.size()));
    std::vector<uint8_t> handed_over(recomp::rsp_dmem(), recomp::rsp_dmem() + recomp::rsp_dmem_size);

    for (auto _ : run) {
        std::memcpy(recomp::rsp_dmem(), handed_over.data(), handed_over.size());
        benchmark::DoNotOptimize(korvel_audio_ucode(rdram, 0x800753E0));
    }
}

}  // namespace

void plant_microcode_data() {
    namespace audio = generated::audio_microcode;
    const uint16_t entries[16] = {0, 0x139C, 0x119C, 0x1A64, 0x11C8, 0x17EC, 0x1208, 0,
                                  0, 0x127C, 0x1348, 0x1248, 0x1C84, 0x12D4, 0x12B0, 0x1384};
    for (uint32_t n = 0; n < 16; ++n) {
        audio::dmem_store_u16(2 * n, entries[n]);
    }
    const uint16_t nibbles[8] = {0xF000, 0x0F00, 0x00F0, 0x000F, 1, 16, 256, 4096};
    for (uint32_t i = 0; i < 8; ++i) {
        audio::dmem_store_u16(0x020 + 2 * i, nibbles[i]);
    }
    const uint16_t constants[8][8] = {
        {2, 4, 6, 8, 10, 12, 14, 16},      {1, 1, 1, 1, 1, 1, 1, 1},
        {0, 32, 2, 2048, 8, 0x7FFF, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0},
        {0, 1, 0, 0, 0, 1, 0, 0},          {0, 0, 1, 0, 0, 0, 1, 0},
        {0, 0, 0, 1, 0, 0, 0, 1},          {0, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000},
    };
    for (uint32_t v = 0; v < 8; ++v) {
        for (uint32_t k = 0; k < 8; ++k) {
            audio::dmem_store_u16(0x030 + 16 * v + 2 * k, constants[v][k]);
        }
    }
    for (uint32_t row = 0; row < 64; ++row) {
        const uint16_t taps[4] = {static_cast<uint16_t>(0x0400 - 8 * row), static_cast<uint16_t>(0x3C00 - 64 * row),
                                  static_cast<uint16_t>(0x0400 + 64 * row), static_cast<uint16_t>(8 * row)};
        for (uint32_t t = 0; t < 4; ++t) {
            audio::dmem_store_u16(0x0B0 + 8 * row + 2 * t, taps[t]);
        }
    }
}

BENCHMARK(BM_AudioFrameTask);

}  // namespace korvel_bench

#pragma once
// A synthesizer set up the game's way for the audio frame benchmarks: 40 physical voices at
// 22,050 Hz with its reverb (four delay sections, two of them with a chorus, two with a low-pass),
// a compressed sound of 400 random frames with its codebook, and fixed host routines for the
// sample DMA (the data is already in console memory). Also what builds one 552-sample frame's
// command list and runs the audio task the translated microcode runs on it.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "recomp/console_memory.h"
#include "recomp/context.h"

namespace korvel_bench {

inline constexpr uint32_t scene_voices = 40;
inline constexpr uint32_t scene_frame_samples = 552;
inline constexpr uint32_t scene_output_rate = 22050;

// The sound every voice can play: 400 compressed frames, 6,400 samples.
inline constexpr uint32_t scene_sound_frames = 400;
inline constexpr uint32_t scene_sound_samples = 16 * scene_sound_frames;

struct SynthScene {
    static constexpr uint32_t pool = 0x80200000;
    static constexpr uint32_t pool_area = 0x80300000;
    static constexpr uint32_t pool_bytes = 0x40000;
    static constexpr uint32_t config = 0x80250000;
    static constexpr uint32_t preset = 0x80260000;
    static constexpr uint32_t count_word = 0x80260500;
    static constexpr uint32_t wave = 0x80270000;  // the sound's wave record
    static constexpr uint32_t book = 0x80270100;
    static constexpr uint32_t sound_data = 0x80280000;
    static constexpr uint32_t list = 0x80400000;
    static constexpr uint32_t list_bytes = 0x8000;  // 4096 commands, as the audio manager allocates them
    static constexpr uint32_t output = 0x00600000;  // physical

    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};
    std::mt19937 random{40};

    SynthScene();
    ~SynthScene();
    SynthScene(const SynthScene&) = delete;
    SynthScene& operator=(const SynthScene&) = delete;

    uint32_t driver() const;
    // Physical voice i.
    uint32_t voice(uint32_t i) const;
    // Registers the client record at `client` with the synthesizer (the only client).
    void register_client(uint32_t client);

    // The frame's command list; the command count at count_word.
    void build_frame();
    uint32_t commands() const;
    // The audio task on the list, data memory handed over as the task runner leaves it; false
    // when the task fails.
    bool run_task(const std::vector<uint8_t>& microcode_data);

private:
    void plant_game_data();
    void plant_sound();
    void build_synthesizer();
};

// The signal processor's data memory as a task receives it: the microcode data only.
std::vector<uint8_t> microcode_data_image();

}  // namespace korvel_bench

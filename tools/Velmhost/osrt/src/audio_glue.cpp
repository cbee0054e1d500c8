#include <algorithm>
#include <deque>
#include <mutex>
#include <numeric>
#include <optional>

#include "osrt/audio_input.h"
#include "osrt/callbacks.h"
#include "osrt/lockstep.h"
#include "osrt/vi.h"
#include "recomp/memory.h"

namespace osrt {
namespace {

// The device that plays in lockstep.
struct LockstepDevice {
    static constexpr uint32_t buffers_to_start = 3;
    uint64_t unplayed_frames = 0;
    uint32_t buffers_before_start = 0;
    bool playing = false;
    uint32_t tick_remainder = 0;  // frames × ticks per second not played yet

    void queue(uint32_t frames) {
        unplayed_frames += frames;
        if (!playing && ++buffers_before_start >= buffers_to_start) {
            playing = true;
        }
    }

    void play_tick(uint32_t frequency) {
        if (!playing) {
            return;
        }
        const uint64_t due = uint64_t{tick_remainder} + frequency;
        tick_remainder = static_cast<uint32_t>(due % vi_ticks_per_second);
        unplayed_frames -= std::min<uint64_t>(unplayed_frames, due / vi_ticks_per_second);
    }
};

struct AudioState {
    std::mutex lock;
    uint32_t frequency = default_audio_frequency;
    std::deque<uint32_t> queued_frames;  // one entry per buffer not yet known to be finished
    LockstepDevice lockstep;
};

AudioState& audio() {
    static AudioState& instance = *new AudioState;  // used by game threads until the process ends
    return instance;
}

// Drops the buffers that have finished playing: the oldest one has finished once the buffers
// after it hold no fewer frames than the host still has to play. Returns the frames queued
// after the playing buffer. Called under the audio lock.
uint32_t trim_finished_buffers(std::deque<uint32_t>& queued, uint64_t remaining) {
    while (!queued.empty()) {
        uint64_t after_first = std::accumulate(queued.begin() + 1, queued.end(), uint64_t{0});
        if (after_first < remaining) {
            return static_cast<uint32_t>(after_first);
        }
        queued.pop_front();
    }
    return 0;
}

// Frames the host still has to play, or the lockstep device; none without a host.
std::optional<uint64_t> frames_remaining(AudioState& state) {
    if (callbacks().audio.get_frames_remaining == nullptr) {
        return std::nullopt;
    }
    if (lockstep_pacing()) {
        std::lock_guard guard(state.lock);
        return state.lockstep.unplayed_frames;
    }
    return callbacks().audio.get_frames_remaining();
}

}  // namespace

void init_audio() {
    set_audio_frequency(default_audio_frequency);
}

void set_audio_frequency(uint32_t frequency) {
    if (callbacks().audio.set_frequency != nullptr) {
        callbacks().audio.set_frequency(frequency);
    }
    AudioState& state = audio();
    std::lock_guard guard(state.lock);
    state.frequency = frequency;
    state.queued_frames.clear();
    state.lockstep = {};  // the host's device, too, stops and drops what it holds
}

void queue_audio_buffer(uint8_t* rdram, uint32_t buffer, uint32_t byte_length) {
    uint32_t samples = byte_length / 2;
    if (samples == 0 || callbacks().audio.queue_samples == nullptr) {
        return;
    }
    callbacks().audio.queue_samples(reinterpret_cast<int16_t*>(recomp::host_address(rdram, buffer)), samples);
    AudioState& state = audio();
    std::lock_guard guard(state.lock);
    state.queued_frames.push_back(byte_length / 4);
    state.lockstep.queue(byte_length / 4);
}

bool get_audio_status() {
    AudioState& state = audio();
    std::optional<uint64_t> remaining = frames_remaining(state);
    if (!remaining) {
        return false;
    }
    std::lock_guard guard(state.lock);
    trim_finished_buffers(state.queued_frames, *remaining);
    return state.queued_frames.size() > 2;
}

uint32_t get_audio_remaining_bytes() {
    AudioState& state = audio();
    std::optional<uint64_t> remaining = frames_remaining(state);
    if (!remaining) {
        return 0;
    }
    std::lock_guard guard(state.lock);
    uint32_t after_playing = trim_finished_buffers(state.queued_frames, *remaining);
    if (state.queued_frames.empty()) {
        return 0;
    }
    uint64_t current = *remaining > after_playing ? *remaining - after_playing : 0;
    uint32_t allowance = state.frequency / 120;
    return current > allowance ? static_cast<uint32_t>((current - allowance) * 4) : 0;
}

void play_lockstep_audio_tick() {
    AudioState& state = audio();
    std::lock_guard guard(state.lock);
    state.lockstep.play_tick(state.frequency);
}

}  // namespace osrt

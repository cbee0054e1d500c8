#include "host/external_music_mixer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace host {
namespace {

// The level at which a stopping cue counts as silent and is released.
constexpr float silent_level = 0.00001f;

int16_t saturate(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767));
}

}  // namespace

ExternalMusicMixer& external_music_mixer() {
    // The audio manager thread may mix until the process ends.
    static ExternalMusicMixer& mixer = *new ExternalMusicMixer;
    return mixer;
}

void external_music_mix(int16_t* frames, size_t frame_count, uint32_t output_rate) {
    external_music_mixer().mix(frames, frame_count, output_rate);
}

void external_music_set_volume_level(int32_t level) {
    external_music_mixer().set_volume_level(level);
}

void ExternalMusicMixer::set_volume_level(int32_t level) {
    volume_factor_.store(static_cast<float>(std::clamp(level, 0, 10)) / 10.0f);
}

void ExternalMusicMixer::install(DecodedAudio audio, uint32_t track, uint32_t source, float gain, float track_gain,
                                 int32_t fade_ms) {
    std::lock_guard lock(mutex_);
    cue_.rate = audio.sample_rate;
    cue_.samples = std::move(audio.samples);
    cue_.track = track;
    cue_.source = source;
    cue_.gain = gain;
    cue_.track_gain = track_gain;
    cue_.position = 0.0;
    cue_.level = fade_ms > 0 ? 0.0f : 1.0f;
    cue_.target = 1.0f;
    cue_.steps = 0;
    cue_.pending_fade_ms = std::max(fade_ms, 0);
    cue_.stopping = false;
}

void ExternalMusicMixer::stop(int32_t fade_ms) {
    std::lock_guard lock(mutex_);
    cue_.target = 0.0f;
    cue_.stopping = true;
    cue_.pending_fade_ms = std::max(fade_ms, 0);
    if (fade_ms <= 0) {
        release_cue();
        cue_.steps = 0;
        cue_.pending_fade_ms = -1;
    }
}

bool ExternalMusicMixer::is_playing(uint32_t source, uint32_t track) const {
    std::lock_guard lock(mutex_);
    return playing(source, track);
}

bool ExternalMusicMixer::update_gain_if_playing(uint32_t source, uint32_t track, float gain) {
    std::lock_guard lock(mutex_);
    if (!playing(source, track)) {
        return false;
    }
    cue_.gain = gain;
    return true;
}

bool ExternalMusicMixer::playing(uint32_t source, uint32_t track) const {
    return cue_.source == source && cue_.track == track && !cue_.samples.empty() && !cue_.stopping;
}

// Back to no cue; the stopping flag stays until the next install, and the fade counters are
// the caller's business.
void ExternalMusicMixer::release_cue() {
    cue_.rate = 0;
    cue_.samples = std::vector<int16_t>();  // frees the track's memory
    cue_.track = 0;
    cue_.position = 0.0;
    cue_.source = 0;
    cue_.gain = 1.0f;
    cue_.track_gain = 1.0f;
    cue_.level = 0.0f;
}

// A fade time becomes a count of output frames when the cue is first mixed at a known rate.
void ExternalMusicMixer::start_pending_fade(uint32_t output_rate) {
    if (cue_.pending_fade_ms < 0) {
        return;
    }
    if (cue_.pending_fade_ms == 0) {
        cue_.steps = 0;
        cue_.level = cue_.target;
    } else {
        uint64_t steps = static_cast<uint64_t>(cue_.pending_fade_ms) * output_rate / 1000;
        cue_.steps = std::max<uint64_t>(steps, 1);
    }
    cue_.pending_fade_ms = -1;
}

float ExternalMusicMixer::amplitude() const {
    return volume_factor_.load() * external_music_headroom * std::clamp(cue_.gain, 0.0f, 2.0f) * cue_.track_gain;
}

void ExternalMusicMixer::mix(int16_t* frames, size_t frame_count, uint32_t output_rate) {
    if (frames == nullptr || frame_count == 0 || output_rate == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    uint64_t cue_frames = cue_.samples.size() / 2;
    if (cue_frames == 0 || cue_.rate == 0) {
        return;
    }
    start_pending_fade(output_rate);
    const float amp = amplitude();
    const double step = static_cast<double>(cue_.rate) / static_cast<double>(output_rate);
    for (size_t i = 0; i < frame_count; ++i) {
        // A straight line from the fade's first level to its target, in exactly `steps` frames.
        if (cue_.steps > 0) {
            cue_.level = cue_.level + (cue_.target - cue_.level) / static_cast<float>(cue_.steps);
            --cue_.steps;
        } else {
            cue_.level = cue_.target;
        }
        if (cue_.stopping && cue_.level <= silent_level) {
            release_cue();  // the rest of this buffer gets no music
            return;
        }
        // Linear interpolation between neighbouring cue frames; the last frame leads into the
        // first, so the loop point is continuous.
        uint64_t i0 = static_cast<uint64_t>(cue_.position) % cue_frames;
        uint64_t i1 = (i0 + 1) % cue_frames;
        float frac = static_cast<float>(cue_.position - std::floor(cue_.position));
        for (size_t channel = 0; channel < 2; ++channel) {
            float a = cue_.samples[2 * i0 + channel];
            float b = cue_.samples[2 * i1 + channel];
            float value = ((b - a) * frac + a) * cue_.level * amp;
            int16_t& out = frames[2 * i + channel];
            out = saturate(static_cast<int32_t>(out) + static_cast<int32_t>(std::lround(value)));
        }
        cue_.position += step;
        while (cue_.position >= static_cast<double>(cue_frames)) {
            cue_.position -= static_cast<double>(cue_frames);
        }
    }
}

}  // namespace host

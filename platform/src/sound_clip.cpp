#include "platform/sound_clip.h"

#include <SDL2/SDL.h>

#include <mutex>

namespace platform {
namespace {

struct ClipState {
    std::mutex mutex;
    SDL_AudioDeviceID device = 0;  // 0: no clip; the audio subsystem is held while it is open
};

ClipState& clip_state() {
    static ClipState* state = new ClipState;  // kept for exit handlers that run after statics go
    return *state;
}

void close_clip(ClipState& state) {
    if (state.device != 0) {
        SDL_CloseAudioDevice(state.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        state.device = 0;
    }
}

// Opens a device in the clip's own format and queues all of it; 0 on failure.
SDL_AudioDeviceID open_clip_device(std::span<const uint8_t> wav) {
    SDL_AudioSpec format{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    SDL_RWops* source = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    if (source == nullptr || SDL_LoadWAV_RW(source, 1, &format, &samples, &length) == nullptr) {
        return 0;
    }
    format.callback = nullptr;  // fed through the queue
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &format, nullptr, 0);
    if (device != 0 && SDL_QueueAudio(device, samples, length) != 0) {
        SDL_CloseAudioDevice(device);
        SDL_FreeWAV(samples);
        return 0;
    }
    SDL_FreeWAV(samples);
    if (device != 0) {
        SDL_PauseAudioDevice(device, 0);
    }
    return device;
}

}  // namespace

bool play_sound_clip(std::span<const uint8_t> wav) {
    ClipState& state = clip_state();
    std::lock_guard lock(state.mutex);
    close_clip(state);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    state.device = open_clip_device(wav);
    if (state.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void stop_sound_clip() {
    ClipState& state = clip_state();
    std::lock_guard lock(state.mutex);
    close_clip(state);
}

bool sound_clip_started() {
    ClipState& state = clip_state();
    std::lock_guard lock(state.mutex);
    return state.device != 0;
}

}  // namespace platform

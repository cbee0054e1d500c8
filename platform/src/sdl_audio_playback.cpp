/*
 * Plays sound through SDL2's queue and converts it between formats with SDL audio streams. Each
 * object owns one SDL resource and gives it back in its destructor, and the factory functions
 * return null when SDL refuses, with the reason in audio_error(). Bytes go to a device through
 * queue(), and through a converter by put() and then get().
 */
#include "platform/audio_playback.h"

#include <SDL2/SDL.h>

namespace platform {
namespace {

SDL_AudioStream* sdl_stream(void* stream) {
    return static_cast<SDL_AudioStream*>(stream);
}

}  // namespace

// SDL does not clear this text on success, so it only means something right after a failed call.
std::string audio_error() {
    return SDL_GetError();
}

std::unique_ptr<AudioSystem> AudioSystem::start() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return nullptr;
    }
    return std::unique_ptr<AudioSystem>(new AudioSystem);
}

AudioSystem::~AudioSystem() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string AudioSystem::driver_name() const {
    const char* name = SDL_GetCurrentAudioDriver();
    return name != nullptr ? name : "";
}

std::unique_ptr<AudioPlaybackDevice> AudioPlaybackDevice::open(const AudioFormat& wanted, uint16_t buffer_frames) {
    SDL_AudioSpec want{};
    want.freq = wanted.frequency;
    want.format = wanted.format;
    want.channels = wanted.channels;
    want.samples = buffer_frames;
    want.callback = nullptr;  // fed through the queue
    SDL_AudioSpec have{};
    // Opens the default playback device, which starts paused until set_paused(false). Only the
    // frequency may differ from the request; SDL converts sample format and channel count itself.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id == 0) {
        return nullptr;
    }
    // The device keeps the format obtained, not the one wanted: asking for 44100 Hz may yield
    // 48000.
    return std::unique_ptr<AudioPlaybackDevice>(new AudioPlaybackDevice(id, {have.freq, have.format, have.channels}));
}

AudioPlaybackDevice::~AudioPlaybackDevice() {
    SDL_CloseAudioDevice(id_);
}

void AudioPlaybackDevice::set_paused(bool paused) {
    SDL_PauseAudioDevice(id_, paused ? 1 : 0);
}

bool AudioPlaybackDevice::queue(const void* bytes, size_t size) {
    return SDL_QueueAudio(id_, bytes, static_cast<Uint32>(size)) == 0;
}

size_t AudioPlaybackDevice::queued_bytes() const {
    // Counts the bytes SDL has not yet passed to the device; what the hardware still holds is not
    // included.
    return SDL_GetQueuedAudioSize(id_);
}

void AudioPlaybackDevice::clear_queue() {
    SDL_ClearQueuedAudio(id_);
}

std::unique_ptr<AudioConverter> AudioConverter::create(const AudioFormat& from, const AudioFormat& to) {
    SDL_AudioStream* stream =
        SDL_NewAudioStream(from.format, from.channels, from.frequency, to.format, to.channels, to.frequency);
    if (stream == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<AudioConverter>(new AudioConverter(stream));
}

AudioConverter::~AudioConverter() {
    SDL_FreeAudioStream(sdl_stream(stream_));
}

bool AudioConverter::put(const void* bytes, size_t size) {
    return SDL_AudioStreamPut(sdl_stream(stream_), bytes, static_cast<int>(size)) == 0;
}

// Returns the number of converted bytes written, which may be less than size, or -1 on failure.
int AudioConverter::get(void* bytes, size_t size) {
    return SDL_AudioStreamGet(sdl_stream(stream_), bytes, static_cast<int>(size));
}

// May lag behind what was put in, because SDL can hold back some input for resampling.
int AudioConverter::available() const {
    return SDL_AudioStreamAvailable(sdl_stream(stream_));
}

void AudioConverter::clear() {
    SDL_AudioStreamClear(sdl_stream(stream_));
}

}  // namespace platform

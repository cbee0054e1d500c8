#pragma once
// The host audio output: plays the game's sound buffers, with the external music mixed in,
// on the default playback device, converting the rate when the device runs at another one than
// the game. It opens lazily with the first buffer (once per output: a failed open leaves the
// game silent) and keeps buffering until three buffers have arrived, so the device starts with
// a cushion. KORVEL_AUDIO_DIAGNOSTICS (any value) prints queue statistics once a second;
// KORVEL_AUDIO_CAPTURE_PREFIX writes what is played to three files named from it.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_playback.h"

namespace host {

// --- the process's output: the runtime's audio callbacks, the movie player's and the options' calls

// Appends `count` 16-bit samples (interleaved stereo, as they lie in console memory) to the
// output, with the external music mixed in. An odd last value is dropped.
void queue_audio_samples(int16_t* samples, uint32_t count);

// Source frames still to be played (device queue and conversion); 0 while no device is open,
// 1,000,000 while suspended.
uint64_t get_audio_frames_remaining();

// Frames of the game's sound the output has taken in so far: where the next buffer starts in
// the capture files of KORVEL_AUDIO_CAPTURE_PREFIX.
uint64_t audio_frames_taken();

// The game's output rate (0 is ignored). The device keeps the rate it was opened at; after a
// change the output converts to it.
void host_set_audio_frequency(uint32_t frequency);

// Around a movie: the game's sound is silenced and its buffers dropped until the resume.
void audio_suspend_output();
void audio_resume_output();

// The options' backend choice (0 WASAPI, 1 DirectSound), stored only before the output first
// tries to open. Both play through the driver SDL chooses: its own default, or the one
// SDL_AUDIODRIVER names when that is set.
void audio_set_backend(int32_t backend);

// --- the output itself --------------------------------------------------------------------------

inline constexpr uint64_t suspended_frames_remaining = 1'000'000;

struct CaptureFileCloser {
    void operator()(std::FILE* file) const {
        std::fclose(file);
    }
};
using CaptureFile = std::unique_ptr<std::FILE, CaptureFileCloser>;

// Everything the output keeps; guarded by its mutex except where a comment says otherwise.
struct AudioOutputState {
    bool open_attempted = false;  // never cleared: one attempt per output
    std::unique_ptr<platform::AudioSystem> audio_system;
    std::unique_ptr<platform::AudioPlaybackDevice> device;  // null: no device
    int obtained_frequency = 0;
    uint16_t obtained_format = 0;
    uint8_t obtained_channels = 0;
    uint32_t source_frequency = 48000;                 // the rate the game produces
    int32_t backend = 1;                               // 1 DirectSound, any other value WASAPI (no effect here)
    std::unique_ptr<platform::AudioConverter> stream;  // source format to device format
    std::vector<int16_t> mix_buffer;                   // this buffer's samples, mixed in place
    std::vector<uint8_t> stream_scratch;               // converted bytes on their way to the device
    bool started = false;                              // the device has been unpaused
    uint32_t buffers_before_start = 0;
    std::atomic<bool> suspended{false};  // read and written without the mutex
    uint64_t submitted_buffers = 0;
    uint64_t underruns = 0;
    std::atomic<uint64_t> remaining_queries{0};  // incremented without the mutex
    bool diagnostics = false;
    uint64_t last_diagnostics_tick = 0;  // ms; 0 = no line yet
    CaptureFile source_capture;
    CaptureFile output_capture;
    CaptureFile chunk_log;
    uint64_t total_frames = 0;
    bool boundary_known = false;
    int16_t previous_left = 0;
    int16_t previous_right = 0;
    bool playing_logged = false;
    bool audible_logged = false;
};

// One output; the process's is reached through the functions above. Any thread. Destroying an
// output closes its device (the process's lives until the process ends).
class AudioOutput {
public:
    void queue_samples(const int16_t* samples, size_t count);
    uint64_t frames_remaining();
    uint64_t frames_taken() const;
    void set_source_frequency(uint32_t frequency);
    void suspend();
    void resume();
    void set_backend(int32_t backend);
    int32_t backend() const;

private:
    // All under the mutex.
    bool open_output();
    void open_capture_files();
    bool create_stream();
    void pump_stream();
    uint64_t queued_source_frames() const;
    void report_underrun();
    bool hand_to_device(size_t value_count);
    void apply_start_rule();
    void print_diagnostics(size_t frames, int peak);
    void print_first_lines(size_t frames, int peak);
    size_t device_frame_size() const;
    void reset_start();

    mutable std::mutex mutex_;
    AudioOutputState state_;
};

}  // namespace host

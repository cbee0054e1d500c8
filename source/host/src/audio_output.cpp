/*
 * Takes the game's interleaved 16-bit stereo samples, mixes external music into them and plays
 * them through an SDL output device. The free functions forward to one process-wide AudioOutput.
 * Its queue_samples opens the device on first use, hands each buffer over directly or through a
 * converting stream, and unpauses the device once enough buffers are waiting. Going the other way,
 * frames_remaining reports what is still queued, scaled back to the game's rate. The public
 * methods take mutex_ and the helpers rely on it being held; only the suspended flag and the query
 * counter are touched outside it.
 */
#include "host/audio_output.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "host/external_music_mixer.h"
#include "platform/clock.h"

namespace host {
namespace {

using platform::AudioFormat;

// The device plays from a short buffer of its own; the cushion is the three buffers queued
// before it starts.
constexpr uint16_t device_buffer_frames = 512;
constexpr uint32_t buffers_before_playback = 3;
constexpr uint64_t diagnostics_interval_ms = 1000;

AudioOutput& process_audio_output() {
    // The game's audio manager thread may queue until the process ends: never destroyed.
    static AudioOutput& output = *new AudioOutput;
    return output;
}

uint64_t milliseconds_now() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(platform::now().time_since_epoch()).count());
}

// Written at once, so that a run that ends through a fatal path keeps every buffer so far.
void write_capture(const CaptureFile& file, const void* bytes, size_t size) {
    // A null file means capture is off or the file could not be opened, so callers need no check
    // of their own.
    if (file != nullptr) {
        std::fwrite(bytes, 1, size, file.get());
        std::fflush(file.get());
    }
}

// Binary mode keeps the raw samples free of newline translation, and an existing file is
// overwritten. When fopen fails the handle is null and that capture is skipped.
CaptureFile open_capture(const std::string& prefix, const char* suffix) {
    return CaptureFile(std::fopen((prefix + suffix).c_str(), "wb"));
}

int peak_of(const std::vector<int16_t>& values) {
    int peak = 0;
    for (int16_t value : values) {
        // Widened to int first, because the magnitude of -32768 does not fit in int16_t; the peak
        // therefore ranges from 0 to 32768.
        peak = std::max(peak, std::abs(static_cast<int>(value)));
    }
    return peak;
}

}  // namespace

// `count` is the number of 16-bit values, left and right together, not the number of frames.
void queue_audio_samples(int16_t* samples, uint32_t count) {
    process_audio_output().queue_samples(samples, count);
}
uint64_t get_audio_frames_remaining() {
    return process_audio_output().frames_remaining();
}
uint64_t audio_frames_taken() {
    return process_audio_output().frames_taken();
}
void host_set_audio_frequency(uint32_t frequency) {
    process_audio_output().set_source_frequency(frequency);
}
void audio_suspend_output() {
    process_audio_output().suspend();
}
void audio_resume_output() {
    process_audio_output().resume();
}
void audio_set_backend(int32_t backend) {
    process_audio_output().set_backend(backend);
}

void AudioOutput::queue_samples(const int16_t* samples, size_t count) {
    if (state_.suspended.load()) {
        return;  // dropped, not counted
    }
    std::lock_guard lock(mutex_);
    // open_output runs first, so even a buffer too short to hold a frame triggers the single open
    // attempt. The stream can be null with an open device when set_source_frequency failed to
    // rebuild it; buffers are then dropped until a later frequency call succeeds.
    if (!open_output() || state_.stream == nullptr || count < 2) {
        return;
    }
    // Must come before this buffer is handed over, or the queue would no longer look empty.
    report_underrun();

    // Rounds down to whole stereo frames: 1025 values become 1024, which is 512 frames, and the
    // odd last value is dropped.
    size_t value_count = count & ~size_t{1};
    size_t frames = value_count / 2;
    state_.mix_buffer.assign(samples, samples + value_count);  // keeps its capacity
    external_music_mix(state_.mix_buffer.data(), frames, state_.source_frequency);
    // Measured after mixing, so external music counts towards the peak and the "first audible"
    // line.
    int peak = peak_of(state_.mix_buffer);

    int delta_left = 0;
    int delta_right = 0;
    if (state_.boundary_known) {
        // The jump between the last frame of the previous buffer and the first of this one: from
        // 1000 to -200 gives 1200. Large values in the chunk log point to a discontinuity at the
        // buffer boundary.
        delta_left = std::abs(state_.mix_buffer[0] - state_.previous_left);
        delta_right = std::abs(state_.mix_buffer[1] - state_.previous_right);
    }
    state_.previous_left = state_.mix_buffer[value_count - 2];
    state_.previous_right = state_.mix_buffer[value_count - 1];
    state_.boundary_known = true;

    write_capture(state_.source_capture, state_.mix_buffer.data(), value_count * sizeof(int16_t));
    if (state_.chunk_log != nullptr) {
        std::fprintf(state_.chunk_log.get(), "%llu,%zu,%d,%d,%d\n",
                     static_cast<unsigned long long>(state_.total_frames), frames, peak, delta_left, delta_right);
        std::fflush(state_.chunk_log.get());
    }
    // Advanced after the chunk line, which records the buffer's start frame, and before the
    // hand-over, so a buffer the device refuses is still counted as taken.
    state_.total_frames += frames;

    if (!hand_to_device(value_count)) {
        return;
    }
    // Runs after the hand-over because the rule looks at the queue including this buffer.
    apply_start_rule();
    ++state_.submitted_buffers;
    print_diagnostics(frames, peak);
    print_first_lines(frames, peak);
}

uint64_t AudioOutput::frames_taken() const {
    std::lock_guard lock(mutex_);
    return state_.total_frames;
}

uint64_t AudioOutput::frames_remaining() {
    state_.remaining_queries.fetch_add(1);
    if (state_.suspended.load()) {
        // The runtime then counts its buffers as still playing, and the game waits.
        return suspended_frames_remaining;
    }
    std::lock_guard lock(mutex_);
    if (state_.device == nullptr) {
        return 0;
    }
    // Moves converted audio that still waits in the stream to the device. The count below includes
    // both places, so this does not by itself change the result.
    pump_stream();
    return queued_source_frames();
}

void AudioOutput::set_source_frequency(uint32_t frequency) {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "[audio] source frequency=%u Hz\n", frequency);
    // Zero is logged but not stored, since the rate is used as a divisor when the start rule
    // prints its milliseconds.
    if (frequency == 0) {
        return;
    }
    uint32_t previous = state_.source_frequency;
    state_.source_frequency = frequency;
    // The device is never reopened: it keeps its rate, and the stream converts from now on.
    if (state_.device != nullptr && (state_.stream == nullptr || frequency != previous)) {
        // Audio queued at the old rate is discarded and playback waits for a new cushion. A
        // missing stream is retried even when the frequency is unchanged. With no device open yet,
        // the new rate is only stored and open_output asks for it later.
        state_.device->set_paused(true);
        reset_start();
        state_.device->clear_queue();
        create_stream();
    }
}

void AudioOutput::suspend() {
    state_.suspended.store(true);  // before the lock: calls running meanwhile return at once
    std::lock_guard lock(mutex_);
    if (state_.device != nullptr) {
        state_.device->set_paused(true);
        state_.device->clear_queue();
        if (state_.stream != nullptr) {
            // Converted audio left in the stream would otherwise reach the device after the
            // resume.
            state_.stream->clear();
        }
        reset_start();
    }
}

void AudioOutput::resume() {
    std::lock_guard lock(mutex_);
    reset_start();  // the device stays paused until the start rule fires again
    state_.suspended.store(false);
}

void AudioOutput::set_backend(int32_t backend) {
    std::lock_guard lock(mutex_);
    // Later calls are ignored without a message: the choice is frozen by the first open attempt,
    // whether or not it succeeded.
    if (!state_.open_attempted) {
        state_.backend = backend;
    }
}

int32_t AudioOutput::backend() const {
    std::lock_guard lock(mutex_);
    return state_.backend;
}

// Returns true at once while a device is open. Otherwise it tries once per instance, so after a
// failure every later buffer is dropped without repeating the attempt or its message.
bool AudioOutput::open_output() {
    if (state_.device != nullptr) {
        return true;
    }
    if (state_.open_attempted) {
        return false;
    }
    // Set before any step that can fail, so each early return below counts as the one attempt.
    state_.open_attempted = true;
    state_.diagnostics = std::getenv("KORVEL_AUDIO_DIAGNOSTICS") != nullptr;
    open_capture_files();

    // No driver is named here: SDL takes SDL_AUDIODRIVER when it is set and its own default
    // otherwise, whichever backend the options chose.
    state_.audio_system = platform::AudioSystem::start();
    if (state_.audio_system == nullptr) {
        std::fprintf(stderr, "[audio] SDL audio initialization failed: %s\n", platform::audio_error().c_str());
        return false;
    }
    // Asks for the game's current rate, which allows the direct path if the device grants it; the
    // obtained format decides.
    AudioFormat wanted{static_cast<int>(state_.source_frequency), platform::audio_format_s16_little_endian, 2};
    state_.device = platform::AudioPlaybackDevice::open(wanted, device_buffer_frames);
    if (state_.device == nullptr) {
        std::fprintf(stderr, "[audio] no output device: %s\n", platform::audio_error().c_str());
        return false;
    }
    const AudioFormat& obtained = state_.device->obtained();
    state_.obtained_frequency = obtained.frequency;
    state_.obtained_format = obtained.format;
    state_.obtained_channels = obtained.channels;
    if (!create_stream()) {
        // Dropping the device keeps the early check above truthful: right after opening, a device
        // always has its stream.
        state_.device.reset();
        return false;
    }
    std::fprintf(stderr, "[audio] output ready: %d Hz, %u channels, %u-bit %s (buffering before start)\n",
                 state_.obtained_frequency, unsigned{state_.obtained_channels}, state_.obtained_format & 0xFFu,
                 state_.audio_system->driver_name().c_str());
    return true;
}

void AudioOutput::open_capture_files() {
    const char* prefix = std::getenv("KORVEL_AUDIO_CAPTURE_PREFIX");
    if (prefix == nullptr) {
        return;
    }
    // The suffix is appended to the prefix as it is, so "run" gives "run-source-s16le.raw".
    state_.source_capture = open_capture(prefix, "-source-s16le.raw");
    state_.output_capture = open_capture(prefix, "-output-s16le.raw");
    state_.chunk_log = open_capture(prefix, "-chunks.csv");
    if (state_.chunk_log != nullptr) {
        std::fputs("start_frame,frame_count,peak,boundary_delta_left,boundary_delta_right\n", state_.chunk_log.get());
        std::fflush(state_.chunk_log.get());
    }
}

// A stream exists whenever a device is open, also when no conversion is needed.
bool AudioOutput::create_stream() {
    if (state_.device == nullptr) {
        return false;
    }
    // The old stream goes first, along with anything waiting in it. If creation then fails, the
    // stream stays null and queue_samples drops its buffers.
    state_.stream.reset();
    AudioFormat source{static_cast<int>(state_.source_frequency), platform::audio_format_s16_little_endian, 2};
    state_.stream = platform::AudioConverter::create(source, state_.device->obtained());
    if (state_.stream == nullptr) {
        std::fprintf(stderr, "[audio] SDL_NewAudioStream failed: %s\n", platform::audio_error().c_str());
        return false;
    }
    return true;
}

void AudioOutput::pump_stream() {
    if (state_.device == nullptr || state_.stream == nullptr) {
        return;
    }
    int available = state_.stream->available();
    if (available <= 0) {
        return;
    }
    // The scratch buffer only grows, so a steady flow of buffers soon stops allocating.
    if (state_.stream_scratch.size() < static_cast<size_t>(available)) {
        state_.stream_scratch.resize(static_cast<size_t>(available));
    }
    int taken = state_.stream->get(state_.stream_scratch.data(), static_cast<size_t>(available));
    if (taken < 0) {
        std::fprintf(stderr, "[audio] SDL_AudioStreamGet failed: %s\n", platform::audio_error().c_str());
        return;
    }
    if (taken == 0) {
        return;
    }
    // Written before queueing, so the capture also holds bytes that the device then refuses.
    write_capture(state_.output_capture, state_.stream_scratch.data(), static_cast<size_t>(taken));
    if (!state_.device->queue(state_.stream_scratch.data(), static_cast<size_t>(taken))) {
        std::fprintf(stderr, "[audio] SDL_QueueAudio failed: %s\n", platform::audio_error().c_str());
    }
}

size_t AudioOutput::device_frame_size() const {
    // The low byte of an SDL format is its bits per sample, so the shift gives bytes: 16 bits give
    // 2, times 2 channels makes 4 bytes per frame.
    return static_cast<size_t>((state_.obtained_format >> 3) & 0x1F) * state_.obtained_channels;
}

// Device queue plus what waits in the stream, in frames of the game's rate.
uint64_t AudioOutput::queued_source_frames() const {
    if (state_.device == nullptr) {
        return 0;
    }
    uint64_t bytes = state_.device->queued_bytes();
    if (state_.stream != nullptr) {
        int in_stream = state_.stream->available();
        if (in_stream > 0) {
            bytes += static_cast<uint64_t>(in_stream);
        }
    }
    size_t frame_size = device_frame_size();
    if (frame_size == 0 || state_.obtained_frequency <= 0) {
        return 0;
    }
    // With 4-byte frames, a 48000 Hz device and a 32000 Hz game, 19200 bytes are 4800 device
    // frames and 3200 source frames. Multiplying before dividing keeps the precision; the result
    // rounds down.
    return bytes / frame_size * state_.source_frequency / static_cast<uint64_t>(state_.obtained_frequency);
}

// Only reported: the device plays on as buffers arrive.
void AudioOutput::report_underrun() {
    // An empty queue is normal while the cushion is still building, so only a started device can
    // underrun.
    if (state_.started && state_.submitted_buffers > 0 && queued_source_frames() == 0) {
        ++state_.underruns;
        std::fprintf(stderr, "[audio] device queue underrun (%llu); playback will resume immediately\n",
                     static_cast<unsigned long long>(state_.underruns));
    }
}

// The direct path while the device took the game's rate and format, the stream otherwise.
// False when the buffer could not be handed over.
bool AudioOutput::hand_to_device(size_t value_count) {
    const void* bytes = state_.mix_buffer.data();
    size_t size = value_count * sizeof(int16_t);
    // Compared for each buffer, because the game may change its rate later. Switching paths cannot
    // reorder audio: set_source_frequency empties the queue and replaces the stream on a change.
    bool direct = state_.obtained_frequency == static_cast<int>(state_.source_frequency) &&
                  state_.obtained_format == platform::audio_format_s16_little_endian && state_.obtained_channels == 2;
    if (direct) {
        write_capture(state_.output_capture, bytes, size);
        if (!state_.device->queue(bytes, size)) {
            std::fprintf(stderr, "[audio] SDL_QueueAudio failed: %s\n", platform::audio_error().c_str());
            return false;
        }
        return true;
    }
    if (!state_.stream->put(bytes, size)) {
        std::fprintf(stderr, "[audio] SDL_AudioStreamPut failed: %s\n", platform::audio_error().c_str());
        return false;
    }
    pump_stream();
    return true;
}

void AudioOutput::apply_start_rule() {
    if (state_.started) {
        return;
    }
    // Counts only buffers that were handed over, since queue_samples returns early on failure. If
    // the third leaves nothing queued, the next one checks again.
    ++state_.buffers_before_start;
    uint64_t queued = queued_source_frames();
    if (state_.buffers_before_start >= buffers_before_playback && queued > 0) {
        state_.device->set_paused(false);
        state_.started = true;
        // For example, 1600 queued frames at 32000 Hz are reported as 50 ms.
        std::fprintf(stderr, "[audio] playback started with %zu queued source frames (%zu ms)\n",
                     static_cast<size_t>(queued), static_cast<size_t>(queued * 1000 / state_.source_frequency));
    }
}

void AudioOutput::print_diagnostics(size_t frames, int peak) {
    if (!state_.diagnostics) {
        return;
    }
    uint64_t now = milliseconds_now();
    // A last tick of 0 means nothing was printed yet, so the first buffer reports immediately and
    // later ones at most once per interval.
    if (state_.last_diagnostics_tick != 0 && now - state_.last_diagnostics_tick < diagnostics_interval_ms) {
        return;
    }
    state_.last_diagnostics_tick = now;
    uint64_t queued = queued_source_frames();
    uint64_t ms = state_.source_frequency != 0 ? queued * 1000 / state_.source_frequency : 0;
    // Reading and zeroing in one step loses no query made by another thread meanwhile; the figure
    // covers the time since the previous line.
    uint64_t queries = state_.remaining_queries.exchange(0);
    std::fprintf(stderr,
                 "[audio-queue] buffers=%llu submitted=%zu frames queued=%zu frames (%zu ms) peak=%d "
                 "remaining_queries=%llu\n",
                 static_cast<unsigned long long>(state_.submitted_buffers), frames, static_cast<size_t>(queued),
                 static_cast<size_t>(ms), peak, static_cast<unsigned long long>(queries));
}

void AudioOutput::print_first_lines(size_t frames, int peak) {
    // Both lines appear once per instance; reset_start leaves their flags alone, so a resume does
    // not repeat them.
    if (!state_.playing_logged) {
        state_.playing_logged = true;
        std::fprintf(stderr, "[audio] playing source PCM: %zu frames at %u Hz, first peak=%d\n", frames,
                     state_.source_frequency, peak);
    }
    if (!state_.audible_logged && peak > 0) {
        state_.audible_logged = true;
        // The device queue alone: what the stream still holds is not counted here.
        size_t frame_size = device_frame_size();
        uint64_t device_frames = frame_size != 0 ? state_.device->queued_bytes() / frame_size : 0;
        uint64_t source_frames = state_.obtained_frequency > 0 ? device_frames * state_.source_frequency /
                                                                     static_cast<uint64_t>(state_.obtained_frequency)
                                                               : 0;
        std::fprintf(stderr,
                     "[audio] first audible source PCM: %zu frames at %u Hz, peak=%d, queued=%zu source frames\n",
                     frames, state_.source_frequency, peak, static_cast<size_t>(source_frames));
    }
}

// Makes the start rule collect its buffers afresh while the running totals continue. It does not
// pause the device: set_source_frequency and suspend do that themselves, and resume relies on the
// earlier suspend.
void AudioOutput::reset_start() {
    state_.started = false;
    state_.buffers_before_start = 0;
}

}  // namespace host

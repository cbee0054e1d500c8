#pragma once
// Sound output as the host audio output uses it: the audio subsystem, one playback device fed
// from a queue, and a rate and format converter in front of it. SDL2 underneath; formats are
// given in SDL's numbering (bits 0..7 the sample size in bits, bit 15 signed, bit 12 big-endian).
// None of these objects is safe to use from two threads at once: their owner serialises the
// calls. Failures leave their text for audio_error().
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Signed 16-bit little-endian samples.
inline constexpr uint16_t audio_format_s16_little_endian = 0x8010;

struct AudioFormat {
    int frequency = 0;  // sample frames per second
    uint16_t format = 0;
    uint8_t channels = 0;

    bool operator==(const AudioFormat&) const = default;
};

// The text of the last failed audio call of this thread.
std::string audio_error();

// The running audio subsystem; it stops when the object is destroyed (close its devices first).
// The driver is the one SDL chooses: the one SDL_AUDIODRIVER names when that is set, its own
// default otherwise.
class AudioSystem {
public:
    // Null when the subsystem cannot start.
    static std::unique_ptr<AudioSystem> start();
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // The name of the driver in use ("dummy", "disk", "pulseaudio", ...).
    std::string driver_name() const;

private:
    AudioSystem() = default;
};

// The default playback device, played from a queue of bytes in its obtained format. It opens
// paused and is closed when the object is destroyed.
class AudioPlaybackDevice {
public:
    // Asks for `wanted` with a device buffer of `buffer_frames` sample frames, letting the
    // device choose only another frequency. Null when no device opens.
    static std::unique_ptr<AudioPlaybackDevice> open(const AudioFormat& wanted, uint16_t buffer_frames);
    ~AudioPlaybackDevice();
    AudioPlaybackDevice(const AudioPlaybackDevice&) = delete;
    AudioPlaybackDevice& operator=(const AudioPlaybackDevice&) = delete;

    const AudioFormat& obtained() const {
        return obtained_;
    }
    void set_paused(bool paused);
    // Appends bytes in the obtained format to the queue; false on failure.
    bool queue(const void* bytes, size_t size);
    // Bytes queued and not yet played.
    size_t queued_bytes() const;
    void clear_queue();

private:
    AudioPlaybackDevice(uint32_t id, const AudioFormat& obtained) : id_(id), obtained_(obtained) {}

    uint32_t id_;
    AudioFormat obtained_;
};

// Converts a stream of bytes from one format and rate to another; what is put in comes out
// converted as soon as the converter has enough of it.
class AudioConverter {
public:
    // Null when the conversion cannot be made.
    static std::unique_ptr<AudioConverter> create(const AudioFormat& from, const AudioFormat& to);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // False on failure.
    bool put(const void* bytes, size_t size);
    // Takes up to `size` converted bytes: the number taken, negative on failure.
    int get(void* bytes, size_t size);
    // Converted bytes ready to be taken.
    int available() const;
    // Drops everything put in and not yet taken.
    void clear();

private:
    explicit AudioConverter(void* stream) : stream_(stream) {}

    void* stream_;  // SDL_AudioStream
};

}  // namespace platform

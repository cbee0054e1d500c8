#pragma once
// The cinematics' player: a PlayStation movie from the validated disc image, decoded by an
// FFmpeg child process fed through a pipe, its XA soundtrack played from memory, frames paced at
// 15 a second and handed to the overlay window, with skip inputs, Escape and the screenshot key
// read while it plays. Also the two cinematic settings, the FFmpeg executable found at start-up
// and the cinematic trace (runtime/logs/cinematic-events.log). The entry points the program calls
// are declared in host/enhancement_discs.h; the rest is for the cinematic replacement and tests.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/decoded_audio.h"
#include "platform/clock.h"

namespace platform {
class InputDevices;
}

namespace host {

// ---- Settings and state

bool get_playstation_cinematics();
int32_t get_cinematic_volume();

// The playing flag: a movie is between its decoder's start and its end. The overlay window's
// updates show the overlay while it is set and hide it once it is cleared.
void set_movie_playing(bool playing);
bool movie_is_playing();

// The FFmpeg executable movie_init found; empty when none.
std::filesystem::path movie_ffmpeg_path();

// The folders movie_init looks in and writes the trace under.
struct MovieFolders {
    std::filesystem::path exe_dir;
    std::filesystem::path runtime_dir;
};
// movie_init with its folders given: empties the trace and finds FFmpeg, in this order: the
// "--ffmpeg" path, KORVEL_FFMPEG, "ffmpeg" beside the executable, "tools/ffmpeg" under the
// runtime folder, "ffmpeg" on PATH; the first that is a regular file.
void movie_init_in(const std::filesystem::path& ffmpeg_option, const MovieFolders& folders);

// ---- Playing

// Plays the movie at `path` on the disc (absolute, e.g. "/MOVIES/ZINTRO.STR") on this thread and
// returns when it has ended: true when at least one frame was shown.
bool movie_play(std::string_view path);

// The movie file's raw sectors from the validated PlayStation disc image; false with `error` set
// when cinematics are not ready there or the file cannot be read.
bool read_movie_file(std::string_view path, std::vector<uint8_t>& bytes, std::string& error);

// FFmpeg's arguments: raw PlayStation video on standard input, 320 x 240 BGRA frames out.
std::vector<std::string> movie_decoder_arguments(const std::filesystem::path& ffmpeg);

// A 16-bit stereo PCM WAV file of `audio` at the cinematic volume.
std::vector<uint8_t> movie_build_wav(const DecodedAudio& audio);
void append_le32(std::vector<uint8_t>& bytes, uint32_t value);

// The skip inputs held now: Enter 1, Space 2, and pad 0's A 4, B 8, Start 16 (0 without devices).
uint32_t movie_skip_input_mask(const platform::InputDevices* devices);

// When frame `frame` (0 the first) is due: frame / 15 seconds after the first, in whole
// microseconds.
platform::TimePoint movie_frame_deadline(platform::TimePoint first_frame, uint64_t frame);

// How long the player waits for a decoder to end after its output ended before it kills it.
inline constexpr std::chrono::milliseconds movie_decoder_exit_wait{5000};

// ---- The cinematic trace

// "<ms> level=<level> index=<index> <event>".
void movie_trace_event(std::string_view event, uint32_t level, uint32_t index);
// "<ms> movie=<path> skip-input mask=0x<mask> elapsed_ms=<ms>".
void movie_trace_skip(std::string_view movie, uint32_t mask, uint64_t elapsed_ms);
// The steady clock in milliseconds, as the trace and the duplicate guard read it.
uint64_t movie_tick_ms();

}  // namespace host

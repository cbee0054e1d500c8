// Plays one PlayStation movie: reads it from the disc, decodes its soundtrack, runs FFmpeg on it
// with a writer thread feeding the movie in, paces the frames FFmpeg writes out and hands them to
// the overlay window, and reads the skip inputs, Escape and the screenshot key meanwhile.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "enhancement_media.h"
#include "host/audio_output.h"
#include "host/enhancement_discs.h"
#include "host/input.h"
#include "host/input_environment.h"
#include "host/options.h"
#include "movie_overlay.h"
#include "movie_player.h"
#include "platform/input_devices.h"
#include "platform/piped_child.h"
#include "platform/sound_clip.h"
#include "playstation_xa_audio.h"

namespace host {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t movie_byte_limit = 96ull << 20;
constexpr std::size_t pipe_write_chunk = 1 << 20;
constexpr auto skip_grace = 500ms;  // skip inputs count only this long after the first frame
constexpr auto input_poll = 2ms;
constexpr auto release_wait = 2s;  // for held skip inputs or Escape after the movie
constexpr int enter_key = 13;
constexpr int space_key = 32;

// Set by Escape, a skip input and the exit handler; the movie ends at its next check.
std::atomic<bool> skip_requested{false};

// The started decoder: the child and the thread feeding it the movie.
struct Decoder {
    platform::PipedChild child;
    std::thread writer;
};

// Feeds the movie into FFmpeg's input in chunks until it is all written or a write fails, then
// closes the input so FFmpeg sees its end.
void movie_pipe_writer(std::span<const uint8_t> movie, int input) {
    std::size_t written = 0;
    while (written < movie.size()) {
        const std::size_t chunk = std::min(movie.size() - written, pipe_write_chunk);
        const long count = platform::write_to_pipe(input, movie.data() + written, chunk);
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    platform::close_pipe_end(input);
}

std::optional<Decoder> movie_start_decoder(std::span<const uint8_t> movie, std::string& error) {
    const std::filesystem::path ffmpeg = movie_ffmpeg_path();
    platform::PipedChild::StartError start_error;
    std::optional<platform::PipedChild> child =
        platform::PipedChild::start(ffmpeg, movie_decoder_arguments(ffmpeg), start_error);
    if (!child) {
        error = start_error.pipes_failed
                    ? "could not create FFmpeg pipes"
                    : "could not start FFmpeg (error " + std::to_string(start_error.error_code) + ")";
        return std::nullopt;
    }
    const int input = child->take_input();
    return Decoder{std::move(*child), std::thread(movie_pipe_writer, movie, input)};
}

// Reads one whole frame; false at the decoder's end or on a failed read (a partial frame is
// dropped).
bool read_frame(platform::PipedChild& child, std::vector<uint8_t>& frame) {
    std::size_t filled = 0;
    while (filled < frame.size()) {
        const long count = child.read_output(frame.data() + filled, frame.size() - filled);
        if (count <= 0) {
            return false;
        }
        filled += static_cast<std::size_t>(count);
    }
    return true;
}

void show_frame(std::span<const uint8_t> frame) {
    movie_hand_over_frame(frame);
    if (movie_overlay_window() != nullptr) {
        movie_present_frame();
    }
}

bool key_held(platform::InputDevices* devices, int virtual_key) {
    return devices != nullptr && devices->key_down(virtual_key);
}

// What the frame waits watch: the keys' states at the previous check and how the movie ends.
struct MovieInput {
    InputEnvironment& environment;
    std::string_view path;
    int32_t screenshot_key = 0;
    uint32_t previous_mask = 0;
    bool escape_down = false;
    bool screenshot_down = false;
    bool ended_by_escape = false;
};

MovieInput sample_initial_input(std::string_view path) {
    InputEnvironment& environment = program_input_environment();
    platform::InputDevices* devices = environment.devices();
    const int32_t screenshot_key = environment.controls().screenshot_key;
    return MovieInput{
        .environment = environment,
        .path = path,
        .screenshot_key = screenshot_key,
        .previous_mask = movie_skip_input_mask(devices),
        .escape_down = key_held(devices, platform::virtual_key::escape),
        .screenshot_down = screenshot_key != 0 && key_held(devices, screenshot_key),
    };
}

// One check of the inputs while a frame waits; true when the movie is to end.
bool check_inputs(MovieInput& input, platform::TimePoint first_frame) {
    platform::InputDevices* devices = input.environment.devices();
    const bool focused = devices != nullptr && devices->window_in_foreground();

    const bool escape = focused && key_held(devices, platform::virtual_key::escape);
    const bool escape_pressed = escape && !input.escape_down;
    input.escape_down = escape;
    if (escape_pressed) {
        input.environment.toggle_overlay();
        input.ended_by_escape = true;
        skip_requested = true;
        return true;
    }

    const bool screenshot = focused && input.screenshot_key != 0 && key_held(devices, input.screenshot_key);
    if (screenshot && !input.screenshot_down) {
        input.environment.request_screenshot();
        std::fputs("[ps1-movie] screenshot requested\n", stderr);
    }
    input.screenshot_down = screenshot;

    // Skip inputs count also without the focus, but only once newly pressed.
    const uint32_t mask = movie_skip_input_mask(devices);
    const uint32_t pressed = mask & ~input.previous_mask;
    input.previous_mask = mask;
    const auto elapsed = platform::now() - first_frame;
    if (elapsed >= skip_grace && pressed != 0) {
        const auto elapsed_ms =
            static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        std::fprintf(stderr, "[ps1-movie] skip input mask=0x%X after %llu ms\n", pressed, elapsed_ms);
        movie_trace_skip(input.path, pressed, elapsed_ms);
        skip_requested = true;
        return true;
    }
    return false;
}

// Waits until `deadline`, checking the inputs every 2 ms; returns early when the movie is to end.
void wait_for_frame(MovieInput& input, platform::TimePoint first_frame, platform::TimePoint deadline) {
    while (platform::now() < deadline && !skip_requested) {
        if (check_inputs(input, first_frame)) {
            return;
        }
        platform::sleep_for(input_poll);
    }
}

// Shows the decoder's frames at 15 a second until its output ends or the movie is skipped; the
// number of frames read and whether the first was shown.
struct PlayedFrames {
    uint64_t frames = 0;
    bool first_shown = false;
};

PlayedFrames play_frames(platform::PipedChild& decoder, MovieInput& input, std::span<const uint8_t> wav) {
    PlayedFrames played;
    std::vector<uint8_t> frame(movie_frame_bytes, 0);
    platform::TimePoint first_frame{};
    while (!skip_requested && read_frame(decoder, frame)) {
        if (!played.first_shown) {
            show_frame(frame);
            std::fputs("[ps1-movie] first decoded frame ready\n", stderr);
            first_frame = platform::now();
            if (!wav.empty()) {
                platform::play_sound_clip(wav);
            }
            played.first_shown = true;
        } else {
            wait_for_frame(input, first_frame, movie_frame_deadline(first_frame, played.frames));
            if (!skip_requested) {
                show_frame(frame);
            }
        }
        ++played.frames;
    }
    return played;
}

// Ends the decoder: killed when the movie was skipped, and also when it has not ended by itself
// within the wait after its output ended, so no decoder is left running; then reaped.
void stop_decoder(Decoder& decoder) {
    if (skip_requested) {
        decoder.child.kill();
    }
    platform::stop_sound_clip();
    decoder.child.close_output();
    if (!decoder.child.wait_for_exit(movie_decoder_exit_wait)) {
        decoder.child.kill();
        decoder.child.wait_for_exit();
    }
    decoder.writer.join();
}

// Polls every 2 ms while `held` is true, at most 2 seconds.
template <typename Held>
void wait_for_release(Held held) {
    const platform::TimePoint give_up = platform::now() + release_wait;
    while (held() && platform::now() < give_up) {
        platform::sleep_for(input_poll);
    }
}

// Keeps a held skip input or Escape from reaching the game after the movie.
void wait_for_inputs_released(const MovieInput& input) {
    InputEnvironment& environment = input.environment;
    wait_for_release([&environment] {
        return movie_skip_input_mask(environment.devices()) != 0;
    });
    if (input.ended_by_escape) {
        wait_for_release([&environment] {
            return key_held(environment.devices(), platform::virtual_key::escape);
        });
    }
}

std::vector<uint8_t> soundtrack_wav(std::span<const uint8_t> movie) {
    DecodedAudio audio;
    std::string error;
    if (!disc_media::decode_playstation_xa(movie, 1, 1, audio, error)) {
        std::fprintf(stderr, "[ps1-movie] audio decode warning: %s\n", error.c_str());
        return {};
    }
    return movie_build_wav(audio);
}

void append_le16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void append_text(std::vector<uint8_t>& bytes, std::string_view text) {
    for (const char c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
}

}  // namespace

bool read_movie_file(std::string_view path, std::vector<uint8_t>& bytes, std::string& error) {
    disc_media::DiscMediaState& state = disc_media::disc_media_state();
    std::lock_guard lock(state.mutex);
    if (!state.playstation_image || !state.status.playstation_cinematics) {
        error = "compatible PlayStation cinematics are not available";
        return false;
    }
    const disc_media::DiscEntry* entry = state.playstation_image->find_file(path);
    if (entry == nullptr) {
        error = "PlayStation movie is missing from the validated disc";
        return false;
    }
    return state.playstation_image->read_raw_extent(*entry, movie_byte_limit, bytes, error);
}

std::vector<std::string> movie_decoder_arguments(const std::filesystem::path& ffmpeg) {
    return {ffmpeg.string(), "-hide_banner", "-loglevel", "error", "-f",       "psxstr",   "-i",   "pipe:0",
            "-map",          "0:v:0",        "-an",       "-f",    "rawvideo", "-pix_fmt", "bgra", "pipe:1"};
}

void append_le32(std::vector<uint8_t>& bytes, uint32_t value) {
    append_le16(bytes, static_cast<uint16_t>(value));
    append_le16(bytes, static_cast<uint16_t>(value >> 16));
}

std::vector<uint8_t> movie_build_wav(const DecodedAudio& audio) {
    const int32_t volume = std::clamp(get_cinematic_volume(), 0, 100);
    const auto data_size = static_cast<uint32_t>(audio.samples.size() * 2);
    std::vector<uint8_t> wav;
    wav.reserve(44 + data_size);
    append_text(wav, "RIFF");
    append_le32(wav, data_size + 36);
    append_text(wav, "WAVE");
    append_text(wav, "fmt ");
    append_le32(wav, 16);
    append_le16(wav, 1);  // PCM
    append_le16(wav, 2);  // channels
    append_le32(wav, audio.sample_rate);
    append_le32(wav, audio.sample_rate * 32 / 8);  // bytes a second
    append_le16(wav, 4);                           // bytes a sample frame
    append_le16(wav, 16);                          // bits a sample
    append_text(wav, "data");
    append_le32(wav, data_size);
    for (const int16_t sample : audio.samples) {
        append_le16(wav, static_cast<uint16_t>(static_cast<int16_t>(int32_t{sample} * volume / 100)));
    }
    return wav;
}

uint32_t movie_skip_input_mask(const platform::InputDevices* devices) {
    if (devices == nullptr) {
        return 0;
    }
    uint32_t mask = 0;
    if (devices->key_down(enter_key)) {
        mask |= 1;
    }
    if (devices->key_down(space_key)) {
        mask |= 2;
    }
    if (const std::optional<platform::PadState> pad = devices->pad_state(0)) {
        mask |= (pad->buttons & platform::pad_button::a) != 0 ? 4 : 0;
        mask |= (pad->buttons & platform::pad_button::b) != 0 ? 8 : 0;
        mask |= (pad->buttons & platform::pad_button::start) != 0 ? 16 : 0;
    }
    return mask;
}

platform::TimePoint movie_frame_deadline(platform::TimePoint first_frame, uint64_t frame) {
    return first_frame + std::chrono::microseconds(frame * 1'000'000 / 15);
}

bool movie_play(std::string_view path) {
    std::vector<uint8_t> movie;
    std::string error;
    if (!read_movie_file(path, movie, error)) {
        std::fprintf(stderr, "[ps1-movie] %.*s: %s\n", static_cast<int>(path.size()), path.data(), error.c_str());
        return false;
    }
    const std::vector<uint8_t> wav = soundtrack_wav(movie);
    std::optional<Decoder> decoder = movie_start_decoder(movie, error);
    if (!decoder) {
        std::fprintf(stderr, "[ps1-movie] decoder launch failed: %s\n", error.c_str());
        return false;
    }

    external_music_stop_now();
    audio_suspend_output();
    skip_requested = false;
    movie_reset_presentation_messages();
    movie_clear_frame();
    set_movie_playing(true);
    std::fprintf(stderr, "[ps1-movie] playing %.*s\n", static_cast<int>(path.size()), path.data());

    MovieInput input = sample_initial_input(path);
    const PlayedFrames played = play_frames(decoder->child, input, wav);
    stop_decoder(*decoder);
    set_movie_playing(false);
    wait_for_inputs_released(input);

    audio_resume_output();
    std::fprintf(stderr, "[ps1-movie] %s after %llu frames\n", skip_requested ? "skipped" : "completed",
                 static_cast<unsigned long long>(played.frames));
    return played.first_shown;
}

void stop_cinematic_soundtrack() {
    skip_requested = true;
    platform::stop_sound_clip();
}

}  // namespace host

/*
 * Offers the game's music requests to an external player, passes volume levels on to it, and
 * records music requests as tab-separated lines in a log. The external player's answer comes
 * first, because it decides both the track argument left for the game and the output column of the
 * line. One object serves the whole process, and its mutex guards the stream and the start time.
 * Requests also work before init_music_trace has opened the log, but then leave no line.
 */
#include "host/music_trace.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "host/enhancement_discs.h"
#include "host/music_tracks.h"
#include "recomp/calls.h"

namespace host {
namespace {

// The trace's lines end in a carriage return and a line feed, on every platform.
constexpr const char* line_end = "\r\n";
constexpr const char* header = "elapsed_ms\ttrack_id\tfade_ms\tformat\tgain\tguest_path\toutput";
constexpr float gain_without_row = 1.0f;
constexpr int32_t playstation_source = 2;

// Never destroyed: game threads may still call the hooks while the process exits.
MusicTrace& process_music_trace() {
    // The first caller builds the object; the language runs this initialization once even when
    // several threads arrive together.
    static MusicTrace* trace =
        new MusicTrace({external_music_request, external_music_set_volume_level, current_music_source});
    return *trace;
}

// The shortest general form with at most six significant digits: "0.97", "1", "1.05".
std::string gain_text(float gain) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(gain));
    return text;
}

}  // namespace

MusicTrace::MusicTrace(ExternalMusic external) : external_(std::move(external)) {}

void MusicTrace::open(const std::filesystem::path& runtime_dir) {
    std::lock_guard lock(mutex_);
    // Closing first lets open() be called again; if a later step fails, the stream stays closed
    // and write_line drops its lines.
    stream_.close();
    std::filesystem::path folder = runtime_dir / "logs";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "[music-trace] could not create log directory: %s\n", error.message().c_str());
        return;
    }
    std::filesystem::path path = folder / "music-events.log";
    // Binary mode keeps the CR LF of line_end from being translated again on Windows; truncation
    // starts the log afresh.
    stream_.open(path, std::ios::binary | std::ios::trunc);
    if (!stream_) {
        std::fprintf(stderr, "[music-trace] could not open %s\n", path.c_str());
        return;
    }
    opened_ = std::chrono::steady_clock::now();
    stream_ << header << line_end << std::flush;
    std::fprintf(stderr, "[music-trace] recording %s\n", path.c_str());
}

void MusicTrace::on_play_music(uint8_t* rdram, recomp_context* ctx) {
    // Only the low 16 bits are the track: 0x00010005 is track 5.
    uint32_t track = recomp::argument(rdram, ctx, 0) & 0xFFFF;
    auto fade_ms = static_cast<int32_t>(recomp::argument(rdram, ctx, 1));
    const MusicTrackRow* row = music_track_row(track);
    bool taken = external_.request(track, fade_ms, row != nullptr ? row->gain : gain_without_row);
    const char* output = "N64";
    if (taken) {
        // A taken request leaves 0 in the track argument, the number the trace records as STOP.
        // The local `track` keeps the requested number for the line.
        recomp::set_argument(ctx, 0, 0);
        output = external_.source() == playstation_source ? "PLAYSTATION" : "DREAMCAST";
    }
    write_line(track, fade_ms, output, row != nullptr ? music_guest_path(rdram, track) : std::string());
}

void MusicTrace::on_volume_setting(uint8_t* rdram, recomp_context* ctx) {
    external_.set_volume_level(static_cast<int32_t>(recomp::argument(rdram, ctx, 0)));
}

void MusicTrace::write_line(uint32_t track, int32_t fade_ms, const char* output, const std::string& guest_path) {
    std::lock_guard lock(mutex_);
    // Covers a log that was not opened as well as one that failed on an earlier write.
    if (!stream_.is_open() || !stream_.good()) {
        return;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened_);
    stream_ << elapsed.count() << '\t' << track << '\t' << fade_ms << '\t';
    if (track == 0) {
        stream_ << "STOP\t0\t<silence>\t" << output;
    } else if (const MusicTrackRow* row = music_track_row(track)) {
        stream_ << row->format << '\t' << gain_text(row->gain) << '\t' << guest_path << '\t' << output;
    } else {
        stream_ << "INVALID\t0\t<out-of-range>\tN64";
    }
    // Flushing after each line keeps the finished lines if the process ends abruptly.
    stream_ << line_end << std::flush;
}

void init_music_trace(const std::filesystem::path& runtime_dir) {
    process_music_trace().open(runtime_dir);
}

void on_game_play_music(uint8_t* rdram, recomp_context* ctx) {
    process_music_trace().on_play_music(rdram, ctx);
}

void on_game_volume_setting(uint8_t* rdram, recomp_context* ctx) {
    process_music_trace().on_volume_setting(rdram, ctx);
}

}  // namespace host

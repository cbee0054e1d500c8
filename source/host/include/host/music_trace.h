#pragma once
// The host's hooks in the game's music request and music-volume setter, which hand both to the
// external music of the enhancement discs (a request it takes is cleared for the game, so that
// one music plays), and the trace of every music request with the decision taken, in
// runtime/logs/music-events.log.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "recomp/context.h"

namespace host {

// What the hooks hand on to: the enhancement-disc media's external music in the program.
struct ExternalMusic {
    // True when an external source now serves (or, for track 0, stopped for) the request.
    std::function<bool(uint32_t track, int32_t fade_ms, float gain)> request;
    // The game's music-volume setting, 0..10.
    std::function<void(int32_t level)> set_volume_level;
    // The source that serves the music now (1 Dreamcast, 2 PlayStation, 0 none), asked for the
    // trace of a request an external source took.
    std::function<int32_t()> source;
};

// The music hooks and their trace. One process-wide instance serves the functions below; tests
// make their own, with their own external music.
class MusicTrace {
public:
    explicit MusicTrace(ExternalMusic external);
    MusicTrace(const MusicTrace&) = delete;
    MusicTrace& operator=(const MusicTrace&) = delete;

    // Start-up: creates runtime_dir/logs with its missing parents and opens music-events.log
    // there afresh with its header line. A failure is printed once and leaves the trace closed
    // for the run; the hooks work all the same.
    void open(const std::filesystem::path& runtime_dir);

    // The game's music request (a0 track, its low 16 bits; a1 fade time in milliseconds):
    // forwards it with the track's gain, sets a0 to 0 when an external source took it, then
    // traces it. The console thread that runs the game's music code.
    void on_play_music(uint8_t* rdram, recomp_context* ctx);
    // The game's music-volume setting (a0, 0..10): forwarded.
    void on_volume_setting(uint8_t* rdram, recomp_context* ctx);

private:
    // `output` names who plays the track: "N64", "DREAMCAST" or "PLAYSTATION".
    void write_line(uint32_t track, int32_t fade_ms, const char* output, const std::string& guest_path);

    ExternalMusic external_;
    std::mutex mutex_;  // guards the stream and its start
    std::ofstream stream_;
    std::chrono::steady_clock::time_point opened_;
};

void init_music_trace(const std::filesystem::path& runtime_dir);

// The hooks the recompiled music request (func_800038A8) and music-volume setter (func_800040AC)
// call first.
void on_game_play_music(uint8_t* rdram, recomp_context* ctx);
void on_game_volume_setting(uint8_t* rdram, recomp_context* ctx);

}  // namespace host

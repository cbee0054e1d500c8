// The cinematics' settings, the FFmpeg executable found at start-up and the cinematic trace.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "host/enhancement_discs.h"
#include "host/paths.h"
#include "movie_overlay.h"
#include "movie_player.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Process-wide state behind the cinematic settings, the FFmpeg search and the trace. The flags and
// the volume are atomics, so threads read them without a lock; the two paths are not, so each has
// its own mutex. movie_init_in fills both paths, the trace folder first; until it has run, trace
// lines are dropped and movie_is_available returns false.
struct MovieSettings {
    std::atomic<bool> playstation_cinematics{true};
    std::atomic<int32_t> cinematic_volume{50};
    std::atomic<bool> playing{false};

    std::mutex ffmpeg_mutex;  // the path is set at start-up and read by movies on other threads
    fs::path ffmpeg;

    std::mutex trace_mutex;
    fs::path trace_folder;  // runtime/logs; empty before movie_init
};

MovieSettings& settings() {
    static MovieSettings* movie = new MovieSettings;  // kept for the at-exit handlers
    return *movie;
}

constexpr const char* trace_file_name = "cinematic-events.log";

bool names_regular_file(const fs::path& path) {
    std::error_code error;
    // With an error_code, a missing or unreadable candidate gives false instead of throwing, so
    // the search goes on to the next one. A folder named "ffmpeg" is turned down too.
    const fs::file_status status = fs::status(path, error);
    return !error && fs::is_regular_file(status);
}

// Every folder of PATH joined with "ffmpeg" (empty entries skipped).
std::vector<fs::path> path_candidates() {
    std::vector<fs::path> candidates;
    const char* search = std::getenv("PATH");
    if (search == nullptr) {
        return candidates;
    }
    const std::string_view folders(search);
    std::size_t start = 0;
    // The bound includes the end, and the step past it stops the loop. "/a::/b" (size 6) gives /a
    // from 0 to 2, an empty entry at 3 that is skipped, then /b from 4 to 6; start becomes 7 and
    // the loop ends.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string_view::npos) {
            end = folders.size();
        }
        if (end > start) {
            candidates.push_back(fs::path(folders.substr(start, end - start)) / "ffmpeg");
        }
        start = end + 1;
    }
    return candidates;
}

// The order is the priority, since movie_init_in takes the first regular file. An option or
// variable naming no such file doesn't end the search; later candidates still get their turn.
std::vector<fs::path> ffmpeg_candidates(const fs::path& ffmpeg_option, const MovieFolders& folders) {
    std::vector<fs::path> candidates;
    if (!ffmpeg_option.empty()) {
        candidates.push_back(ffmpeg_option);
    }
    if (const char* variable = std::getenv("KORVEL_FFMPEG"); variable != nullptr) {
        candidates.emplace_back(variable);
    }
    candidates.push_back(folders.exe_dir / "ffmpeg");
    candidates.push_back(folders.runtime_dir / "tools" / "ffmpeg");
    for (fs::path& on_path : path_candidates()) {
        candidates.push_back(std::move(on_path));
    }
    return candidates;
}

// Opens the trace under its mutex (creating its folder, errors ignored) and writes `line` when
// it opened; the file is closed again, so it is complete after every line.
void write_trace(const std::string& line, std::ios::openmode mode) {
    MovieSettings& movie = settings();
    // Held from opening to closing, so lines from different threads cannot mix.
    std::lock_guard lock(movie.trace_mutex);
    if (movie.trace_folder.empty()) {
        return;
    }
    std::error_code error;
    fs::create_directories(movie.trace_folder, error);
    std::ofstream trace(movie.trace_folder / trace_file_name, mode | std::ios::binary);
    // A failed open only loses the line; the caller isn't told.
    if (trace) {
        trace << line;
    }
}

}  // namespace

void set_playstation_cinematics(bool enabled) {
    settings().playstation_cinematics = enabled;
}
bool get_playstation_cinematics() {
    return settings().playstation_cinematics;
}

void set_cinematic_volume(int32_t volume) {
    // 150 is stored as 100 and -5 as 0. movie_build_wav reads the volume while it scales the
    // samples, so a change doesn't alter a soundtrack already built.
    settings().cinematic_volume = std::clamp(volume, 0, 100);
}
int32_t get_cinematic_volume() {
    return settings().cinematic_volume;
}

// movie_play sets this after clearing the shared frame, so movie_update_overlay cannot show the
// previous movie's last picture.
void set_movie_playing(bool playing) {
    settings().playing = playing;
}
bool movie_is_playing() {
    return settings().playing;
}

fs::path movie_ffmpeg_path() {
    MovieSettings& movie = settings();
    // The lock covers the copy being returned, which the caller can then use without it.
    std::lock_guard lock(movie.ffmpeg_mutex);
    return movie.ffmpeg;
}

bool movie_is_available() {
    return !movie_ffmpeg_path().empty() && movie_overlay_window() != nullptr;
}

void movie_init_in(const fs::path& ffmpeg_option, const MovieFolders& folders) {
    MovieSettings& movie = settings();
    {
        // This scope must close before write_trace, which locks the same non-recursive mutex.
        std::lock_guard lock(movie.trace_mutex);
        movie.trace_folder = folders.runtime_dir / "logs";
    }
    write_trace("Korvel PlayStation cinematic trace\n", std::ios::trunc);

    // Searched without the lock, so readers don't wait on file checks; stays empty when no
    // candidate fits.
    fs::path found;
    for (const fs::path& candidate : ffmpeg_candidates(ffmpeg_option, folders)) {
        if (names_regular_file(candidate)) {
            found = candidate;
            break;
        }
    }
    {
        std::lock_guard lock(movie.ffmpeg_mutex);
        movie.ffmpeg = found;
    }
    if (found.empty()) {
        std::fprintf(stderr, "[ps1-movie] FFmpeg decoder not found\n");
    } else {
        std::fprintf(stderr, "[ps1-movie] FFmpeg decoder ready: %s\n", found.string().c_str());
    }
}

void movie_init(const fs::path& ffmpeg_path) {
    movie_init_in(ffmpeg_path, {get_exe_dir(), get_runtime_dir()});
}

uint64_t movie_tick_ms() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(platform::now().time_since_epoch()).count());
}

void movie_trace_event(std::string_view event, uint32_t level, uint32_t index) {
    write_trace(std::to_string(movie_tick_ms()) + " level=" + std::to_string(level) +
                    " index=" + std::to_string(index) + " " + std::string(event) + "\n",
                std::ios::app);
}

void movie_trace_skip(std::string_view movie, uint32_t mask, uint64_t elapsed_ms) {
    char hex[16];
    // Enter and Start together are 1 + 16 = 17, written as 0x11. A 32-bit mask needs at most eight
    // digits and the terminator.
    std::snprintf(hex, sizeof hex, "%x", mask);
    write_trace(std::to_string(movie_tick_ms()) + " movie=" + std::string(movie) + " skip-input mask=0x" + hex +
                    " elapsed_ms=" + std::to_string(elapsed_ms) + "\n",
                std::ios::app);
}

}  // namespace host

#pragma once
// The enhancement-disc media's shared state and internals: the disc status and the two chosen
// disc images under the disc-status mutex, the disc scan's steps and the recognition of the
// game's Dreamcast and PlayStation editions, the music track tables, and the external-music
// request slot with its worker. Declared here so that tests and the fuzz targets can reach them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "disc_image.h"
#include "host/enhancement_discs.h"

namespace host::disc_media {

// ---- Disc status

// Published once by the scan; the worker and the cinematics look at the slots under the mutex.
struct DiscMediaState {
    std::mutex mutex;
    EnhancementDiscStatus status;
    std::optional<DiscImage> dreamcast_image;
    std::optional<DiscImage> playstation_image;
};
DiscMediaState& disc_media_state();

inline constexpr std::size_t opened_image_limit = 64;

// What one scan has seen and chosen so far.
struct DiscScan {
    std::size_t images_opened = 0;
    std::set<std::filesystem::path> candidates;  // canonical
    std::set<std::filesystem::path> folders;     // canonical
    EnhancementDiscStatus status;
    std::optional<DiscImage> dreamcast_image;
    std::optional<DiscImage> playstation_image;
};

// One scan step: opens `path` when it is a new image-sized regular file, prints a line when it
// is the game's Dreamcast or PlayStation disc and keeps the first usable image of each. Returns
// why the file was not taken as a disc of the game (empty when it was, or when it had been
// examined already), so that a file the user named can be reported.
std::string examine_disc_candidate(DiscScan& scan, const std::filesystem::path& path);

// Whether `image` is that console's edition of the game; when it is, its two flags and the image
// path are set in `status`.
bool validate_dreamcast_disc(const DiscImage& image, EnhancementDiscStatus& status);
bool validate_playstation_disc(const DiscImage& image, EnhancementDiscStatus& status);

// A file the Dreamcast music needs, present with exactly this size.
struct DreamcastMusicFile {
    std::string path;
    uint32_t size = 0;
};

// One of the eight character-theme music streams of the Dreamcast disc, named by its theme
// letter (A, B, D, E, F, H, J, K). They are the game edition's values and come from the build
// settings; tests set placeholders.
struct DreamcastThemeStream {
    char theme = 0;
    std::string path;
    uint32_t size = 0;
};
inline constexpr std::string_view dreamcast_themes = "ABDEFHJK";
const std::vector<DreamcastThemeStream>& dreamcast_theme_streams();
void set_dreamcast_theme_streams(std::vector<DreamcastThemeStream> streams);

// Every file the Dreamcast music needs: the named streams, then the theme streams when they are
// configured (without them Dreamcast music is never ready).
std::vector<DreamcastMusicFile> dreamcast_music_files();
bool dreamcast_theme_streams_configured();

extern const std::array<const char*, 22> playstation_movie_files;

// ---- Track tables (rows 0..39 by the game's music track number)

inline constexpr uint32_t music_table_rows = 40;

struct MusicTrackEntry {
    const char* path = nullptr;  // null: no row
    uint8_t xa_file = 0;
    uint8_t xa_channel = 0;
    float track_gain = 1.0f;
};
extern const std::array<MusicTrackEntry, music_table_rows> playstation_music_tracks;

// The Dreamcast stream of `track`; null when the track has none (or its theme stream is not
// configured).
const char* dreamcast_music_track_path(uint32_t track);

// ---- Requests and the worker

inline constexpr uint32_t source_dreamcast = 1;
inline constexpr uint32_t source_playstation = 2;
inline constexpr int32_t longest_fade_in_ms = 60000;
inline constexpr uint64_t dreamcast_read_limit = 8ull << 20;
inline constexpr uint64_t playstation_read_limit = 64ull << 20;

struct ExternalMusicRequest {
    uint64_t generation = 0;
    uint32_t track = 0;
    int32_t fade_ms = 0;
    float gain = 1.0f;
    float track_gain = 1.0f;
    uint32_t source = 0;
    std::string path;
    uint8_t xa_file = 0;
    uint8_t xa_channel = 0;
};

// The pending request as the slot holds it (tests).
std::optional<ExternalMusicRequest> pending_external_music_request();

// The worker thread's body; returns at shutdown.
void external_music_worker();
// Clears the shutdown flag and starts the worker unless it runs already (the scan's last step).
void start_external_music_worker();

// Points in the worker where tests act: after a request's cue was decoded (no lock held), right
// after the check that the request is still the pending one (the request mutex held), and when
// the worker is done with a request it took, whatever came of it. Set before the worker starts.
struct ExternalMusicWorkerHooks {
    std::function<void(const ExternalMusicRequest&)> decoded{};
    std::function<void()> checked{};
    std::function<void(const ExternalMusicRequest&)> finished{};
};
void set_external_music_worker_hooks(ExternalMusicWorkerHooks hooks);

}  // namespace host::disc_media

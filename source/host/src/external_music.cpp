// The external music: whether a disc source takes each of the game's music requests, the one
// pending request in a slot under the request mutex, and the worker thread that reads and decodes
// the requested track from the chosen disc image and installs it in the external music mixer.
// The newest request wins by its generation: every new request, cancellation and stop counts
// the generation up, and a decoded cue is installed only while its request is still the pending
// one.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "dreamcast_audio.h"
#include "enhancement_media.h"
#include "host/external_music_mixer.h"
#include "playstation_xa_audio.h"

namespace host {
namespace disc_media {
namespace {

constexpr const char* missing_asset = "mapped disc asset is missing";

// Tracks with a named stream; the rest of the Dreamcast rows are character themes or empty.
struct DreamcastRow {
    uint32_t track;
    const char* path;
};
constexpr DreamcastRow named_dreamcast_rows[] = {
    {4, "/MLIVROOM2.STR"}, {6, "/MSNOW.STR"},     {7, "/MFOREST.STR"},  {8, "/MSANDCASTLE.STR"}, {10, "/MKITCHEN.STR"},
    {11, "/MINTRO.STR"},   {13, "/MBATH.STR"},    {14, "/MATTACK.STR"}, {19, "/MGRAVMOR.STR"},   {20, "/MGRAVMOR2.STR"},
    {21, "/M8SGRAVM.STR"}, {22, "/MLIVROOM.STR"}, {23, "/MRADAR.STR"},
};
struct ThemeRow {
    uint32_t track;
    char theme;
};
constexpr ThemeRow theme_rows[] = {{1, 'A'},  {2, 'A'},  {3, 'B'},  {5, 'B'},  {15, 'K'},
                                   {16, 'D'}, {17, 'E'}, {18, 'F'}, {24, 'H'}, {38, 'J'}};

// The music source setting, read and written without a lock.
std::atomic<int32_t> music_source_setting{3};

struct RequestSlot {
    std::mutex mutex;
    std::condition_variable wake;
    uint64_t generation = 0;
    bool shutdown = false;
    std::optional<ExternalMusicRequest> pending;
    std::thread worker;
    ExternalMusicWorkerHooks hooks;
};

RequestSlot& request_slot() {
    // Game threads may still make requests while the process exits.
    static RequestSlot& slot = *new RequestSlot;
    return slot;
}

EnhancementDiscStatus status_copy() {
    DiscMediaState& state = disc_media_state();
    std::lock_guard lock(state.mutex);
    return state.status;
}

const char* source_name(uint32_t source) {
    return source == source_playstation ? "PlayStation" : "Dreamcast";
}

// The request for `track` from `source`'s table; false when the table has no row for it.
bool table_request(uint32_t source, uint32_t track, ExternalMusicRequest& request) {
    if (track >= music_table_rows) {
        return false;
    }
    request.source = source;
    request.track = track;
    if (source == source_dreamcast) {
        const char* path = dreamcast_music_track_path(track);
        if (path == nullptr) {
            return false;
        }
        request.path = path;
        return true;
    }
    const MusicTrackEntry& row = playstation_music_tracks[track];
    if (row.path == nullptr) {
        return false;
    }
    request.path = row.path;
    request.xa_file = row.xa_file;
    request.xa_channel = row.xa_channel;
    request.track_gain = row.track_gain;
    return true;
}

// Step 5 of a request: the cue already plays, so only its gain changes, and a request pending for
// another track is cancelled.
bool keep_playing_cue(const ExternalMusicRequest& request) {
    if (!external_music_mixer().update_gain_if_playing(request.source, request.track, request.gain)) {
        return false;
    }
    RequestSlot& slot = request_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.pending && (slot.pending->source != request.source || slot.pending->track != request.track)) {
        ++slot.generation;
        slot.pending.reset();
    }
    return true;
}

void make_pending(ExternalMusicRequest request) {
    RequestSlot& slot = request_slot();
    {
        std::lock_guard lock(slot.mutex);
        if (slot.pending && slot.pending->source == request.source && slot.pending->track == request.track) {
            slot.pending->gain = request.gain;
            return;
        }
        request.generation = ++slot.generation;
        slot.pending = std::move(request);
    }
    slot.wake.notify_one();
}

// The chosen image of the request's source, copied under the disc-status mutex so that the
// read and the decode run with no lock held (every read opens the image file on its own).
std::optional<DiscImage> source_image(uint32_t source) {
    DiscMediaState& state = disc_media_state();
    std::lock_guard lock(state.mutex);
    return source == source_dreamcast ? state.dreamcast_image : state.playstation_image;
}

bool decode_request(const DiscImage& image, const ExternalMusicRequest& request, DecodedAudio& audio,
                    std::string& error) {
    const DiscEntry* entry = image.find_file(request.path);
    if (entry == nullptr) {
        error = missing_asset;
        return false;
    }
    std::vector<uint8_t> bytes;
    if (request.source == source_dreamcast) {
        return image.read_file(*entry, dreamcast_read_limit, bytes, error) && decode_dreamcast_str(bytes, audio, error);
    }
    return image.read_raw_extent(*entry, playstation_read_limit, bytes, error) &&
           decode_playstation_xa(bytes, request.xa_file, request.xa_channel, audio, error);
}

void print_playing(const ExternalMusicRequest& request) {
    if (request.source == source_playstation) {
        std::fprintf(stderr, "[external-music] playing %s cue %u from %s channel=%u\n", source_name(request.source),
                     request.track, request.path.c_str(), static_cast<unsigned>(request.xa_channel));
    } else {
        std::fprintf(stderr, "[external-music] playing %s cue %u from %s\n", source_name(request.source), request.track,
                     request.path.c_str());
    }
}

// Installs the cue unless the request was cancelled or superseded meanwhile. The request mutex
// stays held through the install, so a stop cannot fall between the check and the install and
// be overtaken by it (the mixer mutex is taken inside it, never the other way round).
void install_if_current(RequestSlot& slot, const ExternalMusicRequest& request, DecodedAudio audio) {
    std::lock_guard lock(slot.mutex);
    if (slot.hooks.checked) {
        slot.hooks.checked();
    }
    if (slot.shutdown || !slot.pending || slot.pending->generation != request.generation) {
        return;  // the buffer is dropped
    }
    external_music_mixer().install(std::move(audio), request.track, request.source, request.gain, request.track_gain,
                                   request.fade_ms);
    print_playing(request);
}

// A failed request is forgotten (while it is still the pending one); whatever played goes on.
void report_failure(RequestSlot& slot, const ExternalMusicRequest& request, const std::string& error) {
    std::fprintf(stderr, "[external-music] %s cue %u failed: %s\n", source_name(request.source), request.track,
                 error.c_str());
    std::lock_guard lock(slot.mutex);
    if (slot.pending && slot.pending->generation == request.generation) {
        slot.pending.reset();
    }
}

// Serves one taken request, with no lock held while the disc is read and the cue decoded.
void serve(RequestSlot& slot, const ExternalMusicRequest& request) {
    std::optional<DiscImage> image = source_image(request.source);
    if (!image) {
        return;  // the request stays pending, without a message
    }
    DecodedAudio audio;
    std::string error;
    if (!decode_request(*image, request, audio, error)) {
        report_failure(slot, request, error);
        return;
    }
    if (slot.hooks.decoded) {
        slot.hooks.decoded(request);
    }
    install_if_current(slot, request, std::move(audio));
}

}  // namespace

const std::array<MusicTrackEntry, music_table_rows> playstation_music_tracks = [] {
    constexpr const char* music1 = "/AXA/MUSIC1.XA";
    constexpr const char* music2 = "/AXA/MUSIC2.XA";
    std::array<MusicTrackEntry, music_table_rows> rows{};
    auto row = [&](uint32_t track, const char* path, uint8_t channel, float gain) {
        rows[track] = {path, 1, channel, gain};
    };
    row(1, music1, 3, 0.600f);
    row(2, music1, 3, 0.600f);
    row(3, music1, 8, 0.665f);
    row(4, music1, 2, 0.612f);
    row(5, music1, 8, 0.665f);
    row(6, music2, 14, 0.520f);
    row(7, music2, 9, 0.663f);
    row(8, music2, 3, 0.686f);
    row(10, music2, 8, 0.649f);
    row(11, music1, 6, 0.718f);
    row(13, music2, 5, 0.746f);
    row(14, music2, 2, 0.596f);
    row(15, music1, 10, 0.627f);
    row(16, music1, 9, 0.671f);
    row(17, music2, 11, 0.596f);
    row(18, music2, 10, 0.611f);
    row(19, music2, 12, 0.513f);
    row(20, music2, 13, 0.581f);
    row(21, music2, 14, 0.520f);
    row(22, music1, 5, 0.672f);
    row(23, music1, 12, 0.685f);
    row(24, music1, 13, 0.653f);
    row(38, music1, 1, 0.786f);
    return rows;
}();

const char* dreamcast_music_track_path(uint32_t track) {
    for (const DreamcastRow& row : named_dreamcast_rows) {
        if (row.track == track) {
            return row.path;
        }
    }
    for (const ThemeRow& row : theme_rows) {
        if (row.track != track) {
            continue;
        }
        for (const DreamcastThemeStream& stream : dreamcast_theme_streams()) {
            if (stream.theme == row.theme) {
                return stream.path.c_str();
            }
        }
    }
    return nullptr;
}

std::optional<ExternalMusicRequest> pending_external_music_request() {
    RequestSlot& slot = request_slot();
    std::lock_guard lock(slot.mutex);
    return slot.pending;
}

void set_external_music_worker_hooks(ExternalMusicWorkerHooks hooks) {
    request_slot().hooks = std::move(hooks);
}

void external_music_worker() {
    RequestSlot& slot = request_slot();
    uint64_t last_taken = 0;
    std::unique_lock lock(slot.mutex);
    while (true) {
        slot.wake.wait(lock, [&] {
            return slot.shutdown || (slot.pending && slot.pending->generation != last_taken);
        });
        if (slot.shutdown) {
            return;
        }
        ExternalMusicRequest request = *slot.pending;
        last_taken = request.generation;
        lock.unlock();
        serve(slot, request);
        if (slot.hooks.finished) {
            slot.hooks.finished(request);
        }
        lock.lock();
    }
}

void start_external_music_worker() {
    RequestSlot& slot = request_slot();
    if (slot.worker.joinable()) {
        return;
    }
    // No reader of the flag exists before the worker starts.
    slot.shutdown = false;
    slot.worker = std::thread(external_music_worker);
}

}  // namespace disc_media

bool external_music_request(uint32_t track, int32_t fade_ms, float gain) {
    int32_t source = resolve_music_source(disc_media::music_source_setting.load(), disc_media::status_copy());
    if (source == 0) {
        external_music_stop(fade_ms);
        return false;
    }
    // Track 0 and track 12 silence the music: the external source takes them by stopping.
    if (track == 0 || track == 12) {
        external_music_stop(fade_ms);
        return true;
    }
    disc_media::ExternalMusicRequest request;
    request.gain = gain;
    request.fade_ms = std::clamp(fade_ms, 0, disc_media::longest_fade_in_ms);
    if (!disc_media::table_request(static_cast<uint32_t>(source), track, request)) {
        external_music_stop(fade_ms);
        return false;
    }
    if (!disc_media::keep_playing_cue(request)) {
        disc_media::make_pending(std::move(request));
    }
    return true;
}

void external_music_stop(int32_t fade_ms) {
    disc_media::RequestSlot& slot = disc_media::request_slot();
    {
        std::lock_guard lock(slot.mutex);
        ++slot.generation;
        slot.pending.reset();
    }
    slot.wake.notify_one();
    external_music_mixer().stop(fade_ms);
}

void external_music_stop_now() {
    external_music_stop(0);
}

void set_music_source(int32_t setting) {
    int32_t stored = static_cast<uint32_t>(setting) > 3 ? 3 : setting;
    disc_media::music_source_setting.store(stored);
    if (resolve_music_source(stored, disc_media::status_copy()) == 0) {
        external_music_stop(0);
    }
}

int32_t current_music_source() {
    return resolve_music_source(disc_media::music_source_setting.load(), disc_media::status_copy());
}

void stop_external_music_worker() {
    disc_media::RequestSlot& slot = disc_media::request_slot();
    {
        std::lock_guard lock(slot.mutex);
        ++slot.generation;
        slot.shutdown = true;
        slot.pending.reset();
    }
    slot.wake.notify_all();
    if (slot.worker.joinable()) {
        slot.worker.join();  // a decode under way finishes first and is then dropped
        slot.worker = std::thread();
    }
    external_music_stop(0);
}

float get_external_music_volume() {
    return external_music_mixer().volume_factor();
}

int32_t get_music_source_setting() {
    return disc_media::music_source_setting.load();
}

float external_music_cue_gain(float cue_gain) {
    return get_external_music_volume() * external_music_headroom * std::clamp(cue_gain, 0.0f, 2.0f);
}

}  // namespace host

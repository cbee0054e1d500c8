// The disc scan at start-up: candidate images given on the command line and found in the roms
// folders are opened, the game's Dreamcast and PlayStation editions are recognised by their
// volume identifiers and a few files of known size and signature, the first usable image of each
// console is kept, and the status is published for the options screen and the music source.
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "disc_bytes.h"
#include "dreamcast_theme_streams.h"
#include "enhancement_media.h"

namespace host {
namespace disc_media {
namespace {

namespace fs = std::filesystem;

// Compared whole with the image's volume identifier, so a longer identifier that merely begins
// with this text does not match.
constexpr const char* dreamcast_volume = "KDVOLMRK";
constexpr const char* playstation_volume = "KD_TAMSK";

// Sizes are exact byte counts. Each path that the music track table names must be listed here too,
// since only the files checked here are vouched for when the Dreamcast music is declared ready.
const DreamcastMusicFile named_dreamcast_streams[] = {
    {"/M8SGRAVM.STR", 2869248}, {"/MATTACK.STR", 5441536},   {"/MBATH.STR", 5359616},    {"/MFOREST.STR", 5523456},
    {"/MINTRO.STR", 5457920},   {"/MKITCHEN.STR", 4917248},  {"/MLIVROOM.STR", 7030784}, {"/MLIVROOM2.STR", 5916672},
    {"/MGRAVMOR.STR", 4687872}, {"/MGRAVMOR2.STR", 4507648}, {"/MRADAR.STR", 6686720},   {"/MSANDCASTLE.STR", 4769792},
    {"/MSNOW.STR", 2689024},
};

// A stream's header: format word, sample rate, bits per sample and block size.
constexpr uint32_t stream_header[] = {1, 44100, 4, 8192};

// The boot file decides whether an image is the Dreamcast disc at all; the sound bank below only
// decides the effects flag.
constexpr const char* dreamcast_boot_file = "/1ST_READ.BIN";
constexpr uint32_t dreamcast_boot_size = 2024780;
constexpr uint8_t dreamcast_boot_head[] = {0x09, 0x00, 0x09, 0x00, 0x09, 0x00, 0x09, 0x00};
constexpr const char* dreamcast_sound_bank = "/SOUNDS.KAT";
constexpr uint32_t dreamcast_sound_bank_size = 859104;
// The bank's first little-endian word, so the file has to begin with the bytes 46 00 00 00.
constexpr uint32_t dreamcast_sound_count = 70;

// Both executables must be present with these sizes and the signature below before an image counts
// as the PlayStation disc.
constexpr const char* playstation_serial_file = "/SLUS_000.00";
constexpr uint32_t playstation_serial_size = 24576;
constexpr const char* playstation_executable = "/TAMSK.EXE";
constexpr uint32_t playstation_executable_size = 823296;
// Spelled as single characters because a string literal would add a terminating zero, and the
// comparison would then cover nine bytes instead of eight.
constexpr uint8_t executable_signature[] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
struct SizedFile {
    const char* path;
    uint32_t size;
};
// Checked by presence and size alone; the heads of these files are not looked at.
constexpr SizedFile playstation_music_files[] = {{"/AXA/MUSIC1.XA", 51216384}, {"/AXA/MUSIC2.XA", 38305792}};
// Read as a little-endian word, so each movie file has to begin with the bytes 60 01 01 80.
constexpr uint32_t movie_sector_word = 0x80010160;

// The list is filled from the build settings at the first call and lives until the process ends.
// The reference is writable and no lock guards it, so replacing the list must not overlap with its
// use.
std::vector<DreamcastThemeStream>& theme_streams() {
    static std::vector<DreamcastThemeStream> streams = configured_dreamcast_theme_streams();
    return streams;
}

// Null stands for a missing file as well as for one of another size; callers treat both alike.
const DiscEntry* sized_entry(const DiscImage& image, const std::string& path, uint32_t size) {
    const DiscEntry* entry = image.find_file(path);
    return entry != nullptr && entry->size == size ? entry : nullptr;
}

// The size test comes first so that the comparison stays inside a head shorter than the signature.
bool head_starts_with(const DiscEntry& entry, std::span<const uint8_t> start) {
    return entry.head.size() >= start.size() && std::memcmp(entry.head.data(), start.data(), start.size()) == 0;
}

// The head's first little-endian words, when it holds at least `head_bytes`.
bool head_words_are(const DiscEntry& entry, std::size_t head_bytes, std::span<const uint32_t> words) {
    // The caller's head_bytes must cover four bytes for each word compared: 16 for the four-word
    // stream header, 4 for a single word. Otherwise the loop would read past the length tested
    // here.
    if (entry.head.size() < head_bytes) {
        return false;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (little_endian_u32(entry.head, 4 * i) != words[i]) {
            return false;
        }
    }
    return true;
}

// One missing, resized or differently coded stream turns the whole Dreamcast music off, so a later
// request cannot meet a gap in the set. Without the first test, a build with no theme streams
// would pass on the 13 named files alone; with the themes configured, 21 files are checked.
bool dreamcast_music_ready(const DiscImage& image) {
    if (!dreamcast_theme_streams_configured()) {
        return false;
    }
    for (const DreamcastMusicFile& file : dreamcast_music_files()) {
        const DiscEntry* entry = sized_entry(image, file.path, file.size);
        if (entry == nullptr || !head_words_are(*entry, 16, stream_header)) {
            return false;
        }
    }
    return true;
}

// Independent of the music: a wrong bank clears only the effects flag, and the disc is still
// recognised.
bool dreamcast_effects_ready(const DiscImage& image) {
    const DiscEntry* bank = sized_entry(image, dreamcast_sound_bank, dreamcast_sound_bank_size);
    const uint32_t count[] = {dreamcast_sound_count};
    return bank != nullptr && head_words_are(*bank, 4, count);
}

bool is_playstation_executable(const DiscImage& image, const char* path, uint32_t size) {
    const DiscEntry* entry = sized_entry(image, path, size);
    return entry != nullptr && head_starts_with(*entry, executable_signature);
}

// The XA decoder needs the sectors' subheaders: raw Mode 2 sectors.
bool playstation_music_ready(const DiscImage& image) {
    // In a raw Mode 2 sector, 12 sync bytes, a 4-byte header and an 8-byte subheader precede the
    // user data, hence the offset of 24. An image holding only user data has lost the subheaders,
    // so its music is refused even if both files are there.
    if (image.layout.sector_size != raw_sector_size || image.layout.user_data_offset != 24) {
        return false;
    }
    for (const SizedFile& file : playstation_music_files) {
        if (sized_entry(image, file.path, file.size) == nullptr) {
            return false;
        }
    }
    return true;
}

// Needs every listed movie but no particular size, and unlike the music it sets no condition on
// the sector layout.
bool playstation_cinematics_ready(const DiscImage& image) {
    const uint32_t word[] = {movie_sector_word};
    for (const char* path : playstation_movie_files) {
        const DiscEntry* entry = image.find_file(path);
        if (entry == nullptr || !head_words_are(*entry, 4, word)) {
            return false;
        }
    }
    return true;
}

const char* ready_text(bool ready) {
    return ready ? "ready" : "invalid";
}

// Only the two music flags choose the text; effects and cinematics do not change it.
const char* summary_text(const EnhancementDiscStatus& status) {
    if (status.dreamcast_music) {
        return status.playstation_music ? "Dreamcast music and PlayStation music/cinematics detected"
                                        : "Dreamcast music detected";
    }
    return status.playstation_music ? "PlayStation music detected; Dreamcast music not found"
                                    : "No supported enhancement disc found in the roms folders";
}

// Why the path is no image-sized regular file (links followed); empty when it is one.
std::string image_size_problem(const fs::path& path) {
    std::error_code error;
    // A path that merely does not exist leaves the error clear and gets the fixed text; a set
    // error means that the lookup itself failed, and the system's message tells why.
    if (!fs::exists(path, error) || error) {
        return error ? error.message() : "no such file";
    }
    if (!fs::is_regular_file(path, error) || error) {
        return "not a regular file";
    }
    uint64_t size = fs::file_size(path, error);
    if (error) {
        return error.message();
    }
    // Both limits are inclusive. Testing the size before the image is opened keeps small files in
    // a roms folder from using up the scan's count of opened images.
    if (size < limits::smallest_image || size > limits::largest_image) {
        return std::to_string(size) + " bytes; a disc image has 32 MiB to 2 GiB";
    }
    return "";
}

// Whether the image is the Dreamcast disc; the first with music ready is kept.
bool offer_dreamcast_image(DiscScan& scan, const fs::path& canonical, DiscImage& image) {
    // A status of its own, so that a second disc of the same console cannot overwrite the flags of
    // the one already chosen.
    EnhancementDiscStatus found;
    if (!validate_dreamcast_disc(image, found)) {
        return false;
    }
    std::fprintf(stderr, "[enhancement-disc] Dreamcast %s music=%s effects=%s\n", canonical.string().c_str(),
                 ready_text(found.dreamcast_music), ready_text(found.dreamcast_effects));
    // A disc with working effects but no music is recognised and printed, yet not kept; the
    // effects flag is taken only together with the music.
    if (found.dreamcast_music && !scan.dreamcast_image) {
        scan.status.dreamcast_music = true;
        scan.status.dreamcast_effects = found.dreamcast_effects;
        scan.status.dreamcast_image = found.dreamcast_image;
        // Moving leaves the caller's image spent. The true result below keeps the caller from
        // offering it to the PlayStation check afterwards.
        scan.dreamcast_image = std::move(image);
    }
    // True means recognised, not chosen: a duplicate disc or one with unusable music also ends
    // here and is not reported as a wrong file.
    return true;
}

// Whether the image is the PlayStation disc; the first with music or cinematics ready is kept.
bool offer_playstation_image(DiscScan& scan, const fs::path& canonical, DiscImage& image) {
    EnhancementDiscStatus found;
    if (!validate_playstation_disc(image, found)) {
        return false;
    }
    std::fprintf(stderr, "[enhancement-disc] PlayStation %s music=%s cinematics=%s\n", canonical.string().c_str(),
                 ready_text(found.playstation_music), ready_text(found.playstation_cinematics));
    // The first disc with either flag holds the slot. If it has only cinematics, a later disc with
    // music does not replace it.
    if ((found.playstation_music || found.playstation_cinematics) && !scan.playstation_image) {
        scan.status.playstation_music = found.playstation_music;
        scan.status.playstation_cinematics = found.playstation_cinematics;
        scan.status.playstation_image = found.playstation_image;
        scan.playstation_image = std::move(image);
    }
    return true;
}

// Looks only at the folder's own entries, not at subfolders, and stops as soon as the limit on
// opened images is reached.
void scan_folder(DiscScan& scan, const fs::path& folder) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(folder, error);
    // The insertion is tested last, so only existing directories are recorded, and a folder
    // reached by two names or through a link is read once.
    if (error || !fs::is_directory(canonical, error) || error || !scan.folders.insert(canonical).second) {
        return;
    }
    fs::directory_iterator entry(canonical, error);
    // An error of the iterator ends the folder.
    for (; !error && entry != fs::directory_iterator() && scan.images_opened < opened_image_limit;
         entry.increment(error)) {
        examine_disc_candidate(scan, entry->path());
    }
}

// The status and both images change under one lock, so a reader holding the mutex never sees flags
// that belong to another scan's images.
void publish(DiscScan& scan) {
    DiscMediaState& state = disc_media_state();
    std::lock_guard lock(state.mutex);
    state.status = scan.status;
    state.dreamcast_image = std::move(scan.dreamcast_image);
    state.playstation_image = std::move(scan.playstation_image);
}

}  // namespace

DiscMediaState& disc_media_state() {
    // The worker and the exit handlers may look at it until the process ends.
    static DiscMediaState& state = *new DiscMediaState;
    return state;
}

const std::vector<DreamcastThemeStream>& dreamcast_theme_streams() {
    return theme_streams();
}

// Replaces the whole list. Paths handed out by dreamcast_music_track_path point into the old
// entries and must no longer be in use.
void set_dreamcast_theme_streams(std::vector<DreamcastThemeStream> streams) {
    theme_streams() = std::move(streams);
}

// Compares the count alone: eight entries, one for each letter of dreamcast_themes.
bool dreamcast_theme_streams_configured() {
    return theme_streams().size() == dreamcast_themes.size();
}

std::vector<DreamcastMusicFile> dreamcast_music_files() {
    std::vector<DreamcastMusicFile> files(std::begin(named_dreamcast_streams), std::end(named_dreamcast_streams));
    for (const DreamcastThemeStream& stream : theme_streams()) {
        files.push_back({stream.path, stream.size});
    }
    return files;
}

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be private to one source file.
const std::array<const char*, 22> playstation_movie_files = {
    "/MOVIES/ACTA1.STR", "/MOVIES/ACTA2.STR",   "/MOVIES/ACTA3.STR", "/MOVIES/ACTA4.STR", "/MOVIES/ACTA5.STR",
    "/MOVIES/ACTA6.STR", "/MOVIES/ACTB1.STR",   "/MOVIES/ACTB2.STR", "/MOVIES/ACTB3.STR", "/MOVIES/ACTB4.STR",
    "/MOVIES/ACTB5.STR", "/MOVIES/ACTC1.STR",   "/MOVIES/ACTC2.STR", "/MOVIES/ACTC5.STR", "/MOVIES/ACTC6.STR",
    "/MOVIES/BHRD.STR",  "/MOVIES/BMEDHRD.STR", "/MOVIES/OT1.STR",   "/MOVIES/OT2.STR",   "/MOVIES/OT3.STR",
    "/MOVIES/WIN.STR",   "/MOVIES/ZINTRO.STR",
};

// Separates identity from readiness. A failed identity test returns false with the status
// untouched; after that the result is true even if both flags come out false, which lets the
// caller print what is invalid.
bool validate_dreamcast_disc(const DiscImage& image, EnhancementDiscStatus& status) {
    const DiscEntry* boot = sized_entry(image, dreamcast_boot_file, dreamcast_boot_size);
    // The null test has to stand before the head comparison, which dereferences the entry.
    if (image.volume_identifier != dreamcast_volume || boot == nullptr ||
        !head_starts_with(*boot, dreamcast_boot_head)) {
        return false;
    }
    status.dreamcast_music = dreamcast_music_ready(image);
    status.dreamcast_effects = dreamcast_effects_ready(image);
    status.dreamcast_image = image.image_path;
    return true;
}

bool validate_playstation_disc(const DiscImage& image, EnhancementDiscStatus& status) {
    if (image.volume_identifier != playstation_volume ||
        !is_playstation_executable(image, playstation_serial_file, playstation_serial_size) ||
        !is_playstation_executable(image, playstation_executable, playstation_executable_size)) {
        return false;
    }
    status.playstation_music = playstation_music_ready(image);
    status.playstation_cinematics = playstation_cinematics_ready(image);
    status.playstation_image = image.image_path;
    return true;
}

// The steps run from cheap to costly: limit, canonical path, duplicate test, file size, and only
// then the opening of the image.
std::string examine_disc_candidate(DiscScan& scan, const fs::path& path) {
    if (scan.images_opened >= opened_image_limit) {
        return "not examined: " + std::to_string(opened_image_limit) + " images were opened already";
    }
    std::error_code error;
    // Resolves links and relative parts, so that different spellings of one file meet in the
    // candidate set.
    fs::path canonical = fs::weakly_canonical(path, error);
    if (error) {
        return error.message();
    }
    // The same file named twice, or named on the command line and found in a folder, once.
    if (!scan.candidates.insert(canonical).second) {
        return "";
    }
    if (std::string problem = image_size_problem(canonical); !problem.empty()) {
        return problem;
    }
    // Counted before the attempt, so files that turn out to be unreadable use up the limit too,
    // and the work of one scan stays bounded.
    ++scan.images_opened;
    std::string open_error;
    std::optional<DiscImage> image = open_disc_image(canonical, open_error);
    if (!image) {
        return "not a readable disc image (" + open_error + ")";
    }
    // An image neither console's validation accepts is dropped without a line of its own.
    if (!offer_dreamcast_image(scan, canonical, *image) && !offer_playstation_image(scan, canonical, *image)) {
        return "not the game's Dreamcast or PlayStation disc";
    }
    return "";
}

}  // namespace disc_media

// Named files go before the folders, which gives them priority twice: the first usable image of a
// console is kept, and they draw on the limit of opened images first.
void scan_enhancement_discs(const std::vector<std::filesystem::path>& folders,
                            const std::vector<std::filesystem::path>& disc_paths) {
    disc_media::DiscScan scan;
    // A file the user named and that is not used is reported, so that a mistyped path or the
    // wrong file is not ignored without a word; files found in the folders are not.
    for (const std::filesystem::path& path : disc_paths) {
        std::string problem = disc_media::examine_disc_candidate(scan, path);
        if (!problem.empty()) {
            std::fprintf(stderr, "[enhancement-disc] %s: %s\n", path.string().c_str(), problem.c_str());
        }
    }
    for (const std::filesystem::path& folder : folders) {
        disc_media::scan_folder(scan, folder);
    }
    // Written once all candidates have been seen, and before publishing, because publish copies
    // the status as it stands.
    scan.status.summary = disc_media::summary_text(scan.status);
    bool image_chosen = scan.dreamcast_image || scan.playstation_image;
    disc_media::publish(scan);
    // Started only after the images are published, since the worker copies its image from the
    // shared state. With no image chosen there is nothing to decode and no thread is created.
    if (image_chosen) {
        disc_media::start_external_music_worker();
    }
}

// Returns a copy made under the lock, so the caller can read it at leisure without holding the
// mutex.
EnhancementDiscStatus get_enhancement_disc_status() {
    disc_media::DiscMediaState& state = disc_media::disc_media_state();
    std::lock_guard lock(state.mutex);
    return state.status;
}

}  // namespace host

// The whole audio road under the real runtime: a test boot routine runs the music player's
// initialisation with a configuration, banks and microcode data of the test's own, starts one
// song and one effect before the first audio frame, and then lets 120 audio frames run: the audio
// manager's thread builds each frame (the synthesizer calling the player's tick), the RCP
// scheduler hands its task to the SP Task Thread, the translated microcode renders it, and the
// manager queues the buffer to the host audio output, playing on SDL's disk driver with its
// capture files written. The waves' samples come from the cartridge through the sample DMA.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "audio_microcode_fixture.h"
#include "game_runtime.h"
#include "generated/audio_game_data.h"
#include "generated/routines.h"
#include "host/audio_output.h"
#include "osrt/message_queues.h"
#include "parked_audio_manager.h"
#include "recomp/cartridge.h"
#include "recomp/game.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "sound/synth_layout.h"
#include "support/audio_game_data.h"
#include "support/child_process.h"
#include "support/sound_image_builder.h"
#include "support/synthetic_cartridge.h"
#include "support/temporary_folder.h"
#include "synth_fixture.h"
#include "system/scheduler_layout.h"

namespace audio_milestone_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_u32;
namespace images = test_support::sound_images;
using test_support::audio_game_data::with_envelope;
namespace audio = generated::audio;
namespace sound = generated::sound;
namespace player = generated::sound::music_player;
namespace channel = generated::sound::music_channel;
namespace game_system = generated::system;

constexpr uint32_t frames_to_run = 120;
constexpr uint32_t output_rate = 22050;  // stereo frames per second

constexpr uint32_t scheduler = game_system::rcp_scheduler;
constexpr uint32_t scheduler_stack_top = 0x801669F0;
constexpr uint32_t scheduler_interrupts = scheduler + game_system::scheduler_record::interrupt_queue;
constexpr uint32_t vi_mode_index = 2;
constexpr uint32_t tv_type = 0x80000300;

constexpr uint32_t boot_thread = 0x80600000;
constexpr uint32_t boot_stack_top = 0x80608000;
constexpr uint32_t boot_entry = test_routine_base;
constexpr uint32_t retrace_entry = test_routine_base + 0x10;
constexpr uint32_t task_entry = test_routine_base + 0x20;
// What the manager's thread tells the boot routine: it waits for a retrace (for its next frame,
// or for the one that starts the task it submitted), or the buffers of all frames were queued.
// The boot routine answers each wait with a retrace.
constexpr uint32_t manager_queue = 0x806F0000;
constexpr uint32_t manager_queue_capacity = 8;
constexpr uint32_t waits_for_retrace = 1;
constexpr uint32_t all_buffers_queued = 2;
// Nothing is ever sent here: the manager's thread parks on it after the last frame.
constexpr uint32_t parking_queue = 0x806F0100;

constexpr uint32_t table = 0x80280000;
constexpr uint32_t config = 0x80100000;
constexpr uint32_t audio_memory = 0x80200000;
constexpr uint32_t audio_memory_size = 0x32040;
constexpr uint32_t sample_bank = 0x80300000;
constexpr uint32_t effect_bank = 0x80310000;
constexpr uint32_t song = 0x80320000;

// The waves' samples: compressed frames of 9 bytes at this cartridge offset, played in a loop.
// Their codes are the image's own pseudo-random bytes (a noise); each frame's header is
// written to name the codebook's one predictor. (A header naming a predictor the codebook lacks
// makes the decoder take coefficient rows from data memory that no command of the task wrote,
// left over from earlier chunks, so the sound would change with where the frames split.)
constexpr uint32_t sample_offset = 0x100000;
constexpr uint32_t sample_frames = 0x400;
constexpr uint32_t sample_bytes = 9 * sample_frames;
constexpr uint8_t sample_frame_header = 0xA0;  // scale 10, predictor 0
constexpr uint32_t cartridge_base = 0xB0000000;

void write_sample_frame_headers(std::vector<uint8_t>& image) {
    for (uint32_t frame = 0; frame < sample_frames; ++frame) {
        image[sample_offset + 9 * frame] = sample_frame_header;
    }
}

// The manager's retrace wait and task run, as the game's routines do them, each first telling
// the boot routine that a retrace is awaited, so that it sends one at once. That is only a hint:
// the runtime's VI thread sends the scheduler retraces too, so a hint dropped on a full queue
// (when the boot routine lags on a loaded machine) only slows the run down.
//
// A frame's buffer is queued when the next frame begins, so once the frame after the last has
// been built, every buffer of the run is queued: that frame's task is never run, the boot routine
// is told (waiting for room on its queue, as that message must not be lost), and the manager's
// thread parks for good. The run's output therefore ends after exactly `frames_to_run` buffers,
// however the retraces and the manager's waits for a full output queue fell.
uint32_t tasks_run = 0;

void wait_for_retrace(uint8_t* rdram, recomp_context* ctx) {
    send(rdram, ctx, manager_queue, waits_for_retrace);
    recomp::call_routine(rdram, ctx, func_80081090);
}

void run_task(uint8_t* rdram, recomp_context* ctx) {
    if (tasks_run == frames_to_run) {
        recomp::call_routine(rdram, ctx, func_80088860, manager_queue, all_buffers_queued, osrt::message_block);
        receive(rdram, ctx, parking_queue);
    }
    ++tasks_run;
    uint32_t request = recomp::argument(rdram, ctx, 0);
    send(rdram, ctx, manager_queue, waits_for_retrace);
    recomp::call_routine(rdram, ctx, func_800810F0, request);
}

void set_up_scheduler(uint8_t* rdram, recomp_context* ctx) {
    uint32_t mode = 0x800B4420 + 80 * vi_mode_index;
    recomp::fill_console(rdram, mode, 0, 80);
    store_u32(rdram, mode + 0x08, 320);
    store_u32(rdram, mode + 0x1C, 0x006C02EC);
    recomp::StackFrame frame(rdram, ctx, 0x18);
    frame.set_stack_argument(4, 1);
    recomp::call_routine(rdram, ctx, func_8005C3A0, scheduler, scheduler_stack_top, 13, vi_mode_index);
}

// The microcode's data as the project's images carry it (the game's comes from its cartridge):
// the dispatch table, the nibble set, the constant vectors and a filter table.
void plant_microcode_data(uint8_t* rdram) {
    test_support::audio_game_data::plant_microcode_data(rdram, 0, test_support::audio_microcode_data::image());
}

// What the synthesizer and the player read of the game's data: the equal-power pan table, the
// volume ramps' and the pitch limit's constants, the player's pitch constants (semitones to the
// exponential's argument, ln 2 / 12, and its Taylor terms) and the tuning divisor; the sequence
// command table.
void plant_sound_constants(uint8_t* rdram) {
    for (uint32_t i = 0; i <= static_cast<uint32_t>(sound::equal_power_last); ++i) {
        double angle = i / static_cast<double>(sound::equal_power_last) * 1.5707963267948966;
        recomp::store_u16(rdram, audio::pan_table + 2 * i, static_cast<uint16_t>(32767 * std::cos(angle)));
    }
    recomp::store_f64(rdram, sound::synth_constant::ramp_one, 1.0);
    recomp::store_f64(rdram, sound::synth_constant::ramp_rate_scale, 8.0);
    recomp::store_f64(rdram, sound::synth_constant::ramp_fraction_scale, 65536.0);
    recomp::store_f64(rdram, sound::synth_constant::pitch_limit, 1.99996);
    recomp::store_f64(rdram, sound::synth_constant::chorus_ratio_centre, 1.0);
    namespace c = sound::player_constant;
    recomp::store_f64(rdram, c::pitch_scale, 0.0577622650466621);
    recomp::store_f64(rdram, c::ratio_limit, 1.99996);
    recomp::store_f64(rdram, c::tuning_divisor, 64.0);
    recomp::store_f64(rdram, c::inline_envelope, 1.0);
    const double terms[] = {1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0, 1.0 / 120, 1.0 / 720};
    for (uint32_t polynomial : {c::positive_terms, c::negative_terms}) {
        for (uint32_t k = 0; k < std::size(terms); ++k) {
            recomp::store_f64(rdram, polynomial + 8 * k, terms[k]);
        }
    }
    test_support::audio_game_data::plant_sequence_command_table(rdram);
}

// The banks: one looping compressed wave tuned 60 semitones down (notes 60 to 71 play it at
// ratios 1 to 2); an effect of two notes of 48 ticks (half a second each); a song whose one
// track holds note 60 at velocity 0x64 (song channels' notes carry velocities).
void place_banks(uint8_t* rdram) {
    // Order 2, one predictor of small coefficients.
    const std::vector<uint32_t> codebook = {2,          1,          0x01000080, 0x00400020, 0x00100008,
                                            0x00040002, 0x02000100, 0x00800040, 0x00200010, 0x00080004};
    constexpr uint8_t end = test_support::audio_game_data::sequence_end;
    constexpr uint8_t held = 0xFF;  // 0xFF 0xFF: a length of 0x7FFF
    images::place(
        rdram, sample_bank,
        images::build_sample_bank({.waves = {{.data = sample_offset,
                                              .length = sample_bytes,
                                              .type = 0,
                                              .codebook = codebook,
                                              .loop = std::vector<uint32_t>{0, sample_frames * 16, 0xFFFFFFFF}}},
                                   .entries = {{.wave = 0, .base_note = 0xF4}}})
            .bytes);
    images::place(
        rdram, effect_bank,
        images::build_effect_bank({.sound_map = {0}, .effects = {{with_envelope({0x43, 0x30, 0x47, 0x30, end}), 5}}})
            .bytes);
    images::place(
        rdram, song,
        images::build_song(
            {.tracks = {{.main = with_envelope({0x3C, 0xE4, held, held})}}, .control = {end}, .sound_map = {0}})
            .bytes);
}

// The player's configuration: no flags, 40 voiced channels, the scheduler, voice priority 12, the
// audio pool, the sample bank with its samples on the cartridge, the effect bank, a ring of 64
// requests; then the manager's and synthesizer's settings as the game gives them (256 updates,
// 22,050 Hz, 4,096 commands, one frame per field, 48 sample buffers of 2,048 bytes).
void plant_player_configuration(uint8_t* rdram) {
    const uint32_t words[] = {0,
                              40,
                              scheduler,
                              12,
                              audio_memory,
                              audio_memory_size,
                              sample_bank,
                              cartridge_base,
                              effect_bank,
                              64,
                              256,
                              output_rate,
                              4096,
                              1,
                              48,
                              2048,
                              0};
    for (uint32_t i = 0; i < std::size(words); ++i) {
        store_u32(rdram, config + 4 * i, words[i]);
    }
}

// The channels still reading a sequence.
uint32_t playing_channels(uint8_t* rdram) {
    uint32_t playing = 0;
    for (uint32_t c = 0; c < load_u32(rdram, player::channel_count); ++c) {
        playing += load_u32(rdram, load_u32(rdram, player::channels) + channel::size * c + channel::read_pointer) != 0;
    }
    return playing;
}

void boot(uint8_t* rdram, recomp_context* ctx) {
    start_idle_thread(rdram, ctx);
    make_queue(rdram, ctx, manager_queue, manager_queue_capacity);
    make_queue(rdram, ctx, parking_queue, 1);
    set_up_scheduler(rdram, ctx);
    // The manager joins the scheduler with the game's own routine.
    plant_audio_manager_data(rdram, table, 0x8008102C, retrace_entry, task_entry);
    // A reverb whose delay line is longer than a chunk, also the one selectable preset (the
    // set-up sizes the reverb's storage for the largest selectable one).
    synth_test::plant_preset(rdram, audio::setup_reverb_preset, 1600, {{0, 552, 0x2000, 0x1800, 0x1000, 0, 0, 0}});
    store_u32(rdram, audio::reverb_preset_count, 1);
    store_u32(rdram, audio::reverb_preset_list, audio::setup_reverb_preset);
    plant_microcode_data(rdram);
    plant_sound_constants(rdram);
    place_banks(rdram);
    store_u32(rdram, tv_type, 1);
    plant_player_configuration(rdram);

    recomp::call_routine(rdram, ctx, func_8007CC2C, config);
    uint32_t song_handle = recomp::call_routine(rdram, ctx, func_8007CEE0, song);
    uint32_t effect_handle = 0;
    {
        recomp::StackFrame frame(rdram, ctx, recomp::call_frame_size(1));
        // Effect 0 at volume 0x60, centred, no retrigger, at the effect's own priority.
        effect_handle = frame.call(func_8007D1E0, 0u, 0x60u, 0x40u, 0u, 0xFFFFFFFFu);
    }
    game_runtime()->trace("song " + std::to_string(song_handle) + ", effect " + std::to_string(effect_handle));
    // Every wait of the manager gets its retrace, until all buffers are queued.
    while (receive(rdram, ctx, manager_queue) != all_buffers_queued) {
        send(rdram, ctx, scheduler_interrupts, game_system::retrace_interrupt);
    }
    // The effect has ended by now, and so has the song's control track; its one track holds its note.
    game_runtime()->trace("channels playing after the last frame: " + std::to_string(playing_channels(rdram)));
    game_runtime()->finish_and_wait(rdram, ctx);
}

// How much the host still has to play, as the manager's thread learns it: the host output's
// own answer, or an uneven queue level that makes the manager choose short and long frames.
enum class QueueLevel {
    host,
    uneven
};

uint64_t uneven_frames_remaining() {
    // By query: each frame the manager asks for the status and then for the length, which the
    // runtime turns into samples still to play (beyond an allowance of 183). The levels put it
    // inside its band of 82..266 samples, far above the band and at 0 in turn: steady, then a
    // short frame; steady, then a long one. What it is told depends only on its own queries, so
    // the frame sizes are the same in every run.
    static const uint64_t levels[] = {300, 300, 1200, 1200, 300, 300, 0, 0};
    static uint32_t queries = 0;
    host::get_audio_frames_remaining();  // the host output is asked as it always is
    return levels[queries++ % std::size(levels)];
}

// One run in a child: SDL's disk driver plays into the run's folder at the pace of real playback
// (its own delay: without one it would write silence as fast as it can whenever the queue runs
// dry), the host output's capture files are written with `prefix`.
void run_audio_road(const std::filesystem::path& folder, const std::string& prefix, QueueLevel level) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (folder / "device.raw").c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");
    setenv("KORVEL_AUDIO_CAPTURE_PREFIX", prefix.c_str(), 1);
    std::vector<uint8_t> image = test_support::make_cartridge_image("KORVEL AUDIO", 11);
    write_sample_frame_headers(image);
    GameRuntimeOptions options;
    options.routines = {{boot_entry, boot}, {retrace_entry, wait_for_retrace}, {task_entry, run_task}};
    options.audio = {host::queue_audio_samples,
                     level == QueueLevel::host ? host::get_audio_frames_remaining : uneven_frames_remaining,
                     host::host_set_audio_frequency};
    options.audio_microcode = true;
    options.cartridge_digest = test_support::expected_cartridge_digest(image);
    GameRuntime& runtime = *new GameRuntime(options);
    recomp::set_config_path(folder);
    test_support::write_cartridge(folder / "dump.z64", image, test_support::CartridgeByteOrder::z64);
    if (recomp::validate_and_store_rom(folder / "dump.z64", GameRuntime::game_id) !=
            recomp::RomValidationResult::good ||
        !recomp::load_stored_rom(GameRuntime::game_id)) {
        std::printf("the cartridge was not loaded\n");
        return;
    }
    runtime.start_runtime_threads();
    runtime.boot(boot_thread, boot_entry, 10, boot_stack_top);
    bool finished = runtime.wait_finished(std::chrono::seconds(80));
    std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The capture's interleaved stereo values.
std::vector<int16_t> read_samples(const std::filesystem::path& path) {
    std::string bytes = read_file(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

// The frame counts of the chunk log's rows, one per buffer.
std::vector<uint32_t> buffer_frames(const std::filesystem::path& path) {
    std::vector<uint32_t> frames;
    std::vector<std::string> rows = test_support::lines_of(read_file(path));
    for (std::size_t row = 1; row < rows.size(); ++row) {
        std::size_t comma = rows[row].find(',');
        frames.push_back(static_cast<uint32_t>(std::stoul(rows[row].substr(comma + 1))));
    }
    return frames;
}

struct Capture {
    std::vector<int16_t> samples;
    std::vector<uint32_t> buffer_frames;
};

Capture run_and_capture(const std::filesystem::path& folder, QueueLevel level) {
    std::filesystem::create_directories(folder);
    std::string prefix = (folder / "capture").string();
    auto outcome = test_support::run_in_child(
        [&] {
            run_audio_road(folder, prefix, level);
        },
        90);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.signal << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out, "song 1, effect 2\nchannels playing after the last frame: 1\n") << outcome.err;
    return {read_samples(prefix + "-source-s16le.raw"), buffer_frames(prefix + "-chunks.csv")};
}

double root_mean_square(const std::vector<int16_t>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

uint32_t count_of(const std::vector<uint32_t>& values, uint32_t value) {
    return static_cast<uint32_t>(std::count(values.begin(), values.end(), value));
}

TEST(AudioRoad, ASongAndAnEffectSoundThroughTheWholeRoadAlikeInEveryRunWhateverTheFrameSizes) {
    test_support::TemporaryFolder folder;
    const Capture first = run_and_capture(folder.path() / "first", QueueLevel::host);
    const Capture second = run_and_capture(folder.path() / "second", QueueLevel::host);
    const Capture uneven = run_and_capture(folder.path() / "uneven", QueueLevel::uneven);

    for (const Capture* capture : {&first, &second, &uneven}) {
        // Every frame's buffer reached the output, and only those.
        ASSERT_EQ(capture->buffer_frames.size(), frames_to_run);
        uint64_t frames = std::accumulate(capture->buffer_frames.begin(), capture->buffer_frames.end(), uint64_t{0});
        EXPECT_EQ(capture->samples.size(), 2 * frames);
    }
    // The uneven queue level made the manager correct its frame size both ways.
    EXPECT_GT(count_of(uneven.buffer_frames, 368), 0u);
    EXPECT_GT(count_of(uneven.buffer_frames, 736), 0u);

    // Sound in nearly every sample (the song's note holds throughout), louder in the first second
    // while the effect plays beside the song than in the last second, long after it ended.
    std::size_t heard = std::count_if(first.samples.begin(), first.samples.end(), [](int16_t v) {
        return v != 0;
    });
    EXPECT_GT(heard, first.samples.size() * 9 / 10) << "of " << first.samples.size();
    ASSERT_GE(first.samples.size(), 2u * 2 * output_rate);
    double with_effect = root_mean_square(first.samples, 0, 2 * output_rate);
    double song_alone = root_mean_square(first.samples, first.samples.size() - 2 * output_rate, first.samples.size());
    EXPECT_GT(with_effect, 1.2 * song_alone) << with_effect << " against " << song_alone;
    for (const Capture* other : {&second, &uneven}) {
        std::size_t common = std::min(first.samples.size(), other->samples.size());
        ASSERT_GE(common, 2u * 368 * frames_to_run);
        EXPECT_TRUE(std::equal(first.samples.begin(), first.samples.begin() + common, other->samples.begin()))
            << "the runs differ within their common " << common << " values";
    }
}

}  // namespace

}  // namespace audio_milestone_test
